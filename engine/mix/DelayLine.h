// Delay lines over a ring of DELAY_RING_SAMPLES interleaved samples: the
// block is written into the ring and the samples written `delay` samples
// earlier come back in its place. Sample by sample, so any delay below the
// ring's size is exact whatever the block length.
#pragma once

#include <cstdint>

enum : int32_t {
    DELAY_RING_SAMPLES = 131072,  // a power of two
};

// A delay line counted in frames of `channels` samples.
struct delayconf {
    int32_t* ring;        // DELAY_RING_SAMPLES samples, owned by the user
    int32_t channels;
    int32_t writePos;     // samples
    int32_t delayFrames;
};

// Delays `count` samples of the block in place by `delaySamples` (0 gives
// the block back unchanged; more than the ring holds is cut to its size
// less one frame of `frameSamples`). Advances writePos.
void DelayRing(int32_t* ring, int32_t& writePos, int32_t* block, int64_t count, int64_t delaySamples,
               int frameSamples);

// Delays `frames` frames of d's channels by d's delayFrames.
void StdDelayAudio(int32_t* block, int frames, delayconf* d);
