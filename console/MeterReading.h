// One reading of a direction's meters as the console's level meter takes it:
// per channel a bar value and a peak value in dB below full scale (0 = full
// scale, 79 = nothing; on the sent side bit 16 of a peak value marks an
// over), then the channel count (-1 while no engine exists, 0 when the
// direction carries nothing).
#pragma once

enum : int {
    METER_READING_CHANNELS = 8,
    METER_READING_OVER_FLAG = 0x10000,
    METER_READING_NOTHING = 79,
    METER_READING_NO_ENGINE = -1,
};

struct MeterLevels {
    int bar[METER_READING_CHANNELS];
    int peak[METER_READING_CHANNELS];
    int channels;
};
