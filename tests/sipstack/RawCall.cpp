/*
 * Sets up a call between a raw UDP caller and an eXosip context, with the test playing both ends.
 * The caller's messages go out as plain text through RawSipPeer, while our answers go through
 * eXosip with its context lock held. establish joins the two: INVITE, 200, then an ACK whose To
 * comes from that 200, because our tag first appears there. Failed steps are mostly recorded with
 * EXPECT, so control still returns to the test.
 */
#include "RawCall.h"

#include "SipStatus.h"

#include <gtest/gtest.h>

#include <cstring>

namespace siptest {

const char* const kCallerSdp =
    "v=0\r\no=caller 1 1 IN IP4 127.0.0.1\r\ns=caller\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=audio 5004 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n";
const char* const kOurSdp =
    "v=0\r\no=vexa 1 1 IN IP4 127.0.0.1\r\ns=vexa\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=audio 7000 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n";

void answerWithSdp(SipTestAgent& a, int tid) {
    eXosip_lock(a.ctx());
    osip_message_t* ok = nullptr;
    const int built = eXosip_call_build_answer(a.ctx(), tid, sipstack::kStatusOk, &ok);
    EXPECT_EQ(0, built);
    if (built == 0) {
        osip_message_set_body(ok, kOurSdp, strlen(kOurSdp));
        osip_message_set_content_type(ok, "application/sdp");
        EXPECT_EQ(0, eXosip_call_send_answer(a.ctx(), tid, sipstack::kStatusOk, ok));
    }
    eXosip_unlock(a.ctx());
}

void answerWithoutBody(SipTestAgent& a, int tid, int status) {
    eXosip_lock(a.ctx());
    EXPECT_EQ(0, eXosip_call_send_answer(a.ctx(), tid, status, nullptr));
    eXosip_unlock(a.ctx());
}

void answerOffer(SipTestAgent& a, int tid, int status) {
    if (sipstack::isSuccess(status))
        answerWithSdp(a, tid);
    else
        answerWithoutBody(a, tid, status);
}

std::string withCallId(const std::string& request, const std::string& callId) {
    const std::string key = "\r\nCall-ID: ";
    const size_t at = request.find(key);
    // An empty callId, the default in establish, keeps the Call-ID that rawRequest wrote.
    if (callId.empty() || at == std::string::npos) return request;
    const size_t value = at + key.size();
    std::string out = request;
    out.replace(value, out.find("\r\n", value) - value, callId);
    return out;
}

Event establish(SipTestAgent& a, RawSipPeer& caller, std::string* to, const std::string& callId) {
    const std::string plainTo = "<sip:vexa@127.0.0.1:" + std::to_string(a.port()) + ">";
    // The ACK of a 200 is a transaction of its own and needs its own branch: with callId "b" the
    // INVITE has z9hG4bKcall1b and the ACK z9hG4bKcall1back.
    const std::string branch = "z9hG4bKcall1" + callId;
    EXPECT_TRUE(caller.send(withCallId(rawRequest("INVITE", 1, plainTo, caller.port(), a.port(), branch, kCallerSdp),
                                       callId),
                            a.port()));
    Event invite = a.waitFor(EXOSIP_CALL_INVITE);
    if (!invite) return invite;
    answerWithSdp(a, invite->tid);
    const std::string ok = caller.waitFor("SIP/2.0 200 ", "INVITE");
    *to = headerValue(ok, "To");
    caller.send(withCallId(rawRequest("ACK", 1, *to, caller.port(), a.port(), branch + "ack"), callId), a.port());
    EXPECT_TRUE(a.waitFor(EXOSIP_CALL_ACK));
    return invite;
}

}  // namespace siptest
