// Calls against sipp: we call its built-in UAS, it calls us, CANCEL before
// the answer, digest challenges of the INVITE and the BYE.
#include <gtest/gtest.h>

#include <algorithm>

#include "SipTestAgent.h"

using namespace siptest;

namespace {

// Acknowledges the answer and hangs up at once, under the lock as the SIP
// agent does.
void acknowledgeAndHangUp(SipTestAgent& a, const eXosip_event_t* answered, int cid) {
    osip_message_t* ack = nullptr;
    eXosip_lock(a.ctx());
    EXPECT_EQ(0, eXosip_call_build_ack(a.ctx(), answered->tid, &ack));
    if (ack != nullptr) {
        EXPECT_EQ(0, eXosip_call_send_ack(a.ctx(), answered->tid, ack));
    }
    EXPECT_EQ(0, eXosip_call_terminate(a.ctx(), cid, answered->did));
    eXosip_unlock(a.ctx());
}

}  // namespace

TEST(SipCall, CallsSippUasAcknowledgesAndHangsUp) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    Sipp uas;
    ASSERT_TRUE(uas.start("sn:uas", ""));
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    const int cid = startCall(a, "sip:service@127.0.0.1:" + std::to_string(uas.port()));
    ASSERT_GT(cid, 0);

    Event ringing = a.waitFor(EXOSIP_CALL_RINGING);
    ASSERT_TRUE(ringing) << uas.log();
    EXPECT_EQ(180, ringing->response->status_code);
    Event answered = a.waitFor(EXOSIP_CALL_ANSWERED);
    ASSERT_TRUE(answered) << uas.log();
    EXPECT_EQ(cid, answered->cid);
    ASSERT_GT(answered->did, 0);

    sdp_message_t* sdp = eXosip_get_remote_sdp(a.ctx(), answered->did);
    ASSERT_NE(nullptr, sdp);
    sdp_media_t* audio = eXosip_get_audio_media(sdp);
    sdp_connection_t* conn = eXosip_get_audio_connection(sdp);
    ASSERT_NE(nullptr, audio);
    ASSERT_NE(nullptr, conn);
    EXPECT_STREQ("127.0.0.1", conn->c_addr);
    sdp_message_free(sdp);

    osip_message_t* ack = nullptr;
    eXosip_lock(a.ctx());
    ASSERT_EQ(0, eXosip_call_build_ack(a.ctx(), answered->tid, &ack));
    EXPECT_EQ(0, eXosip_call_send_ack(a.ctx(), answered->tid, ack));
    eXosip_unlock(a.ctx());

    a.pump(300);
    eXosip_lock(a.ctx());
    EXPECT_EQ(0, eXosip_call_terminate(a.ctx(), cid, answered->did));
    eXosip_unlock(a.ctx());
    Event byeAnswered = a.waitFor(EXOSIP_CALL_MESSAGE_ANSWERED);
    ASSERT_TRUE(byeAnswered) << uas.log();
    EXPECT_EQ(200, byeAnswered->response->status_code);
    EXPECT_STREQ("BYE", byeAnswered->request->sip_method);
    EXPECT_TRUE(a.waitFor(EXOSIP_CALL_RELEASED));
    EXPECT_EQ(0, uas.wait()) << uas.log();
}

namespace {

// Answers an incoming INVITE the way the SIP agent does: 180, then 200 with SDP.
void answerCall(SipTestAgent& a, const eXosip_event_t* invite) {
    eXosip_lock(a.ctx());
    EXPECT_EQ(0, eXosip_call_send_answer(a.ctx(), invite->tid, 180, nullptr));
    osip_message_t* ok = nullptr;
    ASSERT_EQ(0, eXosip_call_build_answer(a.ctx(), invite->tid, 200, &ok));
    osip_message_set_body(ok, kPcmuSdp, strlen(kPcmuSdp));
    osip_message_set_content_type(ok, "application/sdp");
    osip_message_set_header(ok, "Allow", "INVITE, OPTIONS, ACK, BYE, CANCEL, INFO, NOTIFY, MESSAGE, UPDATE, SUBSCRIBE");
    EXPECT_EQ(0, eXosip_call_send_answer(a.ctx(), invite->tid, 200, ok));
    eXosip_unlock(a.ctx());
}

}  // namespace

TEST(SipCall, AnswersSippUacAndIsHungUpOn) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    Sipp uac;
    ASSERT_TRUE(uac.start("sn:uac", "127.0.0.1:" + std::to_string(a.port()), {"-d", "500"}));

    Event invite = a.waitFor(EXOSIP_CALL_INVITE);
    ASSERT_TRUE(invite) << uac.log();
    ASSERT_GT(invite->cid, 0);
    ASSERT_GT(invite->did, 0);
    sdp_message_t* sdp = eXosip_get_remote_sdp(a.ctx(), invite->did);
    ASSERT_NE(nullptr, sdp);
    ASSERT_NE(nullptr, eXosip_get_audio_media(sdp));
    EXPECT_GT(atoi(eXosip_get_audio_media(sdp)->m_port), 0);  // sipp's media port
    sdp_message_free(sdp);
    answerCall(a, invite.get());

    Event ack = a.waitFor(EXOSIP_CALL_ACK);
    ASSERT_TRUE(ack) << uac.log();
    EXPECT_EQ(invite->did, ack->did);
    Event closed = a.waitFor(EXOSIP_CALL_CLOSED);
    ASSERT_TRUE(closed) << uac.log();
    EXPECT_EQ(invite->cid, closed->cid);
    Event released = a.waitFor(EXOSIP_CALL_RELEASED);
    ASSERT_TRUE(released);
    EXPECT_EQ(invite->did, released->did);
    EXPECT_EQ(0, uac.wait()) << uac.log();
}

TEST(SipCall, IncomingCallCancelledBeforeTheAnswerGets487) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    Sipp uac;
    ASSERT_TRUE(uac.start("uac_cancel.xml", "127.0.0.1:" + std::to_string(a.port())));

    Event invite = a.waitFor(EXOSIP_CALL_INVITE);
    ASSERT_TRUE(invite) << uac.log();
    eXosip_lock(a.ctx());
    EXPECT_EQ(0, eXosip_call_send_answer(a.ctx(), invite->tid, 180, nullptr));
    eXosip_unlock(a.ctx());
    Event cancelled = a.waitFor(EXOSIP_CALL_CANCELLED);
    ASSERT_TRUE(cancelled) << uac.log();
    EXPECT_EQ(invite->cid, cancelled->cid);
    EXPECT_TRUE(a.waitFor(EXOSIP_CALL_RELEASED));
    // The INVITE is over: a late answer is refused.
    eXosip_lock(a.ctx());
    EXPECT_NE(0, eXosip_call_send_answer(a.ctx(), invite->tid, 200, nullptr));
    eXosip_unlock(a.ctx());
    EXPECT_EQ(0, uac.wait()) << uac.log();
}

TEST(SipCall, OutgoingCallCancelledAfterRinging) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    Sipp uas;
    ASSERT_TRUE(uas.start("uas_ring_cancel.xml", ""));
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    const int cid = startCall(a, "sip:service@127.0.0.1:" + std::to_string(uas.port()));
    ASSERT_GT(cid, 0);
    ASSERT_TRUE(a.waitFor(EXOSIP_CALL_RINGING)) << uas.log();
    eXosip_lock(a.ctx());
    EXPECT_EQ(0, eXosip_call_terminate(a.ctx(), cid, 0));
    eXosip_unlock(a.ctx());
    Event failure = a.waitFor(EXOSIP_CALL_REQUESTFAILURE);
    ASSERT_TRUE(failure) << uas.log();
    EXPECT_EQ(487, failure->response->status_code);
    EXPECT_TRUE(a.waitFor(EXOSIP_CALL_RELEASED));
    EXPECT_EQ(0, uas.wait()) << uas.log();
}

TEST(SipCall, SecondIncomingCallGetsBusy) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    Sipp uac;
    ASSERT_TRUE(uac.start("uac_busy.xml", "127.0.0.1:" + std::to_string(a.port())));
    Event invite = a.waitFor(EXOSIP_CALL_INVITE);
    ASSERT_TRUE(invite) << uac.log();
    eXosip_lock(a.ctx());
    EXPECT_EQ(0, eXosip_call_send_answer(a.ctx(), invite->tid, 486, nullptr));
    eXosip_unlock(a.ctx());
    EXPECT_TRUE(a.waitFor(EXOSIP_CALL_RELEASED));
    EXPECT_EQ(0, uac.wait()) << uac.log();
}

TEST(SipCall, CallsOverTcp) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    Sipp uas;
    ASSERT_TRUE(uas.start("sn:uas", "", {}, true));
    SipTestAgent a(6);
    ASSERT_TRUE(a.ok());
    const int cid = startCall(a, "sip:service@127.0.0.1:" + std::to_string(uas.port()) + ";transport=tcp");
    ASSERT_GT(cid, 0);
    Event answered = a.waitFor(EXOSIP_CALL_ANSWERED);
    ASSERT_TRUE(answered) << uas.log();
    osip_via_t* via = nullptr;
    osip_message_get_via(answered->response, 0, &via);
    ASSERT_NE(nullptr, via);
    EXPECT_STREQ("TCP", via->protocol);
    acknowledgeAndHangUp(a, answered.get(), cid);
    EXPECT_TRUE(a.waitFor(EXOSIP_CALL_MESSAGE_ANSWERED)) << uas.log();
    EXPECT_EQ(0, uas.wait()) << uas.log();
}

TEST(SipCall, AnswersOverTcp) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    SipTestAgent a(6);
    ASSERT_TRUE(a.ok());
    Sipp uac;
    ASSERT_TRUE(uac.start("sn:uac", "127.0.0.1:" + std::to_string(a.port()), {"-d", "200"}, true));
    Event invite = a.waitFor(EXOSIP_CALL_INVITE);
    ASSERT_TRUE(invite) << uac.log();
    answerCall(a, invite.get());
    ASSERT_TRUE(a.waitFor(EXOSIP_CALL_ACK)) << uac.log();
    ASSERT_TRUE(a.waitFor(EXOSIP_CALL_CLOSED)) << uac.log();
    EXPECT_EQ(0, uac.wait()) << uac.log();
}

TEST(SipCall, FollowsARedirection) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    Sipp uas;
    ASSERT_TRUE(uas.start("sn:uas", ""));
    Sipp redirector;
    ASSERT_TRUE(redirector.start("uas_redirect.xml", "", {"-key", "target", "127.0.0.1:" + std::to_string(uas.port())}));
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    const int cid = startCall(a, "sip:service@127.0.0.1:" + std::to_string(redirector.port()));
    ASSERT_GT(cid, 0);
    Event moved = a.waitFor(EXOSIP_CALL_REDIRECTED);
    ASSERT_TRUE(moved) << redirector.log();
    EXPECT_EQ(302, moved->response->status_code);
    // The automatic action (run while waiting) follows the Contact.
    Event answered = a.waitFor(EXOSIP_CALL_ANSWERED);
    ASSERT_TRUE(answered) << uas.log();
    EXPECT_EQ(cid, answered->cid);
    acknowledgeAndHangUp(a, answered.get(), cid);
    EXPECT_TRUE(a.waitFor(EXOSIP_CALL_RELEASED)) << uas.log();
    EXPECT_EQ(0, redirector.wait()) << redirector.log();
    EXPECT_EQ(0, uas.wait()) << uas.log();
}

TEST(SipCall, UnansweredCallEndsWhenItsInviteExpires) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    Sipp uac;
    ASSERT_TRUE(uac.start("uac_expires.xml", "127.0.0.1:" + std::to_string(a.port())));
    Event invite = a.waitFor(EXOSIP_CALL_INVITE);
    ASSERT_TRUE(invite) << uac.log();
    eXosip_lock(a.ctx());
    EXPECT_EQ(0, eXosip_call_send_answer(a.ctx(), invite->tid, 180, nullptr));
    eXosip_unlock(a.ctx());
    Event gone = a.waitFor(EXOSIP_CALL_CANCELLED, 10000);
    ASSERT_TRUE(gone) << uac.log();
    EXPECT_EQ(invite->cid, gone->cid);
    EXPECT_TRUE(a.waitFor(EXOSIP_CALL_RELEASED));
    EXPECT_EQ(0, uac.wait()) << uac.log();
}

TEST(SipCall, AnswersChallengesOfTheInviteAndTheBye) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    Sipp uas;
    ASSERT_TRUE(uas.start("uas_auth_call.xml", ""));
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    eXosip_lock(a.ctx());
    ASSERT_EQ(0, eXosip_add_authentication_info(a.ctx(), "alice", "alice", "secret", nullptr, nullptr));
    eXosip_unlock(a.ctx());
    const int cid = startCall(a, "sip:service@127.0.0.1:" + std::to_string(uas.port()));
    ASSERT_GT(cid, 0);

    // The 401 is reported, then the automatic action sends the INVITE again with credentials.
    Event answered = a.waitFor(EXOSIP_CALL_ANSWERED);
    ASSERT_TRUE(answered) << uas.log();
    EXPECT_EQ(cid, answered->cid);
    EXPECT_NE(a.seen().end(), std::find(a.seen().begin(), a.seen().end(), EXOSIP_CALL_REQUESTFAILURE));
    acknowledgeAndHangUp(a, answered.get(), cid);

    // The challenged BYE is sent again by the default action, as the agent's hang-up does.
    Event challenged = a.waitFor(EXOSIP_CALL_MESSAGE_REQUESTFAILURE);
    ASSERT_TRUE(challenged) << uas.log();
    EXPECT_EQ(407, challenged->response->status_code);
    eXosip_lock(a.ctx());
    EXPECT_EQ(0, eXosip_default_action(a.ctx(), challenged.get()));
    eXosip_unlock(a.ctx());
    Event byeAnswered = a.waitFor(EXOSIP_CALL_MESSAGE_ANSWERED);
    ASSERT_TRUE(byeAnswered) << uas.log();
    EXPECT_EQ(200, byeAnswered->response->status_code);
    EXPECT_EQ(0, uas.wait()) << uas.log();
}
