// A SIP call on air stays up with its audio both ways, against sipp as the
// calling peer: while second callers INVITE and give up again with a CANCEL
// of their own (a small Python caller on loopback), and while the peer
// moves its media with fifty re-INVITEs in a row. The played output is
// checked in windows of 20 ms, the return stream by its gaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PeerProcess.h"
#include "PlayedTone.h"
#include "SippPeer.h"

using namespace ctltest;

namespace {

constexpr uint32_t kPeerSsrc = 0x2B3C4D5E;
constexpr double kPeerHz = 1000;
// The studio keeps more output than a test plays, so windows keep their place.
constexpr int kSecondsKept = 60;

using Clock = std::chrono::steady_clock;

// When the datagrams reach a peer's socket, recorded on a thread of its own.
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
        return times_;
    }

private:
    void run() {
        while (!stop_.load())
            if (!peer_.receive(50).empty()) {
                std::lock_guard<std::mutex> g(lock_);
                times_.push_back(Clock::now());
            }
    }
    const Peer& peer_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<Clock::time_point> times_;
    std::thread thread_;
};

// The longest time without a datagram between from and to, over the
// arrivals of all the logs.
long long longestGapMs(const std::vector<Arrivals*>& logs, Clock::time_point from, Clock::time_point to) {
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

// What ends a call or its media, as the console is told.
bool sawTheCallEnd(Console& console) {
    return console.saw(CALLCODE_ENDED) || console.saw(CALLCODE_PEER_HUNG_UP) || console.saw(CALLCODE_SOCKETS_CLOSED);
}

// The peer's tone plays in the last windows of the output.
bool tonePlays(Console& console) {
    const std::vector<double> levels = playedLevels(console, kPeerHz);
    return levels.size() > 5 && windowsPlaying(levels, levels.size() - 5) == 5;
}

// The windows of the output so far.
size_t windowsPlayed(Console& console) { return playedLevels(console, kPeerHz).size(); }

}  // namespace

// Twenty callers INVITE during the call and CANCEL their own INVITE 0, 10,
// 30 or 100 ms later, or after a random time; each gets 487 and 200 (or
// its busy answer with the 200), and the call on air never notices.
TEST(CallOnAir, SecondCallersWhoGiveUpNeverEndTheCall) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    ASSERT_TRUE(vexatest::haveProgram("python3"));
    START_KAMAILIO(kamailio);
    Console console(3, 20, studioKeeping(kSecondsKept));
    Peer peer("127.0.0.1", 0);
    vexatest::SippPeer caller;
    ASSERT_NO_FATAL_FAILURE(answerCallFrom(console, kamailio, caller, MediaCall::Staying("127.0.0.1", peer.port())));
    const int local = console.c.localPort();
    const std::string to = console.c.localAddress();
    G722ToneSender stream(kPeerHz, kPeerSsrc);
    StreamPacer sender([&] { peer.sendTo(to, local, stream.next()); });
    Arrivals returned(peer);
    ASSERT_TRUE(console.pollUntil([&] { return tonePlays(console); }, 10000)) << "the peer is heard";
    console.clearCalls();

    std::vector<std::string> arguments = {"python3", vexatest::sourceDir() + "/tests/support/second_callers.py"};
    const std::string agent = console.sipAgent();
    arguments.push_back(agent.substr(0, agent.find(':')));
    arguments.push_back(agent.substr(agent.find(':') + 1));
    std::mt19937 random(std::random_device{}());
    std::ostringstream delays;
    for (int i = 0; i < 20; ++i) {
        const int fixed[] = {0, 10, 30, 100};
        const int delay = i < 12 ? fixed[i % 4] : static_cast<int>(random() % 300);
        arguments.push_back(std::to_string(delay));
        delays << delay << " ";
    }
    const Clock::time_point attack = Clock::now();
    const size_t attackWindow = windowsPlayed(console);
    vexatest::PeerProcess callers;
    const std::string log = caller.file("second_callers.log");
    ASSERT_TRUE(callers.start(arguments, log));
    int exitCode = -1;
    console.pollUntil(
        [&] {
            exitCode = callers.wait(10);
            return exitCode != -1;
        },
        30000);
    EXPECT_EQ(exitCode, 0) << "delays " << delays.str() << "\n" << callers.log();
    // The controller takes the last of their events after they are done.
    console.pollUntil([] { return false; }, 3000);
    const Clock::time_point end = Clock::now();
    const std::vector<double> played = playedLevels(console, kPeerHz);
    sender.stop();
    returned.stop();

    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_CONNECTED);
    EXPECT_FALSE(sawTheCallEnd(console)) << "delays " << delays.str();
    EXPECT_TRUE(console.boxes.empty());
    ASSERT_GT(played.size(), attackWindow + 100);
    EXPECT_EQ(windowsPlaying(played, attackWindow), static_cast<int>(played.size() - attackWindow))
        << "every window since the callers came plays the peer";
    EXPECT_LT(longestGapMs({&returned}, attack, end), 200) << "the return stream goes on";
    EXPECT_EQ(console.c.lib.Mic(false), QString());
}

namespace {

// sipp's re-INVITEs of a call, each answered and acknowledged before the
// next, moving the media between two ports by turns; the first goes to
// port2. CSeq numbers from 2 on.
std::string reinvites(int count) {
    std::string blocks;
    for (int k = 0; k < count; ++k) {
        const std::string cseq = std::to_string(k + 2);
        const std::string port = k % 2 == 0 ? "@PORT2@" : "@PORT1@";
        blocks += R"(  <pause milliseconds="@MOVE_MS@" />
  <send retrans="500">
    <![CDATA[
      INVITE sip:vexa@[remote_ip]:[remote_port] SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK[pid]move)" +
                  cseq + R"(
      From: "Studio B" <sip:studio@[local_ip]:[local_port]>;tag=[pid]SIPpTag00[call_number]
      To: <sip:vexa@[remote_ip]:[remote_port]>[peer_tag_param]
      Call-ID: [call_id]
      CSeq: )" + cseq + R"( INVITE
      Contact: sip:studio@[local_ip]:[local_port]
      Max-Forwards: 70
      Content-Type: application/sdp
      Content-Length: [len]

      v=0
      o=studio 1 )" + cseq + R"( IN IP4 [local_ip]
      s=studio
      c=IN IP4 @IP@
      t=0 0
      m=audio )" + port + R"( RTP/AVP 9
      a=rtpmap:9 G722/8000
      a=sendrecv
    ]]>
  </send>
  <recv response="100" optional="true" />
  <recv response="200" />
  <send>
    <![CDATA[
      ACK sip:vexa@[remote_ip]:[remote_port] SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK[pid]ack)" +
                  cseq + R"(
      From: "Studio B" <sip:studio@[local_ip]:[local_port]>;tag=[pid]SIPpTag00[call_number]
      To: <sip:vexa@[remote_ip]:[remote_port]>[peer_tag_param]
      Call-ID: [call_id]
      CSeq: )" + cseq + R"( ACK
      Max-Forwards: 70
      Content-Length: 0
    ]]>
  </send>
)";
    }
    return blocks;
}

}  // namespace

// Fifty re-INVITEs in a row move the peer's media between two ports: the
// call keeps its sockets (it never binds them again, so it never meets the
// receive thread on an old one), goes on, and its audio goes both ways.
TEST(CallOnAir, FiftyReInvitesInARowKeepTheCallAndItsAudio) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    START_KAMAILIO(kamailio);
    constexpr int kMoves = 50;
    Console console(3, 20, studioKeeping(kSecondsKept));
    Peer first("127.0.0.1", 0);
    Peer second("127.0.0.1", 0);
    Peer talker("127.0.0.1", 0);
    vexatest::SippPeer caller;
    const std::string scenario = caller.instantiate(ownScenario("uac_call_moves.xml"),
                                                    {{"MOVES", reinvites(kMoves)},
                                                     {"IP", "127.0.0.1"},
                                                     {"PORT1", std::to_string(first.port())},
                                                     {"PORT2", std::to_string(second.port())},
                                                     {"MOVE_MS", "100"},
                                                     {"TALK_MS", "2000"},
                                                     {"BYE_CSEQ", std::to_string(kMoves + 2)}});
    ASSERT_FALSE(scenario.empty());
    Arrivals toFirst(first);
    Arrivals toSecond(second);
    ASSERT_NO_FATAL_FAILURE(answerScenarioFrom(console, kamailio, caller, scenario));
    const int local = console.c.localPort();
    const std::string to = console.c.localAddress();
    const std::vector<UdpSocketEntry>& sockets = console.c.lib.m_audioSockets;
    const QUdpSocket* callSocket = sockets.empty() ? nullptr : sockets.front().socket.get();
    G722ToneSender stream(kPeerHz, kPeerSsrc);
    StreamPacer sender([&] { talker.sendTo(to, local, stream.next()); });
    ASSERT_TRUE(console.pollUntil([&] { return tonePlays(console); }, 10000)) << "the peer is heard";
    const Clock::time_point start = Clock::now();
    const size_t startWindow = windowsPlayed(console);
    auto acknowledged = [&] {
        int acks = 0;
        for (const vexatest::SippMessage& m : caller.messages())
            acks += !m.received && m.startLine().rfind("ACK", 0) == 0;
        return acks;
    };
    ASSERT_TRUE(console.pollUntil([&] { return acknowledged() >= kMoves + 1 || !caller.running(); }, 60000))
        << caller.log();
    const Clock::time_point end = Clock::now();
    const std::vector<double> played = playedLevels(console, kPeerHz);
    EXPECT_EQ(acknowledged(), kMoves + 1) << caller.log();
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_CONNECTED);
    EXPECT_FALSE(sawTheCallEnd(console));
    EXPECT_TRUE(console.boxes.empty()) << (console.boxes.empty() ? "" : console.boxes.front().second.toStdString());
    ASSERT_EQ(sockets.size(), 1u);
    EXPECT_EQ(sockets.front().socket.get(), callSocket) << "the call keeps its socket";
    sender.stop();

    // Both ways through the moves: the return stream followed each move
    // without a gap, and the peer's tone played on in every window.
    EXPECT_GT(toFirst.times().size(), 50u);
    EXPECT_GT(toSecond.times().size(), 50u);
    EXPECT_LT(longestGapMs({&toFirst, &toSecond}, start, end), 200) << "the return stream went on";
    ASSERT_GT(played.size(), startWindow + 200);
    const int windows = static_cast<int>(played.size() - startWindow);
    const int silent = windows - windowsPlaying(played, startWindow);
    int run = 0, longest = 0;
    for (size_t i = startWindow; i < played.size(); ++i) {
        run = played[i] > kPlaying ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    EXPECT_EQ(silent, 0) << silent << " of " << windows << " windows silent, the longest run " << longest;
    EXPECT_EQ(caller.wait(15000), 0) << caller.log();
}
