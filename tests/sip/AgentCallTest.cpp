// Calls through the agent's poll with sipp as the far end: a call placed
// and hung up, a second caller during it, callers without audio, OPTIONS,
// re-INVITEs, failures of the agent's own INVITE and the answer to an
// incoming call.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "AgentPoll.h"
#include "AgentRecord.h"
#include "CodecId.h"
#include "PeerProcess.h"
#include "SecondCallers.h"
#include "SipCaller.h"
#include "SippPeer.h"

using siptest::AgentRecord;
using siptest::eventOf;
using siptest::peerAt;
using siptest::pollUntil;
using siptest::pollWord;
using siptest::statusOf;

namespace {

std::string sipstackScenario(const std::string& name) {
    return siptest::sipTestFile("../sipstack/scenarios/" + name);
}

// An agent without account that calls `destination` directly.
std::unique_ptr<ZEZOZ> anonymousAgent(AgentRecord& r, const std::string& destination) {
    r.server = destination;
    r.rec.codec = CODEC_G722;
    r.rec.networkRate = 16000;
    return r.makeAgent();
}

// The SIP messages sipp received or sent with a start line beginning with
// `start` and the CSeq method, once sipp has traced at least one of them
// (none when waitMs pass first).
std::vector<vexatest::SippMessage> find(const vexatest::SippPeer& sipp, bool received, const std::string& start,
                                        const std::string& cseq = "", int waitMs = vexatest::kPeerWaitMs) {
    return sipp.waitForMessages(
        [&](const vexatest::SippMessage& m) {
            return m.received == received && m.startLine().rfind(start, 0) == 0 &&
                   (cseq.empty() || m.header("CSeq") == cseq);
        },
        1, waitMs);
}

TEST(AgentCall, PlacedCallBusyForASecondCallerAndHungUp) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    vexatest::SippPeer callee;
    ASSERT_TRUE(callee.start(siptest::sipTestFile("scenarios/uas_call.xml"), ""));
    AgentRecord r;
    auto agent = anonymousAgent(r, "studio@" + peerAt(callee.port()));
    ASSERT_EQ(0, agent->Connect());
    EXPECT_TRUE(agent->callActive);
    std::vector<int> words;
    const int answered = pollUntil(*agent, EXOSIP_CALL_ANSWERED, 20000, &words);
    ASSERT_EQ(pollWord(200, EXOSIP_CALL_ANSWERED), answered) << callee.log();
    EXPECT_EQ(PRESENCE_ON_THE_PHONE, agent->ownPresence);
    EXPECT_EQ(40000, agent->negotiatedCall.stream[0].port);
    EXPECT_STREQ("127.0.0.1", agent->negotiatedCall.stream[0].address);
    EXPECT_EQ(0, agent->negotiatedCall.stream[1].port);
    EXPECT_STREQ("G722", agent->remoteMedia.encodingName);
    // One ACK for each 200 sipp sent (it sends the 200 again until the ACK is in).
    const size_t acks = find(callee, true, "ACK").size();
    size_t answers = 0;
    for (const auto& m : callee.messages())
        answers += !m.received && m.startLine().rfind("SIP/2.0 200", 0) == 0 &&
                   m.header("CSeq").find("INVITE") != std::string::npos;
    ASSERT_GE(acks, 1u) << callee.log();
    EXPECT_LE(acks, answers) << callee.log();

    // A second caller while the call is up is turned away busy by the SIP
    // layer itself: sipp has its 486 while nobody polls the agent, and the
    // agent never hears of it.
    vexatest::SippPeer second;
    ASSERT_TRUE(second.start(sipstackScenario("uac_busy.xml"), peerAt(siptest::agentPort(*agent))));
    EXPECT_EQ(0, second.wait(20000)) << second.log();
    words.clear();
    siptest::pollFor(*agent, 300, &words);
    for (int word : words) EXPECT_NE(EXOSIP_CALL_INVITE, eventOf(word));
    EXPECT_TRUE(agent->callActive);

    // A second caller who gives up at once: it has its answers (486, or 487
    // when its CANCEL came first) without the agent, and the call is left alone.
    vexatest::SecondCallers quitter;
    ASSERT_TRUE(quitter.start("127.0.0.1", siptest::agentPort(*agent), {0}));
    EXPECT_EQ(0, quitter.wait(20000)) << quitter.report();
    words.clear();
    siptest::pollFor(*agent, 300, &words);
    for (int word : words) {
        EXPECT_NE(EXOSIP_CALL_CANCELLED, eventOf(word));
        EXPECT_NE(EXOSIP_CALL_INVITE, eventOf(word));
    }
    EXPECT_TRUE(agent->callActive);
    EXPECT_EQ(PRESENCE_ON_THE_PHONE, agent->ownPresence);

    // The callee answers the BYE after half a second; CallOff returns at
    // that answer, not after its whole wait of 40 x 50 ms.
    const auto start = std::chrono::steady_clock::now();
    agent->CallOff();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 0.4);
    EXPECT_LT(seconds, 2.0);
    EXPECT_FALSE(agent->callActive);
    EXPECT_EQ(PRESENCE_OPEN, agent->ownPresence);
    EXPECT_EQ(0, callee.wait(20000)) << callee.log();
    EXPECT_FALSE(find(callee, true, "BYE").empty());  // sent again at 500 ms, maybe
}

// How often a header of that name stands in a traced message.
int headerCount(const vexatest::SippMessage& m, const std::string& name) {
    int n = 0;
    for (size_t at = m.text.find("\n" + name + ":"); at != std::string::npos; at = m.text.find("\n" + name + ":", at + 1))
        ++n;
    return n;
}

// A telephone without G.722 answers the G.722 station's offer (9 8 0) with
// PCMA and PCMU, so the call sends PCMA; the telephone then holds the call
// with a re-INVITE offering PCMA, PCMU and telephone events. The answer
// names only what that offer has too (PCMA and PCMU, not the G.722 the
// telephone never had), receive-only.
TEST(AgentCall, TheAnswerToAHoldNamesOnlyFormatsTheTelephoneOffered) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    vexatest::SippPeer callee;
    ASSERT_TRUE(callee.start(siptest::sipTestFile("scenarios/uas_answer_pcma_hold.xml"), ""));
    AgentRecord r;
    auto agent = anonymousAgent(r, "phone@" + peerAt(callee.port()));
    ASSERT_EQ(0, agent->Connect());
    ASSERT_EQ(pollWord(200, EXOSIP_CALL_ANSWERED), pollUntil(*agent, EXOSIP_CALL_ANSWERED, 20000)) << callee.log();
    EXPECT_EQ(CODEC_G711_A, r.rec.codec);
    EXPECT_EQ(8, agent->sendMedia.payloadType);
    ASSERT_NE(-1, pollUntil(*agent, EXOSIP_CALL_REINVITE, 20000)) << callee.log();
    const auto answers = find(callee, true, "SIP/2.0 200", "1 INVITE");
    ASSERT_FALSE(answers.empty()) << callee.log();
    const std::string body = answers[0].body();
    EXPECT_NE(std::string::npos, body.find(" RTP/AVP 8 0\r\n")) << body;
    EXPECT_EQ(std::string::npos, body.find("a=rtpmap:9 ")) << body;
    EXPECT_NE(std::string::npos, body.find("a=recvonly\r\n")) << body;
    agent->CallOff();
}

struct SessionTimerCase {
    int seconds;          // the agent's session timer; 0 off
    const char* expires;  // the INVITE's Session-Expires; empty: none
};

// The INVITE of a call asks for the agent's session timer on the wire:
// "Supported: timer" and "Session-Expires" in seconds, once each; without
// a timer it asks for none.
TEST(AgentCall, InviteCarriesTheSessionTimer) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    const SessionTimerCase cases[] = {{1800, "1800"}, {90, "90"}, {0, ""}};
    for (const SessionTimerCase& c : cases) {
        SCOPED_TRACE(c.seconds);
        vexatest::SippPeer callee;
        ASSERT_TRUE(callee.start(siptest::sipTestFile("scenarios/uas_call.xml"), ""));
        AgentRecord r;
        auto agent = anonymousAgent(r, "studio@" + peerAt(callee.port()));
        agent->setOption(OPTION_SIP_SESSION_TIMER, c.seconds);
        ASSERT_EQ(0, agent->Connect());
        const auto invites = find(callee, true, "INVITE ");
        ASSERT_EQ(1u, invites.size()) << callee.log();
        const vexatest::SippMessage& invite = invites[0];
        EXPECT_EQ(c.expires, invite.header("Session-Expires")) << invite.text;
        EXPECT_EQ(c.seconds != 0 ? 1 : 0, headerCount(invite, "Session-Expires")) << invite.text;
        const bool timerSupported = invite.header("Supported").find("timer") != std::string::npos;
        EXPECT_EQ(c.seconds != 0, timerSupported) << invite.text;

        ASSERT_EQ(pollWord(200, EXOSIP_CALL_ANSWERED), pollUntil(*agent, EXOSIP_CALL_ANSWERED)) << callee.log();
        agent->CallOff();
        EXPECT_EQ(0, callee.wait(20000)) << callee.log();
    }
}

TEST(AgentCall, CallerWithoutAudioRingsThenGets488) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    AgentRecord r;
    auto agent = anonymousAgent(r, "studio@127.0.0.1");
    ASSERT_EQ(0, agent->Register());
    vexatest::SippPeer caller;
    ASSERT_TRUE(caller.start(siptest::sipTestFile("scenarios/uac_invite_video_only.xml"),
                             peerAt(siptest::agentPort(*agent))));
    // Buffers too small for the display name stay empty; the rest fit.
    char name[4] = "x", text[64] = "", user[64] = "";
    int word = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end && eventOf(word) != EXOSIP_CALL_REQUESTFAILURE) {
        word = agent->GetStatus(name, sizeof name, text, sizeof text, user, sizeof user);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(pollWord(400, EXOSIP_CALL_REQUESTFAILURE), word);
    EXPECT_STREQ("", name);
    EXPECT_STREQ("video", user);
    EXPECT_STREQ("\"Video Desk\"", agent->remoteName);
    EXPECT_EQ(0, caller.wait(20000)) << caller.log();
    EXPECT_EQ(-1, agent->transactionId);
    EXPECT_FALSE(agent->callActive);
}

TEST(AgentCall, OptionsOutsideACallGet200) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    AgentRecord r;
    auto agent = anonymousAgent(r, "studio@127.0.0.1");
    ASSERT_EQ(0, agent->Register());
    vexatest::SippPeer monitor;
    ASSERT_TRUE(monitor.start(sipstackScenario("uac_options.xml"), peerAt(siptest::agentPort(*agent))));
    EXPECT_EQ(EXOSIP_MESSAGE_NEW, eventOf(pollUntil(*agent, EXOSIP_MESSAGE_NEW)));
    EXPECT_EQ(0, monitor.wait(20000)) << monitor.log();
}

struct ReinviteCase {
    int acceptReinvite;
    int answer;
    int result;
};

class AgentReinvite : public ::testing::TestWithParam<ReinviteCase> {};

// An incoming call answered with TakeCall, then moved by the caller.
TEST_P(AgentReinvite, AnsweredWithTheSameSdpOrRefused) {
    const ReinviteCase c = GetParam();
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    AgentRecord r;
    auto agent = anonymousAgent(r, "studio@127.0.0.1");
    agent->setOption(OPTION_SIP_REINVITE, c.acceptReinvite);
    ASSERT_EQ(0, agent->Register());
    vexatest::SippPeer caller;
    ASSERT_TRUE(caller.start(siptest::sipTestFile("scenarios/uac_call_reinvite.xml"),
                             peerAt(siptest::agentPort(*agent))));
    ASSERT_NE(-1, pollUntil(*agent, EXOSIP_CALL_INVITE)) << caller.log();
    EXPECT_EQ(PRESENCE_TAKING_CALL, agent->ownPresence);
    EXPECT_STREQ("\"Studio B\"", agent->remoteName);
    EXPECT_STREQ("studio", agent->remoteUser);
    const char* address = nullptr;
    const sipcall* call = agent->TakeCall(&address);
    ASSERT_EQ(&agent->negotiatedCall, call);
    EXPECT_EQ(agent->remoteAddress, address);
    EXPECT_EQ(40000, call->stream[0].port);
    EXPECT_EQ(-1, agent->transactionId);
    ASSERT_NE(-1, pollUntil(*agent, EXOSIP_CALL_ACK)) << caller.log();
    EXPECT_TRUE(agent->callActive);

    const int moved = pollUntil(*agent, c.result);
    EXPECT_EQ(c.result, eventOf(moved)) << caller.log();
    EXPECT_EQ(PRESENCE_ON_THE_PHONE, agent->ownPresence);
    if (c.acceptReinvite) {
        EXPECT_STREQ("127.0.0.2", agent->negotiatedCall.stream[0].address);
        EXPECT_EQ(40100, agent->negotiatedCall.stream[0].port);
    }
    EXPECT_NE(-1, pollUntil(*agent, EXOSIP_CALL_CLOSED)) << caller.log();
    EXPECT_FALSE(agent->callActive);
    EXPECT_EQ(0, caller.wait(20000)) << caller.log();

    const auto answers = find(caller, true, "SIP/2.0 200", "1 INVITE");
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ("application/sdp", answers[0].header("Content-Type"));
    const auto reanswers = find(caller, true, "SIP/2.0 " + std::to_string(c.answer), "2 INVITE");
    ASSERT_FALSE(reanswers.empty()) << caller.log();
    if (c.answer == 200) {
        EXPECT_EQ(answers[0].body(), reanswers[0].body());
        EXPECT_EQ("application/sdp", reanswers[0].header("Content-Type"));
    } else {
        EXPECT_EQ("", reanswers[0].body());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AgentReinvite,
                         ::testing::Values(ReinviteCase{1, 200, EXOSIP_CALL_REINVITE},
                                           ReinviteCase{0, 603, SIP_POLL_REINVITE_REFUSED}),
                         [](const ::testing::TestParamInfo<ReinviteCase>& i) {
                             return "Option12Is" + std::to_string(i.param.acceptReinvite);
                         });

// A refused INVITE ends the agent's call: the next caller rings instead of
// being turned away as busy.
TEST(AgentCall, RefusedInviteLeavesTheAgentFreeForTheNextCaller) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    vexatest::SippPeer callee;
    const std::string scenario =
        callee.instantiate(siptest::sipTestFile("scenarios/uas_refuse.xml"), {{"CODE", "486"}});
    ASSERT_TRUE(callee.start(scenario, ""));
    AgentRecord r;
    auto agent = anonymousAgent(r, "studio@" + peerAt(callee.port()));
    ASSERT_EQ(0, agent->Connect());
    EXPECT_EQ(pollWord(486, EXOSIP_CALL_REQUESTFAILURE), pollUntil(*agent, EXOSIP_CALL_REQUESTFAILURE));
    EXPECT_FALSE(agent->callActive);
    EXPECT_EQ(PRESENCE_OPEN, agent->ownPresence);
    EXPECT_EQ(0, callee.wait(20000)) << callee.log();

    vexatest::SippPeer caller;
    ASSERT_TRUE(caller.start(siptest::sipTestFile("scenarios/uac_ring_cancel.xml"),
                             peerAt(siptest::agentPort(*agent))));
    std::vector<int> words;
    EXPECT_NE(-1, pollUntil(*agent, EXOSIP_CALL_CANCELLED, 20000, &words)) << caller.log();
    for (int w : words) EXPECT_NE(SIP_POLL_BUSY, eventOf(w));
    EXPECT_EQ(PRESENCE_OPEN, agent->ownPresence);
    EXPECT_EQ(0, caller.wait(20000)) << caller.log();
    // The cancelled INVITE is no longer pending.
    EXPECT_EQ(-1, agent->TakeCall()->stream[0].port);
}

// An answer the agent cannot use is acknowledged and hung up at once: the
// far end is not left with a half-open call.
TEST(AgentCall, UnusableAnswerIsAcknowledgedAndHungUp) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    vexatest::SippPeer callee;
    ASSERT_TRUE(callee.start(siptest::sipTestFile("scenarios/uas_answer_unusable.xml"), ""));
    AgentRecord r;
    auto agent = anonymousAgent(r, "studio@" + peerAt(callee.port()));
    ASSERT_EQ(0, agent->Connect());
    const int word = pollUntil(*agent, SIP_POLL_ANSWER_UNUSABLE);
    EXPECT_EQ(200, statusOf(word)) << callee.log();
    EXPECT_FALSE(agent->callActive);
    EXPECT_EQ(PRESENCE_OPEN, agent->ownPresence);
    EXPECT_EQ(0, callee.wait(20000)) << callee.log();
}

// While one caller rings, a second one is turned away busy, by the SIP
// layer and without a poll; the first stays the one TakeCall or
// CallDecline answers.
TEST(AgentCall, SecondCallerWhileTheFirstRingsIsBusy) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    AgentRecord r;
    auto agent = anonymousAgent(r, "studio@127.0.0.1");
    ASSERT_EQ(0, agent->Register());
    vexatest::SippPeer first;
    ASSERT_TRUE(first.start(siptest::sipTestFile("scenarios/uac_call_reinvite.xml"), peerAt(siptest::agentPort(*agent))));
    ASSERT_NE(-1, pollUntil(*agent, EXOSIP_CALL_INVITE)) << first.log();
    const int ringing = agent->transactionId;
    vexatest::SippPeer second;
    ASSERT_TRUE(second.start(sipstackScenario("uac_busy.xml"), peerAt(siptest::agentPort(*agent))));
    EXPECT_EQ(0, second.wait(20000)) << second.log();
    std::vector<int> words;
    siptest::pollFor(*agent, 300, &words);
    for (int word : words) EXPECT_NE(EXOSIP_CALL_INVITE, eventOf(word)) << "the agent heard of the second caller";
    EXPECT_EQ(ringing, agent->transactionId);
    agent->CallDecline();
    EXPECT_EQ(-1, agent->transactionId);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (find(first, true, "SIP/2.0 603", "", 0).empty() && std::chrono::steady_clock::now() < end)
        siptest::pollFor(*agent, 100);
    EXPECT_FALSE(find(first, true, "SIP/2.0 603").empty()) << first.log();
}

TEST(AgentCall, InviteThatCannotBeSentReportsFailure) {
    AgentRecord r;
    auto agent = anonymousAgent(r, "studio@unresolvable.invalid");
    EXPECT_EQ(-1, agent->Connect());
    EXPECT_FALSE(agent->callActive);
    EXPECT_EQ(-1, agent->callId);
}

TEST(AgentCall, TakeCallWithoutPendingInvite) {
    AgentRecord r;
    auto agent = anonymousAgent(r, "studio@127.0.0.1");
    ASSERT_EQ(0, agent->Register());
    const sipcall* call = agent->TakeCall();
    ASSERT_NE(nullptr, call);
    EXPECT_EQ(-1, call->stream[0].port);
    agent->CallDecline();
    agent->CallNotAcceptable();
    EXPECT_FALSE(agent->callActive);
}

// A caller who comes while the hang-up waits for its BYE's answer (the
// callee answers it half a second late) rings once the hang-up is done:
// the wait leaves the caller's INVITE to the next poll.
TEST(AgentCall, ACallerWhoComesWhileTheHangUpWaitsRingsAfterIt) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    vexatest::SippPeer callee;
    ASSERT_TRUE(callee.start(siptest::sipTestFile("scenarios/uas_call.xml"), ""));
    AgentRecord r;
    auto agent = anonymousAgent(r, "studio@" + peerAt(callee.port()));
    ASSERT_EQ(0, agent->Connect());
    ASSERT_EQ(pollWord(200, EXOSIP_CALL_ANSWERED), pollUntil(*agent, EXOSIP_CALL_ANSWERED)) << callee.log();

    vexatest::SipCaller next;
    const int port = siptest::agentPort(*agent);
    std::future<int> rang = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return next.ring("127.0.0.1", port, vexatest::SipCaller::g722Offer("127.0.0.1", 40002), 10000);
    });
    agent->CallOff();
    EXPECT_EQ(0, callee.wait(20000)) << callee.log();
    std::vector<int> words;
    ASSERT_NE(-1, pollUntil(*agent, EXOSIP_CALL_INVITE, 5000, &words)) << "the caller's INVITE was lost";
    EXPECT_EQ(180, rang.get());
    agent->CallDecline();
}

// A caller who gives up between the last poll and the take: the take finds
// the INVITE already ended (no 200 goes out), and the CANCEL's event that
// the poll reads next still ends the call that rang.
TEST(AgentCall, ACancelThatOvertakesTheTakeEndsTheCallThatRang) {
    AgentRecord r;
    auto agent = anonymousAgent(r, "studio@127.0.0.1");
    ASSERT_EQ(0, agent->Register());
    vexatest::SipCaller caller;
    const int port = siptest::agentPort(*agent);
    std::future<int> rang = std::async(std::launch::async, [&] {
        return caller.ring("127.0.0.1", port, vexatest::SipCaller::g722Offer("127.0.0.1", 40002), 10000);
    });
    ASSERT_NE(-1, pollUntil(*agent, EXOSIP_CALL_INVITE));
    ASSERT_EQ(180, rang.get());
    caller.cancel();
    EXPECT_EQ(487, caller.finishRing());
    EXPECT_EQ(200, caller.cancelStatus());

    const sipcall* taken = agent->TakeCall();
    ASSERT_NE(nullptr, taken);
    EXPECT_EQ(-1, taken->stream[0].port) << "no call to take";
    std::vector<int> words;
    EXPECT_NE(-1, pollUntil(*agent, EXOSIP_CALL_CANCELLED, 5000, &words)) << "the call that rang was never ended";
    EXPECT_EQ(PRESENCE_OPEN, agent->ownPresence);
    EXPECT_FALSE(agent->callActive);
}

}  // namespace
