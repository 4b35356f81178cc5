// The test tone that can replace the input audio: a sine of 100 Hz or
// 1 kHz, 12 dB below full scale, the same on every channel, running on
// from block to block.
#pragma once

#include <cstdint>

class TestToneGenerator {
public:
    // Starts the tone afresh for a device rate; `thousandHz` picks 1 kHz.
    void reset(double sampleRate, bool thousandHz);
    // Starts afresh only when the rate or the frequency differs from the
    // current ones, so a tone keeps running from block to block.
    void follow(double sampleRate, bool thousandHz);
    // Writes `frames` frames of `channels` samples.
    void fill(int32_t* block, int frames, int channels);

private:
    double rate = 0;
    bool high = false;
    double amplitude = 0;
    double coefficient = 0;
    double sine = 0;    // the sample value
    double cosine = 0;  // its running partner
};
