// A call on air (CallScene) that its peer holds and takes back with
// re-INVITEs or UPDATEs: the kinds of hold a peer writes, the peer's
// stream started anew once it resumes (a new SSRC, its first packets with
// a tone of their own so the output tells whether they played), the return
// stream's arrivals after an answer, what the answers to the hold and the
// resume must say and do, and whether anything ended the call. Shared by
// the hold tests and the call-events benchmark.
// Threads: as CallScene's; a resumed stream is paced on a thread of its own.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CallerScene.h"
#include "RtpWire.h"
#include "SipMessageText.h"

namespace ctltest {

// How long a peer holds the call, and how long each of its re-INVITEs'
// effects is watched.
constexpr int kHeldMs = 2000;
constexpr uint32_t kResumedSsrc = 0x5E6F7081;
// The resumed stream's first packets carry a tone of their own, so the
// output tells whether they were played.
constexpr double kFirstPacketsHz = 2000;
constexpr int kFirstPackets = 10;

// When the network loses a packet of what the peer sends on hold (music
// on hold) before it takes the call back: the gap plays out (concealed) a
// receive latency later, and the resume comes while the receive path
// still shows it.
constexpr int kLossBeforeResumeMs = 300;

// A kind of hold: the peer's offer, and what the program answers.
struct HoldKind {
    const char* name;
    vexatest::SipCaller::Offer offer;  // the port is the peer's, where it is not 0
    const char* answered;              // the answer's direction
    bool removed;                      // the answer's audio port is 0
    bool peerSends;                    // the peer sends on while it holds the call (music on hold)
};

// sendonly at media or session level, inactive, the address 0.0.0.0,
// the audio removed by port 0.
inline const std::vector<HoldKind>& holdKinds() {
    using Offer = vexatest::SipCaller::Offer;
    static const std::vector<HoldKind> kinds = {
        {"sendonly", Offer("127.0.0.1", 1, "", "sendonly"), "recvonly", false, true},
        {"sendonly for the session", Offer("127.0.0.1", 1, "sendonly", ""), "recvonly", false, true},
        {"inactive", Offer("127.0.0.1", 1, "", "inactive"), "inactive", false, false},
        {"the address 0.0.0.0", Offer("0.0.0.0", 1, "", "sendrecv"), "recvonly", false, true},
        {"the audio removed", Offer("127.0.0.1", 0, "", "sendrecv"), "inactive", true, false},
    };
    return kinds;
}

// The kind's offer from the scene's peer.
inline std::string holdOffer(const HoldKind& kind, const CallScene& scene) {
    vexatest::SipCaller::Offer hold = kind.offer;
    if (hold.mediaPort != 0) hold.mediaPort = scene.peer.port();
    return vexatest::SipCaller::g722Offer(hold);
}

// The offer that takes the call back, both ways, from the scene's peer.
inline std::string resumeOffer(const CallScene& scene) {
    return vexatest::SipCaller::g722Offer("127.0.0.1", scene.peer.port(), 3);
}

// The network loses the next packet of the scene's stream, and the peer
// waits until the gap shows before it resumes.
inline void loseAPacketBeforeTheResume(CallScene& scene) {
    scene.lost = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(kLossBeforeResumeMs));
}

// A peer's stream started anew: one SSRC, its first packets with the
// tone of kFirstPacketsHz, then the peer's tone, numbered on.
struct ResumedStream {
    ResumedStream() {
        for (int i = 0; i < kFirstPackets; ++i) rest.next();
    }
    std::vector<uint8_t> next() { return sent++ < kFirstPackets ? first.next() : rest.next(); }
    G722ToneSender first{kFirstPacketsHz, kResumedSsrc, 1000};
    G722ToneSender rest{kPeerHz, kResumedSsrc, 1000};
    int sent = 0;
};

// The stream from the scene's peer socket, paced as the scene's own was;
// stopped when the pointer goes.
inline std::unique_ptr<StreamPacer> peerStream(CallScene& scene, ResumedStream& stream) {
    const int local = scene.console.c.localPort();
    const std::string to = scene.console.c.localAddress();
    return std::make_unique<StreamPacer>([&scene, &stream, local, to] { scene.peer.sendTo(to, local, stream.next()); });
}

// The return stream's datagrams at the peer after `from`, and the times
// of the first and last one after it (-1: none).
struct AfterAnswer {
    int datagrams = 0;
    long long lastMs = -1;
    long long firstMs = -1;
};

inline AfterAnswer arrivalsAfter(Arrivals& arrivals, Clock::time_point from) {
    AfterAnswer a;
    for (Clock::time_point t : arrivals.times()) {
        if (t <= from) continue;
        ++a.datagrams;
        a.lastMs = msBetween(from, t);
        if (a.firstMs < 0) a.firstMs = a.lastMs;
    }
    return a;
}

// What ends a call or its media, as the console is told.
inline bool sawTheCallEnd(Console& console) {
    return console.saw(CALLCODE_ENDED) || console.saw(CALLCODE_PEER_HUNG_UP) || console.saw(CALLCODE_SOCKETS_CLOSED) ||
           console.saw(CALLCODE_RECEIVE_TIMEOUT);
}

// Bounds that hold on a loaded machine and still tell the faults apart
// (without the mend the return stream went on at 50 packets a second, and
// a held call was cut after 5 s). The goals are 100 ms.
constexpr long long kQuietAfterAnswerMs = 500;
constexpr long long kBackAfterAnswerMs = 1000;
// How long the peer's resumed stream may take to play: the receive path's
// start (its jitter buffer) and a poll.
constexpr int kResumedPlaysWithinMs = 1500;
// Of the resumed stream's first packets, how many may miss their window:
// one is cut by the windows' edges, and on a loaded machine the test's
// pacer may send one more too late for the jitter buffer. A receive path
// that starts a poll (five packets) late, or waits before it lets the new
// stream in, loses more.
constexpr int kFirstPacketsLateOnALoadedMachine = 2;
// How long a stream that plays on may fall silent: a packet late on a
// loaded machine costs a window or a few, while a receive path started
// over is silent for its whole latency (160 ms) as it fills again.
constexpr int kPlaysOnSilentAtMostMs = 100;
// The longest pause of a return stream that flows on, on a loaded machine.
constexpr long long kFlowsOnGapMs = 200;
// How far the return stream's timestamps may stray from the time between
// the arrivals either side of a hold: the two packets' own delays on a
// loaded machine. A clock that stood still through the hold strays by the
// whole hold (2 s and more).
constexpr double kClockAgainstArrivalsSeconds = 0.5;

// The audio of the peer's answer: its direction line, port and formats.
using AnswerAudio = vexatest::SdpAudio;
inline AnswerAudio answerAudio(const std::string& answer) { return vexatest::SipSdpAudio(answer); }

// The answer to the hold names `direction` at `port`, and from the answer
// on (watched for kHeldMs while the console polls) nothing more goes to
// the peer than what was already on its way.
inline void expectHeld(CallScene& scene, const char* name, const std::string& direction, int port) {
    const Clock::time_point held = scene.caller.answeredAt();
    const AnswerAudio answer = answerAudio(scene.caller.lastAnswer());
    EXPECT_EQ(answer.direction, direction) << scene.caller.lastAnswer();
    EXPECT_EQ(answer.port, port);
    scene.console.pollUntil([] { return false; }, kHeldMs);
    const AfterAnswer quiet = arrivalsAfter(*scene.returned, held);
    std::printf("%s: %d datagrams to the peer after the hold's answer, the last %lld ms after it\n", name,
                quiet.datagrams, quiet.lastMs);
    EXPECT_LE(quiet.lastMs, kQuietAfterAnswerMs) << quiet.datagrams << " datagrams to the peer on hold";
    EXPECT_LE(quiet.datagrams, kQuietAfterAnswerMs / kPacketMs);
}

// The peer's stream resumed at resumeWindow of the output: it plays again
// within the bound and on; one started anew (the peer sent nothing on
// hold) plays from its first packets, which carry a tone of their own.
inline void expectResumedStreamPlays(Console& console, size_t resumeWindow, bool startedAnew, const char* name) {
    const std::vector<double> played = playedLevels(console, kPeerHz);
    size_t firstPlaying = resumeWindow;
    while (firstPlaying < played.size() && played[firstPlaying] <= kPlaying) ++firstPlaying;
    ASSERT_LT(firstPlaying, played.size()) << "the peer plays again";
    EXPECT_LE(static_cast<int>(firstPlaying - resumeWindow) * kWindowMs, kResumedPlaysWithinMs);
    EXPECT_LE(longestSilenceMs(played, firstPlaying), kPlaysOnSilentAtMostMs) << "and on";
    if (!startedAnew) return;
    // Its first packets played, just before the rest.
    const std::vector<double> first = playedLevels(console, kFirstPacketsHz);
    int firstWindows = 0;
    size_t heard = first.size();
    for (size_t i = resumeWindow; i < firstPlaying && i < first.size(); ++i) {
        firstWindows += first[i] > kPlaying;
        if (first[i] > kPlaying) heard = std::min(heard, i);
    }
    std::printf("%s: the resumed stream heard %d ms after the resume went, its first %d "
                "packets in %d windows\n",
                name, static_cast<int>(heard - resumeWindow) * kWindowMs, kFirstPackets, firstWindows);
    EXPECT_GE(firstWindows, kFirstPackets - kFirstPacketsLateOnALoadedMachine)
        << "the resumed stream plays from its first datagram";
}

// The answer to the resume is sendrecv at `port`, and from the answer on
// (watched for kHeldMs while the console polls) the return stream comes
// back at once and flows on, and the peer's stream plays again as
// expectResumedStreamPlays has it.
inline void expectResumed(CallScene& scene, const char* name, int port, size_t resumeWindow, bool startedAnew) {
    const Clock::time_point back = scene.caller.answeredAt();
    const AnswerAudio answer = answerAudio(scene.caller.lastAnswer());
    EXPECT_EQ(answer.direction, "sendrecv") << scene.caller.lastAnswer();
    EXPECT_EQ(answer.port, port);
    scene.console.pollUntil([] { return false; }, kHeldMs);
    const Clock::time_point end = Clock::now();
    const AfterAnswer flowing = arrivalsAfter(*scene.returned, back);
    std::printf("%s: the return stream back %lld ms after the resume's answer\n", name, flowing.firstMs);
    EXPECT_GE(flowing.firstMs, 0) << "the return stream comes back";
    EXPECT_LE(flowing.firstMs, kBackAfterAnswerMs);
    EXPECT_LT(longestGapMs({scene.returned.get()}, back + std::chrono::milliseconds(kBackAfterAnswerMs), end),
              kFlowsOnGapMs)
        << "and flows on";
    expectResumedStreamPlays(scene.console, resumeWindow, startedAnew, name);
}

// The return stream at the scene's peer, from the call's first packet: one
// G.722 stream whose numbers run on without a break (a packet the hold kept
// back took no number), and across its longest pause (the hold) the
// timestamp moved on by about that pause (the clock ran on through it).
inline void expectNumberedOnThroughTheHold(CallScene& scene, const char* name) {
    const std::vector<vexatest::CapturedDatagram> wire = asCaptured({scene.returned.get()}, Clock::now());
    ASSERT_GT(wire.size(), 2u);
    vexatest::expectOneRtpStream(wire, kG722PayloadType);
    EXPECT_EQ(vexatest::expectUnbrokenNumbering(wire), 0) << "the numbers run on through the hold";
    const vexatest::StreamSilence hold = vexatest::longestSilence(wire);
    const double clockSeconds =
        vexatest::expectTimestampsSpan(wire, hold, vexatest::kTelephonyRtpClock, kClockAgainstArrivalsSeconds);
    std::printf("%s: a pause of %.0f ms, the timestamps on by %.0f ms\n", name, hold.seconds * 1000,
                clockSeconds * 1000);
    EXPECT_GE(hold.seconds * 1000, kHeldMs - kQuietAfterAnswerMs) << "the hold shows in the stream";
}

// Nothing ended the call or showed a message, nor did the no-audio time-out
// run out; the peer's own BYE then ends it.
inline void expectUpUntilThePeerHangsUp(CallScene& scene) {
    EXPECT_EQ(scene.console.c.lib.m_callState.load(), CALL_CONNECTED);
    EXPECT_FALSE(sawTheCallEnd(scene.console));
    EXPECT_EQ(scene.program.timeouts.load(), 0);
    EXPECT_TRUE(scene.console.boxes.empty());
    long long byeToEnd = 0;
    EXPECT_TRUE(scene.hangUp(&byeToEnd));
}

}  // namespace ctltest
