// The station's own hang-up of a SIP call whose peer re-INVITEd and never
// acknowledged the program's 200 (a peer that crashed, an ACK lost on the
// way), through the controller with the program's own settings: the call
// button, or the station's disconnect, sends the BYE at once, instead of
// leaving it to wait for an ACK that never comes (the 200 gives up only
// after 32 s, and a program that quits first left the peer a live call).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>

#include "CallerScene.h"
#include "SipMessageText.h"
#include "SipStatus.h"

using namespace ctltest;
using vexatest::SipCaller;

namespace {

// Well under the 32 s after which the unacknowledged 200 gives up; room
// for a loaded machine.
constexpr int kByeWithinMs = 5000;
// How long the program's answer to the re-INVITE may take: a poll or a few.
constexpr int kReinviteAnsweredWithinMs = 5000;

// How the station ends the call.
struct Ending {
    const char* name;
    bool callButton;  // else the station disconnects (Connect off)
};

// The BYE of the program at the scene's caller within kByeWithinMs,
// answered 200 as a peer does; when it came in *at. Empty when none came.
std::string answeredBye(CallScene& scene, Clock::time_point* at) {
    const std::string bye = scene.caller.answerBye(kByeWithinMs, sipstack::kStatusOk);
    *at = Clock::now();
    return bye;
}

}  // namespace

// The peer re-INVITEs with its offer of the call (a new version) and never
// acknowledges the program's 200; the station ends the call: the peer
// gets the BYE within a few seconds, and the call was ended by the station,
// not by the peer.
TEST(StationHangUp, TheByeGoesAtOnceWhileTheAnswerToAReInviteWaitsForItsAck) {
    START_KAMAILIO(kamailio);
    const Ending endings[] = {{"the call button", true}, {"the station disconnects", false}};
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        CallScene scene;
        ASSERT_NO_FATAL_FAILURE(scene.start(kamailio));
        Console& console = scene.console;

        ASSERT_TRUE(scene.caller.send(
            scene.caller.request("INVITE", SipCaller::g722Offer("127.0.0.1", scene.peer.port(), 2))));
        std::string ok;
        console.pollUntil(
            [&] {
                ok = scene.caller.waitFor("SIP/2.0 200 ", "INVITE", 10);
                return !ok.empty();
            },
            kReinviteAnsweredWithinMs);
        ASSERT_FALSE(ok.empty()) << "the program's 200 to the re-INVITE";
        ASSERT_EQ(console.c.lib.m_callState.load(), CALL_CONNECTED);

        // No ACK. The peer waits for the BYE while the station hangs up
        // (which itself waits a moment for the answer to its BYE).
        const Clock::time_point hungUp = Clock::now();
        Clock::time_point byeAt{};
        std::future<std::string> bye = std::async(std::launch::async, [&] { return answeredBye(scene, &byeAt); });
        if (ending.callButton)
            EXPECT_EQ(console.c.lib.Mic(false), QString());
        else
            EXPECT_EQ(console.c.lib.Connect(false), QString());
        const std::string got = bye.get();
        if (got.empty()) {
            ADD_FAILURE() << "no BYE within " << kByeWithinMs << " ms of the hang-up";
            continue;
        }
        std::printf("%s: the BYE reached the peer %lld ms after the hang-up\n", ending.name, msBetween(hungUp, byeAt));
        EXPECT_EQ(vexatest::SipHeader(got, "Call-ID"), scene.caller.callId());

        console.pollUntil([] { return false; }, 500);  // whatever still comes
        if (ending.callButton) {
            EXPECT_TRUE(console.saw(CALLCODE_ENDED));
        }
        EXPECT_FALSE(console.saw(CALLCODE_PEER_HUNG_UP)) << "the station ended the call, not the peer";
        EXPECT_NE(console.c.lib.m_callState.load(), CALL_CONNECTED);
        scene.sender->stop();
    }
}
