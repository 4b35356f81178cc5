// UPDATEs within a SIP call, through the controller with the program's own
// settings. A station that waits for calls, called by a caller of the
// test's own with a G.722 tone (CallScene): an UPDATE whose offer names
// another port moves the return
// stream there, and one without an offer (a session refresh) is answered
// without a body and changes nothing. A station that places its call to
// sipp, which holds and takes the call back by UPDATE: tshark shows its
// stream stop at the hold's answer and come back at the resume, numbered on
// without a break. The return stream is read where the peer receives it
// (or off the wire), the played output in windows of 20 ms.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "HeldCall.h"
#include "PacketCapture.h"
#include "RtpWire.h"
#include "SipMessageText.h"
#include "SipStatus.h"
#include "SippPeer.h"

using namespace ctltest;
using vexatest::SipCaller;
using Offer = vexatest::SipCaller::Offer;
using sipstack::kStatusOk;

namespace {

// How long the peer's tone may fall silent while the peer moves its port:
// the old port's last packets play until the new one sends.
constexpr int kMoveSilentAtMostMs = 300;
// How long a refresh's effects are watched.
constexpr int kRefreshWatchedMs = 1500;

// The peer refreshes the session with an UPDATE without an offer: the 200
// comes without a body, and nothing changes: the return stream goes on to
// `to` and nowhere else.
void expectARefreshChangesNothing(CallScene& scene, Arrivals& to, Arrivals& elsewhere) {
    const Clock::time_point before = Clock::now();
    ASSERT_EQ(scene.update(std::string()), kStatusOk);
    EXPECT_TRUE(vexatest::SipBody(scene.caller.lastAnswer()).empty()) << scene.caller.lastAnswer();
    EXPECT_EQ(vexatest::SipHeader(scene.caller.lastAnswer(), "Content-Length"), "0");
    scene.console.pollUntil([] { return false; }, kRefreshWatchedMs);
    EXPECT_LT(longestGapMs({&to}, before, Clock::now()), kFlowsOnGapMs) << "the return stream goes on";
    EXPECT_EQ(arrivalsAfter(elsewhere, before).datagrams, 0) << "and nowhere else";
}

}  // namespace

// A refresh by UPDATE without an offer changes nothing; an UPDATE whose
// offer names the peer's second socket (the peer moves its own stream there
// at the answer) is answered 200 sendrecv, and the return stream goes there
// at once and no longer to the old socket, without a gap and numbered on,
// while the peer's tone plays on; a refresh after the move leaves the
// stream at the new socket.
TEST(CallUpdate, AnOfferByUpdateMovesTheMediaAndARefreshWithoutOneChangesNothing) {
    START_KAMAILIO(kamailio);
    CallScene scene;
    ASSERT_NO_FATAL_FAILURE(scene.start(kamailio));
    Console& console = scene.console;
    const int ourPort = console.c.localPort();
    const size_t startWindow = windowsPlayed(console);

    {
        SCOPED_TRACE("a refresh before the move");
        ASSERT_NO_FATAL_FAILURE(expectARefreshChangesNothing(scene, *scene.returned, *scene.returnedMoved));
    }

    ASSERT_EQ(scene.update(SipCaller::g722Offer("127.0.0.1", scene.moved.port(), 2), [&] { scene.switchAfter(0); }),
              kStatusOk);
    const Clock::time_point moved = scene.caller.answeredAt();
    const AnswerAudio answer = answerAudio(scene.caller.lastAnswer());
    EXPECT_EQ(answer.direction, "sendrecv") << scene.caller.lastAnswer();
    EXPECT_EQ(answer.port, ourPort);
    console.pollUntil([] { return false; }, kHeldMs);
    const AfterAnswer there = arrivalsAfter(*scene.returnedMoved, moved);
    const AfterAnswer left = arrivalsAfter(*scene.returned, moved);
    std::printf("the return stream at the new socket %lld ms after the answer, the last at the old one %lld ms "
                "after it\n",
                there.firstMs, left.lastMs);
    EXPECT_GE(there.firstMs, 0) << "the return stream goes to the new socket";
    EXPECT_LE(there.firstMs, kBackAfterAnswerMs);
    EXPECT_LE(left.lastMs, kQuietAfterAnswerMs) << left.datagrams << " datagrams to the old socket after the answer";
    EXPECT_LT(longestGapMs({scene.returned.get(), scene.returnedMoved.get()}, moved, Clock::now()), kFlowsOnGapMs)
        << "without a gap";

    {
        SCOPED_TRACE("a refresh after the move");
        ASSERT_NO_FATAL_FAILURE(expectARefreshChangesNothing(scene, *scene.returnedMoved, *scene.returned));
    }

    const std::vector<vexatest::CapturedDatagram> wire =
        asCaptured({scene.returned.get(), scene.returnedMoved.get()}, Clock::now());
    vexatest::expectOneRtpStream(wire, kG722PayloadType);
    EXPECT_EQ(vexatest::expectUnbrokenNumbering(wire), 0);
    EXPECT_LE(longestSilenceMs(playedLevels(console, kPeerHz), startWindow), kMoveSilentAtMostMs)
        << "the peer plays on";
    expectUpUntilThePeerHangsUp(scene);
}

namespace {

constexpr int kCallWithinMs = 20000;  // a call set up on a loaded machine
constexpr int kTalkAfterResumeMs = 3000;
constexpr int kPacketsPerSecond = 50;
// The stream's rate after the resume: a loaded machine's late packets
// still come, bunched.
constexpr double kRateWithin = kPacketsPerSecond / 5.0;
// The rate is measured from this long after the stream came back on.
constexpr double kRateFromSeconds = 1;
// Within the bounds of the hold tests: the datagrams already on their way
// at the hold's answer, and the time the resume takes to show.
constexpr double kQuietAfterAnswerSeconds = kQuietAfterAnswerMs / 1000.0;
constexpr double kBackAfterAnswerSeconds = kBackAfterAnswerMs / 1000.0;

// The first datagram from sipp (or to it) whose text starts with `start`
// and whose CSeq is `cseq`; null when none.
const vexatest::CapturedDatagram* sipMessage(const std::vector<vexatest::CapturedDatagram>& signalling,
                                             const std::string& start, const std::string& cseq) {
    for (const vexatest::CapturedDatagram& d : signalling)
        if (d.payload.compare(0, start.size(), start) == 0 && vexatest::SipHeader(d.payload, "CSeq") == cseq)
            return &d;
    return nullptr;
}

}  // namespace

// A station calls (the connect and call buttons, as a user places a call)
// sipp, which answers with G.722 (its stream a tone of the test's from the
// socket its answer names), holds the call by UPDATE (sendonly) and
// takes it back by UPDATE (sendrecv), checking that the answers mirror
// them (recvonly, then sendrecv). Off the wire: one G.722 stream, nothing
// from the hold's answer to the resume beyond what was already on its way,
// back within the bound of the resume's answer at 50 packets a second,
// numbered without a break across the hold. The call stays up until the
// program hangs up, and sipp's scenario passes.
TEST(CallUpdate, AStationThatPlacedTheCallHeldByUpdateStopsItsStreamAndNumbersItOn) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    ASSERT_TRUE(vexatest::haveProgram("tshark"));
    ProgramConsole program(vexatest::studioDevice());
    Console& console = *program.console;
    CZuzeLib& lib = program.lib();
    lib.setLocalAddress(QStringLiteral("127.0.0.1"));
    // The called station's media socket, which sipp's answer names: the
    // station's stream comes there (and is left there), and the called
    // station's own G.722 tone goes from there once the call is up, on
    // hold too (sendonly).
    Peer media("127.0.0.1", 0);
    vexatest::SippPeer called;
    const std::string scenario =
        called.instantiate(ownScenario("uas_update_hold.xml"), {{"MEDIA_PORT", std::to_string(media.port())}});
    ASSERT_FALSE(scenario.empty());
    ASSERT_TRUE(called.start(scenario, "")) << called.log();
    vexatest::PacketCapture capture;
    const std::string mediaPort = std::to_string(media.port());
    const std::string sippPort = std::to_string(called.port());
    ASSERT_TRUE(capture.start("udp dst port " + mediaPort + " or udp port " + sippPort)) << capture.log();

    StationProfile station = makeStation(("bob@127.0.0.1:" + sippPort).c_str(), PROTOCOL_SIP, CODEC_G722);
    lib.NewProfile(&station);
    ASSERT_EQ(lib.Connect(true), QString());
    ASSERT_TRUE(console.pollUntil([&] { return lib.m_callState.load() == CALL_SIP_FREE; }, kCallWithinMs));
    ASSERT_EQ(lib.Mic(true), QString());
    ASSERT_TRUE(console.pollUntil([&] { return lib.m_callState.load() == CALL_CONNECTED; }, kCallWithinMs))
        << called.log();
    G722ToneSender tone(kPeerHz, kPeerSsrc);
    const int ours = console.c.localPort();
    const std::string us = console.c.localAddress();
    StreamPacer calledStream([&] { media.sendTo(us, ours, tone.next()); });
    const auto resumeAnswered = [&] {
        for (const vexatest::SippMessage& m : called.messages())
            if (m.received && m.startLine().compare(0, 11, "SIP/2.0 200") == 0 && m.header("CSeq") == "2 UPDATE")
                return true;
        return false;
    };
    console.pollUntil([&] { return resumeAnswered() || !called.running(); }, kCallWithinMs);
    ASSERT_TRUE(resumeAnswered()) << called.log();
    console.pollUntil([] { return false; }, kTalkAfterResumeMs);
    EXPECT_EQ(lib.m_callState.load(), CALL_CONNECTED);
    EXPECT_EQ(program.timeouts.load(), 0);
    EXPECT_EQ(program.callsEnded.load(), 0);
    EXPECT_TRUE(console.boxes.empty());

    calledStream.stop();
    EXPECT_EQ(lib.Mic(false), QString());
    EXPECT_TRUE(console.pollUntil([&] { return lib.m_callState.load() == CALL_SIP_FREE; }, kCallWithinMs));
    int exitCode = -1;
    console.pollUntil(
        [&] {
            exitCode = called.wait(10);
            return exitCode != -1;
        },
        kCallWithinMs);
    EXPECT_EQ(exitCode, 0) << called.log();
    lib.Connect(false);

    std::vector<vexatest::CapturedDatagram> stream;
    std::vector<vexatest::CapturedDatagram> signalling;
    for (const vexatest::CapturedDatagram& d : capture.stop())
        (d.destinationPort == media.port() ? stream : signalling).push_back(d);
    const vexatest::CapturedDatagram* held = sipMessage(signalling, "SIP/2.0 200", "1 UPDATE");
    const vexatest::CapturedDatagram* resume = sipMessage(signalling, "UPDATE ", "2 UPDATE");
    const vexatest::CapturedDatagram* back = sipMessage(signalling, "SIP/2.0 200", "2 UPDATE");
    ASSERT_TRUE(held && resume && back) << capture.log();
    EXPECT_NE(held->payload.find("a=recvonly"), std::string::npos) << held->payload;
    EXPECT_NE(back->payload.find("a=sendrecv"), std::string::npos) << back->payload;

    EXPECT_GT(vexatest::expectOneRtpStream(stream, kG722PayloadType), static_cast<size_t>(kPacketsPerSecond));
    EXPECT_EQ(vexatest::expectUnbrokenNumbering(stream), 0) << "the numbers run on through the hold";
    int onHold = 0;
    double lastOnHold = 0;
    double firstBack = -1;
    std::vector<vexatest::CapturedDatagram> after;
    for (const vexatest::CapturedDatagram& d : stream) {
        if (d.time > held->time && d.time < resume->time) {
            ++onHold;
            lastOnHold = d.time - held->time;
        }
        if (d.time > back->time) {
            if (firstBack < 0) firstBack = d.time - back->time;
            after.push_back(d);
        }
    }
    std::printf("%d datagrams after the hold's answer, the last %.0f ms after it; back %.0f ms after the resume's "
                "answer\n",
                onHold, lastOnHold * 1000, firstBack * 1000);
    EXPECT_LE(lastOnHold, kQuietAfterAnswerSeconds) << onHold << " datagrams sent on hold";
    EXPECT_LE(onHold, kQuietAfterAnswerMs / kPacketMs);
    EXPECT_GE(firstBack, 0) << "the stream comes back";
    EXPECT_LE(firstBack, kBackAfterAnswerSeconds);
    EXPECT_NEAR(vexatest::packetRate(after, kRateFromSeconds), kPacketsPerSecond, kRateWithin)
        << "the stream is back";
}
