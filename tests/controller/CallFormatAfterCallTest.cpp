// What a call that moved to another format leaves for the next one: a
// station in its own format ("force format") whose call an offer moved to
// PCMU answers the next caller in its own format again (G.722 first, as it
// answered the first caller) and sends it G.722, through the controller
// with the program's own settings, whichever side ended the moved call:
// the peer with its BYE, or the station with its call button.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "HeldCall.h"
#include "RtpWire.h"
#include "SipStatus.h"

using namespace ctltest;
using vexatest::SipCaller;
using Offer = vexatest::SipCaller::Offer;
using sipstack::kStatusOk;

namespace {

constexpr const char* kG722Family = "9 8 0";
constexpr const char* kG722FamilyLines = "a=rtpmap:9 G722/8000\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:0 PCMU/8000\r\n";
// How long the program's BYE may take to reach the peer on a loaded machine.
constexpr int kByeWithinMs = 10000;

// The payload types of the datagrams logged after `from`.
std::vector<int> typesAfter(Arrivals& arrivals, Clock::time_point from) {
    std::vector<int> types;
    for (const Arrival& a : arrivals.datagrams())
        if (a.at > from) types.push_back(vexatest::rtpPayloadType(a.header));
    return types;
}

// Who ends the call the offer moved.
enum class Ending {
    PeersBye,    // the peer hangs up with its BYE
    CallButton,  // the station hangs up: the call button released, as the window does
};

const char* endingName(Ending ending) { return ending == Ending::PeersBye ? "ThePeersBye" : "TheCallButton"; }
void PrintTo(Ending ending, std::ostream* os) { *os << endingName(ending); }

// The scene's call ends as `ending` has it, and the peer's stream stops.
void endTheCall(CallScene& scene, Ending ending) {
    Console& console = scene.console;
    if (ending == Ending::PeersBye) {
        long long byeToEnd = 0;
        ASSERT_TRUE(scene.hangUp(&byeToEnd));
    } else {
        ASSERT_TRUE(console.c.lib.m_callButton.load()) << "the call was taken with the call button";
        EXPECT_EQ(console.c.lib.Mic(false), QString());
        EXPECT_TRUE(console.saw(CALLCODE_ENDED));
        EXPECT_TRUE(
            whilePolling(console, [&] { return scene.caller.answerBye(kByeWithinMs, kStatusOk).empty() ? 0 : 1; }))
            << "the station's hang-up reaches the peer";
    }
    scene.sender->stop();
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_SIP_FREE);
}

}  // namespace

class CallFormatAfterCall : public ::testing::TestWithParam<Ending> {};

// The caller's offer within the call moves it to PCMU alone; however the
// call then ends, the next caller's answer names the formats the first
// one's did (G.722 first), and every packet of its stream is G.722.
TEST_P(CallFormatAfterCall, AStationInItsOwnFormatAnswersTheNextCallerInItAgain) {
    START_KAMAILIO(kamailio);
    CallScene scene;
    scene.formats = kG722Family;
    scene.formatLines = kG722FamilyLines;
    ASSERT_NO_FATAL_FAILURE(scene.start(kamailio));
    Console& console = scene.console;
    const std::string ownFormats = answerAudio(scene.caller.lastAnswer()).formats;
    ASSERT_EQ(ownFormats, kG722Family) << scene.caller.lastAnswer();

    // The caller moves the call to PCMU, and its stream with it.
    Offer pcmu("127.0.0.1", scene.peer.port(), "", "sendrecv");
    pcmu.version = 2;
    pcmu.formats = "0";
    pcmu.formatLines = "a=rtpmap:0 PCMU/8000\r\n";
    ASSERT_EQ(scene.reinvite(SipCaller::g722Offer(pcmu),
                             [&] { scene.stream.setPayloadType(vexatest::kPcmuPayloadType); }),
              kStatusOk);
    ASSERT_EQ(answerAudio(scene.caller.lastAnswer()).formats, "0") << scene.caller.lastAnswer();
    const Clock::time_point moved = scene.caller.answeredAt();
    console.pollUntil([] { return false; }, 1000);
    const std::vector<int> whileMoved = typesAfter(*scene.returned, moved);
    ASSERT_FALSE(whileMoved.empty());
    EXPECT_EQ(whileMoved.back(), vexatest::kPcmuPayloadType) << "the call sends PCMU once moved";
    ASSERT_NO_FATAL_FAILURE(endTheCall(scene, GetParam()));
    EXPECT_EQ(console.c.lib.m_init.codec, CODEC_G722) << "the station's own codec again";

    // The next caller, from elsewhere, offers the same formats.
    Peer media("127.0.0.2", 0);
    Arrivals returned(media);
    SipCaller next("127.0.0.2");
    Offer offer("127.0.0.2", media.port(), "", "sendrecv");
    offer.formats = kG722Family;
    offer.formatLines = kG722FamilyLines;
    console.clearCalls();
    // The window releases the call button when the peer ends a call.
    if (console.c.lib.m_callButton.load()) {
        EXPECT_EQ(console.c.lib.Mic(false), QString());
    }
    ASSERT_EQ(answerCaller(console, next, SipCaller::g722Offer(offer)), kStatusOk);
    EXPECT_EQ(answerAudio(next.lastAnswer()).formats, ownFormats) << next.lastAnswer();
    G722ToneSender tone(kPeerHz, kPeerSsrc + 1);
    const int ours = console.c.localPort();
    const std::string us = console.c.localAddress();
    StreamPacer nextStream([&] { media.sendTo(us, ours, tone.next()); });
    const Clock::time_point answered = next.answeredAt();
    ASSERT_TRUE(console.pollUntil([&] { return typesAfter(returned, answered).size() >= 25; }, 10000))
        << "the next call's stream flows";
    for (int type : typesAfter(returned, answered)) EXPECT_EQ(type, kG722PayloadType);
    EXPECT_EQ(whilePolling(console, [&] { return next.bye(); }), kStatusOk);
}

INSTANTIATE_TEST_SUITE_P(, CallFormatAfterCall, ::testing::Values(Ending::PeersBye, Ending::CallButton),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             return std::string(endingName(info.param));
                         });
