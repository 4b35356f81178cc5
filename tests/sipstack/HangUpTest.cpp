// Hanging up a call while our 2xx waits for the peer's ACK, against a peer
// that is a plain UDP socket. Once the call's first INVITE is complete (the
// peer acknowledged our 200, or we acknowledged the peer's), our 200 to a
// re-INVITE of the peer that never gets its ACK (a peer that crashed, an
// ACK lost on the way) does not hold the BYE back: the BYE goes at once and
// the 200 is no longer sent again. A hang-up before the peer acknowledged
// our 200 to its first INVITE still waits for that ACK (RFC 3261 15), and a
// context that quits meanwhile sends the BYE as it goes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RawCall.h"
#include "RawSipPeer.h"
#include "SipStatus.h"
#include "SipTestAgent.h"

using namespace siptest;

namespace {

// Well under the 32 s after which our unacknowledged 200 gives up (and
// would send the BYE by itself); room for a loaded machine.
constexpr int kByeWithinMs = 5000;
// Our 200 goes again after 500 ms, then 1 s, then 2 s: a time in which a
// retransmission that was not stopped shows.
constexpr int kRetransmissionsShowMs = 2500;
// How long a BYE that waits for the ACK is seen not to go.
constexpr int kByeHeldMs = 1500;

const char* const kPeerSdpMoved =
    "v=0\r\no=peer 1 2 IN IP4 127.0.0.1\r\ns=peer\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=audio 6000 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n";

bool isBye(const std::string& m) { return m.compare(0, 4, "BYE ") == 0; }

// A 200 whose CSeq is that of the request.
bool isOkTo(const std::string& m, const std::string& request) {
    return m.compare(0, 12, "SIP/2.0 200 ") == 0 && headerValue(m, "CSeq") == headerValue(request, "CSeq");
}

// A call on air between the test's context and the peer.
struct OnAir {
    int cid = 0;
    int did = 0;
    std::string reinvite;  // the peer's re-INVITE within the call, with an offer
};

// The peer called; the application answered and the peer acknowledged.
void peerCalled(SipTestAgent& a, RawSipPeer& peer, OnAir* call) {
    std::string to;
    Event invite = establish(a, peer, &to);
    ASSERT_TRUE(invite);
    call->cid = invite->cid;
    call->did = invite->did;
    call->reinvite = rawRequest("INVITE", 2, to, peer.port(), a.port(), "z9hG4bKpeerre", kPeerSdpMoved);
}

// The application called the peer, which answered; the application
// acknowledged the answer.
void wePlacedTheCall(SipTestAgent& a, RawSipPeer& peer, OnAir* call) {
    ASSERT_GT(startCall(a, "sip:bob@127.0.0.1:" + std::to_string(peer.port())), 0);
    const std::string invite = peer.waitFor("INVITE ", "INVITE");
    ASSERT_FALSE(invite.empty());
    ASSERT_TRUE(peer.send(rawAnswer(invite, sipstack::kStatusOk, "callee1", peer.port(), kCallerSdp), a.port()));
    Event answered = a.waitFor(EXOSIP_CALL_ANSWERED);
    ASSERT_TRUE(answered);
    eXosip_lock(a.ctx());
    osip_message_t* ack = nullptr;
    const int built = eXosip_call_build_ack(a.ctx(), answered->tid, &ack);
    const int sent = built == 0 ? eXosip_call_send_ack(a.ctx(), answered->tid, ack) : built;
    eXosip_unlock(a.ctx());
    ASSERT_EQ(0, sent);
    ASSERT_FALSE(peer.waitFor("ACK ", "ACK").empty());
    call->cid = answered->cid;
    call->did = answered->did;
    // The peer's request within the dialog: its tag in From, ours in To,
    // to the Contact of our INVITE, in the peer's own CSeq numbers.
    std::string contact = headerValue(invite, "Contact");
    contact = contact.substr(contact.find('<') + 1);
    contact = contact.substr(0, contact.find('>'));
    const std::string me = "127.0.0.1:" + std::to_string(peer.port());
    const std::string body = kPeerSdpMoved;
    call->reinvite = "INVITE " + contact + " SIP/2.0\r\nVia: SIP/2.0/UDP " + me +
                     ";branch=z9hG4bKcalleere\r\nFrom: " + headerValue(invite, "To") +
                     ";tag=callee1\r\nTo: " + headerValue(invite, "From") + "\r\nCall-ID: " +
                     headerValue(invite, "Call-ID") + "\r\nCSeq: 1 INVITE\r\nContact: <sip:bob@" + me +
                     ">\r\nMax-Forwards: 70\r\nContent-Type: application/sdp\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The peer's ACK of our 2xx to its re-INVITE (a request without a body in
// a transaction of its own).
std::string ackFor(const std::string& reinvite) {
    const auto replaceFirst = [](std::string& text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        if (at != std::string::npos) text.replace(at, from.size(), to);
    };
    std::string ack = "ACK" + reinvite.substr(reinvite.find(' '));
    const std::string cseq = headerValue(ack, "CSeq");
    replaceFirst(ack, "CSeq: " + cseq, "CSeq: " + cseq.substr(0, cseq.find(' ')) + " ACK");
    replaceFirst(ack, ";branch=z9hG4bK", ";branch=z9hG4bKack");
    return ack.substr(0, ack.find("Content-Type: ")) + "Content-Length: 0\r\n\r\n";
}

void hangUp(SipTestAgent& a, int cid, int did) {
    eXosip_lock(a.ctx());
    EXPECT_EQ(0, eXosip_call_terminate(a.ctx(), cid, did));
    eXosip_unlock(a.ctx());
}

// What reached the peer from now until the first BYE (or the time ran out):
// the BYE, empty when none came, every datagram before it, and those that
// came with it.
struct UntilBye {
    std::string bye;
    std::vector<std::string> before;
    std::vector<std::string> after;
};

UntilBye untilBye(RawSipPeer& peer, int ms) {
    UntilBye seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (seen.bye.empty() && std::chrono::steady_clock::now() < end)
        for (const std::string& m : peer.collect(20)) {
            if (!seen.bye.empty())
                seen.after.push_back(m);
            else if (isBye(m))
                seen.bye = m;
            else
                seen.before.push_back(m);
        }
    return seen;
}

struct Direction {
    const char* name;
    std::function<void(SipTestAgent&, RawSipPeer&, OnAir*)> setUp;
};

}  // namespace

// Both directions of the call: the peer re-INVITEs, the application answers
// 200 with its SDP, and the peer never acknowledges it. The application
// hangs up: the BYE reaches the peer at once, and no 200 comes again after
// it while the peer takes its time to answer the BYE; that answer ends the
// call, and the application hears nothing of an ACK that was only late.
TEST(SipHangUp, AByeGoesAtOnceWhileOurAnswerToAReInviteWaitsForItsAck) {
    const Direction directions[] = {{"the peer called", peerCalled}, {"we placed the call", wePlacedTheCall}};
    for (const Direction& direction : directions) {
        SCOPED_TRACE(direction.name);
        SipTestAgent a;
        ASSERT_TRUE(a.ok());
        RawSipPeer peer;
        OnAir call;
        ASSERT_NO_FATAL_FAILURE(direction.setUp(a, peer, &call));

        ASSERT_TRUE(peer.send(call.reinvite, a.port()));
        Event reinvite = a.waitFor(EXOSIP_CALL_REINVITE);
        ASSERT_TRUE(reinvite);
        EXPECT_EQ(call.did, reinvite->did);
        answerWithSdp(a, reinvite->tid);
        ASSERT_FALSE(peer.waitFor("SIP/2.0 200 ", "INVITE").empty()) << "our answer to the re-INVITE";

        // No ACK: the application hangs up.
        const auto hungUp = std::chrono::steady_clock::now();
        hangUp(a, call.cid, call.did);
        const UntilBye seen = untilBye(peer, kByeWithinMs);
        if (seen.bye.empty()) {
            ADD_FAILURE() << "no BYE within " << kByeWithinMs << " ms of the hang-up";
            continue;
        }
        const auto byeMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - hungUp).count();
        std::printf("%s: the BYE came %lld ms after the hang-up\n", direction.name, static_cast<long long>(byeMs));
        EXPECT_EQ(headerValue(seen.bye, "Call-ID"), headerValue(call.reinvite, "Call-ID"));

        // The peer is slow to answer the BYE (the call lasts until then).
        std::vector<std::string> afterBye = seen.after;
        for (const std::string& m : peer.collect(kRetransmissionsShowMs)) afterBye.push_back(m);
        int okAfterBye = 0;
        for (const std::string& m : afterBye) okAfterBye += isOkTo(m, call.reinvite) ? 1 : 0;
        EXPECT_EQ(0, okAfterBye) << "our 200 to the re-INVITE went again after the BYE";
        // An ACK that was only late comes after the BYE: the application,
        // which hung up, hears nothing of it.
        const size_t seenBeforeTheAck = a.seen().size();
        ASSERT_TRUE(peer.send(ackFor(call.reinvite), a.port()));
        ASSERT_TRUE(peer.send(rawAnswer(seen.bye, sipstack::kStatusOk, "unused", peer.port()), a.port()));
        EXPECT_TRUE(a.waitFor(EXOSIP_CALL_RELEASED)) << "the 200 to the BYE ends the call";
        for (size_t i = seenBeforeTheAck; i < a.seen().size(); ++i)
            EXPECT_NE(EXOSIP_CALL_ACK, a.seen()[i]) << "the late ACK reached the application after its hang-up";
    }
}

// The peer's first INVITE answered 200, not yet acknowledged, when the
// application hangs up: the 200 goes on being sent and the BYE waits. It
// goes once the ACK comes, or, when the context quits before, as the
// context ends (nothing would send it later).
TEST(SipHangUp, AHangUpBeforeTheFirstAckWaitsForItOrGoesAsTheContextQuits) {
    struct Case {
        const char* name;
        bool ackComes;  // else the context quits
    } cases[] = {{"the ACK comes", true}, {"the context quits", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = std::make_unique<SipTestAgent>();
        ASSERT_TRUE(a->ok());
        const int agentPort = a->port();
        RawSipPeer peer;
        const std::string plainTo = "<sip:vexa@127.0.0.1:" + std::to_string(agentPort) + ">";
        ASSERT_TRUE(peer.send(rawRequest("INVITE", 1, plainTo, peer.port(), agentPort, "z9hG4bKfirst", kCallerSdp),
                              agentPort));
        Event invite = a->waitFor(EXOSIP_CALL_INVITE);
        ASSERT_TRUE(invite);
        answerWithSdp(*a, invite->tid);
        const std::string ok = peer.waitFor("SIP/2.0 200 ", "INVITE");
        ASSERT_FALSE(ok.empty());

        hangUp(*a, invite->cid, invite->did);
        const UntilBye held = untilBye(peer, kByeHeldMs);
        EXPECT_TRUE(held.bye.empty()) << "the BYE went before the ACK of our 200 to the first INVITE";
        int repeats = 0;
        for (const std::string& m : held.before) repeats += isOkTo(m, ok) ? 1 : 0;
        EXPECT_GE(repeats, 1) << "our 200 goes on until its ACK";

        if (c.ackComes)
            ASSERT_TRUE(peer.send(
                rawRequest("ACK", 1, headerValue(ok, "To"), peer.port(), agentPort, "z9hG4bKfirstack"), agentPort));
        else
            a.reset();
        const UntilBye seen = untilBye(peer, kByeWithinMs);
        EXPECT_FALSE(seen.bye.empty()) << "no BYE within " << kByeWithinMs << " ms";
        if (c.ackComes && !seen.bye.empty()) {
            ASSERT_TRUE(peer.send(rawAnswer(seen.bye, sipstack::kStatusOk, "unused", peer.port()), agentPort));
            EXPECT_TRUE(a->waitFor(EXOSIP_CALL_RELEASED));
        }
    }
}
