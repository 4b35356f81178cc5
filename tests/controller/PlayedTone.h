// For the tests that send a peer's tone to a connection and check what
// the output plays: streams paced on a thread of their own, and the tone's
// level in windows of 20 ms of the played output.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "G722ToneSender.h"
#include "PolledConsole.h"
#include "StreamPacer.h"

namespace ctltest {

using vexatest::kWindowFrames;
using vexatest::kWindowMs;
// The peer's sine as the output plays it, and the levels at which a window
// counts as carrying a tone or as free of it.
constexpr double kPeerLevel = kG722PlayedAmplitude;
using vexatest::kAbsent;
using vexatest::kPlaying;

// The studio, keeping the last `seconds` of its output.
using vexatest::studioKeeping;

// Steps every 20 ms (a packet's time), on a thread of its own; the test
// chooses the socket and the stream of each step.
using vexatest::StreamPacer;
static_assert(StreamPacer::kStepMs == kPacketMs, "a step a packet");

// The windows from `fromWindow` on that carry the tone at level.
inline int windowsPlaying(const std::vector<double>& levels, size_t fromWindow) {
    int n = 0;
    for (size_t i = fromWindow; i < levels.size(); ++i) n += levels[i] > kPlaying;
    return n;
}

// The level of `hz` in each 20 ms window of what the studio kept of its
// output, the windows counted from its frame fromFrame on.
inline std::vector<double> playedLevels(Console& console, double hz, size_t fromFrame = 0) {
    int channels = 0;
    std::vector<int32_t> out = console.backend->capturedOutput("Studio", &channels);
    if (channels <= 0) return {};
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(
                                             std::min(out.size(), fromFrame * static_cast<size_t>(channels))));
    return ToneInWindows(out, channels, hz, kWindowFrames);
}

}  // namespace ctltest
