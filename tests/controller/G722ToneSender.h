// A peer's RTP stream for the receive tests: G.722 packets of 20 ms (the
// static payload type 9) carrying a sine, one packet per call with the
// next sequence number and timestamp (the stream the window tests send
// too, G722ToneStream.h); and the level of a tone in windows of the played
// output.
#pragma once

#include <cstdint>
#include <vector>

#include "ControllerFixture.h"
#include "G722ToneStream.h"
#include "ToneAnalysis.h"

namespace ctltest {

using vexatest::G722ToneSender;
using vexatest::kG722OctetsPerPacket;
using vexatest::kG722PayloadType;
using vexatest::kG722TicksPerPacket;
using vexatest::kG722ToneAmplitude;
using vexatest::kPacketMs;
// The sine as the engine plays it: the decoder gives 15-bit samples, which
// the engine scales by 2^17 to 32 bits.
constexpr double kG722PlayedAmplitude = kG722ToneAmplitude * (1 << 17);

// The amplitude of `hz` in each window of `window` frames of the first
// channel of interleaved 48 kHz output.
inline std::vector<double> ToneInWindows(const std::vector<int32_t>& out, int channels, double hz, size_t window) {
    std::vector<double> levels;
    const size_t frames = out.size() / static_cast<size_t>(channels);
    for (size_t start = 0; start + window <= frames; start += window) {
        std::vector<double> left;
        left.reserve(window);
        for (size_t f = start; f < start + window; ++f) left.push_back(out[f * static_cast<size_t>(channels)]);
        levels.push_back(vexatest::fitSine(left, 48000, hz).amplitude);
    }
    return levels;
}

}  // namespace ctltest
