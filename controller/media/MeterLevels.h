// What the level meter reads for one direction: per channel a bar and a
// peak value in dB below full scale (0 full scale, 79 nothing), then the
// channel count (-1 while no engine exists, 0 when the direction carries
// nothing). On the sent side bit 16 of a peak value marks an over.
#pragma once

enum : int {
    LEVEL_CHANNELS = 8,
    LEVEL_NOTHING = 79,
    LEVEL_NO_ENGINE = -1,
};

struct level {
    int bar[LEVEL_CHANNELS];
    int peak[LEVEL_CHANNELS];
    int channels;
};
