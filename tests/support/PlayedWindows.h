// How the tests that send a peer's G.722 tone (G722ToneStream.h) judge
// what the studio plays, window by window: the level of a tone in each
// 20 ms window of 48 kHz output in 32-bit samples, and the levels at which
// a window carries the peer's tone as the program plays it or is free of
// it. Header only; plain functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "G722ToneStream.h"
#include "ToneAnalysis.h"

namespace vexatest {

constexpr int kPlayedRate = 48000;
constexpr size_t kWindowFrames = 960;  // 20 ms at 48 kHz
constexpr int kWindowMs = 20;
// The sine as the engine plays it: the decoder gives 15-bit samples, which
// the engine scales by 2^17 to 32 bits.
constexpr double kG722PlayedAmplitude = kG722ToneAmplitude * (1 << 17);
// The levels at which a window counts as carrying the peer's tone or as
// free of it.
constexpr double kPlaying = kG722PlayedAmplitude / 8;  // -18 dB
constexpr double kAbsent = kG722PlayedAmplitude / 30;  // -30 dB

// The amplitude of `hz` in each window of `window` frames of the first
// channel of interleaved 48 kHz output.
inline std::vector<double> ToneInWindows(const std::vector<int32_t>& out, int channels, double hz,
                                         size_t window = kWindowFrames) {
    std::vector<double> levels;
    const size_t frames = out.size() / static_cast<size_t>(channels);
    for (size_t start = 0; start + window <= frames; start += window) {
        std::vector<double> left;
        left.reserve(window);
        for (size_t f = start; f < start + window; ++f) left.push_back(out[f * static_cast<size_t>(channels)]);
        levels.push_back(fitSine(left, kPlayedRate, hz).amplitude);
    }
    return levels;
}

}  // namespace vexatest
