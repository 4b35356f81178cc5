#include "HeardTone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ToneAnalysis.h"

namespace vexatest {

namespace {
constexpr size_t kWindow = 8192;
constexpr int kJudgedSeconds = 2;
constexpr double kToleranceHz = 15;
constexpr double kNoiseBelowDb = -20;
constexpr double kBandLowHz = 100;
constexpr double kBandHighHz = 3400;
constexpr double kFullScale = 2147483648.0;
}  // namespace

std::vector<HeardTone> toneWindowsNearEnd(const std::vector<double>& samples, int rate, size_t endSkip) {
    std::vector<HeardTone> heard;
    const size_t span = static_cast<size_t>(kJudgedSeconds * rate);
    for (size_t back = endSkip + kWindow; back <= endSkip + span && back <= samples.size(); back += kWindow / 2) {
        const std::vector<double> window(samples.end() - static_cast<long>(back),
                                         samples.end() - static_cast<long>(back - kWindow));
        const ToneMeasurement m = analyseTone(window, rate, Window::BlackmanHarris, kBandLowHz, kBandHighHz);
        heard.push_back(HeardTone{m.frequency, m.amplitude, m.thdnDb});
    }
    return heard;
}

HeardTone toneNearEnd(const std::vector<double>& samples, int rate, size_t endSkip) {
    const std::vector<HeardTone> heard = toneWindowsNearEnd(samples, rate, endSkip);
    if (heard.empty()) return {};
    return *std::min_element(heard.begin(), heard.end(),
                             [](const HeardTone& a, const HeardTone& b) { return a.noiseDb < b.noiseDb; });
}

double loudestNearEnd(const std::vector<double>& samples, int rate) {
    double loudest = 0;
    for (const HeardTone& h : toneWindowsNearEnd(samples, rate, 0)) loudest = std::max(loudest, h.level);
    return loudest;
}

bool heardAtPitch(const HeardTone& heard, double hz) {
    return std::abs(heard.hz - hz) <= kToleranceHz && heard.level > kAudibleLevel && heard.noiseDb < kNoiseBelowDb;
}

void expectPitch(const HeardTone& heard, double hz, const std::string& who) {
    EXPECT_NEAR(heard.hz, hz, kToleranceHz) << who << " hears the tone at its pitch";
    EXPECT_GT(heard.level, kAudibleLevel) << who << " hears the tone";
    EXPECT_LT(heard.noiseDb, kNoiseBelowDb) << who << " hears a tone, not noise";
}

std::vector<double> firstChannel(const std::vector<int32_t>& interleaved, int channels) {
    std::vector<double> first;
    if (channels <= 0) return first;
    for (size_t i = 0; i < interleaved.size(); i += static_cast<size_t>(channels))
        first.push_back(interleaved[i] / kFullScale);
    return first;
}

}  // namespace vexatest
