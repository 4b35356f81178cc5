#include "PublishLimiter.h"

#include <cmath>

namespace {

constexpr double kCeiling = 2113929216.0;  // 0x7E000000
constexpr double kRelease = 1.0 - 1.0 / 8192.0;
constexpr double kDbPerDecade = 20.0;

}  // namespace

void PublishLimiter::Init(int gainDb) {
    gain = gainDb == 0 ? 0.0 : std::pow(10.0, gainDb / kDbPerDecade);
    envelope = 0.0;
}

void PublishLimiter::Apply(int32_t* samples, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        const double l = samples[i] * gain;
        const double magnitude = std::fabs(l);
        // The decay never takes the envelope below the sample itself, so
        // nothing passes the ceiling.
        const double decayed = envelope * kRelease;
        envelope = magnitude > decayed ? magnitude : decayed;
        const double out = envelope > kCeiling ? l * kCeiling / envelope : l;
        samples[i] = static_cast<int32_t>(out);
    }
}
