// The recording options the controller reads from the settings store: the
// one place the controller reads "Options/RecordNrChannels",
// "Options/RecordNrBits" and "Options/ReturnStreamRecording".
// Threads: any (the store is read, never written). Lifetime: a value.
#pragma once

struct RecordOptions {
    int channels = 0;    // 0: the station's send channel count
    int bits = 16;
    int returnMode = 0;  // "Options/ReturnStreamRecording"
};

RecordOptions LoadRecordOptions();
