#include "TestToneGenerator.h"

namespace {
constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr double kAmplitude = 536870912.0;  // 2^29, 12 dB below full scale
constexpr double kLowHz = 100;
constexpr double kHighHz = 1000;
}  // namespace

void TestToneGenerator::reset(double sampleRate, bool thousandHz) {
    rate = sampleRate;
    high = thousandHz;
    amplitude = kAmplitude;
    coefficient = sampleRate > 0 ? kTwoPi * (thousandHz ? kHighHz : kLowHz) / sampleRate : 0;
    sine = 0;
    cosine = 0;
}

void TestToneGenerator::follow(double sampleRate, bool thousandHz) {
    if (sampleRate != rate || thousandHz != high) reset(sampleRate, thousandHz);
}

// A rotation that keeps its amplitude: the sample moves towards the
// amplitude minus its partner, the partner follows the new sample.
void TestToneGenerator::fill(int32_t* block, int frames, int channels) {
    for (int k = 0; k < frames; ++k) {
        sine += (amplitude - cosine) * coefficient;
        const int32_t value = static_cast<int32_t>(sine);
        for (int c = 0; c < channels; ++c) block[k * channels + c] = value;
        cosine += sine * coefficient;
    }
}
