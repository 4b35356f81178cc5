// Offers within a call from a caller that is a plain UDP socket, taken by
// the layer as RFC 3311 5.2 and RFC 3261 14.2 have it: an UPDATE or
// re-INVITE with an offer while the caller's own INVITE or re-INVITE still
// waits for our final answer is answered 500 with Retry-After, one while
// our re-INVITE waits for the caller's answer 491, by the layer itself
// (the application never hears of them); an UPDATE without an offer still
// reaches the application then. While the caller's offer waits for our
// answer, eXosip_get_remote_sdp gives that offer (the application reads it
// to answer); it becomes the call's remote SDP only when our 2xx to its own
// transaction accepts it: after a 488, after its transaction ended
// otherwise (cancelled, left unanswered) and whatever the answer to another
// request of the call meanwhile, the earlier SDP is the call's again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "RawCall.h"
#include "RawSipPeer.h"
#include "SipMessageText.h"
#include "SipStatus.h"
#include "SipTestAgent.h"

using namespace siptest;
using vexatest::SipStatusCode;

namespace {

// Bound for an answer on a loaded machine.
constexpr int kWithinMs = 5000;
// How long the application is watched for a request that must not reach it.
constexpr int kQuietMs = 300;
constexpr int kLookMs = 20;
// Media ports of the caller's offers: the call's first (kCallerSdp), a
// re-INVITE's that the application accepts, and those of offers that must
// never become the call's.
constexpr int kFirstMediaPort = 5004;
constexpr int kAcceptedMediaPort = 6000;
constexpr int kRefusedMediaPort = 6100;
constexpr int kUpdatedMediaPort = 6200;
constexpr int kReinvitedMediaPort = 6400;

// The caller's offer of PCMA at 127.0.0.1:mediaPort.
std::string offerAt(int mediaPort) {
    return "v=0\r\no=caller 1 " + std::to_string(mediaPort) + " IN IP4 127.0.0.1\r\ns=caller\r\nc=IN IP4 127.0.0.1\r\n"
           "t=0 0\r\nm=audio " + std::to_string(mediaPort) + " RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n";
}

int remoteAudioPort(SipTestAgent& a, int did) {
    sdp_message_t* sdp = eXosip_get_remote_sdp(a.ctx(), did);
    if (sdp == nullptr) return -1;
    sdp_media_t* audio = eXosip_get_audio_media(sdp);
    const int port = audio != nullptr && audio->m_port != nullptr ? std::atoi(audio->m_port) : -1;
    sdp_message_free(sdp);
    return port;
}

// The caller's side of the call: its requests in the dialog numbered on
// from its INVITE's CSeq 1, each in a transaction of its own.
struct Caller {
    SipTestAgent& a;
    RawSipPeer peer;
    std::string to;  // with our tag once we answered
    int cseq = 1;
    int branches = 0;

    explicit Caller(SipTestAgent& agent) : a(agent) {}

    // Calls the agent, answered and acknowledged; the call's dialog id (-1
    // when the call did not come).
    int call() {
        Event invite = establish(a, peer, &to);
        return invite ? invite->did : -1;
    }

    std::string branch() { return "z9hG4bKoffer" + std::to_string(++branches); }

    // Sends a request in the dialog; its CSeq number goes to *number and
    // its branch to *via (for an ACK of a refusal).
    void send(const char* method, const std::string& body, int* number, std::string* via) {
        *number = ++cseq;
        *via = branch();
        EXPECT_TRUE(peer.send(rawRequest(method, *number, to, peer.port(), a.port(), *via, body), a.port()));
    }

    // The final answer to the request of that CSeq (empty: none within the
    // time); provisional ones and answers to other requests are passed over.
    std::string finalAnswer(int number, const char* method, int ms = kWithinMs) {
        const std::string cseqText = std::to_string(number) + " " + method;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
            for (const std::string& m : peer.collect(kLookMs))
                if (headerValue(m, "CSeq") == cseqText && SipStatusCode(m) >= sipstack::kStatusOk) return m;
        return {};
    }

    // Acknowledges the final answer to an INVITE of the dialog: a refusal in
    // its transaction (the INVITE's branch), a 2xx in a new one.
    void acknowledge(const std::string& answer, int number, const std::string& inviteBranch) {
        const std::string via = sipstack::isSuccess(SipStatusCode(answer)) ? branch() : inviteBranch;
        peer.send(rawRequest("ACK", number, to, peer.port(), a.port(), via), a.port());
    }

    // A request without an offer (an INFO, a session refresh by UPDATE):
    // it reaches the application, which answers it 200, and the caller has
    // that 200.
    void answeredByTheApplication(const char* method) {
        int number = 0;
        std::string via;
        send(method, {}, &number, &via);
        Event e = a.waitFor(EXOSIP_CALL_MESSAGE_NEW, kWithinMs);
        ASSERT_TRUE(e) << "the request reached the application";
        answerWithoutBody(a, e->tid, sipstack::kStatusOk);
        EXPECT_EQ(sipstack::kStatusOk, SipStatusCode(finalAnswer(number, method)));
    }

    // An offer that must be refused by the layer itself while another one
    // waits: the final answer's status (0 none), with Retry-After noted.
    int probe(const char* method, const std::string& body, bool* retryAfter) {
        int number = 0;
        std::string via;
        send(method, body, &number, &via);
        const std::string answer = finalAnswer(number, method);
        *retryAfter = !headerValue(answer, "Retry-After").empty();
        if (std::strcmp(method, "INVITE") == 0 && !answer.empty()) acknowledge(answer, number, via);
        return SipStatusCode(answer);
    }
};

// Events of the application from now on for a while: none of them may be
// a request of the caller's.
void expectNoRequestReached(SipTestAgent& a) {
    const size_t before = a.seen().size();
    a.pump(kQuietMs);
    for (size_t i = before; i < a.seen().size(); ++i) {
        EXPECT_NE(EXOSIP_CALL_MESSAGE_NEW, a.seen()[i]) << "a refused request reached the application";
        EXPECT_NE(EXOSIP_CALL_REINVITE, a.seen()[i]) << "a refused request reached the application";
    }
}

}  // namespace

TEST(SipOfferInCall, AnOfferWhileAnotherWaitsForItsAnswerIsRefusedByTheLayer) {
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    Caller caller(a);
    const std::string plainTo = "<sip:vexa@127.0.0.1:" + std::to_string(a.port()) + ">";
    const std::string inviteBranch = caller.branch();
    caller.to = plainTo;
    const std::string inviteText =
        rawRequest("INVITE", 1, plainTo, caller.peer.port(), a.port(), inviteBranch, kCallerSdp);
    ASSERT_TRUE(caller.peer.send(inviteText, a.port()));
    Event invite = a.waitFor(EXOSIP_CALL_INVITE);
    ASSERT_TRUE(invite);
    const int did = invite->did;
    answerWithoutBody(a, invite->tid, sipstack::kStatusRinging);
    const std::string ringing = caller.peer.waitFor("SIP/2.0 180 ", "INVITE", kWithinMs);
    ASSERT_FALSE(ringing.empty());
    caller.to = headerValue(ringing, "To");  // the early dialog's, with our tag
    ASSERT_NE(std::string::npos, caller.to.find(";tag=")) << caller.to;

    struct Probe {
        const char* method;
        bool offer;
        int status;  // the layer's answer; 0: the application's to answer
    };
    struct Wait {
        const char* what;
        std::vector<Probe> probes;
        bool retryAfter;
        int remotePort;  // the remote audio port meanwhile (a waiting offer's)
    };
    const Wait ringingCall{"while the call rings",
                           {{"UPDATE", true, sipstack::kStatusServerInternalError}},
                           true,
                           kFirstMediaPort};
    const Wait callersReinvite{"while the caller's re-INVITE waits for our answer",
                               {{"UPDATE", true, sipstack::kStatusServerInternalError},
                                {"INVITE", true, sipstack::kStatusServerInternalError}},
                               true,
                               kAcceptedMediaPort};
    const Wait ourReinvite{"while our re-INVITE waits for the caller's answer",
                           {{"UPDATE", true, sipstack::kStatusRequestPending},
                            {"INVITE", true, sipstack::kStatusRequestPending},
                            {"UPDATE", false, 0}},
                           false,
                           kAcceptedMediaPort};
    const auto probeWhile = [&](const Wait& w) {
        SCOPED_TRACE(w.what);
        for (const Probe& p : w.probes) {
            SCOPED_TRACE(std::string(p.method) + (p.offer ? " with an offer" : " without an offer"));
            if (p.status == 0) {
                // Not an offer: the application answers it as any request.
                ASSERT_NO_FATAL_FAILURE(caller.answeredByTheApplication(p.method));
                continue;
            }
            bool retryAfter = false;
            EXPECT_EQ(p.status, caller.probe(p.method, offerAt(kRefusedMediaPort), &retryAfter));
            EXPECT_EQ(w.retryAfter, retryAfter) << "Retry-After";
            expectNoRequestReached(a);
            EXPECT_EQ(w.remotePort, remoteAudioPort(a, did)) << "the call's remote SDP";
        }
    };

    probeWhile(ringingCall);
    answerWithSdp(a, invite->tid);
    const std::string ok = caller.finalAnswer(1, "INVITE");
    ASSERT_EQ(sipstack::kStatusOk, SipStatusCode(ok));
    caller.acknowledge(ok, 1, inviteBranch);
    ASSERT_TRUE(a.waitFor(EXOSIP_CALL_ACK));

    int reinviteNumber = 0;
    std::string reinviteBranch;
    caller.send("INVITE", offerAt(kAcceptedMediaPort), &reinviteNumber, &reinviteBranch);
    Event reinvite = a.waitFor(EXOSIP_CALL_REINVITE);
    ASSERT_TRUE(reinvite);
    probeWhile(callersReinvite);
    answerWithSdp(a, reinvite->tid);
    const std::string reOk = caller.finalAnswer(reinviteNumber, "INVITE");
    ASSERT_EQ(sipstack::kStatusOk, SipStatusCode(reOk));
    caller.acknowledge(reOk, reinviteNumber, reinviteBranch);
    ASSERT_TRUE(a.waitFor(EXOSIP_CALL_ACK));
    EXPECT_EQ(kAcceptedMediaPort, remoteAudioPort(a, did));

    eXosip_lock(a.ctx());
    osip_message_t* ours = nullptr;
    ASSERT_EQ(0, eXosip_call_build_request(a.ctx(), did, "INVITE", &ours));
    osip_message_set_body(ours, kOurSdp, strlen(kOurSdp));
    osip_message_set_content_type(ours, "application/sdp");
    EXPECT_GT(eXosip_call_send_request(a.ctx(), did, ours), 0);
    eXosip_unlock(a.ctx());
    const std::string ourInvite =
        caller.peer.waitFor("INVITE sip:caller@127.0.0.1:" + std::to_string(caller.peer.port()), "INVITE", kWithinMs);
    ASSERT_FALSE(ourInvite.empty());
    probeWhile(ourReinvite);
    caller.peer.send(rawAnswer(ourInvite, sipstack::kStatusOk, "unused", caller.peer.port(),
                               offerAt(kAcceptedMediaPort)),
                     a.port());
    Event answered = a.waitFor(EXOSIP_CALL_ANSWERED);
    ASSERT_TRUE(answered);
    eXosip_lock(a.ctx());
    osip_message_t* ack = nullptr;
    ASSERT_EQ(0, eXosip_call_build_ack(a.ctx(), answered->tid, &ack));
    EXPECT_EQ(0, eXosip_call_send_ack(a.ctx(), answered->tid, ack));
    eXosip_unlock(a.ctx());
    // Once nothing waits, an offer is the application's again.
    int number = 0;
    std::string via;
    caller.send("UPDATE", offerAt(kUpdatedMediaPort), &number, &via);
    Event update = a.waitFor(EXOSIP_CALL_MESSAGE_NEW, kWithinMs);
    ASSERT_TRUE(update) << "the UPDATE's offer reached the application";
    answerWithSdp(a, update->tid);
    EXPECT_EQ(sipstack::kStatusOk, SipStatusCode(caller.finalAnswer(number, "UPDATE")));
    EXPECT_EQ(kUpdatedMediaPort, remoteAudioPort(a, did));
}

// The application refuses an offer with 488 and accepts the next with 200,
// for an UPDATE and for a re-INVITE: the remote SDP is the offer while it
// waits, the earlier one again after the refusal, the accepted offer once
// the 200 went.
TEST(SipOfferInCall, OnlyAnAcceptedOfferBecomesTheCallsRemoteSdp) {
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    Caller caller(a);
    const int did = caller.call();
    ASSERT_NE(-1, did);
    ASSERT_EQ(kFirstMediaPort, remoteAudioPort(a, did));

    struct Case {
        const char* method;
        int event;  // the application's event of the request
        int refusedPort;
        int acceptedPort;
    };
    const Case cases[] = {
        {"UPDATE", EXOSIP_CALL_MESSAGE_NEW, kRefusedMediaPort, kUpdatedMediaPort},
        {"INVITE", EXOSIP_CALL_REINVITE, kRefusedMediaPort, kReinvitedMediaPort},
    };
    int current = kFirstMediaPort;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const bool reinvite = std::strcmp(c.method, "INVITE") == 0;
        struct Answer {
            int status;
            int port;
        };
        for (const Answer answer : {Answer{sipstack::kStatusNotAcceptableHere, c.refusedPort},
                                    Answer{sipstack::kStatusOk, c.acceptedPort}}) {
            SCOPED_TRACE(answer.status);
            int number = 0;
            std::string via;
            caller.send(c.method, offerAt(answer.port), &number, &via);
            Event e = a.waitFor(c.event, kWithinMs);
            ASSERT_TRUE(e) << "the offer reached the application";
            EXPECT_EQ(answer.port, remoteAudioPort(a, did)) << "while the offer waits for its answer";
            answerOffer(a, e->tid, answer.status);
            if (answer.status == sipstack::kStatusOk) current = answer.port;
            const std::string got = caller.finalAnswer(number, c.method);
            EXPECT_EQ(answer.status, SipStatusCode(got));
            if (reinvite) {
                caller.acknowledge(got, number, via);
                if (answer.status == sipstack::kStatusOk) {
                    EXPECT_TRUE(a.waitFor(EXOSIP_CALL_ACK));
                }
            }
            EXPECT_EQ(current, remoteAudioPort(a, did)) << "after the answer";
        }
    }
}

// An offer whose transaction ends without our 2xx (the caller cancels its
// re-INVITE; the application leaves an UPDATE unanswered, which the layer
// then refuses itself) is not the call's SDP later either: a session
// refresh (an UPDATE without an offer) that the application accepts
// leaves the remote SDP as it was. Each case in a call of its own.
TEST(SipOfferInCall, AnOfferEndedWithoutOurAcceptanceNeverBecomesTheCallsSdp) {
    struct Case {
        const char* what;
        const char* method;
        int event;
        bool cancelled;
    };
    const Case cases[] = {
        {"a re-INVITE the caller cancels", "INVITE", EXOSIP_CALL_REINVITE, true},
        {"an UPDATE the application leaves unanswered", "UPDATE", EXOSIP_CALL_MESSAGE_NEW, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SipTestAgent a;
        ASSERT_TRUE(a.ok());
        Caller caller(a);
        const int did = caller.call();
        ASSERT_NE(-1, did);

        int number = 0;
        std::string via;
        caller.send(c.method, offerAt(kRefusedMediaPort), &number, &via);
        Event e = a.waitFor(c.event, kWithinMs);
        ASSERT_TRUE(e) << "the offer reached the application";
        if (c.cancelled)
            caller.peer.send(rawRequest("CANCEL", number, caller.to, caller.peer.port(), a.port(), via), a.port());
        // Unanswered, the layer refuses it after its grace for the application.
        const std::string ended = caller.finalAnswer(number, c.method, 3 * kWithinMs);
        ASSERT_FALSE(ended.empty() || sipstack::isSuccess(SipStatusCode(ended)))
            << "the offer's transaction ended without a 2xx";
        if (c.cancelled) caller.acknowledge(ended, number, via);
        EXPECT_EQ(kFirstMediaPort, remoteAudioPort(a, did));

        ASSERT_NO_FATAL_FAILURE(caller.answeredByTheApplication("UPDATE"));
        EXPECT_EQ(kFirstMediaPort, remoteAudioPort(a, did)) << "after the session refresh";
    }
}

// While the caller's re-INVITE offer waits for the application, the
// caller sends another request in the call that takes no offer (an INFO,
// a session refresh by UPDATE) and the application answers it 200: that
// answer neither makes the waiting offer the call's nor drops it. The
// re-INVITE's own answer then does: 200 takes the offer, 488 keeps the
// earlier SDP. Each case in a call of its own.
TEST(SipOfferInCall, AnAnswerToAnotherRequestNeitherTakesNorDropsAWaitingOffer) {
    struct Case {
        const char* other;
        int reinviteAnswer;
        int remotePort;  // after the re-INVITE's answer
    };
    const Case cases[] = {
        {"INFO", sipstack::kStatusOk, kAcceptedMediaPort},
        {"INFO", sipstack::kStatusNotAcceptableHere, kFirstMediaPort},
        {"UPDATE", sipstack::kStatusOk, kAcceptedMediaPort},
        {"UPDATE", sipstack::kStatusNotAcceptableHere, kFirstMediaPort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.other) + " answered, then the re-INVITE " + std::to_string(c.reinviteAnswer));
        SipTestAgent a;
        ASSERT_TRUE(a.ok());
        Caller caller(a);
        const int did = caller.call();
        ASSERT_NE(-1, did);

        int reinviteNumber = 0;
        std::string reinviteBranch;
        caller.send("INVITE", offerAt(kAcceptedMediaPort), &reinviteNumber, &reinviteBranch);
        Event reinvite = a.waitFor(EXOSIP_CALL_REINVITE, kWithinMs);
        ASSERT_TRUE(reinvite);

        ASSERT_NO_FATAL_FAILURE(caller.answeredByTheApplication(c.other));
        EXPECT_EQ(kAcceptedMediaPort, remoteAudioPort(a, did)) << "the re-INVITE's offer while it waits";

        answerOffer(a, reinvite->tid, c.reinviteAnswer);
        const std::string answer = caller.finalAnswer(reinviteNumber, "INVITE");
        EXPECT_EQ(c.reinviteAnswer, SipStatusCode(answer));
        caller.acknowledge(answer, reinviteNumber, reinviteBranch);
        EXPECT_EQ(c.remotePort, remoteAudioPort(a, did)) << "after the re-INVITE's answer";
    }
}
