// Rings of interleaved frames shared by two audio threads (the headphone
// monitor, the received audio for recording): copies in and out that wrap
// at the ring's end and convert the channel count on the way.
#pragma once

#include <cstdint>

struct FrameRing {
    int32_t* samples;
    int channels;    // samples per frame
    int32_t frames;  // frames the ring holds
};

// Copies `count` frames of `sourceChannels` into the ring from frame `at`;
// returns the frame after them.
int32_t RingWrite(const FrameRing& ring, int32_t at, const int32_t* source, int sourceChannels, int count);
// Copies `count` frames out of the ring from frame `from` as `channels`
// channels; returns the frame after them.
int32_t RingRead(const FrameRing& ring, int32_t from, int32_t* destination, int channels, int count);
