// A storm of OPTIONS (what a SIP scanner sends to any public address)
// during a call on air, through the controller with the program's own
// settings, registered at kamailio and answering calls at once: the peer's
// first BYE, in the middle of the storm or after it, ends the call at once
// (the call's state, and the return stream to the peer), and a caller from
// another address rings at once and is taken. The storms: 600 at 500 a
// second from one port of the peer's own address, 5000 at 1000 a second
// from many ports of another, and a scan of 20 a second for half a minute
// (longer than an answered request used to hold its room), each of whose
// requests is answered 200 as a proxy's steady keep-alive must be.
#include <gtest/gtest.h>

#include <string>

#include "CallerScene.h"
#include "OptionsStorm.h"

using namespace ctltest;

namespace {

// Holds on a loaded machine; the storm locked the peer and the next caller
// out for half a minute.
constexpr long long kWithinMs = 2000;

struct Storm {
    const char* name;
    vexatest::OptionsStorm::Plan plan;
    int byeAfter;         // requests of the storm sent before the peer's BYE
    bool everyOneAnswered;  // a pace the program keeps up with: no request refused
};

}  // namespace

TEST(CallStorm, ThePeersByeEndsTheCallAtOnceAndTheNextCallerIsTaken) {
    START_KAMAILIO(kamailio);
    const Storm storms[] = {
        {"600 at 500/s from the peer's address", {600, 500, 1, "127.0.0.1"}, 560, false},
        {"5000 at 1000/s from many ports", {5000, 1000, 200, "127.0.0.3"}, 2500, false},
        {"a scan of 20/s", {700, 20, 1, "127.0.0.3"}, 600, true},
    };
    for (const Storm& storm : storms) {
        SCOPED_TRACE(storm.name);
        CallScene scene;
        ASSERT_NO_FATAL_FAILURE(scene.start(kamailio));
        Console& console = scene.console;
        const std::string agent = console.sipAgent();
        vexatest::OptionsStorm scanner(hostOf(agent), portOf(agent), storm.plan);
        ASSERT_TRUE(scanner.ok());
        ASSERT_TRUE(console.pollUntil([&] { return scanner.sent() >= storm.byeAfter; }, 120000));

        long long byeToEnd = -1;
        EXPECT_TRUE(scene.hangUp(&byeToEnd)) << "the peer's first BYE";
        EXPECT_LE(byeToEnd, kWithinMs) << "the BYE ended the call " << byeToEnd << " ms later";
        EXPECT_EQ(console.c.lib.m_callState.load(), CALL_SIP_FREE);
        EXPECT_LE(scene.returnStreamAfterBye(), kWithinMs) << "the return stream stops with the call";

        const NextCaller next = callFromElsewhere(console);
        EXPECT_EQ(next.status, 200) << "the next caller is taken";
        EXPECT_GE(next.ringMs, 0) << "the next caller rang";
        EXPECT_LE(next.ringMs, kWithinMs) << "the next caller rang " << next.ringMs << " ms after its INVITE";
        EXPECT_TRUE(next.onAir);
        EXPECT_EQ(next.byeStatus, 200);
        EXPECT_GT(scanner.answered(200), 0) << "the scanner was answered too";
        if (storm.everyOneAnswered) {
            EXPECT_TRUE(console.pollUntil([&] { return scanner.settled(static_cast<int>(kWithinMs)); }, 60000));
            EXPECT_EQ(scanner.answered(503), 0);
            EXPECT_EQ(scanner.answered(200), storm.plan.count);
        }
    }
}
