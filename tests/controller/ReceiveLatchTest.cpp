// The receive filter's choice of source, datagram by datagram, with the
// clock in the test's hand. A call's SDP names 127.0.0.1:5000, its SIP
// messages come from 127.0.0.5; strangers send from 127.0.0.3 and
// 127.0.0.4, a peer behind a NAT from 127.0.0.2. The named place takes the
// stream with its first datagram, another port of its host or the
// signalling host on evidence, any other address only once it has been the
// call's only stream for the settle time; a lower rank never takes the
// stream from a source that still sends.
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
constexpr uint32_t kThirdSsrc = 0x33333333;
constexpr int kPacketMs = 20;
constexpr int kSdpPort = 5000;
constexpr const char* kSdpHost = "127.0.0.1";
constexpr const char* kSignalHost = "127.0.0.5";
constexpr const char* kNatHost = "127.0.0.2";
constexpr const char* kStranger = "127.0.0.3";
constexpr const char* kSecondStranger = "127.0.0.4";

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
    f.payloadType = 8;
    f.sequence = sequence;
    f.ssrc = ssrc;
    f.negotiated = negotiated;
    return f;
}

// One sender of a script: where from, its stream and how it numbers it.
struct Sender {
    const char* host;
    int port;
    uint32_t ssrc;
    uint16_t sequence = 1;
};

struct LatchRun {
    ReceiveLatch latch;
    int64_t now = 1000;
    ReceiveLatch::Timeouts timeouts{2000, 100};

    LatchRun() {
        latch.expectCall({ReceiveLatch::Place{QHostAddress(QString::fromLatin1(kSdpHost)), kSdpPort}},
                         QHostAddress(QString::fromLatin1(kSignalHost)));
    }
    // One datagram of the sender, `afterMs` after the previous one.
    Verdict send(Sender& s, int afterMs = kPacketMs, bool negotiated = true) {
        now += afterMs;
        return latch.accept(from(s.host, s.port), packet(s.ssrc, s.sequence++, negotiated), now, timeouts);
    }
    // `count` datagrams of the sender every `everyMs`; the verdicts.
    std::vector<Verdict> stream(Sender& s, int count, int everyMs = kPacketMs, bool negotiated = true) {
        std::vector<Verdict> v;
        for (int i = 0; i < count; ++i) v.push_back(send(s, everyMs, negotiated));
        return v;
    }
    // The senders in turn, one datagram each per round, `rounds` rounds of
    // kPacketMs; the verdicts of each.
    std::vector<std::vector<Verdict>> together(std::vector<Sender*> senders, int rounds) {
        std::vector<std::vector<Verdict>> v(senders.size());
        for (int r = 0; r < rounds; ++r)
            for (size_t k = 0; k < senders.size(); ++k) v[k].push_back(send(*senders[k], k == 0 ? kPacketMs : 0));
        return v;
    }
    // A peer behind a NAT, learnt alone from its first packet on.
    void learn(Sender& s) {
        const std::vector<Verdict> v = stream(s, ReceiveLatch::kSettleMs / kPacketMs + 1);
        ASSERT_EQ(v.back(), Verdict::NewSource);
        ASSERT_TRUE(latch.sourceLearnt());
    }
};

int count(const std::vector<Verdict>& verdicts, Verdict wanted) {
    int n = 0;
    for (Verdict v : verdicts) n += v == wanted;
    return n;
}

// The index of the first verdict `wanted`; -1 when none is.
int first(const std::vector<Verdict>& verdicts, Verdict wanted) {
    for (size_t i = 0; i < verdicts.size(); ++i)
        if (verdicts[i] == wanted) return static_cast<int>(i);
    return -1;
}

}  // namespace

// A stranger sprays the call's port from before the call with a stream in
// the call's format: the peer's first datagram from the place its SDP
// names takes the call, whenever it comes, and the stranger never plays.
TEST(ReceiveLatch, AStrangerThatSendsFirstNeverTakesTheCallFromItsPeer) {
    struct Case {
        const char* name;
        int strangerEveryMs;
        int peerAfterMs;  // the peer's first packet, after the stranger's first
    };
    const Case cases[] = {
        {"50 a second, the peer at once", 20, 20},
        {"50 a second, the peer after half a second", 20, 500},
        {"200 a second, the peer at once", 5, 20},
        {"200 a second, the peer after half a second", 5, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LatchRun r;
        Sender stranger{kStranger, 7000, kOtherSsrc};
        Sender peer{kSdpHost, kSdpPort, kPeerSsrc};
        EXPECT_EQ(count(r.stream(stranger, c.peerAfterMs / c.strangerEveryMs, c.strangerEveryMs), Verdict::Drop),
                  c.peerAfterMs / c.strangerEveryMs);
        EXPECT_EQ(r.send(peer, 0), Verdict::NewSource) << "the peer's first datagram";
        EXPECT_FALSE(r.latch.sourceLearnt()) << "the return stream goes where the SDP says";
        for (int i = 0; i < 500; ++i) {
            EXPECT_EQ(r.send(stranger, c.strangerEveryMs), Verdict::Drop);
            if (i % (kPacketMs / c.strangerEveryMs) == 0) EXPECT_EQ(r.send(peer, 0), Verdict::Take);
        }
    }
}

// A stranger that was alone long enough to be taken (the peer's media
// start late) gives way to the place the SDP names at its first datagram,
// though it goes on sending; it never comes back while the peer sends.
TEST(ReceiveLatch, TheNamedPlaceTakesTheStreamFromALearntSourceAtOnce) {
    LatchRun r;
    Sender stranger{kStranger, 7000, kOtherSsrc};
    Sender peer{kSdpHost, kSdpPort, kPeerSsrc};
    ASSERT_NO_FATAL_FAILURE(r.learn(stranger));
    EXPECT_EQ(r.send(peer, 0), Verdict::NewSource);
    EXPECT_FALSE(r.latch.sourceLearnt());
    const std::vector<std::vector<Verdict>> v = r.together({&peer, &stranger}, 200);
    EXPECT_EQ(count(v[0], Verdict::Take), 200);
    EXPECT_EQ(count(v[1], Verdict::Drop), 200);
}

// Which source of a call takes the stream from which, while the latched
// one still sends, and once it went silent for the source time-out.
TEST(ReceiveLatch, AHigherRankTakesOverAtOnceALowerOrEqualOneOnlyWhenTheStreamIsFree) {
    struct Case {
        const char* name;
        Sender latched;
        Sender challenger;
        bool takesWhileSending;
    };
    const Case cases[] = {
        {"another port of the SDP host from a NAT'd peer", {kNatHost, 4000, kPeerSsrc}, {kSdpHost, 6000, kOtherSsrc},
         true},
        {"the signalling host from a NAT'd peer", {kNatHost, 4000, kPeerSsrc}, {kSignalHost, 9000, kOtherSsrc}, true},
        {"a stranger from a NAT'd peer", {kNatHost, 4000, kPeerSsrc}, {kStranger, 7000, kOtherSsrc}, false},
        {"a stranger from the SDP host's other port", {kSdpHost, 6000, kPeerSsrc}, {kStranger, 7000, kOtherSsrc},
         false},
        {"the signalling host from the SDP host's other port", {kSdpHost, 6000, kPeerSsrc},
         {kSignalHost, 9000, kOtherSsrc}, false},
        {"another port of the SDP host from the named place", {kSdpHost, kSdpPort, kPeerSsrc},
         {kSdpHost, 6000, kOtherSsrc}, false},
        {"a stranger from the named place", {kSdpHost, kSdpPort, kPeerSsrc}, {kStranger, 7000, kOtherSsrc}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LatchRun r;
        Sender latched = c.latched;
        Sender challenger = c.challenger;
        // The latched source alone, until it is taken.
        ASSERT_EQ(first(r.stream(latched, 60), Verdict::NewSource) >= 0, true);
        const std::vector<std::vector<Verdict>> v = r.together({&latched, &challenger}, 100);
        if (c.takesWhileSending) {
            EXPECT_EQ(first(v[1], Verdict::NewSource), ReceiveLatch::kLearnPackets - 1) << "on evidence, at once";
            EXPECT_EQ(count(v[0], Verdict::Take), ReceiveLatch::kLearnPackets) << "until then";
            EXPECT_EQ(count(v[1], Verdict::Take), 100 - ReceiveLatch::kLearnPackets);
        } else {
            EXPECT_EQ(count(v[0], Verdict::Take), 100);
            EXPECT_EQ(count(v[1], Verdict::Drop), 100);
            // Silent for the time-out: the stream is free, and the
            // challenger takes it as it would have at the start.
            r.now += r.timeouts.sourceMs;
            const std::vector<Verdict> after = r.stream(challenger, 100);
            EXPECT_GE(first(after, Verdict::NewSource), 0);
        }
    }
}

// The ranks below the named place need evidence: a few datagrams from
// another port of the SDP's host or from the signalling host take nothing;
// a stream of a negotiated type, in sequence, does with its fifth packet.
// Another address needs the settle time besides.
TEST(ReceiveLatch, SourcesOutsideTheNamedPlaceEarnTheStream) {
    struct Case {
        const char* name;
        Sender sender;
        int takenAtPacket;  // the verdict's index, -1 never
        bool negotiated;
    };
    const int settled = ReceiveLatch::kSettleMs / kPacketMs;
    const Case cases[] = {
        {"another port of the SDP host", {kSdpHost, 6000, kPeerSsrc}, ReceiveLatch::kLearnPackets - 1, true},
        {"the signalling host", {kSignalHost, 9000, kPeerSsrc}, ReceiveLatch::kLearnPackets - 1, true},
        {"a third address", {kNatHost, 4000, kPeerSsrc}, settled, true},
        {"a payload type the call did not agree on", {kSdpHost, 6000, kPeerSsrc}, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LatchRun r;
        Sender s = c.sender;
        const std::vector<Verdict> v = r.stream(s, 3 * settled, kPacketMs, c.negotiated);
        EXPECT_EQ(first(v, Verdict::NewSource), c.takenAtPacket);
        if (c.takenAtPacket >= 0) {
            EXPECT_TRUE(r.latch.sourceLearnt()) << "the return stream goes where the media come from";
        }
    }
}

// Two sources of other addresses at once: neither is taken, however long
// they send; once one stops, the other is taken when it has been alone for
// the settle time.
TEST(ReceiveLatch, TwoThirdAddressesAtOnceAreNeitherTaken) {
    LatchRun r;
    Sender nat{kNatHost, 4000, kPeerSsrc};
    Sender stranger{kStranger, 7000, kOtherSsrc};
    const std::vector<std::vector<Verdict>> v = r.together({&nat, &stranger}, 250);
    EXPECT_EQ(count(v[0], Verdict::Drop), 250);
    EXPECT_EQ(count(v[1], Verdict::Drop), 250);
    EXPECT_FALSE(r.latch.latched());
    const std::vector<Verdict> alone = r.stream(nat, 100);
    EXPECT_EQ(first(alone, Verdict::NewSource), ReceiveLatch::kSettleMs / kPacketMs - 1);
}

// A third address's run of packets survives lost and late packets (it is
// still taken at the settle time), but a jump in its numbering, or another
// SSRC, starts it over.
TEST(ReceiveLatch, ARunOfPacketsBridgesLossAndLatenessButNotAJump) {
    struct Case {
        const char* name;
        int disturbAt;  // packet index
        int step;       // sequence step at that packet (1: none)
        bool newSsrc;
        bool startsOver;
    };
    const Case cases[] = {
        {"three packets lost", 20, 4, false, false},
        {"a late packet", 20, -2, false, false},
        {"a jump", 20, 1000, false, true},
        {"another SSRC", 20, 1, true, true},
    };
    const int settled = ReceiveLatch::kSettleMs / kPacketMs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LatchRun r;
        Sender nat{kNatHost, 4000, kPeerSsrc};
        std::vector<Verdict> v;
        for (int i = 0; i < 3 * settled; ++i) {
            if (i == c.disturbAt) {
                nat.sequence = static_cast<uint16_t>(nat.sequence - 1 + c.step);
                if (c.newSsrc) nat.ssrc = kThirdSsrc;
            }
            v.push_back(r.send(nat));
            if (i == c.disturbAt && c.step < 0) nat.sequence = static_cast<uint16_t>(nat.sequence - c.step);
        }
        EXPECT_EQ(first(v, Verdict::NewSource), c.startsOver ? c.disturbAt + settled : settled);
    }
}

// While the peer holds the call (it says it sends nothing), no source of
// another address or port is taken, however long it sends; the named
// place still is. After the hold, learning goes on.
TEST(ReceiveLatch, WhileThePeerHoldsNoOtherSourceIsTaken) {
    LatchRun r;
    Sender peer{kSdpHost, kSdpPort, kPeerSsrc};
    Sender stranger{kStranger, 7000, kOtherSsrc};
    Sender sdpHost{kSdpHost, 6000, kThirdSsrc};
    ASSERT_EQ(r.send(peer, 0), Verdict::NewSource);
    r.latch.peerSends(false);
    r.now += r.timeouts.sourceMs;
    EXPECT_EQ(count(r.stream(stranger, 200), Verdict::Drop), 200) << "a stranger";
    EXPECT_EQ(count(r.stream(sdpHost, 200), Verdict::Drop), 200) << "another port of the SDP host";
    EXPECT_EQ(r.send(peer), Verdict::Take) << "the peer's place, after the hold's silence";
    r.now += r.timeouts.sourceMs;
    r.latch.peerSends(true);
    EXPECT_EQ(first(r.stream(sdpHost, 20), Verdict::NewSource), ReceiveLatch::kLearnPackets - 1);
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
    EXPECT_EQ(headerOnly(kSdpHost, kSdpPort, kPeerSsrc, 1), Verdict::Drop);
    EXPECT_FALSE(r.latch.latched()) << "no source latched";
    Sender peer{kSdpHost, kSdpPort, kPeerSsrc};
    ASSERT_EQ(r.send(peer), Verdict::NewSource);
    const long long before = r.latch.dropped();
    for (uint16_t k = 0; k < 20; ++k) {
        EXPECT_EQ(headerOnly(kSdpHost, kSdpPort, kOtherSsrc, static_cast<uint16_t>(4 + k)), Verdict::Drop);
        EXPECT_EQ(headerOnly(kSdpHost, kSdpPort, kPeerSsrc, static_cast<uint16_t>(4 + k)), Verdict::Drop);
    }
    r.now += 2 * r.timeouts.streamMs;
    EXPECT_EQ(headerOnly(kSdpHost, kSdpPort, kOtherSsrc, 30), Verdict::Drop) << "however long the stream was silent";
    EXPECT_EQ(r.latch.dropped() - before, 41);
    EXPECT_EQ(r.send(peer), Verdict::Take);
    EXPECT_EQ(r.latch.streamSsrc(), kPeerSsrc);
}

// A takeover whose datagram the engine refused is undone: the learnt source
// is latched as it was.
TEST(ReceiveLatch, AForgottenTakeoverGivesTheLearntSourceBack) {
    LatchRun r;
    Sender nat{kNatHost, 4000, kPeerSsrc};
    Sender stray{kSdpHost, kSdpPort, kOtherSsrc};
    ASSERT_NO_FATAL_FAILURE(r.learn(nat));
    ASSERT_EQ(r.send(stray), Verdict::NewSource);
    r.latch.forget();
    EXPECT_TRUE(r.latch.sourceLearnt());
    EXPECT_EQ(r.send(nat, 0), Verdict::Take);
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
    const QHostAddress host(QString::fromLatin1(kSdpHost));
    auto send = [&](int port, uint32_t ssrc, uint16_t sequence) {
        now += kPacketMs;
        return latch.accept(from(kSdpHost, port), packet(ssrc, sequence), now, timeouts);
    };
    latch.expectCall({ReceiveLatch::Place{host, 5000}});
    ASSERT_EQ(send(5000, kPeerSsrc, 1), Verdict::NewSource);
    EXPECT_EQ(send(6000, kPeerSsrc, 2), Verdict::Drop) << "not before the call moves there";

    latch.moveCall({ReceiveLatch::Place{host, 6000}});
    for (uint16_t k = 3; k < 30; ++k) EXPECT_EQ(send(5000, kPeerSsrc, k), Verdict::Take) << "the old port plays on";
    for (uint16_t k = 30; k < 40; ++k) EXPECT_EQ(send(7000, kPeerSsrc, k), Verdict::Drop) << "a port the call does not name";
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

// A learnt source (the peer behind a NAT) is learnt anew when the call
// moves: the moved media come from wherever the NAT now sends them.
TEST(ReceiveLatch, AMoveLearnsALearntSourceAnew) {
    LatchRun r;
    Sender nat{kNatHost, 4000, kPeerSsrc};
    ASSERT_NO_FATAL_FAILURE(r.learn(nat));
    r.latch.moveCall({ReceiveLatch::Place{QHostAddress(QString::fromLatin1(kSdpHost)), 6000}});
    EXPECT_FALSE(r.latch.latched());
    Sender moved{kNatHost, 4100, kPeerSsrc, 100};
    EXPECT_EQ(first(r.stream(moved, 100), Verdict::NewSource), ReceiveLatch::kSettleMs / kPacketMs);
    EXPECT_TRUE(r.latch.sourceLearnt());
}

// Outside calls the expected hosts take the stream with their first
// datagram, on any port, and nothing else does; with none expected (server
// mode) any sender does. A new source only once the latched one is silent.
TEST(ReceiveLatch, OutsideCallsAnExpectedHostTakesTheStreamWithItsFirstDatagram) {
    struct Case {
        const char* name;
        QList<QHostAddress> hosts;
        const char* sender;
        bool taken;
    };
    const Case cases[] = {
        {"the station's server", {QHostAddress(QString::fromLatin1(kSdpHost))}, kSdpHost, true},
        {"another host", {QHostAddress(QString::fromLatin1(kSdpHost))}, kStranger, false},
        {"any host in server mode", {}, kStranger, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiveLatch latch;
        latch.expect(c.hosts);
        const ReceiveLatch::Timeouts timeouts{2000, 100};
        EXPECT_EQ(latch.accept(from(c.sender, 7000), packet(kPeerSsrc, 1), 1000, timeouts),
                  c.taken ? Verdict::NewSource : Verdict::Drop);
        if (!c.taken) continue;
        EXPECT_FALSE(latch.sourceLearnt());
        EXPECT_EQ(latch.accept(from(c.sender, 7001), packet(kOtherSsrc, 1), 1020, timeouts), Verdict::Drop)
            << "not while the first sends";
        EXPECT_EQ(latch.accept(from(c.sender, 7001), packet(kOtherSsrc, 2), 1020 + timeouts.sourceMs, timeouts),
                  Verdict::NewSource)
            << "once it was silent for the time-out";
    }
}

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
        Sender peer{kSdpHost, kSdpPort, kPeerSsrc};
        ASSERT_EQ(count(r.stream(peer, 50), Verdict::Drop), 0);
        r.latch.watchSilence(r.now);
        if (c.stopsAfterPackets < 0) {
            r.stream(peer, 100);
            EXPECT_EQ(r.latch.longestSilenceMs(r.now + c.asked), c.longest);
            continue;
        }
        r.stream(peer, c.stopsAfterPackets);
        if (c.asked < 0) {
            // The question comes while the stream is still silent.
            EXPECT_EQ(r.latch.longestSilenceMs(r.now + c.gapMs + 10), c.longest);
            continue;
        }
        if (c.newSsrc) peer = Sender{kSdpHost, kSdpPort, kOtherSsrc, 30000};
        EXPECT_NE(r.send(peer, c.gapMs), Verdict::Drop);
        r.stream(peer, 2);
        EXPECT_EQ(r.latch.longestSilenceMs(r.now + c.asked), c.longest);
    }
}
