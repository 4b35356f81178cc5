// Whose media the receive pass plays, against sipp as the calling peer and
// loopback senders on the addresses 127.0.0.x of this machine: a caller
// whose RTP leaves from another address than its SDP names is learnt (and
// a stranger is never taken once it plays), a call that moves its media by
// a re-INVITE goes on being heard, a second SSRC from the peer's own
// address and port disturbs nothing while the peer's stream runs, and a
// peer that restarts with a new SSRC is followed at once. The played
// output is checked in windows of 20 ms.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>

#include "PlayedTone.h"
#include "SippPeer.h"
#include "SsrcGate.h"

using namespace ctltest;

namespace {

constexpr uint32_t kPeerSsrc = 0x1A2B3C4D;
constexpr uint32_t kOtherSsrc = 0x5E6F7081;
constexpr double kPeerHz = 1000;
constexpr double kOtherHz = 3000;
constexpr int kSecondsKept = 12;

}  // namespace

TEST(ReceiveSource, ACallerSendingFromAnotherAddressThanItsSdpIsLearnt) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    START_KAMAILIO(kamailio);
    Console console(3, 20, studioKeeping(kSecondsKept));
    Peer sdpAddress("127.0.0.1", 0);  // where the SDP says the media are
    Peer media("127.0.0.2", 0);       // where they come from
    Peer stranger("127.0.0.3", 0);
    vexatest::SippPeer caller;
    ASSERT_NO_FATAL_FAILURE(answerCallFrom(console, kamailio, caller, MediaCall::Staying("127.0.0.1", sdpAddress.port())));
    const int local = console.c.localPort();
    const std::string to = console.c.localAddress();

    G722ToneSender peerStream(kPeerHz, kPeerSsrc);
    G722ToneSender strangerStream(kOtherHz, kOtherSsrc, 4000);
    std::atomic<bool> strangerOn{false};
    StreamPacer sender([&] {
        media.sendTo(to, local, peerStream.next());
        if (strangerOn.load()) stranger.sendTo(to, local, strangerStream.next());
    });
    console.pollUntil([] { return false; }, 2000);
    // The peer plays; now a stranger sends a stream of the call's payload
    // type, in sequence, as well.
    const long long foreignBefore = console.c.lib.foreignDatagrams();
    strangerOn = true;
    console.pollUntil([] { return false; }, 3000);
    sender.stop();

    const std::vector<double> peer = playedLevels(console, kPeerHz);
    const std::vector<double> other = playedLevels(console, kOtherHz);
    ASSERT_GT(peer.size(), 200u);
    // The last 4 s of the output: the peer at its level, the stranger never.
    const size_t from = peer.size() - 200;
    EXPECT_GT(windowsPlaying(peer, from), 150) << "the learnt peer is heard";
    for (size_t i = from; i < other.size(); ++i) EXPECT_LT(other[i], kAbsent) << "window " << i;
    std::vector<double> heard(peer.begin() + static_cast<long>(from), peer.end());
    std::sort(heard.begin(), heard.end());
    EXPECT_NEAR(heard[heard.size() / 2], kPeerLevel, kPeerLevel * 0.3) << "at the level it was sent";
    EXPECT_GE(console.c.lib.foreignDatagrams() - foreignBefore, 100) << "the stranger's datagrams are counted";
    EXPECT_EQ(console.c.lib.Mic(false), QString());
}

TEST(ReceiveSource, ACallThatMovesItsMediaIsStillHeard) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    START_KAMAILIO(kamailio);
    Console console(3, 20, studioKeeping(kSecondsKept));
    Peer before("127.0.0.1", 0);
    Peer after("127.0.0.2", 0);
    vexatest::SippPeer caller;
    MediaCall call = MediaCall::Staying("127.0.0.1", before.port());
    call.moveMs = 2000;
    call.ip2 = "127.0.0.2";
    call.port2 = after.port();
    // The peer sends from its new address at once; the re-INVITE's answer
    // is acknowledged only later.
    call.ackDelayMs = 2000;
    call.talkMs = 2000;
    ASSERT_NO_FATAL_FAILURE(answerCallFrom(console, kamailio, caller, call));
    const int local = console.c.localPort();
    const std::string to = console.c.localAddress();

    G722ToneSender stream(kPeerHz, kPeerSsrc);
    std::atomic<bool> moved{false};
    StreamPacer sender([&] { (moved.load() ? after : before).sendTo(to, local, stream.next()); });
    // The peer sends from its new address once the re-INVITE is taken.
    const QHostAddress movedTo(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(console.pollUntil(
        [&] {
            return !console.c.lib.m_destinations.isEmpty() && console.c.lib.m_destinations.first().address == movedTo;
        },
        10000))
        << caller.log();
    moved = true;
    console.pollUntil([] { return false; }, 3000);
    // The output as far as it played while the peer still sent: a test
    // thread held up by the load before it looks must not count the
    // silence after the stream's end.
    const std::vector<double> peer = playedLevels(console, kPeerHz);
    sender.stop();

    ASSERT_GT(peer.size(), 140u);
    // The 2.8 s since the move (before the acknowledgement too): the peer
    // goes on being heard from its new address, in most windows (a move
    // not followed leaves it unheard in all of them; on a loaded machine
    // the test's own sender may be late for a few).
    EXPECT_GT(windowsPlaying(peer, peer.size() - 140), 105);
    // And the stream goes there too.
    EXPECT_FALSE(after.receive(2000).empty()) << "the controller sends to the new address";
    EXPECT_EQ(caller.wait(15000), 0) << caller.log();
}

namespace {

// The peer's stream, from the peer's own address and port, to a SIP call
// (sipp calls, the controller answers), to a plain RTP station, or to a
// station in server mode (which adopts the peer as its first sender).
enum class Kind { SipCall, RtpStation, ServerMode };

constexpr Kind kKinds[] = {Kind::SipCall, Kind::RtpStation, Kind::ServerMode};

// A station that listens on a free port for its sender.
void listenInServerMode(Console& console) {
    const std::string server = ":" + std::to_string(vexatest::freePort(vexatest::Proto::Udp));
    StationProfile s = makeStation(server.c_str(), PROTOCOL_RTP, CODEC_G722);
    s.sampleRate = 16000;
    console.c.lib.NewProfile(&s);
    EXPECT_EQ(console.c.lib.Connect(true), QString());
    EXPECT_TRUE(console.c.lib.m_serverMode.load());
    EXPECT_EQ(console.c.lib.Mic(true), QString());
}

struct Connection {
    vexatest::KamailioPeer& kamailio;
    Console console{3, 20, studioKeeping(kSecondsKept)};
    Peer peer{"127.0.0.1", 0};
    vexatest::SippPeer caller;
    int local = -1;
    std::string to;

    Connection(Kind kind, vexatest::KamailioPeer& registrar) : kamailio(registrar) {
        if (kind == Kind::SipCall) {
            answerCallFrom(console, kamailio, caller, MediaCall::Staying("127.0.0.1", peer.port()));
        } else if (kind == Kind::ServerMode) {
            listenInServerMode(console);
        } else {
            const std::string server = "127.0.0.1:" + std::to_string(peer.port());
            StationProfile s = makeStation(server.c_str(), PROTOCOL_RTP, CODEC_G722);
            s.sampleRate = 16000;
            console.c.lib.NewProfile(&s);
            EXPECT_EQ(console.c.lib.Connect(true), QString());
            EXPECT_EQ(console.c.lib.Mic(true), QString());
        }
        local = console.c.localPort();
        to = console.c.localAddress();
    }
    ~Connection() { console.c.lib.Mic(false); }
    const char* name(Kind kind) const {
        switch (kind) {
            case Kind::SipCall: return "SIP call";
            case Kind::RtpStation: return "RTP station";
            case Kind::ServerMode: return "server mode";
        }
        return "";
    }
};

}  // namespace

TEST(ReceiveSource, ASecondSsrcFromThePeersAddressNeverDisturbsTheStream) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    START_KAMAILIO(kamailio);
    for (Kind kind : kKinds) {
        Connection link(kind, kamailio);
        SCOPED_TRACE(link.name(kind));
        ASSERT_GT(link.local, 0);
        G722ToneSender peerStream(kPeerHz, kPeerSsrc);
        // Another SSRC of the negotiated payload type, in sequence with
        // numbers just ahead of the peer's, sent from the peer's own address
        // and port between its packets: after each of the peer's packets a
        // burst long enough for a probation, which only the peer's going
        // on sending (it is never silent for long) keeps from taking over.
        std::unique_ptr<G722ToneSender> forged;
        std::atomic<bool> forging{false};
        StreamPacer sender([&] {
            link.peer.sendTo(link.to, link.local, peerStream.next());
            if (forging.load() && !forged)
                forged = std::make_unique<G722ToneSender>(kOtherHz, kOtherSsrc, uint16_t(peerStream.sequence() + 2));
            for (int i = 0; forged && i <= SsrcGate::kProbationPackets; ++i)
                link.peer.sendTo(link.to, link.local, forged->next());
        });
        link.console.pollUntil([] { return false; }, 1000);
        forging = true;
        link.console.pollUntil([] { return false; }, 4000);
        sender.stop();

        const std::vector<double> peer = playedLevels(link.console, kPeerHz);
        const std::vector<double> other = playedLevels(link.console, kOtherHz);
        ASSERT_GT(peer.size(), 200u);
        // The last 4 s: the peer's tone in nearly every window, the forged never.
        const size_t from = peer.size() - 200;
        EXPECT_GT(windowsPlaying(peer, from), 170);
        int forgedWindows = 0;
        for (size_t i = from; i < other.size(); ++i) forgedWindows += other[i] > kAbsent;
        EXPECT_EQ(forgedWindows, 0);
    }
}

TEST(ReceiveSource, APeerThatRestartsWithANewSsrcIsFollowedAtOnce) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    START_KAMAILIO(kamailio);
    constexpr double kRestartedHz = 2000;
    // What may lie between the old stream's last tone and the new one's
    // first in the output.
    constexpr size_t kFollowWindows = 200 / (kWindowFrames * 1000 / 48000);
    for (Kind kind : kKinds) {
        Connection link(kind, kamailio);
        SCOPED_TRACE(link.name(kind));
        ASSERT_GT(link.local, 0);
        G722ToneSender first(kPeerHz, kPeerSsrc);
        // The restarted peer: a new SSRC, new sequence numbers, the old
        // stream gone from one packet to the next.
        G722ToneSender restarted(kRestartedHz, kOtherSsrc, 41000);
        std::atomic<bool> restart{false};
        StreamPacer sender([&] { link.peer.sendTo(link.to, link.local, (restart.load() ? restarted : first).next()); });
        link.console.pollUntil([] { return false; }, 2000);
        restart = true;
        link.console.pollUntil([] { return false; }, 2000);
        sender.stop();

        const std::vector<double> old = playedLevels(link.console, kPeerHz);
        const std::vector<double> fresh = playedLevels(link.console, kRestartedHz);
        ASSERT_GT(old.size(), 150u);
        size_t lastOld = 0, firstFresh = 0;
        for (size_t i = 0; i < old.size(); ++i)
            if (old[i] > kPlaying) lastOld = i;
        for (size_t i = fresh.size(); i-- > lastOld + 1;)
            if (fresh[i] > kPlaying) firstFresh = i;
        ASSERT_GT(lastOld, 0u) << "the first stream played";
        ASSERT_GT(firstFresh, lastOld) << "the restarted stream plays";
        EXPECT_LE(firstFresh - lastOld, kFollowWindows + 1)
            << (firstFresh - lastOld) * 20 << " ms between the streams";
        // And it goes on playing.
        EXPECT_GT(windowsPlaying(fresh, fresh.size() - 50), 40);
    }
}

// Server mode: the adopted sender stops and comes back from another port
// with a new SSRC (a restarted program): once the old one has been silent
// for the time-out, the new one is taken and heard, never refused for good.
TEST(ReceiveSource, AServerModeSenderThatComesBackOnAnotherPortIsHeard) {
    constexpr double kBackHz = 2000;
    Console console(3, 20, studioKeeping(kSecondsKept));
    listenInServerMode(console);
    const int local = console.c.localPort();
    const std::string to = console.c.localAddress();
    Peer first("127.0.0.1", 0);
    Peer back("127.0.0.1", 0);
    G722ToneSender firstStream(kPeerHz, kPeerSsrc);
    G722ToneSender backStream(kBackHz, kOtherSsrc, 41000);
    std::atomic<bool> restarted{false};
    StreamPacer sender([&] {
        if (restarted.load())
            back.sendTo(to, local, backStream.next());
        else
            first.sendTo(to, local, firstStream.next());
    });
    ASSERT_TRUE(console.pollUntil([&] { return console.c.lib.m_callState.load() == CALL_CONNECTED; }, 10000));
    // The first sender is adopted and heard before it goes.
    ASSERT_TRUE(console.pollUntil(
        [&] {
            const std::vector<double> levels = playedLevels(console, kPeerHz);
            return levels.size() > 25 && windowsPlaying(levels, levels.size() - 25) > 20;
        },
        15000))
        << "the first sender plays";
    restarted = true;
    // Heard again within a few seconds (the time-out is 2 s).
    const bool heard = console.pollUntil(
        [&] {
            const std::vector<double> fresh = playedLevels(console, kBackHz);
            return fresh.size() > 25 && windowsPlaying(fresh, fresh.size() - 25) > 20;
        },
        15000);
    sender.stop();
    EXPECT_TRUE(heard) << "the sender that came back plays";
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_CONNECTED);
    bool sendsBack = false;
    for (const UdpDestination& d : console.c.lib.m_audioSockets[0].destinations)
        sendsBack = sendsBack || d.port == back.port();
    EXPECT_TRUE(sendsBack) << "the return stream goes to it";
    EXPECT_EQ(console.c.lib.Mic(false), QString());
}

namespace {

// An RTP header of 12 bytes and nothing after it.
std::vector<uint8_t> headerOnly(uint16_t sequence, uint32_t ssrc) {
    std::vector<uint8_t> p = rtpPacket(12, sequence, ssrc);
    p[1] = kG722PayloadType;
    return p;
}

// The datagrams that reach `peer` within `ms`.
int receivedWithin(const Peer& peer, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int n = 0;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return n;
        n += !peer.receive(static_cast<int>(left.count())).empty();
    }
}

}  // namespace

// RTP headers without payload from the peer's own address and port: first
// of another SSRC numbered just ahead of the peer's stream, 50 a second;
// then blind ones with random numbers and SSRCs, 1000 a second. The peer's
// stream plays on in every window, during the attacks and after them.
TEST(ReceiveSource, HeaderOnlyDatagramsNeverSilenceTheStream) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    START_KAMAILIO(kamailio);
    constexpr int kBlindPerStep = 20;  // 1000 a second
    for (Kind kind : kKinds) {
        Connection link(kind, kamailio);
        SCOPED_TRACE(link.name(kind));
        ASSERT_GT(link.local, 0);
        G722ToneSender peerStream(kPeerHz, kPeerSsrc);
        enum Attack { None, Ahead, Blind };
        std::atomic<int> attack{None};
        std::mt19937 random(57);
        StreamPacer sender([&] {
            link.peer.sendTo(link.to, link.local, peerStream.next());
            if (attack.load() == Ahead)
                link.peer.sendTo(link.to, link.local, headerOnly(uint16_t(peerStream.sequence() + 2), kOtherSsrc));
            for (int i = 0; attack.load() == Blind && i < kBlindPerStep; ++i)
                link.peer.sendTo(link.to, link.local, headerOnly(uint16_t(random()), uint32_t(random())));
        });
        link.console.pollUntil([] { return false; }, 1000);
        attack = Ahead;
        link.console.pollUntil([] { return false; }, 1000);
        attack = None;
        link.console.pollUntil([] { return false; }, 500);
        attack = Blind;
        link.console.pollUntil([] { return false; }, 2000);
        attack = None;
        link.console.pollUntil([] { return false; }, 1000);
        sender.stop();

        const std::vector<double> peer = playedLevels(link.console, kPeerHz);
        ASSERT_GT(peer.size(), 250u);
        // The last 5 s: both attacks and what followed them.
        const size_t from = peer.size() - 250;
        EXPECT_GE(windowsPlaying(peer, from), 240) << "of 250 windows";
    }
}

// A peer behind NAT: its SDP names an address its media never come from
// (where it would not be reached), its media come from another. Once that
// source is learnt, the return stream goes to it (symmetric RTP), so the
// peer hears the call, and to nowhere else.
TEST(ReceiveSource, APeerBehindNatHearsTheReturnStream) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    START_KAMAILIO(kamailio);
    Console console(3, 20, studioKeeping(kSecondsKept));
    Peer sdpAddress("127.0.0.9", 0);
    Peer media("127.0.0.2", 0);
    vexatest::SippPeer caller;
    ASSERT_NO_FATAL_FAILURE(
        answerCallFrom(console, kamailio, caller, MediaCall::Staying("127.0.0.9", sdpAddress.port())));
    const int local = console.c.localPort();
    const std::string to = console.c.localAddress();
    G722ToneSender peerStream(kPeerHz, kPeerSsrc);
    StreamPacer sender([&] { media.sendTo(to, local, peerStream.next()); });
    ASSERT_TRUE(console.pollUntil([&] { return !media.receive(0).empty(); }, 5000)) << "the return stream comes";
    // What went to the SDP's address before the source was learnt.
    while (!sdpAddress.receive(0).empty()) {
    }
    // And it keeps coming: about 50 packets a second, counted over two
    // seconds. Half of them in each second is a margin that only a stream
    // that stopped or never came falls short of.
    int returned[2] = {0, 0};
    for (int i = 0; i < 10; ++i) {
        returned[i / 5] += receivedWithin(media, 200);
        console.poll();
    }
    sender.stop();
    EXPECT_GE(returned[0], 25) << "of about 50 in the first second";
    EXPECT_GE(returned[1], 25) << "of about 50 in the second second";
    int toSdpAddress = 0;
    while (!sdpAddress.receive(0).empty()) ++toSdpAddress;
    EXPECT_EQ(toSdpAddress, 0) << "the return stream goes to the learnt source only";
    // The peer is heard as well: the output plays its stream from the
    // receive latency on, some windows after the return stream began, and
    // from its first window nearly every one carries it.
    const std::vector<double> peer = playedLevels(console, kPeerHz);
    const size_t first = static_cast<size_t>(
        std::find_if(peer.begin(), peer.end(), [](double level) { return level > kPlaying; }) - peer.begin());
    ASSERT_GT(peer.size(), first + 75) << "heard for 1.5 s at least";
    const int since = static_cast<int>(peer.size() - first);
    EXPECT_GE(windowsPlaying(peer, first), since * 9 / 10) << "of the " << since << " windows since it was first heard";
    EXPECT_EQ(console.c.lib.Mic(false), QString());
}

// A learnt peer (media from 127.0.0.2, SDP 127.0.0.1): one datagram from
// the SDP's host on another port takes nothing over; a whole stream from
// there (a port the peer's NAT opened later, say) takes the stream from
// the learnt one within a few packets, though the learnt one goes on
// sending, and the return stream goes where that stream comes from.
TEST(ReceiveSource, TheSdpHostTakesALearntSourceOverOnItsStream) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    START_KAMAILIO(kamailio);
    constexpr double kSdpHostHz = 2000;
    Console console(3, 20, studioKeeping(kSecondsKept));
    Peer sdpAddress("127.0.0.1", 0);
    Peer media("127.0.0.2", 0);
    Peer sdpHost("127.0.0.1", 0);
    Peer stray("127.0.0.1", 0);
    vexatest::SippPeer caller;
    ASSERT_NO_FATAL_FAILURE(answerCallFrom(console, kamailio, caller, MediaCall::Staying("127.0.0.1", sdpAddress.port())));
    const int local = console.c.localPort();
    const std::string to = console.c.localAddress();

    G722ToneSender peerStream(kPeerHz, kPeerSsrc);
    G722ToneSender sdpHostStream(kSdpHostHz, kOtherSsrc, 30000);
    std::atomic<bool> sdpHostOn{false};
    StreamPacer sender([&] {
        media.sendTo(to, local, peerStream.next());
        if (sdpHostOn.load()) sdpHost.sendTo(to, local, sdpHostStream.next());
    });
    ASSERT_TRUE(console.pollUntil([&] { return !media.receive(0).empty(); }, 5000)) << "the learnt peer gets the return stream";
    console.pollUntil([] { return false; }, 1500);
    const long long foreignBefore = console.c.lib.foreignDatagrams();
    G722ToneSender strayStream(kOtherHz, kOtherSsrc);
    stray.sendTo(to, local, strayStream.next());
    console.pollUntil([] { return false; }, 1500);
    EXPECT_LE(console.c.lib.foreignDatagrams() - foreignBefore, 1) << "only the stray datagram is dropped";
    std::vector<double> peer = playedLevels(console, kPeerHz);
    ASSERT_GT(peer.size(), 75u);
    EXPECT_GE(windowsPlaying(peer, peer.size() - 75), 70) << "the learnt peer plays on past the stray datagram";

    const size_t before = playedLevels(console, kSdpHostHz).size();
    sdpHostOn = true;
    ASSERT_TRUE(console.pollUntil(
        [&] {
            const std::vector<double> levels = playedLevels(console, kSdpHostHz);
            return levels.size() > before + 25 && windowsPlaying(levels, levels.size() - 25) >= 24;
        },
        5000))
        << "the stream from the SDP's host plays, though the learnt peer still sends";
    while (!sdpHost.receive(0).empty()) {
    }
    EXPECT_GE(receivedWithin(sdpHost, 1000), 40) << "the return stream goes where that stream comes from";
    while (!media.receive(0).empty()) {
    }
    EXPECT_EQ(receivedWithin(media, 500), 0) << "and no longer to the learnt peer";
    sender.stop();
    // The SDP host's stream followed the learnt one within a few packets.
    peer = playedLevels(console, kPeerHz);
    const std::vector<double> fromSdpHost = playedLevels(console, kSdpHostHz);
    size_t lastPeer = 0, firstSdpHost = 0;
    for (size_t i = 0; i < peer.size(); ++i)
        if (peer[i] > kPlaying) lastPeer = i;
    for (size_t i = fromSdpHost.size(); i-- > before;)
        if (fromSdpHost[i] > kPlaying) firstSdpHost = i;
    EXPECT_LE(firstSdpHost - std::min(firstSdpHost, lastPeer), 300u / kWindowMs)
        << (firstSdpHost - std::min(firstSdpHost, lastPeer)) * kWindowMs << " ms between them";
    EXPECT_EQ(console.c.lib.Mic(false), QString());
}
