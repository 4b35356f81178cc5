// Room for SIP over TCP: what strangers open never locks out a caller, a
// call's peer or our own registration. While one address holds 1000
// connections that send nothing or half a request, or 64 addresses hold 16
// each (each opening again what the layer closes), a caller over TCP from
// another address is answered 100, 180 and 200, its call outlasts the
// strangers' churn of the table and its BYE ends it, and the layer
// registers at kamailio over TCP (a connection of its own it must open
// then). One address keeps exactly its share of the table (eight), however
// many it opens. A connection that sends nothing or half a request is
// closed soon; one that delivered a request is kept. The strangers are raw
// TCP sockets from loopback addresses 127.0.0.3 to .5 and 127.0.0.10 to
// .73, the caller a TCP caller on 127.0.0.2.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "ConnectionHoard.h"
#include "KamailioPeer.h"
#include "RawCall.h"
#include "SipCaller.h"
#include "SipStatus.h"
#include "SipTestAgent.h"
#include "WaitUntil.h"

using namespace siptest;
using vexatest::ConnectionHoard;
using vexatest::SipCaller;

namespace {

// Bounds that hold on a loaded machine; locked out, the caller's connection
// was reset at once and the registration never went.
constexpr int kWithinMs = 2000;
// How long the hoard may take to open all its connections: a thousand
// connects, some of whose handshakes the kernel retries after a second.
constexpr int kHoardUpMs = 30000;
// How long the call stays up while the strangers churn the table (those
// from 64 addresses are opened again at 200 a second, each pushing out
// the least recently used connection of the table's 64 that is not in use).
constexpr int kCallUpMs = 1500;
// One source holds a share of the layer's table of 64 connections: eight.
// A source that opens more sees its own least recently used ones give way.
constexpr int kOneSourceHolds = 8;
// The layer's wait for a connection's first message (10 s), with a loaded
// machine's margin.
constexpr int kClosedWithinMs = 30000;

// The application answers the caller as the agent does: 180, then 200 with
// its SDP; the call's events until the ACK.
void answerRinging(SipTestAgent& a, eXosip_event_t* e) {
    if (e->type != EXOSIP_CALL_INVITE) return;
    eXosip_lock(a.ctx());
    eXosip_call_send_answer(a.ctx(), e->tid, sipstack::kStatusRinging, nullptr);
    eXosip_unlock(a.ctx());
    answerWithSdp(a, e->tid);
}

// Runs a step of the caller on a thread of its own while the application
// takes its events (handled by handler); the step's result.
int whilePumping(SipTestAgent& a, const std::function<int()>& step,
                 const std::function<void(eXosip_event_t*)>& handler = nullptr) {
    std::future<int> result = std::async(std::launch::async, step);
    while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) a.pump(20, handler);
    return result.get();
}

// Whether the application had an event of the type (since the context
// began), waiting for it when it has not come yet.
bool had(SipTestAgent& a, int type) {
    for (int seen : a.seen())
        if (seen == type) return true;
    return static_cast<bool>(a.waitFor(type, kWithinMs));
}

long long msAfter(SipCaller::Clock::time_point from, const std::map<int, SipCaller::Clock::time_point>& times,
                  int status) {
    const auto it = times.find(status);
    return it == times.end() ? -1
                             : std::chrono::duration_cast<std::chrono::milliseconds>(it->second - from).count();
}

// Whether the layer closed the connection (an end or an error waits there).
bool closedByLayer(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) != 1) return false;
    char c;
    return recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK) <= 0;
}

}  // namespace

TEST(SipConnectionRoom, StrangersHoldingConnectionsLockOutNoCallerAndNoRegistration) {
    ASSERT_TRUE(vexatest::haveProgram("kamailio"));
    vexatest::KamailioPeer kamailio(testFile("data/kamailio.cfg"));
    ASSERT_TRUE(kamailio.start()) << kamailio.log();
    const std::vector<ConnectionHoard::Named> hoards = ConnectionHoard::strangersHoards();
    for (const ConnectionHoard::Named& h : hoards) {
        SCOPED_TRACE(h.name);
        SipTestAgent a(6);
        ASSERT_TRUE(a.ok());
        ConnectionHoard hoard("127.0.0.1", a.port(), h.plan);
        ASSERT_TRUE(hoard.ok()) << "the limit of open files is too low for the hoard";
        ASSERT_TRUE(vexatest::waitUntil([&] { return hoard.settled(); }, kHoardUpMs));
        EXPECT_GT(hoard.closedByProgram(), 0) << "the hoard took more than its room";

        SipCaller caller("127.0.0.2", SipCaller::Transport::Tcp);
        const std::string offer = SipCaller::g722Offer("127.0.0.2", 5004);
        const int status = whilePumping(
            a, [&] { return caller.call("127.0.0.1", a.port(), offer, kWithinMs); },
            [&](eXosip_event_t* e) { answerRinging(a, e); });
        ASSERT_EQ(status, sipstack::kStatusOk) << "the caller was answered";
        for (int answer : {sipstack::kStatusTrying, sipstack::kStatusRinging, sipstack::kStatusOk}) {
            const long long ms = msAfter(caller.requestSent(), caller.answerTimes(), answer);
            EXPECT_GE(ms, 0) << answer << " came";
            EXPECT_LE(ms, kWithinMs) << answer << " came " << ms << " ms after the INVITE";
        }
        ASSERT_TRUE(had(a, EXOSIP_CALL_ACK));

        a.pump(kCallUpMs);
        const int byeStatus = whilePumping(a, [&] { return caller.bye(kWithinMs); });
        EXPECT_EQ(byeStatus, sipstack::kStatusOk) << "the call's connection was kept for its BYE";
        EXPECT_TRUE(had(a, EXOSIP_CALL_CLOSED)) << "the BYE ended the call";

        const std::string user = "carol" + std::to_string(&h - hoards.data());
        const int rid = startRegistration(
            a, "sip:127.0.0.1:" + std::to_string(kamailio.port()) + ";transport=tcp", "secret", 600, user.c_str());
        ASSERT_GT(rid, 0);
        EXPECT_TRUE(a.waitFor(EXOSIP_REGISTRATION_SUCCESS, 3 * kWithinMs)) << "our own connection found room";
        EXPECT_TRUE(kamailio.waitForContact(user, true)) << kamailio.contacts();
    }
}

// One address that opens a hundred connections holds only its share of
// the table; a connection that sends nothing, or half a request, is closed
// within the layer's wait for a message; one that delivered a whole
// request (and had its answer) stays open.
TEST(SipConnectionRoom, OneAddressHoldsAShareAndWhatSendsNoWholeRequestIsClosedSoon) {
    SipTestAgent a(6);
    ASSERT_TRUE(a.ok());
    const int talker = connectTcp(a.port());
    ASSERT_GE(talker, 0);
    const std::string to = "<sip:vexa@127.0.0.1:" + std::to_string(a.port()) + ">";
    std::string options = rawRequest("OPTIONS", 1, to, socketPort(talker), a.port(), "z9hG4bKtalker");
    options.replace(options.find("SIP/2.0/UDP"), 11, "SIP/2.0/TCP");
    ASSERT_EQ(send(talker, options.data(), options.size(), MSG_NOSIGNAL), static_cast<ssize_t>(options.size()));
    Event asked = a.waitFor(EXOSIP_MESSAGE_NEW, kWithinMs);
    ASSERT_TRUE(asked);
    eXosip_lock(a.ctx());
    EXPECT_EQ(0, eXosip_options_send_answer(a.ctx(), asked->tid, sipstack::kStatusOk, nullptr));
    eXosip_unlock(a.ctx());

    ConnectionHoard::Plan idle{{"127.0.0.3"}, 100, ConnectionHoard::Sends::Nothing, 0};
    ConnectionHoard::Plan half{{"127.0.0.4"}, 4, ConnectionHoard::Sends::HalfARequest, 0};
    ConnectionHoard silent("127.0.0.1", a.port(), idle);
    ConnectionHoard halfSent("127.0.0.1", a.port(), half);
    ASSERT_TRUE(silent.ok() && halfSent.ok());
    ASSERT_TRUE(vexatest::waitUntil([&] { return silent.settled() && halfSent.open() == 4; }, kWithinMs));
    EXPECT_TRUE(vexatest::waitUntil([&] { return silent.open() == kOneSourceHolds; }, kWithinMs))
        << "one address holds " << silent.open() << " connections";
    EXPECT_TRUE(vexatest::waitUntil([&] { return silent.open() == 0 && halfSent.open() == 0; }, kClosedWithinMs))
        << silent.open() << " idle and " << halfSent.open() << " half-sent connections still open";
    EXPECT_FALSE(closedByLayer(talker)) << "the connection that delivered a request was closed";
    close(talker);
}

// One address that opens a few more connections than its share, each
// sending nothing and none opened again, keeps exactly its share: the
// connections beyond it push out as many of its older ones, and no more.
TEST(SipConnectionRoom, OneAddressBeyondItsShareKeepsExactlyItsShare) {
    constexpr int kOpened = 12;
    SipTestAgent a(6);
    ASSERT_TRUE(a.ok());
    ConnectionHoard hoard("127.0.0.1", a.port(), {{"127.0.0.5"}, kOpened, ConnectionHoard::Sends::Nothing, 0});
    ASSERT_TRUE(hoard.ok());
    ASSERT_TRUE(vexatest::waitUntil([&] { return hoard.settled(); }, kWithinMs));
    EXPECT_TRUE(vexatest::waitUntil(
        [&] { return hoard.open() == kOneSourceHolds && hoard.closedByProgram() == kOpened - kOneSourceHolds; },
        kWithinMs))
        << hoard.open() << " open, " << hoard.closedByProgram() << " closed by the layer";
    EXPECT_EQ(kOpened, hoard.established());
}
