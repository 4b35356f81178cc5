// What the recording of the sent side receives, by the record mode
// (option 8). Any mode not listed records the sent block.
#pragma once

enum : int {
    RECORD_MIXED = 1,             // received and sent, each at half level
    RECORD_RECEIVED = 2,          // the received audio alone
    RECORD_MIXED_LEVELLED = 3,    // as 1; the received ring holds audio at the record levels
    RECORD_SPLIT = 4,             // sent on the left, received on the right
    RECORD_DEVICE = 6,            // the device block (then the auxiliary channels)
    RECORD_AUX_AND_DEVICE = 7,    // the auxiliary channels, then the device block
    RECORD_SPLIT_CHANNELS = 2,
};

inline bool RecordModeIsMixed(int mode) { return mode == RECORD_MIXED || mode == RECORD_MIXED_LEVELLED; }
inline bool RecordModeIsSplit(int mode) { return mode == RECORD_SPLIT; }
inline bool RecordModeIsDevice(int mode) { return mode == RECORD_DEVICE || mode == RECORD_AUX_AND_DEVICE; }
// Modes whose recording takes audio from the received ring.
inline bool RecordModeReadsReceived(int mode) { return mode >= RECORD_MIXED && mode <= RECORD_SPLIT; }
