// SIP over TCP (the program's setting "Options/SipTransport" 1, which a
// remote configuration may set too) while strangers hold connections to
// the program's SIP port: one address with 1000 idle connections or 1000
// half requests, or 64 addresses with 16 each, every one of them opening
// again what the program closes. Through the controller with the
// program's own settings, registered at kamailio over TCP and answering
// calls at once: a caller over TCP from another address is answered 100,
// 180 and 200 and heard, its BYE ends the call, and the registration is
// refreshed meanwhile (kamailio grants 30 s and closes a connection idle
// for some 11 s, so every refresh, at half the grant, needs a connection of
// the program's own).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CallerScene.h"
#include "ConnectionHoard.h"
#include "SipStatus.h"

using namespace ctltest;
using vexatest::ConnectionHoard;
using vexatest::SipCaller;

namespace {

// Bounds that hold on a loaded machine; locked out, the caller's
// connection was reset at once and the registration lapsed.
constexpr long long kWithinMs = 2000;
// A thousand connects, some of whose handshakes the kernel retries after a
// second.
constexpr int kHoardUpMs = 30000;
// kamailio's grant and how long it keeps an idle connection (its shortest
// lifetime, which it checks some 10 s late): the program refreshes every
// 15 s, each time over a new connection.
constexpr const char* kShortGrants =
    "tcp_connection_lifetime=1\n"
    "modparam(\"registrar\", \"min_expires\", 1)\n"
    "modparam(\"registrar\", \"max_expires\", 30)";
// The next refresh, on a loaded machine.
constexpr int kRefreshedWithinMs = 30000;

// The CSeq of the program's registration as kamailio last took it (the
// highest in its table of contacts, which holds only the program's), -1
// when it holds none.
int registeredCseq(vexatest::KamailioPeer& kamailio) {
    const std::string dump = kamailio.contacts();
    int highest = -1;
    for (size_t at = dump.find("CSeq:"); at != std::string::npos; at = dump.find("CSeq:", at + 1))
        highest = std::max(highest, std::atoi(dump.c_str() + at + 5));
    return highest;
}

}  // namespace

TEST(CallOverTcp, StrangersHoldingConnectionsLockOutNoCallerAndNoRegistration) {
    ASSERT_TRUE(vexatest::haveProgram("kamailio"));
    const std::vector<ConnectionHoard::Named> hoards = ConnectionHoard::strangersHoards();
    for (const ConnectionHoard::Named& h : hoards) {
        SCOPED_TRACE(h.name);
        vexatest::KamailioPeer kamailio(vexatest::sourceDir() + "/tests/sip/data/kamailio.cfg", kShortGrants);
        ASSERT_TRUE(kamailio.start()) << kamailio.log();
        CallScene scene(SipCaller::Transport::Tcp);
        Console& console = scene.console;
        listenAnswering(console, kamailio);
        const std::string agent = console.sipAgent();
        ConnectionHoard hoard(hostOf(agent), portOf(agent), h.plan);
        ASSERT_TRUE(hoard.ok()) << "the limit of open files is too low for the hoard";
        ASSERT_TRUE(console.pollUntil([&] { return hoard.settled(); }, kHoardUpMs));
        const int registered = registeredCseq(kamailio);
        ASSERT_GT(registered, 0) << kamailio.contacts();

        ASSERT_NO_FATAL_FAILURE(scene.takeCall());
        for (int answer : {sipstack::kStatusTrying, sipstack::kStatusRinging, sipstack::kStatusOk}) {
            const auto& times = scene.caller.answerTimes();
            const auto it = times.find(answer);
            ASSERT_NE(it, times.end()) << answer << " came";
            const long long ms = msBetween(scene.caller.requestSent(), it->second);
            std::printf("%s: %d came %lld ms after the INVITE\n", h.name, answer, ms);
            EXPECT_LE(ms, kWithinMs);
        }
        EXPECT_TRUE(scene.up()) << "the caller is heard";

        EXPECT_TRUE(console.pollUntil([&] { return registeredCseq(kamailio) > registered; }, kRefreshedWithinMs))
            << "the registration was refreshed: " << kamailio.contacts();
        EXPECT_EQ(console.c.lib.m_callState.load(), CALL_CONNECTED);

        long long byeToEnd = -1;
        EXPECT_TRUE(scene.hangUp(&byeToEnd)) << "the peer's BYE";
        EXPECT_LE(byeToEnd, kWithinMs) << "the BYE ended the call " << byeToEnd << " ms later";
        EXPECT_EQ(console.c.lib.m_callState.load(), CALL_SIP_FREE);
        EXPECT_TRUE(console.boxes.empty()) << console.boxes.front().second.toStdString();
    }
}
