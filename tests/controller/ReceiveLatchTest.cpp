// The receive filter's choice of source, datagram by datagram, with the
// clock in the test's hand: a call's SDP names 127.0.0.1, its peer may send
// from elsewhere (a NAT). A learnt source is taken over by the SDP's host
// only on the evidence that learnt it and only while it is silent, and
// nothing switches learning off for the rest of the call.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>
#include <vector>

#include "ReceiveLatch.h"

namespace {

using Verdict = ReceiveLatch::Verdict;

constexpr uint32_t kPeerSsrc = 0x11111111;
constexpr uint32_t kOtherSsrc = 0x22222222;
constexpr int kPacketMs = 20;

sockaddr_storage from(const char* ipv4, int port) {
    sockaddr_storage s{};
    auto* a = reinterpret_cast<sockaddr_in*>(&s);
    a->sin_family = AF_INET;
    inet_pton(AF_INET, ipv4, &a->sin_addr);
    a->sin_port = htons(static_cast<uint16_t>(port));
    return s;
}

RtpSourceFields packet(uint32_t ssrc, uint16_t sequence, bool negotiated = true) {
    RtpSourceFields f;
    f.media = true;
    f.payload = true;
    f.payloadType = 9;
    f.sequence = sequence;
    f.ssrc = ssrc;
    f.negotiated = negotiated;
    return f;
}

// One datagram of a script: who sends, what, and how long after the previous one.
struct Step {
    const char* host;
    int port;
    uint32_t ssrc;
    uint16_t sequence;
    int afterMs;
    bool negotiated;
};

struct LatchRun {
    ReceiveLatch latch;
    int64_t now = 1000;
    ReceiveLatch::Timeouts timeouts{2000, 100};

    LatchRun() { latch.expect({QHostAddress(QStringLiteral("127.0.0.1"))}, true); }
    Verdict send(const Step& s) {
        now += s.afterMs;
        return latch.accept(from(s.host, s.port), packet(s.ssrc, s.sequence, s.negotiated), now, timeouts);
    }
    // A stream of `count` packets 20 ms apart; the verdict of the last.
    Verdict stream(const char* host, int port, uint32_t ssrc, uint16_t first, int count, bool negotiated = true) {
        Verdict v = Verdict::Drop;
        for (int i = 0; i < count; ++i)
            v = send({host, port, ssrc, static_cast<uint16_t>(first + i), kPacketMs, negotiated});
        return v;
    }
    // The peer learnt at 127.0.0.2:4000 from packets 1 to 5.
    void learnPeer() {
        ASSERT_EQ(stream("127.0.0.2", 4000, kPeerSsrc, 1, ReceiveLatch::kLearnPackets - 1), Verdict::Drop);
        ASSERT_EQ(stream("127.0.0.2", 4000, kPeerSsrc, ReceiveLatch::kLearnPackets, 1), Verdict::NewSource);
        ASSERT_TRUE(latch.sourceLearnt());
    }
};

TEST(ReceiveLatch, TheSdpHostStartsAStreamWithItsFirstDatagram) {
    LatchRun r;
    EXPECT_EQ(r.send({"127.0.0.1", 5000, kPeerSsrc, 1, 0, true}), Verdict::NewSource);
    EXPECT_FALSE(r.latch.sourceLearnt());
    EXPECT_EQ(r.send({"127.0.0.3", 5000, kOtherSsrc, 1, kPacketMs, true}), Verdict::Drop);
}

TEST(ReceiveLatch, OneStrayDatagramFromTheSdpHostLeavesTheLearntSource) {
    LatchRun r;
    ASSERT_NO_FATAL_FAILURE(r.learnPeer());
    EXPECT_EQ(r.send({"127.0.0.1", 6000, kOtherSsrc, 77, 10, true}), Verdict::Drop);
    EXPECT_EQ(r.send({"127.0.0.2", 4000, kPeerSsrc, 6, 10, true}), Verdict::Take);
    EXPECT_EQ(r.stream("127.0.0.2", 4000, kPeerSsrc, 7, 200), Verdict::Take) << "and it stays";
    EXPECT_TRUE(r.latch.sourceLearnt());
}

// The SDP's host sends a whole stream beside the learnt peer (every 20 ms
// each): as long as the learnt peer sends, it is never replaced.
TEST(ReceiveLatch, TheSdpHostsStreamWaitsWhileTheLearntSourceSends) {
    LatchRun r;
    ASSERT_NO_FATAL_FAILURE(r.learnPeer());
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(r.send({"127.0.0.2", 4000, kPeerSsrc, static_cast<uint16_t>(6 + i), kPacketMs, true}), Verdict::Take);
        EXPECT_EQ(r.send({"127.0.0.1", 6000, kOtherSsrc, static_cast<uint16_t>(900 + i), 0, true}), Verdict::Drop);
    }
}

// Once the learnt peer is silent for a packet's time, the SDP host's
// stream (whose evidence is in) takes over; a stream of a payload type the
// call did not agree on never does, nor do fewer in-sequence packets.
TEST(ReceiveLatch, TheSdpHostTakesOverOnEvidenceOnceTheLearntSourceIsSilent) {
    struct Case {
        const char* name;
        bool negotiated;
        int packets;
        bool takesOver;
    };
    const Case cases[] = {
        {"a stream of the call's payload type", true, ReceiveLatch::kLearnPackets, true},
        {"one packet short of the evidence", true, ReceiveLatch::kLearnPackets - 1, false},
        {"a payload type the call did not agree on", false, 3 * ReceiveLatch::kLearnPackets, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LatchRun r;
        ASSERT_NO_FATAL_FAILURE(r.learnPeer());
        const Verdict v = r.stream("127.0.0.1", 6000, kOtherSsrc, 900, c.packets, c.negotiated);
        EXPECT_EQ(v, c.takesOver ? Verdict::NewSource : Verdict::Drop);
        EXPECT_EQ(r.latch.sourceLearnt(), !c.takesOver);
        if (c.takesOver) {
            EXPECT_EQ(r.send({"127.0.0.2", 4000, kPeerSsrc, 6, kPacketMs, true}), Verdict::Drop)
                << "the learnt one gave way";
        }
    }
}

// The SDP's host sent first and then went quiet (its device only answers
// calls, the media come through a NAT): a source is still learnt once the
// SDP's host has been silent for the time-out.
TEST(ReceiveLatch, LearningGoesOnAfterTheSdpHostWasHeard) {
    LatchRun r;
    ASSERT_EQ(r.send({"127.0.0.1", 5000, kPeerSsrc, 1, 0, true}), Verdict::NewSource);
    EXPECT_EQ(r.stream("127.0.0.2", 4000, kOtherSsrc, 1, 20), Verdict::Drop) << "not while the SDP host sends";
    r.now += r.timeouts.sourceMs;
    EXPECT_EQ(r.stream("127.0.0.2", 4000, kOtherSsrc, 100, ReceiveLatch::kLearnPackets), Verdict::NewSource);
    EXPECT_TRUE(r.latch.sourceLearnt());
}

// RTP headers without payload are dropped and counted, whoever sends them,
// and move nothing: they latch no source and take over no stream.
TEST(ReceiveLatch, HeadersWithoutPayloadAreDroppedAndMoveNothing) {
    LatchRun r;
    auto headerOnly = [&](const char* host, int port, uint32_t ssrc, uint16_t sequence) {
        RtpSourceFields f = packet(ssrc, sequence);
        f.payload = false;
        r.now += 1;
        return r.latch.accept(from(host, port), f, r.now, r.timeouts);
    };
    EXPECT_EQ(headerOnly("127.0.0.1", 5000, kPeerSsrc, 1), Verdict::Drop);
    EXPECT_FALSE(r.latch.latched()) << "no source latched";
    ASSERT_EQ(r.send({"127.0.0.1", 5000, kPeerSsrc, 1, kPacketMs, true}), Verdict::NewSource);
    const long long before = r.latch.dropped();
    for (uint16_t k = 0; k < 20; ++k) {
        EXPECT_EQ(headerOnly("127.0.0.1", 5000, kOtherSsrc, static_cast<uint16_t>(4 + k)), Verdict::Drop);
        EXPECT_EQ(headerOnly("127.0.0.1", 5000, kPeerSsrc, static_cast<uint16_t>(4 + k)), Verdict::Drop);
    }
    r.now += 2 * r.timeouts.streamMs;
    EXPECT_EQ(headerOnly("127.0.0.1", 5000, kOtherSsrc, 30), Verdict::Drop) << "however long the stream was silent";
    EXPECT_EQ(r.latch.dropped() - before, 41);
    EXPECT_EQ(r.send({"127.0.0.1", 5000, kPeerSsrc, 2, kPacketMs, true}), Verdict::Take);
    EXPECT_EQ(r.latch.streamSsrc(), kPeerSsrc);
}

// A takeover whose datagram the engine refused is undone: the learnt source
// is latched as it was.
TEST(ReceiveLatch, AForgottenTakeoverGivesTheLearntSourceBack) {
    LatchRun r;
    ASSERT_NO_FATAL_FAILURE(r.learnPeer());
    ASSERT_EQ(r.stream("127.0.0.1", 6000, kOtherSsrc, 900, ReceiveLatch::kLearnPackets), Verdict::NewSource);
    r.latch.forget();
    EXPECT_TRUE(r.latch.sourceLearnt());
    EXPECT_EQ(r.send({"127.0.0.2", 4000, kPeerSsrc, 6, 0, true}), Verdict::Take);
    EXPECT_EQ(r.send({"127.0.0.1", 6001, kOtherSsrc, 5, kPacketMs, true}), Verdict::Drop);
}

// A call whose media move (a re-INVITE) from 127.0.0.1:5000 to :6000: the
// old port plays on until the new place sends, whose first datagram takes
// over; the old port is then a stranger. Another port of the host that the
// call does not name (a forger, say) takes nothing over while the latched
// source sends, however its stream is numbered.
TEST(ReceiveLatch, AMovedCallIsHeardFromItsNewPlaceAtItsFirstDatagram) {
    ReceiveLatch latch;
    int64_t now = 1000;
    const ReceiveLatch::Timeouts timeouts{2000, 100};
    const QHostAddress host(QStringLiteral("127.0.0.1"));
    auto send = [&](int port, uint32_t ssrc, uint16_t sequence) {
        now += kPacketMs;
        return latch.accept(from("127.0.0.1", port), packet(ssrc, sequence), now, timeouts);
    };
    latch.expectCall({ReceiveLatch::Place{host, 5000}});
    ASSERT_EQ(send(5000, kPeerSsrc, 1), Verdict::NewSource);
    EXPECT_EQ(send(6000, kPeerSsrc, 2), Verdict::Drop) << "not before the call moves there";

    latch.moveCall({ReceiveLatch::Place{host, 6000}});
    for (uint16_t k = 3; k < 30; ++k) EXPECT_EQ(send(5000, kPeerSsrc, k), Verdict::Take) << "the old port plays on";
    EXPECT_EQ(send(7000, kPeerSsrc, 30), Verdict::Drop) << "a port the call does not name";
    EXPECT_EQ(send(7000, kOtherSsrc, 1), Verdict::Drop);
    EXPECT_EQ(send(6000, kPeerSsrc, 30), Verdict::NewSource) << "the new place's first datagram";
    EXPECT_EQ(send(5000, kPeerSsrc, 31), Verdict::Drop) << "what the old port still sends";
    EXPECT_EQ(send(6000, kPeerSsrc, 31), Verdict::Take);
    EXPECT_EQ(send(5000, kPeerSsrc, 32), Verdict::Drop);
    EXPECT_FALSE(latch.sourceLearnt());

    // Moved back: again the old place plays until the named one sends.
    latch.moveCall({ReceiveLatch::Place{host, 5000}});
    EXPECT_EQ(send(6000, kPeerSsrc, 32), Verdict::Take);
    EXPECT_EQ(send(5000, kPeerSsrc, 33), Verdict::NewSource);

    // A move to the place that sends already changes nothing.
    latch.moveCall({ReceiveLatch::Place{host, 5000}});
    EXPECT_EQ(send(6000, kPeerSsrc, 34), Verdict::Drop);
    EXPECT_EQ(send(5000, kPeerSsrc, 34), Verdict::Take);
}

// Without a move, a port of the call's host that is not the latched one
// takes nothing over while the latched one sends, be it the SDP's own port
// (a stray or forged datagram from there must not cut the running stream
// off for the time-out).
TEST(ReceiveLatch, WithoutAMoveTheNamedPortTakesNothingOverFromTheRunningSource) {
    ReceiveLatch latch;
    int64_t now = 1000;
    const ReceiveLatch::Timeouts timeouts{2000, 100};
    latch.expectCall({ReceiveLatch::Place{QHostAddress(QStringLiteral("127.0.0.1")), 5000}});
    ASSERT_EQ(latch.accept(from("127.0.0.1", 5100), packet(kPeerSsrc, 1), now, timeouts), Verdict::NewSource);
    now += kPacketMs;
    EXPECT_EQ(latch.accept(from("127.0.0.1", 5000), packet(kOtherSsrc, 1), now, timeouts), Verdict::Drop);
    now += kPacketMs;
    EXPECT_EQ(latch.accept(from("127.0.0.1", 5100), packet(kPeerSsrc, 2), now, timeouts), Verdict::Take);
}

// A learnt source (the peer behind a NAT) is learnt anew when the call
// moves: the moved media come from wherever the NAT now sends them.
TEST(ReceiveLatch, AMoveLearnsALearntSourceAnew) {
    LatchRun r;
    ASSERT_NO_FATAL_FAILURE(r.learnPeer());
    r.latch.moveCall({ReceiveLatch::Place{QHostAddress(QStringLiteral("127.0.0.1")), 6000}});
    EXPECT_FALSE(r.latch.latched());
    EXPECT_EQ(r.stream("127.0.0.2", 4100, kPeerSsrc, 20, ReceiveLatch::kLearnPackets), Verdict::NewSource);
    EXPECT_TRUE(r.latch.sourceLearnt());
}

}  // namespace

// How long the peer's stream stayed silent while it held the call: the
// longest time between two datagrams taken (or from the watch's start),
// whatever SSRC or source sent them; a resumed stream whose first datagrams
// came before the question still counts the silence before them, and a
// stream that came on, with a gap of its own, counts only that gap.
TEST(ReceiveLatch, TheSilenceWatchKeepsTheLongestSilenceSinceTheHold) {
    struct Case {
        const char* name;
        int stopsAfterPackets;  // of the peer's stream after the hold (-1: it never stops)
        int gapMs;              // the silence before its next packets
        bool newSsrc;           // those come with a new SSRC (a stream started anew)
        int asked;              // the question comes this long after them
        int64_t longest;
    };
    const Case cases[] = {
        {"music on hold, one packet late by 120 ms", 30, 140, false, 20, 140},
        {"music on hold, on without a gap", -1, 0, false, 20, kPacketMs},
        {"inactive: silent 2 s, resumed before the question", 0, 2000, true, 40, 2000},
        {"inactive: silent 2 s, asked before the resumed stream", 0, 2000, true, -1, 2000 + 10},
        {"silent 300 ms", 0, 300, true, 20, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LatchRun r;
        ASSERT_EQ(r.stream("127.0.0.1", 5000, kPeerSsrc, 1, 50), Verdict::Take);
        r.latch.watchSilence(r.now);
        uint16_t sequence = 51;
        if (c.stopsAfterPackets < 0) {
            r.stream("127.0.0.1", 5000, kPeerSsrc, sequence, 100);
            EXPECT_EQ(r.latch.longestSilenceMs(r.now + c.asked), c.longest);
            continue;
        }
        r.stream("127.0.0.1", 5000, kPeerSsrc, sequence, c.stopsAfterPackets);
        sequence = static_cast<uint16_t>(sequence + c.stopsAfterPackets);
        if (c.asked < 0) {
            // The question comes while the stream is still silent.
            EXPECT_EQ(r.latch.longestSilenceMs(r.now + c.gapMs + 10), c.longest);
            continue;
        }
        const uint32_t ssrc = c.newSsrc ? kOtherSsrc : kPeerSsrc;
        const uint16_t first = c.newSsrc ? 30000 : sequence;
        EXPECT_NE(r.send({"127.0.0.1", 5000, ssrc, first, c.gapMs, true}), Verdict::Drop);
        r.stream("127.0.0.1", 5000, ssrc, static_cast<uint16_t>(first + 1), 2);
        EXPECT_EQ(r.latch.longestSilenceMs(r.now + c.asked), c.longest);
    }
}
