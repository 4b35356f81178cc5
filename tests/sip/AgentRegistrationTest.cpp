// Registration through the agent's poll: refusals reported in the poll
// word, a 404 that starts the registration over, digest registration with
// kamailio, the refresh on the same Call-ID and the unregistration of
// ConnectOff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "AgentPoll.h"
#include "AgentRecord.h"
#include "KamailioPeer.h"
#include "PacketCapture.h"
#include "SipMessageText.h"
#include "SippPeer.h"

using siptest::AgentRecord;
using siptest::eventOf;
using siptest::pollUntil;
using siptest::pollWord;
using siptest::statusOf;

namespace {

struct RefusalCase {
    int status;
    int32_t stateAfter;
};

class RegistrationRefused : public ::testing::TestWithParam<RefusalCase> {};

// The registrar refuses, the poll reports it; a second Register sends the
// REGISTER again, and its success counts as the first one.
TEST_P(RegistrationRefused, PollWordAndNextRegister) {
    const RefusalCase c = GetParam();
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    vexatest::SippPeer registrar;
    const std::string scenario = registrar.instantiate(siptest::sipTestFile("scenarios/registrar_answer.xml"),
                                                       {{"CODE", std::to_string(c.status)}});
    ASSERT_TRUE(registrar.start(scenario, ""));
    AgentRecord r;
    r.user = "alice";
    r.password = "secret";
    r.sipServer = "127.0.0.1:" + std::to_string(registrar.port());
    auto agent = r.makeAgent();
    ASSERT_EQ(0, agent->Register());
    EXPECT_EQ(SIP_REGISTER_SENT, agent->registrationState);

    const int refused = pollUntil(*agent, EXOSIP_REGISTRATION_FAILURE);
    EXPECT_EQ(pollWord(c.status, EXOSIP_REGISTRATION_FAILURE), refused) << registrar.log();
    EXPECT_EQ(c.stateAfter, agent->registrationState);
    EXPECT_EQ(PRESENCE_CLOSED, agent->ownPresence);

    ASSERT_EQ(0, agent->Register());
    const int accepted = pollUntil(*agent, EXOSIP_REGISTRATION_SUCCESS);
    EXPECT_EQ(pollWord(200, EXOSIP_REGISTRATION_SUCCESS), accepted) << registrar.log();
    EXPECT_EQ(SIP_REGISTERED, agent->registrationState);
    EXPECT_EQ(PRESENCE_OPEN, agent->ownPresence);
    EXPECT_EQ(0, registrar.wait(10000)) << registrar.log();
}

INSTANTIATE_TEST_SUITE_P(Table, RegistrationRefused,
                         ::testing::Values(RefusalCase{403, SIP_REGISTER_SENT}, RefusalCase{404, SIP_NOT_REGISTERED},
                                           RefusalCase{503, SIP_REGISTER_SENT}),
                         [](const ::testing::TestParamInfo<RefusalCase>& i) {
                             return "Status" + std::to_string(i.param.status);
                         });

// The registrations the agent put on the wire (REGISTER requests only).
std::vector<std::string> registers(const std::vector<vexatest::CapturedDatagram>& packets, int agentPort) {
    std::vector<std::string> out;
    for (const auto& p : packets)
        if (p.sourcePort == agentPort && p.payload.rfind("REGISTER ", 0) == 0) out.push_back(p.payload);
    return out;
}

long cseqNumber(const std::string& message) { return std::strtol(vexatest::SipHeader(message, "CSeq").c_str(), nullptr, 10); }

TEST(AgentRegistration, DigestWithKamailioRefreshAndUnregister) {
    ASSERT_TRUE(vexatest::haveProgram("kamailio"));
    ASSERT_TRUE(vexatest::haveProgram("tshark"));
    vexatest::KamailioPeer kamailio(siptest::sipTestFile("data/kamailio.cfg"));
    ASSERT_TRUE(kamailio.start()) << kamailio.log();
    AgentRecord r;
    r.user = "alice@127.0.0.1:" + std::to_string(kamailio.port());
    r.password = "secret";
    r.server = "bob";
    auto agent = r.makeAgent();
    vexatest::PacketCapture capture;
    ASSERT_TRUE(capture.start("udp port " + std::to_string(kamailio.port()))) << capture.log();

    ASSERT_EQ(0, agent->Register());
    const int port = siptest::agentPort(*agent);
    std::vector<int> words;
    EXPECT_NE(-1, pollUntil(*agent, EXOSIP_REGISTRATION_SUCCESS, 20000, &words)) << kamailio.log();
    // The challenge came first, as a failure the automatic action answers.
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(pollWord(401, EXOSIP_REGISTRATION_FAILURE), words.front());
    EXPECT_TRUE(kamailio.waitForContact("alice", true)) << kamailio.contacts();

    ASSERT_EQ(0, agent->Register());  // a refresh
    EXPECT_NE(-1, pollUntil(*agent, EXOSIP_REGISTRATION_SUCCESS));
    ASSERT_EQ(0, agent->ConnectOff());
    EXPECT_FALSE(agent->initialised);
    EXPECT_TRUE(kamailio.waitForContact("alice", false)) << kamailio.contacts();

    const auto sent = registers(capture.stop(), port);
    std::string seen;
    for (const auto& m : sent) seen += m + "\n----\n";
    ASSERT_EQ(4u, sent.size()) << seen;  // initial, with credentials, refresh, removal
    const std::string callId = vexatest::SipHeader(sent[0], "Call-ID");
    for (const auto& m : sent) EXPECT_EQ(callId, vexatest::SipHeader(m, "Call-ID"));
    EXPECT_EQ(cseqNumber(sent[1]) + 1, cseqNumber(sent[2]));
    EXPECT_EQ(cseqNumber(sent[2]) + 1, cseqNumber(sent[3]));
    EXPECT_EQ("600", vexatest::SipHeader(sent[2], "Expires"));
    EXPECT_EQ("0", vexatest::SipHeader(sent[3], "Expires"));
    EXPECT_NE(std::string::npos, vexatest::SipHeader(sent[1], "Authorization").find("username=\"alice\""));
    EXPECT_EQ("INVITE, OPTIONS, ACK, BYE, CANCEL, INFO, NOTIFY, MESSAGE, UPDATE, SUBSCRIBE",
              vexatest::SipHeader(sent[0], "Allow"));
}

TEST(AgentRegistration, WithoutUserNothingIsSent) {
    AgentRecord r;
    r.server = "studio@127.0.0.1";
    auto agent = r.makeAgent();
    EXPECT_EQ(0, agent->Register());
    EXPECT_TRUE(agent->initialised);
    EXPECT_EQ(nullptr, agent->accounts[0].registerMessage);
    EXPECT_EQ(SIP_NOT_REGISTERED, agent->registrationState);
    EXPECT_EQ(0, agent->UnRegister());
    EXPECT_EQ(0, agent->ConnectOff());
}

}  // namespace
