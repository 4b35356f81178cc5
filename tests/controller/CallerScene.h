// A SIP call from a caller of the test's own (a UDP socket that writes its
// requests itself) to the controller with the program's own settings,
// registered at kamailio and answering at once as the console does on
// code 19, with the peer's G.722 tone going in (or a stream of the test's
// own, in the formats its offer names) and the return stream logged
// as it arrives (each datagram's time and RTP header): shared by the
// call-on-air tests and the call-events benchmark. The console is polled every 100 ms, also while the caller
// waits for an answer only a poll gives.
// Threads: the test's (the application's) thread, with the caller's steps,
// the tone's pacer and the arrival logs on threads of their own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include "KamailioPeer.h"
#include "PacketCapture.h"
#include "PlayedTone.h"
#include "ProgramConsole.h"
#include "RtpWire.h"
#include "SettingsKeys.h"
#include "SipCaller.h"

namespace ctltest {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kPeerSsrc = 0x2B3C4D5E;
constexpr double kPeerHz = 1000;
// The studio keeps more output than a test plays, so windows keep their place.
constexpr int kSecondsKept = 60;
// Fifty second callers who INVITE 20 ms apart, each CANCELling its INVITE
// at once or 10 or 20 ms later: fifty pairs within a second.
constexpr int kFiftySpacingMs = 20;
inline std::vector<int> fiftyWhoGiveUp() {
    std::vector<int> delays;
    for (int i = 0; i < 50; ++i) delays.push_back((i % 3) * 10);
    return delays;
}

// When a datagram waiting at fd reached it: the kernel's time stamp, so
// that a test thread the machine's load holds up does not count as a gap
// of the stream (the moment it is read where the kernel gives none); the
// datagram's fixed RTP header (its first bytes) into `header` when given.
// False when none could be read.
inline bool receiveStamped(int fd, Clock::time_point* at, std::string* header = nullptr) {
    char data[2048];
    iovec part{data, sizeof data};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(fd, &message, 0);
    if (got < 0) return false;
    *at = Clock::now();
    if (header) header->assign(data, std::min(static_cast<size_t>(got), vexatest::kRtpHeaderBytes));
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        const auto arrived = std::chrono::system_clock::time_point(std::chrono::duration_cast<
            std::chrono::system_clock::duration>(std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
        const auto age = std::chrono::system_clock::now() - arrived;
        if (age > std::chrono::system_clock::duration::zero()) *at -= std::chrono::duration_cast<Clock::duration>(age);
    }
    return true;
}

// A datagram as it reached a peer's socket: when, and its RTP header (its
// payload type, number, timestamp and source; kept short so that a long
// call's log stays small beside the program it measures).
struct Arrival {
    Clock::time_point at;
    std::string header;
};

// When the datagrams reach a peer's socket (by the kernel's time stamps),
// and their RTP headers, recorded on a thread of its own, the only reader of
// that socket.
class Arrivals {
public:
    explicit Arrivals(const Peer& peer) : peer_(peer), thread_([this] { run(); }) {}
    ~Arrivals() { stop(); }
    Arrivals(const Arrivals&) = delete;
    Arrivals& operator=(const Arrivals&) = delete;
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::vector<Clock::time_point> times() {
        std::lock_guard<std::mutex> g(lock_);
        std::vector<Clock::time_point> t;
        t.reserve(arrived_.size());
        for (const Arrival& a : arrived_) t.push_back(a.at);
        return t;
    }
    std::vector<Arrival> datagrams() {
        std::lock_guard<std::mutex> g(lock_);
        return arrived_;
    }

private:
    void run() {
        const int on = 1;
        setsockopt(peer_.fd(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        while (!stop_.load()) {
            pollfd p{peer_.fd(), POLLIN, 0};
            Arrival a;
            if (poll(&p, 1, 50) <= 0 || !receiveStamped(peer_.fd(), &a.at, &a.header)) continue;
            std::lock_guard<std::mutex> g(lock_);
            arrived_.push_back(std::move(a));
        }
    }
    const Peer& peer_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<Arrival> arrived_;
    std::thread thread_;
};

// The datagrams of the logs in the order they arrived, as a capture off
// the wire hands them (the checks of RtpWire.h read their headers): each
// one's time in seconds after `from`.
inline std::vector<vexatest::CapturedDatagram> asCaptured(const std::vector<Arrivals*>& logs, Clock::time_point from) {
    std::vector<Arrival> all;
    for (Arrivals* log : logs) {
        const std::vector<Arrival> d = log->datagrams();
        all.insert(all.end(), d.begin(), d.end());
    }
    std::stable_sort(all.begin(), all.end(), [](const Arrival& a, const Arrival& b) { return a.at < b.at; });
    std::vector<vexatest::CapturedDatagram> captured;
    for (const Arrival& a : all) {
        vexatest::CapturedDatagram c{};
        c.time = std::chrono::duration<double>(a.at - from).count();
        c.payload = a.header;
        captured.push_back(std::move(c));
    }
    return captured;
}

// The longest time without a datagram between from and to, over the
// arrivals of all the logs.
inline long long longestGapMs(const std::vector<Arrivals*>& logs, Clock::time_point from, Clock::time_point to) {
    std::vector<Clock::time_point> all;
    for (Arrivals* log : logs) {
        const std::vector<Clock::time_point> t = log->times();
        all.insert(all.end(), t.begin(), t.end());
    }
    std::sort(all.begin(), all.end());
    Clock::time_point last = from;
    long long longest = 0;
    for (Clock::time_point t : all) {
        if (t < from || t > to) continue;
        longest = std::max<long long>(longest, std::chrono::duration_cast<std::chrono::milliseconds>(t - last).count());
        last = t;
    }
    return std::max<long long>(longest, std::chrono::duration_cast<std::chrono::milliseconds>(to - last).count());
}

inline long long msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

inline std::string hostOf(const std::string& hostPort) { return hostPort.substr(0, hostPort.rfind(':')); }
inline int portOf(const std::string& hostPort) { return std::stoi(hostPort.substr(hostPort.rfind(':') + 1)); }

// The peer's tone plays in the last windows of the output.
inline bool tonePlays(Console& console) {
    const std::vector<double> levels = playedLevels(console, kPeerHz);
    return levels.size() > 5 && windowsPlaying(levels, levels.size() - 5) == 5;
}

// The frames of the output so far, counted without analysing them (so also
// from another thread at the moment of a step).
inline size_t framesPlayed(Console& console) {
    int channels = 0;
    const size_t samples = console.backend->capturedOutput("Studio", &channels).size();
    return channels > 0 ? samples / static_cast<size_t>(channels) : 0;
}

// The whole windows of the output so far.
inline size_t windowsPlayed(Console& console) { return framesPlayed(console) / kWindowFrames; }

// The longest run of windows from `from` on without the peer's tone, in ms.
inline int longestSilenceMs(const std::vector<double>& levels, size_t from) {
    int run = 0, longest = 0;
    for (size_t i = from; i < levels.size(); ++i) {
        run = levels[i] > kPlaying ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest * kWindowMs;
}

// Runs a step of the caller, which waits for the program's answer, on a
// thread of its own while the console polls as the window's timer does;
// the step's result.
inline int whilePolling(Console& console, const std::function<int()>& step, int timeoutMs = 30000) {
    std::future<int> result = std::async(std::launch::async, step);
    console.pollUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                      timeoutMs);
    return result.get();
}

// The console registered at kamailio, answering calls at once as it does
// on code 19; its station answers as answerMode has it (StationProfile),
// and is one of G.722 unless codec names another.
inline void listenAnswering(Console& console, vexatest::KamailioPeer& kamailio,
                            int answerMode = STATION_ANSWER_FORCE_FORMAT, int codec = CODEC_G722) {
    console.c.lib.m_autoAnswer = true;
    listenRegistered(console, kamailio, "nobody@127.0.0.1", answerMode, codec);
}

// The caller's call with the offer, to the listening console; the status
// of the answer, once the program has taken the call when it took it.
inline int answerCaller(Console& console, vexatest::SipCaller& caller, const std::string& offer) {
    const std::string agent = console.sipAgent();
    bool taken = false;
    std::future<int> result =
        std::async(std::launch::async, [&] { return caller.call(hostOf(agent), portOf(agent), offer); });
    console.pollUntil(
        [&] {
            if (!taken && console.saw(CALLCODE_SENDER_ADOPTED)) {
                taken = true;
                EXPECT_EQ(console.c.lib.Mic(true), QString());
            }
            return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
                   (!taken || console.saw(CALLCODE_STREAM_UP));
        },
        30000);
    return result.get();
}

// What became of a caller from another address (127.0.0.2) who calls the
// listening console, which takes calls at once, once its last call ended.
struct NextCaller {
    int status = 0;        // the INVITE's final answer
    long long ringMs = -1; // from its INVITE until the console reported it, -1 never
    long long okMs = -1;   // from its INVITE until the program's 200 came, -1 never
    bool onAir = false;    // the call was up once taken
    int byeStatus = 0;     // the caller's hang-up afterwards
};

inline NextCaller callFromElsewhere(Console& console,
                                    vexatest::SipCaller::Transport transport = vexatest::SipCaller::Transport::Udp) {
    // The window releases the call button when a call ends.
    if (console.c.lib.m_callButton.load()) {
        EXPECT_EQ(console.c.lib.Mic(false), QString());
    }
    console.clearCalls();
    auto rang = std::make_shared<std::atomic<Clock::rep>>(0);
    const QMetaObject::Connection ringing = QObject::connect(
        &console.c.lib, &CZuzeLib::UpdateCall, &console.c.lib,
        [rang](QString, int code) {
            Clock::rep none = 0;
            if (code == CALLCODE_SENDER_ADOPTED || code == CALLCODE_INCOMING)
                rang->compare_exchange_strong(none, Clock::now().time_since_epoch().count());
        },
        Qt::DirectConnection);
    Peer media("127.0.0.2", 0);
    vexatest::SipCaller next("127.0.0.2", transport);
    NextCaller result;
    const Clock::time_point invited = Clock::now();
    result.status = answerCaller(console, next, vexatest::SipCaller::g722Offer("127.0.0.2", media.port()));
    QObject::disconnect(ringing);
    if (rang->load() != 0) result.ringMs = msBetween(invited, Clock::time_point(Clock::duration(rang->load())));
    const auto ok = next.answerTimes().find(200);
    if (ok != next.answerTimes().end()) result.okMs = msBetween(next.requestSent(), ok->second);
    result.onAir = console.c.lib.m_callState.load() == CALL_CONNECTED;
    if (result.status == 200) result.byeStatus = whilePolling(console, [&] { return next.bye(); });
    return result;
}

// The program's settings for SIP over the transport (a remote
// configuration may set TCP too): none of its own for UDP, its default.
inline std::map<QString, QVariant> sipSettings(vexatest::SipCaller::Transport transport) {
    if (transport == vexatest::SipCaller::Transport::Udp) return {};
    return {{QString::fromLatin1(SettingsKeys::kSipTransport), 1}};
}

// A call on air from the caller to the controller with the program's own
// settings (for SIP over the caller's transport), its media (and the peer's
// tone) at and from the peer's socket, the return stream logged there; the
// peer's tone goes out from its second socket from switchAt on. The time
// the call was reported ended is kept.
struct CallScene {
    explicit CallScene(vexatest::SipCaller::Transport transport = vexatest::SipCaller::Transport::Udp)
        : program(studioKeeping(kSecondsKept), sipSettings(transport)),
          console(*program.console),
          peer("127.0.0.1", 0),
          moved("127.0.0.1", 0),
          caller("127.0.0.1", transport) {
        QObject::connect(
            &console.c.lib, &CZuzeLib::UpdateCall, &console.c.lib,
            [this](QString, int code) {
                if (code == CALLCODE_PEER_HUNG_UP && hungUpAt == Clock::time_point{}) hungUpAt = Clock::now();
            },
            Qt::DirectConnection);
    }
    // The console listens at the registrar and takes the caller's call (see
    // takeCall).
    void start(vexatest::KamailioPeer& kamailio, const std::string& mediaIp = "127.0.0.1") {
        ASSERT_NO_FATAL_FAILURE(listenAnswering(console, kamailio, answerMode, codec));
        takeCall(mediaIp);
    }
    // The caller calls the console, which listens and answers at once; the
    // call is up and the peer's tone heard. The peer's offer names mediaIp
    // for its media, which it sends from its socket on 127.0.0.1 whatever
    // it names (as a softphone on a dual-stack host offers its IPv6 address
    // while it sends over IPv4).
    void takeCall(const std::string& mediaIp = "127.0.0.1") {
        vexatest::SipCaller::Offer offer(mediaIp, peer.port(), "", "sendrecv");
        offer.formats = formats;
        offer.formatLines = formatLines;
        const bool g722Only = formats == vexatest::SipCaller::Offer().formats;
        ASSERT_EQ(answerCaller(console, caller,
                               g722Only ? vexatest::SipCaller::g722Offer(mediaIp, peer.port())
                                        : vexatest::SipCaller::g722Offer(offer)),
                  200);
        ASSERT_EQ(console.c.lib.m_callState.load(), CALL_CONNECTED);
        const int local = console.c.localPort();
        const std::string to = console.c.localAddress();
        sender = std::make_unique<StreamPacer>([this, local, to] {
            const bool switched = Clock::now().time_since_epoch().count() >= switchAt.load();
            const std::vector<std::vector<uint8_t>> datagrams =
                packets ? packets() : std::vector<std::vector<uint8_t>>{stream.next()};
            if (lost.load() > 0) {
                --lost;
                return;
            }
            for (const std::vector<uint8_t>& d : datagrams) (switched ? moved : peer).sendTo(to, local, d);
        });
        returned = std::make_unique<Arrivals>(peer);
        returnedMoved = std::make_unique<Arrivals>(moved);
        ASSERT_TRUE(console.pollUntil([&] { return tonePlays(console); }, 10000)) << "the peer is heard";
        heard = true;
        console.clearCalls();
    }
    // The peer hangs up (while the console polls on, as the window's timer
    // does); true when its BYE was answered 200 and the call ended, the
    // time from the BYE to the end in byeToEndMs.
    bool hangUp(long long* byeToEndMs) {
        const int status = whilePolling(console, [this] { return caller.bye(); });
        EXPECT_EQ(status, 200) << "the peer's own BYE";
        const bool ended = console.pollUntil([&] { return hungUpAt != Clock::time_point{}; }, 60000);
        *byeToEndMs = ended ? msBetween(caller.byeSent(), hungUpAt) : -1;
        return status == 200 && ended;
    }
    // The last datagram of the return stream, in ms after the peer's BYE.
    long long returnStreamAfterBye() {
        console.pollUntil([] { return false; }, 1000);  // whatever still comes
        long long last = 0;
        for (Clock::time_point t : returned->times())
            if (t > caller.byeSent()) last = std::max(last, msBetween(caller.byeSent(), t));
        return last;
    }

    // When the peer's re-INVITE goes: at once, or at a moment between two
    // polls chosen at random, as a peer's would come.
    enum class Moment { AtOnce, BetweenPolls };
    // A re-INVITE with the offer while the console polls; justBefore runs
    // just before it goes, atAnswer as soon as its answer comes. The
    // answer's status.
    int reinvite(const std::string& offer, const std::function<void()>& atAnswer = nullptr,
                 Moment moment = Moment::AtOnce, const std::function<void()>& justBefore = nullptr) {
        static std::mt19937 random(std::random_device{}());
        const int phaseMs = moment == Moment::BetweenPolls ? static_cast<int>(random() % kPollMs) : 0;
        return whilePolling(console, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(phaseMs));
            if (justBefore) justBefore();
            return caller.reinvite(offer, atAnswer);
        });
    }
    // An UPDATE within the call with the offer (empty: none, a session
    // refresh) while the console polls; justBefore runs just before it
    // goes, atAnswer as soon as its answer comes. The answer's status.
    int update(const std::string& offer, const std::function<void()>& atAnswer = nullptr,
               const std::function<void()>& justBefore = nullptr) {
        return whilePolling(console, [&] {
            if (justBefore) justBefore();
            return caller.update(offer, atAnswer);
        });
    }
    // The offer sent at once by re-INVITE or by UPDATE, as reinvite() and
    // update() send it. The answer's status.
    int offerBy(vexatest::SipCaller::OfferBy by, const std::string& offer, const std::function<void()>& atAnswer = nullptr,
                const std::function<void()>& justBefore = nullptr) {
        return by == vexatest::SipCaller::OfferBy::ReInvite ? reinvite(offer, atAnswer, Moment::AtOnce, justBefore)
                                       : update(offer, atAnswer, justBefore);
    }
    // Moves the peer's media to its second socket with a re-INVITE sent
    // between two polls; the peer leaves its old port just before the
    // re-INVITE (leavesMs negative) or that long after the answer. The
    // re-INVITE's status.
    int move(int leavesMs) {
        return reinvite(
            vexatest::SipCaller::g722Offer("127.0.0.1", moved.port(), 2),
            [&] {
                if (leavesMs >= 0) switchAfter(leavesMs);
            },
            Moment::BetweenPolls,
            [&] {
                if (leavesMs < 0) switchAfter(0);
            });
    }

    // The call came up and the peer's tone was heard.
    bool up() const { return heard && console.c.lib.m_callState.load() == CALL_CONNECTED; }
    void switchAfter(int ms) {
        switchAt = (Clock::now() + std::chrono::milliseconds(ms)).time_since_epoch().count();
    }

    ProgramConsole program;
    Console& console;
    Peer peer;
    Peer moved;
    vexatest::SipCaller caller;
    // How the station answers a caller's offer, set before start: in its
    // own format (as a station whose fields are left empty does) or in the
    // caller's.
    int answerMode = STATION_ANSWER_FORCE_FORMAT;
    // The formats of the caller's offer (set before start): G.722 unless
    // changed. The peer's tone goes in G.722 unless the stream is changed.
    std::string formats = "9";
    std::string formatLines = "a=rtpmap:9 G722/8000\r\n";
    // The station's codec (set before start): G.722 unless changed.
    int codec = CODEC_G722;
    G722ToneSender stream{kPeerHz, kPeerSsrc};
    // What the peer sends at each step when the test sends a stream of its
    // own (set before start; called on the pacer's thread): the datagrams
    // in the order they go, the stream's packet and any the test slips in
    // before it. Unset: the scene's tone, a packet a step.
    std::function<std::vector<std::vector<uint8_t>>()> packets;
    std::atomic<Clock::rep> switchAt{std::numeric_limits<Clock::rep>::max()};
    // Packets of the peer's stream the network loses from now on.
    std::atomic<int> lost{0};
    std::unique_ptr<StreamPacer> sender;
    std::unique_ptr<Arrivals> returned;
    std::unique_ptr<Arrivals> returnedMoved;
    Clock::time_point hungUpAt{};
    bool heard = false;
};

}  // namespace ctltest
