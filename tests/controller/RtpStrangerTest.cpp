// Whose RTP a SIP call takes when others send to the station's media port
// as well, through the controller with the program's own settings, in
// calls the station places (to sipp, the next hop of its INVITE) and calls
// it answers (from a caller of the test's own): a stranger on another
// address that sends a stream of the call's format before the call, at 50
// and at 200 packets a second, is never heard nor sent to, whether the
// peer's media start with the call or half a second after it; nor is the
// previous call's caller who sends on into the next call, a stranger who
// starts mid-call, or two strangers who send at once. Where the peer's
// media do not come from the place its SDP names (another port of that
// host, the host of its SIP messages, another address) they are still
// learnt, as soon as their rank allows, and the station's stream follows
// them. The studio's output is read in windows of 20 ms; where the
// station's stream went is read off the wire (tshark), datagram by
// datagram. Strangers sit on 127.0.0.3 and 127.0.0.4, never on the host of
// the call's signalling.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "CallerScene.h"
#include "PacketCapture.h"
#include "ReceiveLatch.h"
#include "SipStatus.h"
#include "SippPeer.h"

using namespace ctltest;
using vexatest::CapturedDatagram;
using vexatest::SipCaller;
using sipstack::kStatusOk;

namespace {

// The strangers' tones, apart from the peer's (1 kHz) and from each other;
// each fills a 20 ms window with whole periods, as the peer's does.
constexpr double kStrangerHz = 2500;
constexpr double kSecondStrangerHz = 3500;
constexpr uint32_t kStrangerSsrc = 0x57A6E301;
constexpr uint32_t kSecondStrangerSsrc = 0x57A6E302;
constexpr const char* kStrangerIp = "127.0.0.3";
constexpr const char* kSecondStrangerIp = "127.0.0.4";
// Where the callers' SIP and media are, unless a case moves them.
constexpr const char* kPeerIp = "127.0.0.1";
// An address the tests' peers never send from, standing for the private
// address a peer behind a NAT names in its SDP (the station sends its
// stream there until it learns where the media come from: a test socket
// takes it, and nothing leaves the machine).
constexpr const char* kUnreachedIp = "127.0.0.9";

constexpr int kPacketsPerSecond = 1000 / kPacketMs;
constexpr int kCallWithinMs = 20000;  // a call set up on a loaded machine
constexpr int kHeardWithinMs = 10000;
// How long a call is listened to once the peer is heard.
constexpr int kListenMs = 2000;
// How long the peer's media wait after the call's, where they wait.
constexpr int kPeerLateMs = 500;
// The share of the windows since the peer was first heard that must carry
// its tone: a loaded machine leaves a few without it (the test's pacer
// late for the jitter buffer); a stream taken by a stranger, or never
// taken, leaves far more.
constexpr double kHeardShare = 0.8;
// The longest silence of a peer heard throughout, on a loaded machine; a
// stranger who took the stream silences it for the source time-out (5 s).
constexpr int kSilentAtMostMs = 300;
// Of the datagrams a stranger sent while the call's media were up, the
// share that must have been counted as foreign.
constexpr double kCountedShare = 0.9;
// A source of the call's named host is learnt on its evidence (five
// packets, 100 ms), well before a source of any other address could be
// (the settle time): on a loaded machine within this.
constexpr int kEvidenceWithinMs = ReceiveLatch::kSettleMs * 7 / 10;
// A source of another address is learnt once the settle time has passed,
// on a loaded machine within this; never sooner than the settle time
// (less the difference between the kernel's stamps and the test's clock).
constexpr int kSettledWithinMs = ReceiveLatch::kSettleMs + 1500;
constexpr int kClockSlackMs = 50;

// Who calls whom.
enum class Side {
    Placed,    // the station calls sipp
    Answered,  // a caller of the test's own calls the station
};
const char* sideName(Side side) { return side == Side::Placed ? "APlacedCall" : "AnAnsweredCall"; }
void PrintTo(Side side, std::ostream* os) { *os << sideName(side); }

// A socket of the test on an address of its own, standing for a host of
// the network: it may send a G.722 tone, `perStep` packets of its stream
// every 20 ms (50 or 200 packets a second, numbered in order under one
// SSRC) from the moment it is started for as long as the scene's pacer
// runs, and it logs whatever reaches it (the station's stream, when it
// goes there). A socket never started only listens: a place an SDP names
// that nobody sends from.
// Threads: started from the test's thread or at the moment the call's
// media come up, its packets sent on the scene's pacer, what reaches it
// read on a thread of its own. Lifetime: the scene's.
class MediaSocket {
public:
    MediaSocket(const std::string& ip, double hz, uint32_t ssrc, int perStep)
        : ip_(ip), socket_(ip.c_str(), 0), tone_(hz, ssrc, static_cast<uint16_t>(ssrc)), perStep_(perStep),
          arrivals_(socket_) {}
    MediaSocket(const MediaSocket&) = delete;
    MediaSocket& operator=(const MediaSocket&) = delete;

    const std::string& ip() const { return ip_; }
    int port() const { return socket_.port(); }
    // Sends from now on.
    void start() { startAt(Clock::now()); }
    // Sends from `ms` after the call's media next come up on.
    void startAfterStreamUp(int ms) { afterUpMs_ = ms; }
    // The call's media came up at `at`.
    void streamUp(Clock::time_point at) {
        const int ms = afterUpMs_.exchange(-1);
        if (ms >= 0) startAt(at + std::chrono::milliseconds(ms));
    }
    // A step of the pacer: its packets to the station's media port, when due.
    void step(const std::string& to, int port) {
        const Clock::time_point now = Clock::now();
        if (now.time_since_epoch().count() < from_.load()) return;
        if (sent_.load() == 0) firstSent_ = now.time_since_epoch().count();
        for (int i = 0; i < perStep_; ++i) socket_.sendTo(to, port, tone_.next());
        sent_ += perStep_;
    }
    long long sent() const { return sent_.load(); }
    // When its first packet went (the epoch of the clock when none did).
    Clock::time_point firstSent() const { return Clock::time_point(Clock::duration(firstSent_.load())); }
    // What reached it.
    std::vector<Clock::time_point> received() { return arrivals_.times(); }
    // What reached it after `from`.
    size_t receivedAfter(Clock::time_point from) {
        const std::vector<Clock::time_point> t = received();
        return static_cast<size_t>(std::count_if(t.begin(), t.end(), [&](Clock::time_point a) { return a > from; }));
    }
    // The first datagram that reached it after `from`; none: the clock's end.
    Clock::time_point firstReceivedAfter(Clock::time_point from) {
        for (Clock::time_point t : received())
            if (t > from) return t;
        return Clock::time_point::max();
    }

private:
    void startAt(Clock::time_point at) { from_ = at.time_since_epoch().count(); }

    std::string ip_;
    Peer socket_;
    G722ToneSender tone_;
    const int perStep_;
    std::atomic<Clock::rep> from_{std::numeric_limits<Clock::rep>::max()};
    std::atomic<int> afterUpMs_{-1};
    std::atomic<long long> sent_{0};
    std::atomic<Clock::rep> firstSent_{0};
    Arrivals arrivals_;
};

// A station with the program's own settings and the test's sockets around
// it: it places its call to sipp, which answers with SDP naming one of the
// sockets (the call's place), or it is registered at kamailio and answers
// a caller who offers that place. The sockets' streams go to the station's
// media port from when each is started, also before the call (the port is
// known once the station is connected); what the station sends from that
// port is captured on the wire once the test asks.
// Threads: the test's, with the sockets' streams paced on a thread of
// their own.
class StrangerScene {
public:
    explicit StrangerScene(Side side) : side_(side), program_(studioKeeping(kSecondsKept)) {
        QObject::connect(
            &lib(), &CZuzeLib::UpdateCall, &lib(),
            [this](QString, int code) {
                if (code != CALLCODE_STREAM_UP) return;
                const Clock::time_point now = Clock::now();
                streamUpAt_ = now.time_since_epoch().count();
                std::lock_guard<std::mutex> g(socketsLock_);
                for (const std::unique_ptr<MediaSocket>& s : sockets_) s->streamUp(now);
            },
            Qt::DirectConnection);
    }
    StrangerScene(const StrangerScene&) = delete;
    StrangerScene& operator=(const StrangerScene&) = delete;

    // A socket of the test on ip, with its tone (sent once started); at
    // each step of the pacer the sockets send in the order they were made.
    MediaSocket& socket(const std::string& ip, double hz = kPeerHz, uint32_t ssrc = kPeerSsrc, int perStep = 1) {
        std::lock_guard<std::mutex> g(socketsLock_);
        sockets_.push_back(std::make_unique<MediaSocket>(ip, hz, ssrc, perStep));
        return *sockets_.back();
    }

    // The station ready for a call whose SDP names `place`: registered at
    // kamailio and answering at once (as the console does), or connected
    // to sipp, which answers with SDP naming `place`; the sockets' pacer
    // runs.
    void ready(MediaSocket& place) {
        place_ = &place;
        if (side_ == Side::Answered) {
            ASSERT_TRUE(vexatest::haveProgram("kamailio"));
            kamailio_ =
                std::make_unique<vexatest::KamailioPeer>(vexatest::sourceDir() + "/tests/sip/data/kamailio.cfg");
            ASSERT_TRUE(kamailio_->start()) << kamailio_->log();
            ASSERT_NO_FATAL_FAILURE(listenAnswering(console(), *kamailio_));
        } else {
            ASSERT_TRUE(vexatest::haveProgram("sipp"));
            const std::string scenario =
                callee_.instantiate(ownScenario("uas_answer_at.xml"),
                                    {{"MEDIA_IP", place.ip()}, {"MEDIA_PORT", std::to_string(place.port())}});
            ASSERT_FALSE(scenario.empty());
            ASSERT_TRUE(callee_.start(scenario, "")) << callee_.log();
            lib().setLocalAddress(QStringLiteral("127.0.0.1"));
            StationProfile station = makeStation(("bob@127.0.0.1:" + std::to_string(callee_.port())).c_str(),
                                                 PROTOCOL_SIP, CODEC_G722);
            lib().NewProfile(&station);
            ASSERT_EQ(lib().Connect(true), QString());
            ASSERT_TRUE(console().pollUntil([&] { return lib().m_callState.load() == CALL_SIP_FREE; }, kCallWithinMs));
        }
        stationIp_ = lib().m_localIPv4Text.isEmpty() ? std::string("127.0.0.1") : lib().m_localIPv4Text.toStdString();
        stationPort_ = lib().m_localRtpPort;
        pacer_ = std::make_unique<StreamPacer>([this] {
            std::lock_guard<std::mutex> g(socketsLock_);
            for (const std::unique_ptr<MediaSocket>& s : sockets_) s->step(stationIp_, stationPort_);
        });
    }

    // From now on, what the station sends from its media port is captured.
    void watchTheWire() {
        ASSERT_TRUE(vexatest::haveProgram("tshark"));
        ASSERT_TRUE(capture_.start("udp src port " + std::to_string(stationPort_))) << capture_.log();
    }

    // The call: the station calls sipp, or a caller on callerIp calls the
    // station with an offer naming `place` (by default the place it was
    // made ready for); its media are up at the port the sockets send to.
    void call(const std::string& callerIp = kPeerIp, MediaSocket* place = nullptr) {
        if (place) place_ = place;
        streamUpAt_ = 0;
        if (side_ == Side::Answered) {
            // The window releases the call button when the peer ends a call.
            if (lib().m_callButton.load()) {
                EXPECT_EQ(lib().Mic(false), QString());
            }
            console().clearCalls();
            caller_ = std::make_unique<SipCaller>(callerIp);
            ASSERT_EQ(answerCaller(console(), *caller_, SipCaller::g722Offer(place_->ip(), place_->port())), kStatusOk);
        } else {
            ASSERT_EQ(lib().Mic(true), QString());
            ASSERT_TRUE(console().pollUntil([&] { return lib().m_callState.load() == CALL_CONNECTED; }, kCallWithinMs))
                << callee_.log();
        }
        ASSERT_EQ(lib().m_callState.load(), CALL_CONNECTED);
        ASSERT_NE(streamUpAt_.load(), 0) << "the call's media came up";
        ASSERT_EQ(console().c.localPort(), stationPort_) << "the port the sockets send to";
        ASSERT_EQ(console().c.localAddress(), stationIp_);
    }

    // The call ends: the caller hangs up, or the station does (its call
    // button released), and sipp's scenario passed.
    void hangUp() {
        if (side_ == Side::Answered) {
            EXPECT_EQ(whilePolling(console(), [&] { return caller_->bye(); }), kStatusOk);
        } else {
            EXPECT_EQ(lib().Mic(false), QString());
        }
        EXPECT_TRUE(console().pollUntil([&] { return lib().m_callState.load() == CALL_SIP_FREE; }, kCallWithinMs));
        if (side_ == Side::Placed) {
            int exitCode = -1;
            console().pollUntil(
                [&] {
                    exitCode = callee_.wait(10);
                    return exitCode != -1;
                },
                kCallWithinMs);
            EXPECT_EQ(exitCode, 0) << callee_.log();
        }
    }

    // The sockets stop sending.
    void stopSending() { pacer_.reset(); }

    // What the test took of a call it listened to.
    struct Listened {
        std::vector<double> peer;  // the peer's tone in the output, as far as it played while the peer sent
        long long foreign = 0;     // datagrams dropped as foreign since the count the test gave
    };
    // The test listens to the call for `ms`; then the sockets stop and the
    // call ends.
    Listened listenThenHangUp(int ms, long long foreignBefore = 0) {
        console().pollUntil([] { return false; }, ms);
        Listened l;
        l.peer = playedLevels(console(), kPeerHz);
        stopSending();
        l.foreign = lib().foreignDatagrams() - foreignBefore;
        hangUp();
        return l;
    }

    // Every datagram the station sent from its media port since the wire
    // was watched, in the order it went.
    std::vector<CapturedDatagram> stationSends() {
        std::vector<CapturedDatagram> sent;
        for (const CapturedDatagram& d : capture_.stop())
            if (d.sourcePort == stationPort_ && d.sourceAddress == stationIp_) sent.push_back(d);
        return sent;
    }

    // When the call's media last came up.
    Clock::time_point streamUpAt() const { return Clock::time_point(Clock::duration(streamUpAt_.load())); }

    Console& console() { return *program_.console; }
    CZuzeLib& lib() { return program_.lib(); }

private:
    // The peers outlive the station, and the station the pacer.
    const Side side_;
    std::unique_ptr<vexatest::KamailioPeer> kamailio_;
    vexatest::SippPeer callee_;
    std::unique_ptr<SipCaller> caller_;
    vexatest::PacketCapture capture_;
    std::mutex socketsLock_;
    std::vector<std::unique_ptr<MediaSocket>> sockets_;
    MediaSocket* place_ = nullptr;
    std::string stationIp_;
    int stationPort_ = 0;
    std::atomic<Clock::rep> streamUpAt_{0};
    ProgramConsole program_;
    std::unique_ptr<StreamPacer> pacer_;
};

// The tone of hz plays in the last windows of the output.
bool plays(Console& console, double hz) {
    const std::vector<double> levels = playedLevels(console, hz);
    return levels.size() > 5 && windowsPlaying(levels, levels.size() - 5) == 5;
}

// The first window from `from` on in which the levels carry their tone;
// the levels' end when none does.
size_t firstPlaying(const std::vector<double>& levels, size_t from = 0) {
    for (size_t i = from; i < levels.size(); ++i)
        if (levels[i] > kPlaying) return i;
    return levels.size();
}

// The peer's tone, from the first window it played in: in nearly every
// window, and (`throughout`) never silent for longer than a loaded machine
// explains.
void expectHeardFromFirstSound(const std::vector<double>& peer, bool throughout = false) {
    const size_t first = firstPlaying(peer);
    ASSERT_LT(first, peer.size()) << "the peer is heard";
    const int since = static_cast<int>(peer.size() - first);
    EXPECT_GE(windowsPlaying(peer, first), static_cast<int>(since * kHeardShare))
        << "of the " << since << " windows since the peer was first heard";
    if (throughout) {
        EXPECT_LE(longestSilenceMs(peer, first), kSilentAtMostMs) << "the peer is heard throughout";
    }
}

// No window of the whole output carries the stranger's tone.
void expectNeverHeard(Console& console, double hz) {
    const std::vector<double> levels = playedLevels(console, hz);
    const size_t first = firstPlaying(levels);
    EXPECT_EQ(windowsPlaying(levels, 0), 0) << "the tone of " << hz << " Hz plays from " << first * kWindowMs
                                            << " ms of the output on";
}

bool sentTo(const CapturedDatagram& d, const MediaSocket& place) {
    return d.destinationAddress == place.ip() && d.destinationPort == place.port();
}

std::string destinationOf(const CapturedDatagram& d) {
    return d.destinationAddress + ":" + std::to_string(d.destinationPort);
}

// Every datagram the station sent went to `place`: its stream flowed
// there (at least `atLeast` datagrams) and nowhere else.
void expectAllSentTo(const std::vector<CapturedDatagram>& sends, const MediaSocket& place, size_t atLeast) {
    EXPECT_GE(sends.size(), atLeast) << "the station's stream";
    size_t elsewhere = 0;
    for (const CapturedDatagram& d : sends) {
        if (sentTo(d, place)) continue;
        if (elsewhere++ == 0)
            ADD_FAILURE() << "a datagram to " << destinationOf(d) << " at " << d.time << " s, not to " << place.ip()
                          << ":" << place.port();
    }
    EXPECT_EQ(elsewhere, 0u) << "of " << sends.size() << " datagrams the station sent";
}

// The station's stream went to `before` (the place the SDP names) until
// it first went to `after` (where the media come from), and only there
// from then on.
void expectMovedOnceTo(const std::vector<CapturedDatagram>& sends, const MediaSocket& before,
                       const MediaSocket& after) {
    const auto moved =
        std::find_if(sends.begin(), sends.end(), [&](const CapturedDatagram& d) { return sentTo(d, after); });
    ASSERT_NE(moved, sends.end()) << "the station's stream goes where the media come from";
    size_t astray = 0;
    for (auto d = sends.begin(); d != sends.end(); ++d) {
        const bool right = d < moved ? sentTo(*d, before) : sentTo(*d, after);
        if (right) continue;
        if (astray++ == 0)
            ADD_FAILURE() << "a datagram to " << destinationOf(*d) << " at " << d->time << " s, the stream moved at "
                          << moved->time << " s";
    }
    EXPECT_EQ(astray, 0u) << "of " << sends.size() << " datagrams the station sent";
    EXPECT_GE(sends.end() - moved, 25) << "the stream flows on where the media come from";
}

// Nothing reached the socket of a host the station must never send to.
void expectNothingReached(MediaSocket& socket, Clock::time_point from = Clock::time_point::min()) {
    EXPECT_EQ(socket.receivedAfter(from), 0u) << "datagrams reached " << socket.ip() << ":" << socket.port();
}

// The station counted the datagrams a stranger sent into the call as
// foreign: all of `sentIntoCall` but the few a loaded machine may lose.
void expectCountedForeign(long long foreign, long long sentIntoCall) {
    EXPECT_GT(sentIntoCall, 0);
    EXPECT_GE(foreign, static_cast<long long>(sentIntoCall * kCountedShare))
        << "of " << sentIntoCall << " datagrams a stranger sent into the call";
}

}  // namespace

// A stranger on another address sends a stream of the call's format (its
// own SSRC, its numbers in order, a tone of 2.5 kHz) to the station's media
// port from before the call, at 50 or 200 packets a second; the peer's 1
// kHz comes from the very place its SDP names, from the moment the call's
// media are up or half a second later (the stranger then the only stream
// for that long). In a call the station places and in one it answers: the
// studio hears the peer, in nearly every window from its first sound on,
// and never the stranger; every datagram the station sends goes to the
// place the SDP names, none reaches the stranger, and the stranger's
// datagrams are counted as foreign.
class RtpStrangerBeforeTheCall : public ::testing::TestWithParam<std::tuple<Side, int, int>> {};

namespace {

std::string strangerCaseName(const ::testing::TestParamInfo<RtpStrangerBeforeTheCall::ParamType>& info) {
    const int perSecond = std::get<1>(info.param);
    return std::string(sideName(std::get<0>(info.param))) + "_AStrangerAt" + std::to_string(perSecond) +
           "PacketsASecond_" + (std::get<2>(info.param) == 0 ? "ThePeerAtOnce" : "ThePeerHalfASecondLate");
}

}  // namespace

TEST_P(RtpStrangerBeforeTheCall, NeverTakesTheCall) {
    const auto [side, strangerPerSecond, peerAfterMs] = GetParam();
    StrangerScene scene(side);
    Console& console = scene.console();
    // The stranger's packets go before the peer's at each step: its stream
    // reaches the call's port first, also where the peer's starts at once.
    MediaSocket& stranger =
        scene.socket(kStrangerIp, kStrangerHz, kStrangerSsrc, strangerPerSecond / kPacketsPerSecond);
    MediaSocket& peer = scene.socket(kPeerIp);
    ASSERT_NO_FATAL_FAILURE(scene.ready(peer));
    ASSERT_NO_FATAL_FAILURE(scene.watchTheWire());
    stranger.start();
    ASSERT_TRUE(console.pollUntil([&] { return stranger.sent() >= strangerPerSecond / 5; }, 5000))
        << "the stranger sends before the call";
    peer.startAfterStreamUp(peerAfterMs);
    const long long foreignBefore = scene.lib().foreignDatagrams();
    ASSERT_NO_FATAL_FAILURE(scene.call());
    const long long strangerAtCall = stranger.sent();

    EXPECT_TRUE(console.pollUntil([&] { return plays(console, kPeerHz); }, kHeardWithinMs)) << "the peer is heard";
    const StrangerScene::Listened listened = scene.listenThenHangUp(kListenMs, foreignBefore);
    const long long sentIntoCall = stranger.sent() - strangerAtCall;

    expectHeardFromFirstSound(listened.peer);
    expectNeverHeard(console, kStrangerHz);
    expectAllSentTo(scene.stationSends(), peer, kListenMs / kPacketMs / 2);
    expectNothingReached(stranger);
    expectCountedForeign(listened.foreign, sentIntoCall);
}

INSTANTIATE_TEST_SUITE_P(, RtpStrangerBeforeTheCall,
                         ::testing::Combine(::testing::Values(Side::Placed, Side::Answered),
                                            ::testing::Values(50, 200), ::testing::Values(0, kPeerLateMs)),
                         strangerCaseName);

// The previous call's caller sends on after its BYE, from its own address
// and in its own stream (2.5 kHz), into the next call from another caller,
// whose media (1 kHz) come half a second after the next call's are up: the
// next call hears the next caller, never the old one, and sends it
// nothing; the old caller's datagrams are counted as foreign.
TEST(RtpStranger, ThePreviousCallersStreamNeverTakesTheNextCall) {
    StrangerScene scene(Side::Answered);
    Console& console = scene.console();
    MediaSocket& old = scene.socket(kPeerIp, kStrangerHz, kStrangerSsrc);
    MediaSocket& next = scene.socket("127.0.0.2");
    ASSERT_NO_FATAL_FAILURE(scene.ready(old));
    old.startAfterStreamUp(0);
    ASSERT_NO_FATAL_FAILURE(scene.call(kPeerIp));
    ASSERT_TRUE(console.pollUntil([&] { return plays(console, kStrangerHz); }, kHeardWithinMs))
        << "the first caller is heard";
    scene.hangUp();

    // The old caller sends on; the next caller calls from elsewhere.
    ASSERT_NO_FATAL_FAILURE(scene.watchTheWire());
    next.startAfterStreamUp(kPeerLateMs);
    const long long foreignBefore = scene.lib().foreignDatagrams();
    ASSERT_NO_FATAL_FAILURE(scene.call("127.0.0.2", &next));
    const Clock::time_point nextUp = scene.streamUpAt();
    const size_t nextWindow = windowsPlayed(console);
    const long long oldAtCall = old.sent();
    EXPECT_TRUE(console.pollUntil([&] { return plays(console, kPeerHz); }, kHeardWithinMs))
        << "the next caller is heard";
    const StrangerScene::Listened listened = scene.listenThenHangUp(kListenMs, foreignBefore);
    const std::vector<double> oldLevels = playedLevels(console, kStrangerHz);
    const long long sentIntoCall = old.sent() - oldAtCall;

    expectHeardFromFirstSound(listened.peer);
    EXPECT_EQ(windowsPlaying(oldLevels, nextWindow), 0) << "the old caller is heard in the next call";
    expectAllSentTo(scene.stationSends(), next, kListenMs / kPacketMs / 2);
    expectNothingReached(old, nextUp);
    expectCountedForeign(listened.foreign, sentIntoCall);
}

namespace {

// Where the peer's media come from in a call a stranger joins.
enum class PeerSource {
    TheSdpPlace,    // the place its SDP names
    AThirdAddress,  // another address (learnt once settled)
};
const char* peerSourceName(PeerSource s) {
    return s == PeerSource::TheSdpPlace ? "FromItsSdpPlace" : "FromAThirdAddress";
}
void PrintTo(PeerSource s, std::ostream* os) { *os << peerSourceName(s); }

}  // namespace

// The peer's media (from the place its SDP names, or learnt from a third
// address) play; a second after it is heard, a stranger on another
// address starts a stream of the call's format at 200 packets a second
// (the evidence of a source many times over): the peer is heard
// throughout, the stranger never, the station's stream never goes to the
// stranger, and its datagrams are counted as foreign.
class RtpStrangerMidCall : public ::testing::TestWithParam<std::tuple<Side, PeerSource>> {};

TEST_P(RtpStrangerMidCall, IsDroppedAndThePeerHeardThroughout) {
    const auto [side, source] = GetParam();
    StrangerScene scene(side);
    Console& console = scene.console();
    MediaSocket& place = scene.socket(kPeerIp);
    MediaSocket& media = source == PeerSource::TheSdpPlace ? place : scene.socket("127.0.0.5");
    MediaSocket& stranger = scene.socket(kStrangerIp, kStrangerHz, kStrangerSsrc, 200 / kPacketsPerSecond);
    ASSERT_NO_FATAL_FAILURE(scene.ready(place));
    ASSERT_NO_FATAL_FAILURE(scene.watchTheWire());
    media.startAfterStreamUp(0);
    ASSERT_NO_FATAL_FAILURE(scene.call());
    ASSERT_TRUE(console.pollUntil([&] { return plays(console, kPeerHz); }, kHeardWithinMs)) << "the peer is heard";
    console.pollUntil([] { return false; }, 1000);

    const long long foreignBefore = scene.lib().foreignDatagrams();
    stranger.start();
    const StrangerScene::Listened listened = scene.listenThenHangUp(kListenMs, foreignBefore);
    const long long sentIntoCall = stranger.sent();

    expectHeardFromFirstSound(listened.peer, true);
    expectNeverHeard(console, kStrangerHz);
    const std::vector<CapturedDatagram> sends = scene.stationSends();
    if (&media == &place)
        expectAllSentTo(sends, place, kListenMs / kPacketMs);
    else
        expectMovedOnceTo(sends, place, media);
    expectNothingReached(stranger);
    expectCountedForeign(listened.foreign, sentIntoCall);
}

INSTANTIATE_TEST_SUITE_P(, RtpStrangerMidCall,
                         ::testing::Combine(::testing::Values(Side::Placed, Side::Answered),
                                            ::testing::Values(PeerSource::TheSdpPlace, PeerSource::AThirdAddress)),
                         [](const ::testing::TestParamInfo<std::tuple<Side, PeerSource>>& info) {
                             return std::string(sideName(std::get<0>(info.param))) + "_ThePeer" +
                                    peerSourceName(std::get<1>(info.param));
                         });

namespace {

// A peer whose media do not come from the place its SDP names, with no
// stranger about: where its SDP says they are, where they come from, where
// its SIP messages come from (a call the station answers: the caller's
// address; one it places: sipp's, the next hop, on 127.0.0.1), and how
// soon the station may learn them.
struct Learnt {
    const char* name;
    Side side;
    const char* sdpIp;
    const char* mediaIp;   // from another port than the SDP names
    const char* callerIp;  // a call the station answers
    bool onEvidence;       // learnt on its evidence; else once settled
};

const Learnt kLearnt[] = {
    {"APlacedCall_FromAnotherPortOfTheSdpHost", Side::Placed, "127.0.0.4", "127.0.0.4", "", true},
    {"AnAnsweredCall_FromAnotherPortOfTheSdpHost", Side::Answered, "127.0.0.4", "127.0.0.4", kPeerIp, true},
    {"APlacedCall_FromAThirdAddress", Side::Placed, kPeerIp, "127.0.0.5", "", false},
    {"AnAnsweredCall_FromAThirdAddress", Side::Answered, kPeerIp, "127.0.0.5", kPeerIp, false},
    {"APlacedCall_FromTheSignallingHostWhileTheSdpNamesAnUnreachedAddress", Side::Placed, kUnreachedIp, "127.0.0.1",
     "", true},
    {"AnAnsweredCall_FromTheSignallingHostWhileTheSdpNamesAnUnreachedAddress", Side::Answered, kUnreachedIp,
     "127.0.0.6", "127.0.0.6", true},
};

void PrintTo(const Learnt& l, std::ostream* os) { *os << l.name; }

}  // namespace

// The peer's media (1 kHz) start as the call's come up, from elsewhere
// than its SDP names: from another port of that host or from the host of
// its SIP messages they are learnt on their evidence, well before the
// settle time; from a third address, once they have been the call's only
// stream for the settle time (not sooner), about a second after they
// started. The studio hears them, and the station's stream goes to the
// place the SDP names until then and only where the media come from
// afterwards.
class RtpLearnt : public ::testing::TestWithParam<Learnt> {};

TEST_P(RtpLearnt, ThePeersMediaAreLearntAsSoonAsTheirRankAllows) {
    const Learnt& c = GetParam();
    StrangerScene scene(c.side);
    Console& console = scene.console();
    MediaSocket& place = scene.socket(c.sdpIp);
    MediaSocket& media = scene.socket(c.mediaIp);
    ASSERT_NO_FATAL_FAILURE(scene.ready(place));
    ASSERT_NO_FATAL_FAILURE(scene.watchTheWire());
    media.startAfterStreamUp(0);
    ASSERT_NO_FATAL_FAILURE(scene.call(c.side == Side::Answered ? c.callerIp : kPeerIp));
    EXPECT_TRUE(console.pollUntil([&] { return plays(console, kPeerHz); }, kHeardWithinMs)) << "the peer is heard";
    expectHeardFromFirstSound(scene.listenThenHangUp(kListenMs).peer);
    expectMovedOnceTo(scene.stationSends(), place, media);
    ASSERT_GT(media.sent(), 0);
    const Clock::time_point started = media.firstSent();
    const Clock::time_point returned = media.firstReceivedAfter(started);
    ASSERT_NE(returned, Clock::time_point::max()) << "the station's stream reached the media's source";
    const long long learntMs = msBetween(started, returned);
    std::printf("%s: the station's stream reached the media's source %lld ms after their start\n", c.name, learntMs);
    if (c.onEvidence) {
        EXPECT_LE(learntMs, kEvidenceWithinMs) << "learnt on its evidence, before the settle time";
    } else {
        EXPECT_GE(learntMs, ReceiveLatch::kSettleMs - kClockSlackMs) << "not before the settle time";
        EXPECT_LE(learntMs, kSettledWithinMs) << "once settled";
    }
}

INSTANTIATE_TEST_SUITE_P(, RtpLearnt, ::testing::ValuesIn(kLearnt),
                         [](const ::testing::TestParamInfo<Learnt>& info) { return std::string(info.param.name); });

// Two strangers on two other addresses (2.5 and 3.5 kHz) send streams of
// the call's format at once, from before the call, and the peer sends
// nothing: for two and a half settle times neither is taken. The studio
// hears neither, the station's stream stays at the place the SDP names,
// neither stranger receives a datagram, and both are counted as foreign.
class RtpTwoStrangers : public ::testing::TestWithParam<Side> {};

TEST_P(RtpTwoStrangers, NeitherIsTaken) {
    StrangerScene scene(GetParam());
    Console& console = scene.console();
    MediaSocket& place = scene.socket(kPeerIp);
    MediaSocket& first = scene.socket(kStrangerIp, kStrangerHz, kStrangerSsrc);
    MediaSocket& second = scene.socket(kSecondStrangerIp, kSecondStrangerHz, kSecondStrangerSsrc);
    ASSERT_NO_FATAL_FAILURE(scene.ready(place));
    ASSERT_NO_FATAL_FAILURE(scene.watchTheWire());
    first.start();
    second.start();
    const long long foreignBefore = scene.lib().foreignDatagrams();
    ASSERT_NO_FATAL_FAILURE(scene.call());
    const long long sentAtCall = first.sent() + second.sent();
    const long long foreign = scene.listenThenHangUp(ReceiveLatch::kSettleMs * 5 / 2, foreignBefore).foreign;
    const long long sentIntoCall = first.sent() + second.sent() - sentAtCall;

    expectNeverHeard(console, kStrangerHz);
    expectNeverHeard(console, kSecondStrangerHz);
    expectAllSentTo(scene.stationSends(), place, ReceiveLatch::kSettleMs * 2 / kPacketMs);
    expectNothingReached(first);
    expectNothingReached(second);
    expectCountedForeign(foreign, sentIntoCall);
}

INSTANTIATE_TEST_SUITE_P(, RtpTwoStrangers, ::testing::Values(Side::Placed, Side::Answered),
                         [](const ::testing::TestParamInfo<Side>& info) { return std::string(sideName(info.param)); });
