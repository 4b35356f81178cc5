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
#include <functional>
#include <memory>
#include <thread>

#include "G722ToneSender.h"
#include "PolledConsole.h"
#include "SippPeer.h"

using namespace ctltest;

namespace {

constexpr uint32_t kPeerSsrc = 0x1A2B3C4D;
constexpr uint32_t kOtherSsrc = 0x5E6F7081;
constexpr double kPeerHz = 1000;
constexpr double kOtherHz = 3000;
constexpr size_t kWindowFrames = 960;  // 20 ms at 48 kHz
// The peer's sine as the output plays it, and the levels at which a window
// counts as carrying a tone or as free of it.
constexpr double kPeerLevel = kG722PlayedAmplitude;
constexpr double kPlaying = kPeerLevel / 8;     // -18 dB
constexpr double kAbsent = kPeerLevel / 30;     // -30 dB
constexpr int kSecondsKept = 12;

VirtualDeviceConfig studioKeeping(int seconds) {
    VirtualDeviceConfig d = vexatest::studioDevice();
    d.captureFrames = 48000 * seconds;
    return d;
}

// Packets from one of several sockets every 20 ms, on a thread of its own;
// the test chooses the socket and the stream of each step.
class StreamPacer {
public:
    using Step = std::function<void()>;
    explicit StreamPacer(Step step) : step_(std::move(step)), thread_([this] { run(); }) {}
    ~StreamPacer() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; !stop_.load(); ++n) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(kPacketMs * n));
            step_();
        }
    }
    Step step_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The windows of the output's last `seconds` that carry `hz` at level.
int windowsPlaying(const std::vector<double>& levels, size_t fromWindow) {
    int n = 0;
    for (size_t i = fromWindow; i < levels.size(); ++i) n += levels[i] > kPlaying;
    return n;
}

std::vector<double> playedLevels(Console& console, double hz) {
    int channels = 0;
    const std::vector<int32_t> out = console.backend->capturedOutput("Studio", &channels);
    if (channels <= 0) return {};
    return ToneInWindows(out, channels, hz, kWindowFrames);
}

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
    sender.stop();

    const std::vector<double> peer = playedLevels(console, kPeerHz);
    ASSERT_GT(peer.size(), 140u);
    // The 2.8 s since the move (before the acknowledgement too): the peer
    // goes on being heard from its new address.
    EXPECT_GT(windowsPlaying(peer, peer.size() - 140), 125);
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
        // and port between its packets.
        std::unique_ptr<G722ToneSender> forged;
        std::atomic<bool> forging{false};
        StreamPacer sender([&] {
            link.peer.sendTo(link.to, link.local, peerStream.next());
            if (forging.load() && !forged)
                forged = std::make_unique<G722ToneSender>(kOtherHz, kOtherSsrc, uint16_t(peerStream.sequence() + 2));
            if (forged) link.peer.sendTo(link.to, link.local, forged->next());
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
