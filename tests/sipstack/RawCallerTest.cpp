// Calls from a caller that is a plain UDP socket, so that every datagram the
// layer sends can be seen: our 200 to an INVITE is sent again until the ACK
// comes (RFC 3261 13.3.1.4), and requests within the call go both ways
// (OPTIONS, MESSAGE and re-INVITE from the caller, answered by the
// application; a re-INVITE and the BYE from us).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "RawCall.h"
#include "RawSipPeer.h"
#include "SipTestAgent.h"

using namespace siptest;

namespace {

const char* kCallerSdpMoved =
    "v=0\r\no=caller 1 2 IN IP4 127.0.0.1\r\ns=caller\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=audio 6000 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n";

bool isOkFor(const std::string& m, const char* method) {
    return m.compare(0, 12, "SIP/2.0 200 ") == 0 && m.find(std::string(" ") + method + "\r\n") != std::string::npos;
}

int countOkFor(const std::vector<std::string>& messages, const char* method) {
    int n = 0;
    for (const auto& m : messages) n += isOkFor(m, method) ? 1 : 0;
    return n;
}

int remoteAudioPort(SipTestAgent& a, int did) {
    sdp_message_t* sdp = eXosip_get_remote_sdp(a.ctx(), did);
    if (sdp == nullptr) return -1;
    sdp_media_t* audio = eXosip_get_audio_media(sdp);
    const int port = audio != nullptr && audio->m_port != nullptr ? atoi(audio->m_port) : -1;
    sdp_message_free(sdp);
    return port;
}

}  // namespace

TEST(SipCall, AnswerIsSentAgainUntilTheAck) {
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    RawSipPeer caller;
    const std::string to = "<sip:vexa@127.0.0.1:" + std::to_string(a.port()) + ">";
    ASSERT_TRUE(caller.send(rawRequest("INVITE", 1, to, caller.port(), a.port(), "z9hG4bKretr1", kCallerSdp),
                            a.port()));
    Event invite = a.waitFor(EXOSIP_CALL_INVITE);
    ASSERT_TRUE(invite);
    answerWithSdp(a, invite->tid);

    // Without an ACK the 200 comes again: at T1, then 2*T1 later, ...
    const std::vector<std::string> before = caller.collect(2500);
    ASSERT_GE(countOkFor(before, "INVITE"), 2);
    std::string answeredTo;
    for (const auto& m : before)
        if (isOkFor(m, "INVITE")) answeredTo = headerValue(m, "To");
    ASSERT_NE(std::string::npos, answeredTo.find("tag=")) << answeredTo;

    ASSERT_TRUE(caller.send(rawRequest("ACK", 1, answeredTo, caller.port(), a.port(), "z9hG4bKretr2"), a.port()));
    Event ack = a.waitFor(EXOSIP_CALL_ACK);
    ASSERT_TRUE(ack);
    EXPECT_EQ(invite->did, ack->did);
    // A retransmission already on its way may still arrive; after that,
    // nothing more within the next two intervals.
    caller.collect(200);
    EXPECT_EQ(0, countOkFor(caller.collect(4500), "INVITE"));

    // The caller hangs up: the layer answers the BYE itself.
    ASSERT_TRUE(caller.send(rawRequest("BYE", 2, answeredTo, caller.port(), a.port(), "z9hG4bKretr3"), a.port()));
    Event closed = a.waitFor(EXOSIP_CALL_CLOSED);
    ASSERT_TRUE(closed);
    EXPECT_EQ(invite->cid, closed->cid);
    EXPECT_FALSE(caller.waitFor("SIP/2.0 200 ", "BYE", 3000).empty());
}

TEST(SipCall, RequestsWithinACallBothWays) {
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    RawSipPeer caller;
    std::string to;
    Event invite = establish(a, caller, &to);
    ASSERT_TRUE(invite);
    const int did = invite->did;

    // OPTIONS and MESSAGE within the call reach the application, which answers them.
    int cseq = 2;
    for (const char* method : {"OPTIONS", "MESSAGE"}) {
        const std::string body = std::strcmp(method, "MESSAGE") == 0 ? "hello" : "";
        std::string request = rawRequest(method, cseq, to, caller.port(), a.port(),
                                         "z9hG4bKin" + std::to_string(cseq));
        if (!body.empty()) {
            request.replace(request.find("Content-Length: 0"), 17, "Content-Type: text/plain\r\nContent-Length: 5");
            request += body;
        }
        ASSERT_TRUE(caller.send(request, a.port()));
        Event e = a.waitFor(EXOSIP_CALL_MESSAGE_NEW);
        ASSERT_TRUE(e) << method;
        EXPECT_STREQ(method, e->request->sip_method);
        EXPECT_EQ(did, e->did);
        eXosip_lock(a.ctx());
        osip_message_t* ok = nullptr;
        ASSERT_EQ(0, eXosip_call_build_answer(a.ctx(), e->tid, 200, &ok));
        EXPECT_EQ(0, eXosip_call_send_answer(a.ctx(), e->tid, 200, ok));
        eXosip_unlock(a.ctx());
        EXPECT_FALSE(caller.waitFor("SIP/2.0 200 ", method).empty()) << method;
        ++cseq;
    }

    // A re-INVITE from the caller moves its media; the application answers with its SDP.
    ASSERT_TRUE(caller.send(rawRequest("INVITE", cseq, to, caller.port(), a.port(), "z9hG4bKre", kCallerSdpMoved),
                            a.port()));
    Event reinvite = a.waitFor(EXOSIP_CALL_REINVITE);
    ASSERT_TRUE(reinvite);
    EXPECT_EQ(did, reinvite->did);
    // The offer is what the application reads to answer it, and the
    // call's once our 200 accepts it.
    EXPECT_EQ(6000, remoteAudioPort(a, did));
    answerWithSdp(a, reinvite->tid);
    EXPECT_EQ(6000, remoteAudioPort(a, did));
    const std::string reOk = caller.waitFor("SIP/2.0 200 ", "INVITE");
    ASSERT_FALSE(reOk.empty());
    EXPECT_NE(std::string::npos, reOk.find("m=audio 7000 RTP/AVP 8"));
    caller.send(rawRequest("ACK", cseq, to, caller.port(), a.port(), "z9hG4bKreack"), a.port());
    EXPECT_TRUE(a.waitFor(EXOSIP_CALL_ACK));

    // Our own re-INVITE in the dialog, answered by the caller and acknowledged by us.
    eXosip_lock(a.ctx());
    osip_message_t* ours = nullptr;
    ASSERT_EQ(0, eXosip_call_build_request(a.ctx(), did, "INVITE", &ours));
    osip_message_set_body(ours, kOurSdp, strlen(kOurSdp));
    osip_message_set_content_type(ours, "application/sdp");
    EXPECT_GT(eXosip_call_send_request(a.ctx(), did, ours), 0);  // the transaction id
    eXosip_unlock(a.ctx());
    const std::string ourInvite = caller.waitFor("INVITE sip:caller@127.0.0.1:" + std::to_string(caller.port()),
                                                 "INVITE");
    ASSERT_FALSE(ourInvite.empty());
    EXPECT_NE(std::string::npos, headerValue(ourInvite, "To").find("tag=caller1"));
    caller.send(rawAnswer(ourInvite, 200, "unused", caller.port(), kCallerSdp), a.port());
    Event answered = a.waitFor(EXOSIP_CALL_ANSWERED);
    ASSERT_TRUE(answered);
    EXPECT_EQ(did, answered->did);
    EXPECT_EQ(5004, remoteAudioPort(a, did));
    eXosip_lock(a.ctx());
    osip_message_t* ack = nullptr;
    ASSERT_EQ(0, eXosip_call_build_ack(a.ctx(), answered->tid, &ack));
    EXPECT_EQ(0, eXosip_call_send_ack(a.ctx(), answered->tid, ack));
    eXosip_unlock(a.ctx());
    EXPECT_FALSE(caller.waitFor("ACK ", "ACK").empty());

    // We hang up.
    eXosip_lock(a.ctx());
    EXPECT_EQ(0, eXosip_call_terminate(a.ctx(), invite->cid, did));
    eXosip_unlock(a.ctx());
    const std::string bye = caller.waitFor("BYE ", "BYE");
    ASSERT_FALSE(bye.empty());
    caller.send(rawAnswer(bye, 200, "unused", caller.port()), a.port());
    Event byeAnswered = a.waitFor(EXOSIP_CALL_MESSAGE_ANSWERED);
    ASSERT_TRUE(byeAnswered);
    EXPECT_STREQ("BYE", byeAnswered->request->sip_method);
    EXPECT_TRUE(a.waitFor(EXOSIP_CALL_RELEASED));
}

namespace {

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// A CANCEL ends only the INVITE it names (RFC 3261 9.2): the same Call-ID,
// From tag, CSeq number and top Via (branch and sent-by). One that differs
// in any of them (another caller giving up, or a forger) gets 481 and
// leaves the pending INVITE as it was (the application still answers it);
// the caller's own CANCEL gets 200, and its INVITE 487.
TEST(SipCall, ACancelEndsOnlyTheInviteItNames) {
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    RawSipPeer caller;
    RawSipPeer elsewhere;
    const std::string to = "<sip:vexa@127.0.0.1:" + std::to_string(a.port()) + ">";
    struct Forged {
        const char* name;
        std::function<std::string(const std::string& cancel, const std::string& branch)> change;
        RawSipPeer* from;
    };
    const Forged forged[] = {
        {"another Call-ID", [](const std::string& c, const std::string&) { return replaced(c, "Call-ID: ", "Call-ID: x"); },
         &caller},
        {"another From tag", [](const std::string& c, const std::string&) { return replaced(c, ";tag=caller1", ";tag=caller2"); },
         &caller},
        {"another CSeq number",
         [](const std::string& c, const std::string&) { return replaced(c, "CSeq: 1 CANCEL", "CSeq: 2 CANCEL"); }, &caller},
        {"another branch",
         [](const std::string& c, const std::string& branch) { return replaced(c, branch, branch + "x"); }, &caller},
        {"another sent-by",
         [&](const std::string& c, const std::string&) {
             return replaced(c, "UDP 127.0.0.1:" + std::to_string(caller.port()),
                             "UDP 127.0.0.1:" + std::to_string(elsewhere.port()));
         },
         &elsewhere},
    };
    int n = 0;
    // Each call of its own: its own Call-ID and branch.
    auto call = [&](std::string* cancel) {
        const std::string id = "named" + std::to_string(++n);
        const std::string branch = "z9hG4bK" + id;
        auto own = [&](const std::string& request) { return replaced(request, "Call-ID: raw-call@", "Call-ID: " + id + "@"); };
        EXPECT_TRUE(caller.send(own(rawRequest("INVITE", 1, to, caller.port(), a.port(), branch, kCallerSdp)), a.port()));
        *cancel = own(rawRequest("CANCEL", 1, to, caller.port(), a.port(), branch));
        return branch;
    };
    for (const Forged& f : forged) {
        SCOPED_TRACE(f.name);
        std::string cancel;
        const std::string branch = call(&cancel);
        Event invite = a.waitFor(EXOSIP_CALL_INVITE);
        ASSERT_TRUE(invite);
        const size_t seenBefore = a.seen().size();
        ASSERT_TRUE(f.from->send(f.change(cancel, branch), a.port()));
        EXPECT_FALSE(f.from->waitFor("SIP/2.0 481 ", "CANCEL", 5000).empty());
        a.pump(200);
        for (size_t i = seenBefore; i < a.seen().size(); ++i) EXPECT_NE(EXOSIP_CALL_CANCELLED, a.seen()[i]);
        eXosip_lock(a.ctx());
        EXPECT_EQ(0, eXosip_call_send_answer(a.ctx(), invite->tid, 486, nullptr)) << "the INVITE was still pending";
        eXosip_unlock(a.ctx());
        EXPECT_FALSE(caller.waitFor("SIP/2.0 486 ", "INVITE", 5000).empty());
    }

    std::string cancel;
    call(&cancel);
    Event invite = a.waitFor(EXOSIP_CALL_INVITE);
    ASSERT_TRUE(invite);
    ASSERT_TRUE(caller.send(cancel, a.port()));
    EXPECT_FALSE(caller.waitFor("SIP/2.0 200 ", "CANCEL", 5000).empty());
    EXPECT_FALSE(caller.waitFor("SIP/2.0 487 ", "INVITE", 5000).empty());
    Event cancelled = a.waitFor(EXOSIP_CALL_CANCELLED);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(invite->cid, cancelled->cid);
}

// A request within a call belongs to it only when its Call-ID, From tag and
// To tag all name the call (RFC 3261 12.2.2). One that differs in any of
// them (a stranger who knows the Call-ID and the caller's tag, say) gets
// 481, reaches no one and leaves the call as it was: its media, and its
// CSeq count, so that the caller's own BYE with a lower number still ends it.
TEST(SipCall, ARequestWithOneWrongDialogIdEndsAndMovesNothing) {
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    RawSipPeer caller;
    RawSipPeer stranger;
    std::string to;
    Event invite = establish(a, caller, &to);
    ASSERT_TRUE(invite);
    const int did = invite->did;
    ASSERT_NE(std::string::npos, to.find(";tag=")) << to;

    struct WrongId {
        const char* name;
        std::function<std::string(const std::string&)> change;
    };
    const WrongId wrong[] = {
        {"another To tag",
         [&](const std::string& r) {
             return replaced(r, "To: " + to, "To: " + to.substr(0, to.find(";tag=")) + ";tag=forged");
         }},
        {"no To tag",
         [&](const std::string& r) { return replaced(r, "To: " + to, "To: " + to.substr(0, to.find(";tag="))); }},
        {"another From tag", [](const std::string& r) { return replaced(r, ";tag=caller1", ";tag=caller2"); }},
        {"another Call-ID", [](const std::string& r) { return replaced(r, "Call-ID: raw-call@", "Call-ID: other@"); }},
    };
    // A no-To-tag request is a new one outside any call: only methods that
    // have no meaning there are 481 then.
    const char* methods[] = {"BYE", "INVITE", "UPDATE", "INFO"};
    int cseq = 50;
    for (const WrongId& w : wrong)
        for (const char* method : methods) {
            const bool isInvite = std::strcmp(method, "INVITE") == 0;
            const bool withoutTag = std::string(w.name) == "no To tag";
            if (withoutTag && isInvite) continue;  // a new call, not a request within this one
            SCOPED_TRACE(std::string(w.name) + " " + method);
            const size_t seenBefore = a.seen().size();
            const std::string branch = "z9hG4bKwrong" + std::to_string(cseq);
            const std::string request = rawRequest(method, cseq, to, stranger.port(), a.port(), branch,
                                                   isInvite ? kCallerSdpMoved : "");
            ASSERT_TRUE(stranger.send(w.change(request), a.port()));
            EXPECT_FALSE(stranger.waitFor("SIP/2.0 481 ", method, 5000).empty());
            a.pump(100);
            for (size_t i = seenBefore; i < a.seen().size(); ++i)
                ADD_FAILURE() << "the application heard of it: event " << a.seen()[i];
            EXPECT_EQ(5004, remoteAudioPort(a, did)) << "the media stay where the call put them";
            ++cseq;
        }

    // The caller's own BYE, numbered after its INVITE only, ends the call.
    ASSERT_TRUE(caller.send(rawRequest("BYE", 2, to, caller.port(), a.port(), "z9hG4bKrealbye"), a.port()));
    EXPECT_FALSE(caller.waitFor("SIP/2.0 200 ", "BYE", 5000).empty());
    Event closed = a.waitFor(EXOSIP_CALL_CLOSED, 5000);
    ASSERT_TRUE(closed);
    EXPECT_EQ(invite->cid, closed->cid);
}

// With one call at a time, a caller who comes while a call rings or is on
// air is turned away busy by the layer itself: the 486 comes while the
// application looks at no event, and the application never hears of it.
// Once the call is being hung up, or has ended, the next caller rings.
TEST(SipCall, OneCallAtATimeTurnsLaterCallersAwayWithoutTheApplication) {
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    const int one = 1;
    ASSERT_EQ(0, eXosip_set_option(a.ctx(), EXOSIP_OPT_ONE_CALL_AT_A_TIME, &one));
    RawSipPeer caller;
    RawSipPeer second;
    const std::string plainTo = "<sip:vexa@127.0.0.1:" + std::to_string(a.port()) + ">";
    int n = 0;
    std::string callId;
    auto inviteFromSecond = [&] {
        const std::string id = "later" + std::to_string(++n);
        callId = id + "@127.0.0.1";
        const std::string invite =
            rawRequest("INVITE", 1, plainTo, second.port(), a.port(), "z9hG4bK" + id, kCallerSdp);
        return second.send(replaced(invite, "Call-ID: raw-call@", "Call-ID: " + id + "@"), a.port());
    };
    // The final answer to the second caller's last INVITE within the time, empty when none.
    auto finalToSecond = [&](int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
            for (const std::string& m : second.collect(20))
                if (headerValue(m, "Call-ID") == callId && m.compare(0, 8, "SIP/2.0 ") == 0 &&
                    std::atoi(m.c_str() + 8) >= 200)
                    return m.substr(0, 11);
        return std::string();
    };

    // While the first call rings (the application has not even seen it).
    ASSERT_TRUE(caller.send(rawRequest("INVITE", 1, plainTo, caller.port(), a.port(), "z9hG4bKfirst", kCallerSdp),
                            a.port()));
    EXPECT_FALSE(caller.waitFor("SIP/2.0 100 ", "INVITE", 5000).empty());
    ASSERT_TRUE(inviteFromSecond());
    EXPECT_EQ(finalToSecond(2000), "SIP/2.0 486") << "while it rings";

    // While it is on air.
    Event invite = a.waitFor(EXOSIP_CALL_INVITE);
    ASSERT_TRUE(invite);
    answerWithSdp(a, invite->tid);
    const std::string ok = caller.waitFor("SIP/2.0 200 ", "INVITE");
    const std::string to = headerValue(ok, "To");
    caller.send(rawRequest("ACK", 1, to, caller.port(), a.port(), "z9hG4bKfirstack"), a.port());
    ASSERT_TRUE(a.waitFor(EXOSIP_CALL_ACK));
    const size_t seenBefore = a.seen().size();
    ASSERT_TRUE(inviteFromSecond());
    EXPECT_EQ(finalToSecond(2000), "SIP/2.0 486") << "while it is on air";
    a.pump(200);
    for (size_t i = seenBefore; i < a.seen().size(); ++i)
        EXPECT_NE(EXOSIP_CALL_INVITE, a.seen()[i]) << "a turned-away caller reached the application";

    // Once we hang up, even before the caller answers our BYE, the next caller rings.
    eXosip_lock(a.ctx());
    EXPECT_EQ(0, eXosip_call_terminate(a.ctx(), invite->cid, invite->did));
    eXosip_unlock(a.ctx());
    ASSERT_FALSE(caller.waitFor("BYE ", "BYE").empty());
    ASSERT_TRUE(inviteFromSecond());
    EXPECT_TRUE(a.waitFor(EXOSIP_CALL_INVITE, 5000)) << "the caller after the hang-up rings";
    EXPECT_EQ(finalToSecond(300), "") << "and is not turned away";
}
