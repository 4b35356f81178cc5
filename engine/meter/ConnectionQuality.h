// The receiver's statistics for the console's quality bars, one record for
// the local receiver and one for the peer's report, and the plain record of
// figures the receive path keeps to fill them.
#pragma once

#include <cstdint>

struct ConnectionQuality {
    int32_t jitterPercent;    // held jitter peak in % of the receive latency; -1 = no data
    int32_t sequenceErrors;
    int32_t latencyMs;
    int32_t duplicates;       // in the last window
    int32_t packetRate;       // packets per second
    int32_t bufferedPackets;  // decoded buffers ready plus occupied packet slots
    int32_t lostPackets;
    int32_t jitterBufferMs;
    int32_t peerByte;         // byte of the last "LR" or "SE" report
};

// What the receive path measures.
struct ReceiveStatistics {
    int32_t peakJitterUs;
    int32_t seqErrors;
    int32_t latencyMs;
    int32_t dupLastWindow;
    int32_t packetRate;
    int32_t bufferedTotal;
    int32_t lostPackets;
    int32_t dynLatencyUs;
    int32_t fixedJitterMs;
    int32_t peerByte;
    int32_t peerJitter;       // from the peer's report: tenths of a percent, -1 before any
    int32_t peerLost;         // from the peer's report
    int32_t latencyPackets;   // packets held before play: the latency target
};

// Fills both records: the jitter figures -1 and the counters 0 first; then,
// with statistics and data flowing (bit 0 of receiveStatus clear), the
// remote record from the peer's report (unless the codec sent is "No
// encoding") and the local record from the statistics.
void FillConnectionQuality(const ReceiveStatistics* stats, int32_t receiveStatus, int32_t codec,
                           ConnectionQuality* remote, ConnectionQuality* local);
