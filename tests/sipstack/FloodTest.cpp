// Strangers' floods of requests never lock the layer: during and after a
// storm of OPTIONS (as a scanner sends to any public address) the peer of a
// call is heard (its BYE ends the call, its CANCEL its INVITE, each at its
// first try), a caller from another address rings and is taken (its first
// INVITE answered), an answered request holds no room (a retransmission is
// answered again from a record of recent answers, without a second event;
// a proxy's steady keep-alive is answered every time; a turned-away
// caller's INVITE holds none once acknowledged), and a request with a
// wrong dialog id is a stranger's like any other. The storms come from
// 127.0.0.3 (or the caller's own address), new callers from 127.0.0.2, on
// loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "OptionsStorm.h"
#include "RawCall.h"
#include "RawSipPeer.h"
#include "SipMessageText.h"
#include "SipStatus.h"
#include "SipTestAgent.h"

using namespace siptest;
using vexatest::OptionsStorm;

namespace {

// What the application waits at most for the event a test looks for, and a
// peer for an answer that needs no retransmission: far below the half
// minute a storm locked the layer for, far above what a loaded machine
// takes.
constexpr int kWithinMs = 2000;
// How long a peer sends a request again until it is answered. Over UDP a
// storm that the machine cannot keep up with drops datagrams, the peer's
// among them, as the network would; the peer's next try gets through. Still
// far below the half minute of the fault.
constexpr int kPeerTriesMs = 10000;
constexpr int kT1Ms = 500;  // RFC 3261's T1

// The SIP agent's way with requests outside a call: OPTIONS and MESSAGE
// answered 200 at its next look at the events.
void answerLikeTheAgent(SipTestAgent& a, eXosip_event_t* e) {
    if (e->type != EXOSIP_MESSAGE_NEW) return;
    eXosip_lock(a.ctx());
    eXosip_options_send_answer(a.ctx(), e->tid, sipstack::kStatusOk, nullptr);
    eXosip_unlock(a.ctx());
}

// Waits for an event while answering like the agent.
Event waitAnswering(SipTestAgent& a, int type, int ms = kWithinMs) {
    return a.waitFor(type, ms, [&](eXosip_event_t* e) { answerLikeTheAgent(a, e); });
}

// Takes events until done or the time is up, answering like the agent or
// (when the application is to stay silent) not at all.
bool pumpUntil(SipTestAgent& a, const std::function<bool()>& done, int ms = 60000, bool answer = true) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        a.pump(20, [&](eXosip_event_t* e) {
            if (answer) answerLikeTheAgent(a, e);
        });
    }
    return true;
}

// A storm from address that goes on for a few seconds, which the
// application leaves unanswered: the address's share of the layer is full
// once the storm's first refusals come, and stays full while it lasts.
OptionsStorm::Plan floodFrom(const char* address) { return {3000, 1000, 50, address}; }

bool shareFull(SipTestAgent& a, const OptionsStorm& storm) {
    return pumpUntil(
        a, [&] { return storm.answered(sipstack::kStatusServiceUnavailable) > 0; }, kWithinMs, false);
}

// A context with a call up from a caller on 127.0.0.1 (in the call callId).
struct CallUp {
    explicit CallUp(const std::string& callId = {}) : invite(establish(a, caller, &to, callId)) {}
    SipTestAgent a;
    RawSipPeer caller;
    std::string to;  // the dialog's To, with our tag
    Event invite;    // null when the call did not come up
};

std::string plainTo(SipTestAgent& a) { return "<sip:vexa@127.0.0.1:" + std::to_string(a.port()) + ">"; }

// The caller hangs up its call: the layer answers 200 and the application
// hears of it, both within the bound.
void hangsUp(SipTestAgent& a, RawSipPeer& caller, const std::string& to, const std::string& callId, int cid) {
    const std::string bye =
        withCallId(rawRequest("BYE", 2, to, caller.port(), a.port(), "z9hG4bKbye" + callId), callId);
    EXPECT_FALSE(caller.sendUntil(bye, a.port(), "SIP/2.0 200 ", "BYE", kPeerTriesMs).empty())
        << "the BYE was answered 200";
    Event closed = waitAnswering(a, EXOSIP_CALL_CLOSED);
    ASSERT_TRUE(closed) << "the application heard of the BYE";
    EXPECT_EQ(cid, closed->cid);
}

// The first answer to a request (of any status), sent again every T1 only
// while none came at all (a datagram a storm's load lost): empty when none
// came within kWithinMs of the first send. A refusal for want of room (503)
// comes at once and is the answer.
std::string firstAnswer(RawSipPeer& peer, const std::string& request, int port, const std::string& method) {
    return peer.sendUntil(request, port, "SIP/2.0 ", method, kWithinMs);
}

// The caller's ACK of our 200, sent again (as a peer does for each 200 that
// comes again) until the application has it.
bool acknowledges(SipTestAgent& a, RawSipPeer& caller, const std::string& ack) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerTriesMs);
    while (std::chrono::steady_clock::now() < end) {
        caller.send(ack, a.port());
        if (waitAnswering(a, EXOSIP_CALL_ACK, kT1Ms)) return true;
    }
    return false;
}

}  // namespace

// A storm of 600 OPTIONS at 500 a second from one port, or of 5000 at 1000
// a second from many: the call's peer hangs up in the middle of it, a new
// caller from another address rings, is taken and hangs up after it; each
// is heard at once.
TEST(SipFlood, DuringAndAfterAStormTheCallsPeerAndANewCallerAreHeard) {
    struct Storm {
        const char* name;
        OptionsStorm::Plan plan;
        int byeAfter;  // requests of the storm sent before the BYE
    };
    const Storm storms[] = {
        {"600 at 500/s", {600, 500, 1, "127.0.0.3"}, 560},
        {"5000 at 1000/s from many ports", {5000, 1000, 200, "127.0.0.3"}, 2500},
    };
    for (const Storm& storm : storms) {
        SCOPED_TRACE(storm.name);
        CallUp call("first@127.0.0.1");
        ASSERT_TRUE(call.invite);
        SipTestAgent& a = call.a;
        const int one = 1;
        ASSERT_EQ(0, eXosip_set_option(a.ctx(), EXOSIP_OPT_ONE_CALL_AT_A_TIME, &one));

        OptionsStorm scanner("127.0.0.1", a.port(), storm.plan);
        ASSERT_TRUE(scanner.ok());
        ASSERT_TRUE(pumpUntil(a, [&] { return scanner.sent() >= storm.byeAfter; }));
        ASSERT_NO_FATAL_FAILURE(hangsUp(a, call.caller, call.to, "first@127.0.0.1", call.invite->cid));

        RawSipPeer next("127.0.0.2");
        const std::string nextId = "next@127.0.0.2";
        const std::string invite =
            withCallId(rawRequest("INVITE", 1, plainTo(a), next.port(), a.port(), "z9hG4bKnext", kCallerSdp), nextId);
        EXPECT_FALSE(next.sendUntil(invite, a.port(), "SIP/2.0 100 ", "INVITE", kPeerTriesMs).empty());
        Event rings = waitAnswering(a, EXOSIP_CALL_INVITE);
        ASSERT_TRUE(rings) << "the new caller rings";
        answerWithSdp(a, rings->tid);
        const std::string ok = next.waitFor("SIP/2.0 200 ", "INVITE", kWithinMs);
        ASSERT_FALSE(ok.empty()) << "the new caller is taken";
        const std::string nextTo = headerValue(ok, "To");
        ASSERT_TRUE(acknowledges(
            a, next, withCallId(rawRequest("ACK", 1, nextTo, next.port(), a.port(), "z9hG4bKnextack"), nextId)));

        ASSERT_TRUE(pumpUntil(a, [&] { return scanner.done(); }));
        ASSERT_NO_FATAL_FAILURE(hangsUp(a, next, nextTo, nextId, rings->cid));
        EXPECT_GT(scanner.answered(sipstack::kStatusOk), 0) << "the scanner's OPTIONS were answered too";
    }
}

// A request retransmitted after its final answer (the answer was lost on
// the way) gets the same answer again, and the application does not hear
// of it twice: a MESSAGE is delivered once.
TEST(SipFlood, ARetransmissionAfterTheAnswerIsAnsweredAgainWithoutASecondEvent) {
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    RawSipPeer peer;
    int cseq = 1;
    for (const char* method : {"OPTIONS", "MESSAGE"}) {
        SCOPED_TRACE(method);
        const std::string request = withCallId(
            rawRequest(method, cseq, plainTo(a), peer.port(), a.port(), "z9hG4bKagain" + std::to_string(cseq)),
            "again" + std::to_string(cseq) + "@127.0.0.1");
        ++cseq;
        ASSERT_TRUE(peer.send(request, a.port()));
        Event e = a.waitFor(EXOSIP_MESSAGE_NEW, kWithinMs);
        ASSERT_TRUE(e);
        eXosip_lock(a.ctx());
        EXPECT_EQ(0, eXosip_options_send_answer(a.ctx(), e->tid, sipstack::kStatusOk, nullptr));
        eXosip_unlock(a.ctx());
        const std::string ok = peer.waitFor("SIP/2.0 200 ", method, kWithinMs);
        ASSERT_FALSE(ok.empty());

        const size_t seenBefore = a.seen().size();
        ASSERT_TRUE(peer.send(request, a.port()));
        const std::string again = peer.waitFor("SIP/2.0 200 ", method, kWithinMs);
        ASSERT_FALSE(again.empty()) << "the retransmission was answered";
        EXPECT_EQ(headerValue(ok, "To"), headerValue(again, "To")) << "with the same answer";
        a.pump(500);
        EXPECT_EQ(seenBefore, a.seen().size()) << "the application heard of the retransmission";
    }
}

// The peer's BYE retransmitted after its 200 (which it did not get) gets
// the 200 again, also when a storm of strangers' requests was answered in
// between; the call ends once.
TEST(SipFlood, ARetransmittedByeGetsItsOkAgainAfterAStorm) {
    CallUp call;
    ASSERT_TRUE(call.invite);
    const std::string bye = rawRequest("BYE", 2, call.to, call.caller.port(), call.a.port(), "z9hG4bKbyeagain");
    ASSERT_TRUE(call.caller.send(bye, call.a.port()));
    ASSERT_TRUE(call.a.waitFor(EXOSIP_CALL_CLOSED, kWithinMs));
    const std::string ok = call.caller.waitFor("SIP/2.0 200 ", "BYE", kWithinMs);
    ASSERT_FALSE(ok.empty());

    OptionsStorm scanner("127.0.0.1", call.a.port(), {1000, 250, 50, "127.0.0.3"});
    ASSERT_TRUE(scanner.ok());
    ASSERT_TRUE(pumpUntil(call.a, [&] { return scanner.done(); }));
    call.a.pump(300, [&](eXosip_event_t* e) { answerLikeTheAgent(call.a, e); });

    const size_t seenBefore = call.a.seen().size();
    const std::string again = call.caller.sendUntil(bye, call.a.port(), "SIP/2.0 ", "BYE", kPeerTriesMs);
    EXPECT_EQ(vexatest::SipStartLine(again).substr(0, 11), "SIP/2.0 200");
    EXPECT_EQ(headerValue(ok, "To"), headerValue(again, "To"));
    call.a.pump(300);
    for (size_t i = seenBefore; i < call.a.seen().size(); ++i) EXPECT_NE(EXOSIP_CALL_CLOSED, call.a.seen()[i]);
}

// A flood from one address that the application leaves unanswered fills
// only that address's share: beyond it the flood is refused 503, while a
// caller from another address rings at once: its first INVITE is taken
// (100 Trying), never refused for want of room.
TEST(SipFlood, AFloodFromOneAddressLeavesRoomForACallerFromAnother) {
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    OptionsStorm scanner("127.0.0.1", a.port(), floodFrom("127.0.0.3"));
    ASSERT_TRUE(scanner.ok());
    ASSERT_TRUE(shareFull(a, scanner));

    RawSipPeer next("127.0.0.2");
    const std::string invite = rawRequest("INVITE", 1, plainTo(a), next.port(), a.port(), "z9hG4bKother", kCallerSdp);
    const std::string first = firstAnswer(next, invite, a.port(), "INVITE");
    EXPECT_EQ(vexatest::SipStartLine(first).substr(0, 11), "SIP/2.0 100") << "the first answer: " << first;
    Event rings = a.waitFor(EXOSIP_CALL_INVITE, kWithinMs);
    ASSERT_TRUE(rings) << "the caller from another address rings";
    eXosip_lock(a.ctx());
    EXPECT_EQ(0, eXosip_call_send_answer(a.ctx(), rings->tid, sipstack::kStatusRinging, nullptr));
    eXosip_unlock(a.ctx());
    EXPECT_FALSE(next.waitFor("SIP/2.0 180 ", "INVITE", kWithinMs).empty());
}

// While the caller's own address floods the layer (its share full), its
// CANCEL of the INVITE that rings still ends that INVITE: answered 200 at
// its first try, never refused for want of room.
TEST(SipFlood, ACallerCancelsItsInviteWhileItsAddressFloods) {
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    RawSipPeer caller;
    ASSERT_TRUE(caller.send(rawRequest("INVITE", 1, plainTo(a), caller.port(), a.port(), "z9hG4bKgives", kCallerSdp),
                            a.port()));
    Event invite = a.waitFor(EXOSIP_CALL_INVITE, kWithinMs);
    ASSERT_TRUE(invite);
    OptionsStorm scanner("127.0.0.1", a.port(), floodFrom("127.0.0.1"));
    ASSERT_TRUE(scanner.ok());
    ASSERT_TRUE(shareFull(a, scanner));

    const std::string cancel = rawRequest("CANCEL", 1, plainTo(a), caller.port(), a.port(), "z9hG4bKgives");
    const std::string answer = firstAnswer(caller, cancel, a.port(), "CANCEL");
    EXPECT_EQ(vexatest::SipStartLine(answer).substr(0, 11), "SIP/2.0 200") << "the first answer: " << answer;
    Event cancelled = a.waitFor(EXOSIP_CALL_CANCELLED, kWithinMs);
    ASSERT_TRUE(cancelled) << "the application heard of the CANCEL";
    EXPECT_EQ(invite->cid, cancelled->cid);
    EXPECT_FALSE(caller.waitFor("SIP/2.0 487 ", "INVITE", kWithinMs).empty());
}

// Only a request with all of a call's ids is let in as the call's: while
// the caller's address floods the layer, a BYE with a wrong To tag from
// that address is refused as the flood is (503), the same BYE from another
// address is answered 481 as ever, and neither ends the call; the caller's
// own BYE ends it.
TEST(SipFlood, ARequestWithAWrongDialogIdIsAStrangersAndTheCallsOwnByePasses) {
    CallUp call;
    ASSERT_TRUE(call.invite);
    OptionsStorm scanner("127.0.0.1", call.a.port(), floodFrom("127.0.0.1"));
    ASSERT_TRUE(scanner.ok());
    ASSERT_TRUE(shareFull(call.a, scanner));

    const std::string forgedTo = call.to.substr(0, call.to.find(";tag=")) + ";tag=forged";
    RawSipPeer sameAddress;
    RawSipPeer elsewhere("127.0.0.4");
    struct Forger {
        RawSipPeer* peer;
        const char* status;
    };
    int cseq = 10;
    for (const Forger& f : {Forger{&sameAddress, "SIP/2.0 503 "}, Forger{&elsewhere, "SIP/2.0 481 "}}) {
        SCOPED_TRACE(f.status);
        const size_t seenBefore = call.a.seen().size();
        const std::string forged =
            rawRequest("BYE", cseq, forgedTo, f.peer->port(), call.a.port(), "z9hG4bKforged" + std::to_string(cseq));
        ++cseq;
        EXPECT_FALSE(f.peer->sendUntil(forged, call.a.port(), f.status, "BYE", kPeerTriesMs).empty());
        call.a.pump(100);
        for (size_t i = seenBefore; i < call.a.seen().size(); ++i) EXPECT_NE(EXOSIP_CALL_CLOSED, call.a.seen()[i]);
    }

    const std::string bye = rawRequest("BYE", 2, call.to, call.caller.port(), call.a.port(), "z9hG4bKownbye");
    EXPECT_FALSE(call.caller.sendUntil(bye, call.a.port(), "SIP/2.0 200 ", "BYE", kPeerTriesMs).empty())
        << "the call's own BYE passes";
    Event closed = call.a.waitFor(EXOSIP_CALL_CLOSED, kWithinMs);
    ASSERT_TRUE(closed);
    EXPECT_EQ(call.invite->cid, closed->cid);
}

// Strangers' requests that wait for the application (it looked away while
// a storm came) never hold up an event of the call: the peer's BYE, which
// the layer answers at once, is the first event the application takes.
TEST(SipFlood, TheCallsEventsComeBeforeTheStrangersWaitingOnes) {
    CallUp call;
    ASSERT_TRUE(call.invite);
    {
        OptionsStorm scanner("127.0.0.1", call.a.port(), {300, 1000, 50, "127.0.0.3"});
        ASSERT_TRUE(scanner.ok());
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWithinMs);
        while (!(scanner.done() && scanner.answers() > 0) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_GT(scanner.answers(), 0);
    }
    const std::string bye = rawRequest("BYE", 2, call.to, call.caller.port(), call.a.port(), "z9hG4bKfirstbye");
    ASSERT_FALSE(call.caller.sendUntil(bye, call.a.port(), "SIP/2.0 200 ", "BYE", kPeerTriesMs).empty());
    Event first(eXosip_event_wait(call.a.ctx(), 0, kWithinMs));
    ASSERT_TRUE(first);
    EXPECT_EQ(EXOSIP_CALL_CLOSED, first->type);
    EXPECT_EQ(call.invite->cid, first->cid);
}

// A proxy's keep-alive: 100 OPTIONS at 10 a second from one address, each
// answered by the application at once, are all answered 200. An answered
// request holds no room, so the source's 33rd finds its share as empty as
// its first did (kept for its 32 s, the answered ones filled the share by
// then, and the keep-alive was refused 503 from there on).
TEST(SipFlood, AProxysSteadyKeepAliveIsAnsweredEveryTime) {
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    const OptionsStorm::Plan keepAlive{100, 10, 1, "127.0.0.3"};
    OptionsStorm proxy("127.0.0.1", a.port(), keepAlive);
    ASSERT_TRUE(proxy.ok());
    ASSERT_TRUE(pumpUntil(a, [&] { return proxy.settled(kWithinMs); }));
    EXPECT_EQ(proxy.answered(sipstack::kStatusServiceUnavailable), 0);
    EXPECT_EQ(proxy.answered(sipstack::kStatusOk), keepAlive.count);
}

// Forty callers from one address while a call is on air (one call at a
// time), each acknowledging the busy answer the layer gives: every one is
// answered 486 Busy Here, none refused for want of room, since an INVITE
// answered with an error holds no room once its ACK came (kept until its
// Timer I, 5 s, the thirty-third found the source's share full).
TEST(SipFlood, BusyCallersWhoAcknowledgeHoldNoRoom) {
    CallUp call;
    ASSERT_TRUE(call.invite);
    SipTestAgent& a = call.a;
    const int one = 1;
    ASSERT_EQ(0, eXosip_set_option(a.ctx(), EXOSIP_OPT_ONE_CALL_AT_A_TIME, &one));
    RawSipPeer callers("127.0.0.2");
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE("caller " + std::to_string(i));
        const std::string callId = "busy" + std::to_string(i) + "@127.0.0.2";
        const std::string branch = "z9hG4bKbusy" + std::to_string(i);
        const std::string invite =
            withCallId(rawRequest("INVITE", 1, plainTo(a), callers.port(), a.port(), branch, kCallerSdp), callId);
        const std::string answer = firstAnswer(callers, invite, a.port(), "INVITE");
        ASSERT_EQ(vexatest::SipStartLine(answer).substr(0, 11), "SIP/2.0 486") << "the first answer: " << answer;
        ASSERT_TRUE(callers.send(
            withCallId(rawRequest("ACK", 1, headerValue(answer, "To"), callers.port(), a.port(), branch), callId),
            a.port()));
    }
}
