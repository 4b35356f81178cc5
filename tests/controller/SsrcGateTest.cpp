// The stream gate of a source: which SSRC plays when two arrive from the
// same address, packet by packet on a timeline of milliseconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "SsrcGate.h"

namespace {

constexpr int kStoppedAfterMs = 2000;  // a 2 s jitter-buffer time-out
constexpr uint32_t kRunning = 0x1111;
constexpr uint32_t kOther = 0x2222;

struct Packet {
    int64_t atMs;
    uint32_t ssrc;
    uint16_t sequence;
};

RtpSourceFields fields(const Packet& p) {
    RtpSourceFields f;
    f.media = true;
    f.payloadType = 9;
    f.ssrc = p.ssrc;
    f.sequence = p.sequence;
    f.negotiated = true;
    return f;
}

// The packets of one SSRC every 20 ms from `fromMs` up to `toMs`.
void stream(std::vector<Packet>& out, uint32_t ssrc, int64_t fromMs, int64_t toMs, uint16_t firstSequence) {
    uint16_t sequence = firstSequence;
    for (int64_t t = fromMs; t < toMs; t += 20) out.push_back({t, ssrc, sequence++});
}

// The time the other SSRC first passes the gate, or -1.
int64_t firstPassOfOther(std::vector<Packet> packets) {
    std::stable_sort(packets.begin(), packets.end(), [](const Packet& a, const Packet& b) { return a.atMs < b.atMs; });
    SsrcGate gate;
    for (const Packet& p : packets)
        if (gate.accept(fields(p), p.atMs, kStoppedAfterMs) && p.ssrc == kOther) return p.atMs;
    return -1;
}

struct GateCase {
    std::string name;
    std::vector<Packet> (*packets)();
    // -1: the other SSRC never passes; otherwise it passes from this time on, within `withinMs`.
    int64_t from;
    int64_t withinMs;
};

std::vector<Packet> burstsBetweenRunningPackets() {
    // The running stream sends every 20 ms for 3 s; between two of its
    // packets another SSRC sends bursts of five in-sequence packets.
    std::vector<Packet> p;
    stream(p, kRunning, 0, 3000, 100);
    uint16_t sequence = 5000;
    for (int64_t t = 10; t < 3000; t += 20)
        for (int i = 0; i < 5; ++i) p.push_back({t, kOther, sequence++});
    return p;
}

std::vector<Packet> interleavedStream() {
    // Another SSRC in step with the running one, packet for packet.
    std::vector<Packet> p;
    stream(p, kRunning, 0, 3000, 100);
    stream(p, kOther, 5, 3000, 7000);
    return p;
}

std::vector<Packet> restartWithNewSsrc() {
    // The peer restarts: the old SSRC stops at 1 s, the new one starts 20 ms later.
    std::vector<Packet> p;
    stream(p, kRunning, 0, 1000, 100);
    stream(p, kOther, 1000, 3000, 1);
    return p;
}

std::vector<Packet> newSsrcAfterTheTimeOut() {
    // A gap longer than the time-out: the next SSRC takes over at its first packet.
    std::vector<Packet> p;
    stream(p, kRunning, 0, 1000, 100);
    p.push_back({1000 + kStoppedAfterMs + 100, kOther, 9});
    return p;
}

class SsrcGateTimeline : public ::testing::TestWithParam<GateCase> {};

TEST_P(SsrcGateTimeline, OtherSsrcPassesOnlyWhenTheRunningOneHasGone) {
    const GateCase& c = GetParam();
    const int64_t passed = firstPassOfOther(c.packets());
    if (c.from < 0) {
        EXPECT_EQ(passed, -1) << "another SSRC took over a running stream at " << passed << " ms";
    } else {
        ASSERT_GE(passed, c.from);
        EXPECT_LE(passed - c.from, c.withinMs);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SsrcGateTimeline,
    ::testing::Values(GateCase{"BurstsBetweenRunningPackets", burstsBetweenRunningPackets, -1, 0},
                      GateCase{"InterleavedStream", interleavedStream, -1, 0},
                      GateCase{"RestartWithNewSsrc", restartWithNewSsrc, 1000, 200},
                      GateCase{"NewSsrcAfterTheTimeOut", newSsrcAfterTheTimeOut, 1000 + kStoppedAfterMs + 100, 0}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return info.param.name; });

}  // namespace
