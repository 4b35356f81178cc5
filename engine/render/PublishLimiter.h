// The gain stage of a render job: a linear gain followed by a peak limiter
// whose envelope follows the largest magnitude at once and decays by 2^-13
// per sample, never below the current magnitude; above 0x7E000000 (about -0.14 dBFS) the sample is scaled down
// to that ceiling. One envelope serves all channels and carries over from
// block to block.
#pragma once

#include <cstdint>

struct PublishLimiter {
    double gain = 0.0;       // linear; 0 = no gain stage
    double envelope = 0.0;

    // gainDb 0 gives no gain stage.
    void Init(int gainDb);
    bool active() const { return gain != 0.0; }
    void Apply(int32_t* samples, int64_t count);
};
