// A SIP call on air stays up with its audio both ways, against sipp or a
// caller of the test's own as the calling peer: while second callers INVITE
// and give up again with a CANCEL of their own (a small Python caller on
// loopback) or flood the program, while a stranger sends requests with one
// of the call's ids wrong, and while the peer moves its media (fifty
// re-INVITEs in a row, or one whose old port goes on sending a while); and
// it ends at once at the peer's own BYE. The played output is checked in
// windows of 20 ms, the return stream by its gaps.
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CallerScene.h"
#include "PeerProcess.h"
#include "SecondCallers.h"
#include "SipMessageText.h"
#include "SippPeer.h"

using namespace ctltest;

namespace {

// What ends a call or its media, as the console is told.
bool sawTheCallEnd(Console& console) {
    return console.saw(CALLCODE_ENDED) || console.saw(CALLCODE_PEER_HUNG_UP) || console.saw(CALLCODE_SOCKETS_CLOSED);
}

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

    const std::string agent = console.sipAgent();
    std::mt19937 random(std::random_device{}());
    std::vector<int> delays;
    std::ostringstream shown;
    for (int i = 0; i < 20; ++i) {
        const int fixed[] = {0, 10, 30, 100};
        delays.push_back(i < 12 ? fixed[i % 4] : static_cast<int>(random() % 300));
        shown << delays.back() << " ";
    }
    const Clock::time_point attack = Clock::now();
    const size_t attackWindow = windowsPlayed(console);
    vexatest::SecondCallers callers;
    ASSERT_TRUE(callers.start(hostOf(agent), portOf(agent), delays));
    int exitCode = -1;
    console.pollUntil(
        [&] {
            exitCode = callers.wait(10);
            return exitCode != -1;
        },
        30000);
    EXPECT_EQ(exitCode, 0) << "delays " << shown.str() << "\n" << callers.report();
    // The controller takes the last of their events after they are done.
    console.pollUntil([] { return false; }, 3000);
    const Clock::time_point end = Clock::now();
    const std::vector<double> played = playedLevels(console, kPeerHz);
    sender.stop();
    returned.stop();

    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_CONNECTED);
    EXPECT_FALSE(sawTheCallEnd(console)) << "delays " << shown.str();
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


namespace {

// Bounds that hold on a loaded machine and still tell a fault apart (the
// faults these tests guard against took seconds to minutes; the measured
// figures are in bench/call-events).
constexpr long long kByeEndsWithinMs = 2000;
constexpr long long kAnswerWithinMs = 2000;
constexpr long long kMoveSilentAtMostMs = 300;
// A request the program answers itself is answered well before its sender
// would send it again (T1, 500 ms) on an idle machine; this bound holds on
// a loaded one and still tells the fault apart (480 after 2 s).
constexpr long long kAnsweredAtOnceMs = 1500;

}  // namespace

// A request within the call that names the call's Call-ID and the peer's
// tag but not our tag (a stranger's guess) gets 481 and changes nothing: a
// BYE ends nothing, a re-INVITE sends our audio nowhere else, and neither
// takes the call's CSeq numbers, so the peer's own BYE, numbered below
// them, still ends the call.
TEST(CallOnAir, OnlyARequestWithAllTheCallsIdsEndsOrMovesIt) {
    START_KAMAILIO(kamailio);
    CallScene scene;
    ASSERT_NO_FATAL_FAILURE(scene.start(kamailio));
    Console& console = scene.console;
    Peer elsewhere("127.0.0.1", 0);
    Arrivals forged(elsewhere);
    const Clock::time_point attack = Clock::now();
    const size_t attackWindow = windowsPlayed(console);

    const std::string ourTag = scene.caller.to().substr(scene.caller.to().find(";tag="));
    int forgedCseq = 1000;
    for (const char* method : {"BYE", "INVITE", "UPDATE", "INFO"}) {
        SCOPED_TRACE(method);
        const bool invite = std::string(method) == "INVITE";
        const std::string offer = invite ? vexatest::SipCaller::g722Offer("127.0.0.1", elsewhere.port(), 9) : "";
        std::string text = scene.caller.request(method, offer);
        text.replace(text.find(ourTag), ourTag.size(), ";tag=stranger");
        const std::string cseq = "CSeq: " + vexatest::SipHeader(text, "CSeq");
        text.replace(text.find(cseq), cseq.size(), "CSeq: " + std::to_string(++forgedCseq) + " " + method);
        ASSERT_TRUE(scene.caller.send(text));
        std::string answer;
        console.pollUntil(
            [&] {
                answer = scene.caller.waitFor("SIP/2.0 ", method, 10);
                return !answer.empty();
            },
            5000);
        EXPECT_EQ(vexatest::SipStartLine(answer).substr(0, 11), "SIP/2.0 481") << answer;
    }
    console.pollUntil([] { return false; }, 2000);
    const Clock::time_point end = Clock::now();
    const std::vector<double> played = playedLevels(console, kPeerHz);

    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_CONNECTED);
    EXPECT_FALSE(sawTheCallEnd(console));
    ASSERT_GT(played.size(), attackWindow + 50);
    EXPECT_EQ(windowsPlaying(played, attackWindow), static_cast<int>(played.size() - attackWindow))
        << "the peer plays on";
    EXPECT_LT(longestGapMs({scene.returned.get()}, attack, end), 200) << "the return stream goes on";
    EXPECT_TRUE(forged.times().empty()) << "nothing went where the forged re-INVITE said";

    long long byeToEnd = 0;
    EXPECT_TRUE(scene.hangUp(&byeToEnd));
}

// Requests within the call that the program does not handle (a transfer by
// REFER, as a softphone sends it; INFO; a method of nobody's) are answered
// 501 at once, to the request's first and only sending, where they got 480
// only after two seconds; OPTIONS is still answered 200. The call goes on:
// the peer plays on, the return stream flows, and the peer's BYE ends it.
TEST(CallOnAir, ARequestWithinTheCallThatTheProgramDoesNotHandleIsRefusedAtOnceAndTheCallGoesOn) {
    START_KAMAILIO(kamailio);
    CallScene scene;
    ASSERT_NO_FATAL_FAILURE(scene.start(kamailio));
    Console& console = scene.console;
    const Clock::time_point from = Clock::now();
    const size_t fromWindow = windowsPlayed(console);
    struct Unhandled {
        const char* method;
        const char* headers;  // added to the request
        const char* status;   // the answer's start
    };
    const Unhandled requests[] = {
        {"REFER", "Refer-To: <sip:studio-b@127.0.0.1>\r\nReferred-By: <sip:peer@127.0.0.1>\r\n", "SIP/2.0 501"},
        {"INFO", "Content-Type: application/dtmf-relay\r\n", "SIP/2.0 501"},
        {"FROBNICATE", "", "SIP/2.0 501"},
        {"OPTIONS", "", "SIP/2.0 200"},
    };
    for (const Unhandled& r : requests) {
        SCOPED_TRACE(r.method);
        std::string text = scene.caller.request(r.method);
        text.insert(text.find("Content-Length: "), r.headers);
        const Clock::time_point sent = Clock::now();
        ASSERT_TRUE(scene.caller.send(text));
        std::string answer;
        console.pollUntil(
            [&] {
                answer = scene.caller.waitFor("SIP/2.0 ", r.method, 10);
                return !answer.empty() && vexatest::SipStartLine(answer).compare(0, 11, "SIP/2.0 100") != 0;
            },
            5000);
        const long long ms = msBetween(sent, Clock::now());
        std::printf("%s answered \"%s\" %lld ms after it went\n", r.method, vexatest::SipStartLine(answer).c_str(),
                    ms);
        EXPECT_EQ(vexatest::SipStartLine(answer).substr(0, 11), r.status) << answer;
        EXPECT_LE(ms, kAnsweredAtOnceMs) << "answered to its first sending";
    }
    console.pollUntil([] { return false; }, 1000);
    const Clock::time_point end = Clock::now();
    const std::vector<double> played = playedLevels(console, kPeerHz);
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_CONNECTED);
    EXPECT_FALSE(sawTheCallEnd(console));
    EXPECT_TRUE(console.boxes.empty());
    ASSERT_GT(played.size(), fromWindow + 50);
    EXPECT_EQ(windowsPlaying(played, fromWindow), static_cast<int>(played.size() - fromWindow)) << "the peer plays on";
    EXPECT_LT(longestGapMs({scene.returned.get()}, from, end), 200) << "the return stream goes on";
    long long byeToEnd = 0;
    EXPECT_TRUE(scene.hangUp(&byeToEnd));
}

// A burst of fifty requests within the call (OPTIONS, each an event the
// controller hands to the agent, which answers it), then the peer's BYE:
// the poll takes every event it has, so the BYE ends the call at once
// instead of after fifty polls.
TEST(CallOnAir, AfterABurstOfRequestsWithinTheCallThePeersByeEndsItAtOnce) {
    START_KAMAILIO(kamailio);
    CallScene scene;
    ASSERT_NO_FATAL_FAILURE(scene.start(kamailio));
    constexpr int kRequests = 50;
    for (int i = 0; i < kRequests; ++i) ASSERT_TRUE(scene.caller.send(scene.caller.request("OPTIONS")));
    long long byeToEnd = -1;
    ASSERT_TRUE(scene.hangUp(&byeToEnd));
    EXPECT_LE(byeToEnd, kByeEndsWithinMs) << "the BYE ended the call " << byeToEnd << " ms later";
    EXPECT_EQ(scene.console.c.lib.m_callState.load(), CALL_SIP_FREE);
}

// Fifty second callers who each INVITE and CANCEL within a second, then the
// peer's BYE: every caller has its final answers at once, and the BYE ends
// the call at once: the call's state, and the return stream to the peer.
TEST(CallOnAir, AfterAFloodOfCallersWhoGiveUpThePeersByeEndsTheCallAtOnce) {
    ASSERT_TRUE(vexatest::haveProgram("python3"));
    START_KAMAILIO(kamailio);
    CallScene scene;
    ASSERT_NO_FATAL_FAILURE(scene.start(kamailio));
    Console& console = scene.console;

    const std::string agent = console.sipAgent();
    vexatest::SecondCallers callers;
    ASSERT_TRUE(callers.start(hostOf(agent), portOf(agent), fiftyWhoGiveUp(), kFiftySpacingMs));
    int exitCode = -1;
    console.pollUntil(
        [&] {
            exitCode = callers.wait(10);
            return exitCode != -1;
        },
        60000);
    EXPECT_EQ(exitCode, 0) << callers.report();
    const std::vector<double> answers = callers.answerTimesMs();
    EXPECT_EQ(answers.size(), 2 * fiftyWhoGiveUp().size()) << callers.report();
    for (double ms : answers) {
        EXPECT_GE(ms, 0) << "an answer that never came\n" << callers.report();
        EXPECT_LE(ms, kAnswerWithinMs) << callers.report();
    }

    long long byeToEnd = -1;
    ASSERT_TRUE(scene.hangUp(&byeToEnd));
    EXPECT_LE(byeToEnd, kByeEndsWithinMs) << "the BYE ended the call " << byeToEnd << " ms later";
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_SIP_FREE);
    EXPECT_LE(scene.returnStreamAfterBye(), kByeEndsWithinMs) << "the return stream stops with the call";
}

// sipp calls fifty times a second for ten seconds while the call is on
// air: each caller is turned away busy at once, and the peer's BYE in the
// middle of it ends the call at once.
TEST(CallOnAir, DuringAFloodOfCallersThePeersByeEndsTheCallAtOnce) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    START_KAMAILIO(kamailio);
    CallScene scene;
    ASSERT_NO_FATAL_FAILURE(scene.start(kamailio));
    Console& console = scene.console;
    // A flood caller who comes once the call has ended rings, and gives up.
    console.c.lib.m_autoAnswer = false;

    vexatest::SippPeer flood;
    const std::string scenario =
        flood.instantiate(ownScenario("uac_flood_busy.xml"), {{"ANSWER_MS", std::to_string(kAnswerWithinMs)}});
    ASSERT_FALSE(scenario.empty());
    ASSERT_TRUE(flood.start(scenario, console.sipAgent(), {"-r", "50", "-m", "500"})) << flood.log();
    console.pollUntil([] { return false; }, 4000);
    ASSERT_TRUE(flood.running()) << "the flood goes on: " << flood.log();

    long long byeToEnd = -1;
    ASSERT_TRUE(scene.hangUp(&byeToEnd));
    EXPECT_LE(byeToEnd, kByeEndsWithinMs) << "the BYE ended the call " << byeToEnd << " ms later";
    EXPECT_LE(scene.returnStreamAfterBye(), kByeEndsWithinMs) << "the return stream stops with the call";
    int exitCode = -1;
    console.pollUntil(
        [&] {
            exitCode = flood.wait(10);
            return exitCode != -1;
        },
        60000);
    EXPECT_EQ(exitCode, 0) << "every caller had its answer within " << kAnswerWithinMs << " ms\n" << flood.log();
}

// The peer moves its media to a new port with a re-INVITE and leaves its
// old port just before it, at the answer, or 100 ms or half a second after
// it (as a peer does that switches once it has the answer): the output goes
// on with at most a moment's silence, the old port's last packets play
// until the new one sends, and the return stream follows to the new port.
TEST(CallOnAir, APeerThatMovesItsPortIsHeardFromTheNewOneAtOnce) {
    START_KAMAILIO(kamailio);
    struct Case {
        const char* name;
        int leavesMs;  // after the re-INVITE's answer; negative: just before the re-INVITE
    };
    const Case cases[] = {
        {"before the re-INVITE", -1}, {"at the answer", 0}, {"100 ms after the answer", 100},
        {"500 ms after the answer", 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallScene scene;
        ASSERT_NO_FATAL_FAILURE(scene.start(kamailio));
        Console& console = scene.console;
        const size_t moveWindow = windowsPlayed(console);
        const Clock::time_point move = Clock::now();
        ASSERT_EQ(scene.move(c.leavesMs), 200);
        console.pollUntil([] { return false; }, std::max(c.leavesMs, 0) + 2000);
        const std::vector<double> played = playedLevels(console, kPeerHz);
        ASSERT_GT(played.size(), moveWindow + 50);
        EXPECT_LE(longestSilenceMs(played, moveWindow), kMoveSilentAtMostMs) << "the longest silence at the move";
        EXPECT_TRUE(tonePlays(console)) << "the peer plays from its new port";
        EXPECT_EQ(console.c.lib.m_callState.load(), CALL_CONNECTED);
        EXPECT_FALSE(sawTheCallEnd(console));
        bool followed = false;
        for (Clock::time_point t : scene.returnedMoved->times()) followed = followed || t > move;
        EXPECT_TRUE(followed) << "the return stream goes to the new port";
        long long byeToEnd = 0;
        EXPECT_TRUE(scene.hangUp(&byeToEnd));
    }
}

// An offer whose only audio line is refused (port 0) is refused as an
// offer without audio is: 488, and the program waits on for the next
// caller, whom it takes.
TEST(CallOnAir, AnOfferWhoseAudioIsRefusedIsRefusedAndTheNextCallerTaken) {
    START_KAMAILIO(kamailio);
    ProgramConsole program(studioKeeping(kSecondsKept));
    Console& console = *program.console;
    listenAnswering(console, kamailio);
    const std::string agent = console.sipAgent();
    vexatest::SipCaller refused;
    const int status = whilePolling(console, [&] {
        return refused.call(hostOf(agent), portOf(agent), vexatest::SipCaller::g722Offer("127.0.0.1", 0));
    });
    EXPECT_EQ(status, 488);
    console.pollUntil([] { return false; }, 500);
    EXPECT_FALSE(console.saw(CALLCODE_SENDER_ADOPTED)) << "the call was not taken";
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_SIP_FREE);

    Peer peer("127.0.0.1", 0);
    vexatest::SipCaller next;
    EXPECT_EQ(answerCaller(console, next, vexatest::SipCaller::g722Offer("127.0.0.1", peer.port())), 200);
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_CONNECTED);
    EXPECT_EQ(next.bye(), 200);
}
