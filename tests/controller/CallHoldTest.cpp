// A SIP call held and taken back by its peer, with the controller and the
// program's own settings, against a caller of the test's own that sends
// real re-INVITEs or UPDATEs and a G.722 tone (CallScene): for each kind
// of hold (sendonly at media or session level, inactive, the address
// 0.0.0.0, audio removed by port 0) the answer says what the call will do,
// no RTP goes to the peer while it holds the call, what it sends meanwhile
// (music on hold) plays, and the call resumed sends again at once, numbered
// on, and plays the peer's resumed stream; a hold of 30 s is never cut by the no-audio
// time-out, which runs again once the call is resumed; a stream resumed
// just before its re-INVITE plays without a cut; an offer of an address
// the call cannot reach keeps the media with the peer, and a peer on a
// dual-stack host that offers its IPv6 address holds and resumes. The
// return stream is counted where the peer receives it, the played output
// in windows of 20 ms.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "HeldCall.h"
#include "SipStatus.h"

using namespace ctltest;
using vexatest::SipCaller;
using Offer = vexatest::SipCaller::Offer;
using sipstack::kStatusOk;

namespace {

// How long before its resume re-INVITE a peer that starts its stream anew
// may start it: some packets of it come before the poll that reads the
// resume.
constexpr int kStreamAheadOfResumeMs = 60;

}  // namespace

// Each kind of hold and its resume, by re-INVITE and by UPDATE: the answer
// says what the call will do; from the hold's answer on nothing goes to
// the peer, while what it sends plays on; from the resume's answer on the
// return stream flows again, and a peer that sent nothing on hold is heard
// again from the start of its resumed stream (a new SSRC, as a peer that
// starts its stream anew sends it), without a gap; what a peer sent on
// hold plays on through the resume, also where the network lost a packet
// of it just before (the receive path then shows a gap, and is still not
// started over). Through the hold the return stream used no number (the
// first packet after it follows the last one before), while its
// timestamps jumped by the pause.
class CallHoldBy : public ::testing::TestWithParam<SipCaller::OfferBy> {};

TEST_P(CallHoldBy, EachKindOfHoldStopsTheReturnStreamAndTheResumeBringsItBackNumberedOn) {
    START_KAMAILIO(kamailio);
    for (const HoldKind& kind : holdKinds()) {
        SCOPED_TRACE(kind.name);
        // The peer's stream once resumed; it outlives the scene's pacer.
        ResumedStream resumed;
        CallScene scene;
        ASSERT_NO_FATAL_FAILURE(scene.start(kamailio));
        Console& console = scene.console;
        const int ourPort = console.c.localPort();

        // The hold: a peer that sends nothing meanwhile stops as it asks.
        const size_t holdWindow = windowsPlayed(console);
        if (!kind.peerSends) scene.sender.reset();
        ASSERT_EQ(scene.offerBy(GetParam(), holdOffer(kind, scene)), kStatusOk);
        expectHeld(scene, kind.name, kind.answered, kind.removed ? 0 : ourPort);
        if (kind.peerSends) {
            EXPECT_LE(longestSilenceMs(playedLevels(console, kPeerHz), holdWindow), kPlaysOnSilentAtMostMs)
                << "what the peer sends on hold plays";
        }

        // The resume: a peer that sent nothing starts its stream anew at
        // the answer; one that sent on goes on, and the network lost one
        // of its packets just before.
        const size_t resumeWindow = windowsPlayed(console);
        ASSERT_EQ(scene.offerBy(
                      GetParam(), resumeOffer(scene),
                      [&] {
                          if (!kind.peerSends) scene.sender = peerStream(scene, resumed);
                      },
                      [&] {
                          if (kind.peerSends) loseAPacketBeforeTheResume(scene);
                      }),
                  kStatusOk);
        expectResumed(scene, kind.name, ourPort, resumeWindow, !kind.peerSends);
        expectNumberedOnThroughTheHold(scene, kind.name);

        expectUpUntilThePeerHangsUp(scene);
    }
}

INSTANTIATE_TEST_SUITE_P(, CallHoldBy, ::testing::ValuesIn(vexatest::kEveryOfferBy),
                         [](const ::testing::TestParamInfo<SipCaller::OfferBy>& info) {
                             return std::string(vexatest::offerByName(info.param));
                         });

// A hold that sends nothing (inactive), of 30 s and of 3 s, with the
// program's default no-audio time-out of 5 s: the call stays up through
// it. Once resumed, the time-out runs again from the resume: a peer that
// then sends nothing has the call ended about 5 s later, neither at once
// (the hold counted) nor never.
TEST(CallHold, AHoldIsNeverCutByTheNoAudioTimeOutWhichRunsAgainOnceResumed) {
    START_KAMAILIO(kamailio);
    for (int heldSeconds : {30, 3}) {
        SCOPED_TRACE(std::to_string(heldSeconds) + " s on hold");
        CallScene scene;
        ASSERT_NO_FATAL_FAILURE(scene.start(kamailio));
        Console& console = scene.console;
        ASSERT_EQ(scene.program.lib().m_rtpTimeout, 5) << "the program's default";
        scene.sender.reset();
        ASSERT_EQ(scene.reinvite(SipCaller::g722Offer(Offer("127.0.0.1", scene.peer.port(), "", "inactive"))), kStatusOk);
        const Clock::time_point held = scene.caller.answeredAt();
        console.pollUntil([] { return false; }, heldSeconds * 1000);
        EXPECT_EQ(console.c.lib.m_callState.load(), CALL_CONNECTED);
        EXPECT_FALSE(sawTheCallEnd(console));
        EXPECT_EQ(scene.program.timeouts.load(), 0);
        EXPECT_LE(arrivalsAfter(*scene.returned, held).lastMs, kQuietAfterAnswerMs);

        ASSERT_EQ(scene.reinvite(resumeOffer(scene)), kStatusOk);
        const Clock::time_point resumed = scene.caller.answeredAt();
        EXPECT_EQ(answerAudio(scene.caller.lastAnswer()).direction, "sendrecv");
        ASSERT_TRUE(console.pollUntil([&] { return scene.program.timeouts.load() > 0; }, 20000))
            << "the time-out runs again";
        const long long afterMs = msBetween(resumed, Clock::now());
        std::printf("%d s on hold: the silent call ended %lld ms after the resume\n", heldSeconds, afterMs);
        EXPECT_GE(afterMs, 4000) << "the hold did not count towards it";
        EXPECT_LE(afterMs, 12000);
        EXPECT_GT(arrivalsAfter(*scene.returned, resumed).datagrams, 0) << "the call was resumed";
    }
}

// A peer that held the call sending nothing (a=inactive) starts its stream
// anew a little before its resume re-INVITE, which goes at a moment
// between two polls: its first datagrams come before the poll that reads
// the resume. Whether the stream stopped is judged on the whole hold (2 s
// of silence), not on the moments before the resume, which the new stream
// filled: the receive path starts over at that poll, within the stream's
// first packets (those it held are lost to the start), and the peer's
// tone after them plays without a cut. Judged on those moments, the path
// was left as it was and started over by itself a while later, cutting
// the tone for its latency.
TEST(CallHold, AStreamResumedJustBeforeItsReInvitePlaysWithoutACut) {
    START_KAMAILIO(kamailio);
    ResumedStream resumed;
    CallScene scene;
    ASSERT_NO_FATAL_FAILURE(scene.start(kamailio));
    Console& console = scene.console;
    scene.sender.reset();
    ASSERT_EQ(scene.reinvite(SipCaller::g722Offer(Offer("127.0.0.1", scene.peer.port(), "", "inactive"))), kStatusOk);
    console.pollUntil([] { return false; }, kHeldMs);

    const size_t resumeWindow = windowsPlayed(console);
    ASSERT_EQ(scene.reinvite(resumeOffer(scene), nullptr, CallScene::Moment::BetweenPolls,
                             [&] {
                                 scene.sender = peerStream(scene, resumed);
                                 std::this_thread::sleep_for(std::chrono::milliseconds(kStreamAheadOfResumeMs));
                             }),
              kStatusOk);
    console.pollUntil([] { return false; }, kHeldMs);
    expectResumedStreamPlays(console, resumeWindow, false, "resumed before its re-INVITE");
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_CONNECTED);
    EXPECT_EQ(scene.program.timeouts.load(), 0);
    long long byeToEnd = 0;
    EXPECT_TRUE(scene.hangUp(&byeToEnd));
}

// An offer whose address the call's socket cannot reach (IPv6 in a call
// over IPv4) is taken as the first INVITE's would be: answered 200, the
// return stream goes on where the peer's own datagrams come from (and
// nowhere else), the peer plays on, the call stays up.
TEST(CallHold, AnOfferOfAnAddressTheCallCannotReachKeepsTheMediaWithThePeer) {
    START_KAMAILIO(kamailio);
    CallScene scene;
    ASSERT_NO_FATAL_FAILURE(scene.start(kamailio));
    Console& console = scene.console;
    Peer elsewhere(true);
    Arrivals toElsewhere(elsewhere);
    const size_t window = windowsPlayed(console);
    const Clock::time_point before = Clock::now();
    ASSERT_EQ(scene.reinvite(SipCaller::g722Offer(Offer("::1", elsewhere.port(), "", "sendrecv"))), kStatusOk);
    EXPECT_EQ(answerAudio(scene.caller.lastAnswer()).direction, "sendrecv") << scene.caller.lastAnswer();
    console.pollUntil([] { return false; }, kHeldMs);
    const Clock::time_point end = Clock::now();
    const std::vector<double> played = playedLevels(console, kPeerHz);
    EXPECT_LT(longestGapMs({scene.returned.get()}, before, end), kFlowsOnGapMs) << "the return stream goes on";
    EXPECT_TRUE(toElsewhere.times().empty());
    EXPECT_EQ(windowsPlaying(played, window), static_cast<int>(played.size() - window)) << "the peer plays on";
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_CONNECTED);
    EXPECT_FALSE(sawTheCallEnd(console));
    EXPECT_TRUE(console.boxes.empty());
    long long byeToEnd = 0;
    EXPECT_TRUE(scene.hangUp(&byeToEnd));
}

// A softphone on a dual-stack host offers its IPv6 address for its media
// while it signals and sends its media over IPv4, in its first INVITE and
// in the re-INVITEs that hold the call and take it back: the return stream
// follows the peer's own datagrams; each hold (sendonly, on which the peer
// sends on; inactive, on which it stops) is answered 200 with the mirrored
// direction and nothing goes to the peer from its answer on; each resume
// is answered 200 sendrecv and the return stream comes back at once, and
// the peer is heard again.
TEST(CallHold, ADualStackPeerThatOffersItsIPv6AddressHoldsAndResumes) {
    START_KAMAILIO(kamailio);
    const std::string v6 = "::1";
    struct Hold {
        const char* media;
        const char* answered;
        bool peerSends;
    };
    const Hold holds[] = {{"sendonly", "recvonly", true}, {"inactive", "inactive", false}};
    // The peer's stream once resumed; it outlives the scene's pacer.
    ResumedStream resumed;
    CallScene scene;
    ASSERT_NO_FATAL_FAILURE(scene.start(kamailio, v6));
    Console& console = scene.console;
    const int ourPort = console.c.localPort();
    ASSERT_TRUE(console.pollUntil([&] { return !scene.returned->times().empty(); }, 5000))
        << "the return stream follows the peer's own datagrams";
    for (const Hold& hold : holds) {
        SCOPED_TRACE(hold.media);
        if (!hold.peerSends) scene.sender.reset();
        ASSERT_EQ(scene.reinvite(SipCaller::g722Offer(Offer(v6, scene.peer.port(), "", hold.media))), kStatusOk);
        expectHeld(scene, hold.media, hold.answered, ourPort);

        const size_t resumeWindow = windowsPlayed(console);
        ASSERT_EQ(scene.reinvite(SipCaller::g722Offer(Offer(v6, scene.peer.port(), "", "sendrecv")),
                                 [&] {
                                     if (!hold.peerSends) scene.sender = peerStream(scene, resumed);
                                 }),
                  kStatusOk);
        expectResumed(scene, hold.media, ourPort, resumeWindow, false);
    }
    expectUpUntilThePeerHangsUp(scene);
}
