// SIP text messages: what the agent sends for the engine (Request-URI by
// target, content type, body), what it keeps of a received one, and two
// agents registered with kamailio writing to each other.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "AgentPoll.h"
#include "AgentRecord.h"
#include "KamailioPeer.h"
#include "PacketCapture.h"
#include "SipMessageText.h"
#include "SippPeer.h"

using siptest::AgentRecord;
using siptest::eventOf;
using siptest::peerAt;
using siptest::pollFor;
using siptest::pollUntil;

namespace {

SIPMessage messageTo(const std::string& target, const std::string& text) {
    SIPMessage m{};
    snprintf(m.senderUser, sizeof m.senderUser, "%s", target.c_str());
    snprintf(m.messageText, sizeof m.messageText, "%s", text.c_str());
    return m;
}

std::vector<vexatest::SippMessage> receivedMessages(const vexatest::SippPeer& sipp) {
    std::vector<vexatest::SippMessage> out;
    for (const auto& m : sipp.messages())
        if (m.received && m.startLine().rfind("MESSAGE ", 0) == 0) out.push_back(m);
    return out;
}

struct TargetCase {
    const char* target;      // the record's target; empty: none
    const char* requestUri;  // %d: sipp's port
};

TEST(AgentMessage, RequestUriByTarget) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    vexatest::SippPeer server;
    ASSERT_TRUE(server.start(siptest::sipTestFile("scenarios/uas_take_requests.xml"), "", {"-m", "10"}));
    AgentRecord r;
    r.server = "studio@" + peerAt(server.port());
    auto agent = r.makeAgent();
    ASSERT_EQ(0, agent->Register());
    const std::string port = std::to_string(server.port());
    const TargetCase cases[] = {
        {"bob@127.0.0.1:%d", "sip:bob@127.0.0.1:%d"},
        {"carol", "sip:carol@127.0.0.1"},  // at the SIP server, reached through its route
        {"", "sip:studio@127.0.0.1:%d"},   // no target, no call: the destination
    };
    int sent = 0;
    for (const TargetCase& c : cases) {
        char target[128], uri[128];
        snprintf(target, sizeof target, c.target, server.port());
        snprintf(uri, sizeof uri, c.requestUri, server.port());
        SIPMessage m = messageTo(target, "Line check at 10:00 & <ok>?");
        strcpy(agent->lastMessage.senderName, "earlier");
        EXPECT_EQ(1, agent->SendSIPMesssage(m)) << target;
        EXPECT_STREQ("", agent->lastMessage.senderName);
        ++sent;
        std::vector<vexatest::SippMessage> got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (got.size() < static_cast<size_t>(sent) && std::chrono::steady_clock::now() < end) {
            pollFor(*agent, 100);
            got = receivedMessages(server);
        }
        ASSERT_EQ(static_cast<size_t>(sent), got.size()) << server.log();
        EXPECT_EQ(std::string("MESSAGE ") + uri + " SIP/2.0", got.back().startLine());
        EXPECT_EQ("text/plain", got.back().header("Content-Type"));
        EXPECT_EQ("Line check at 10:00 & <ok>?", got.back().body());
    }
}

TEST(AgentMessage, NothingToSendWithoutDestination) {
    AgentRecord r;
    r.server = "";
    auto agent = r.makeAgent();
    EXPECT_EQ(nullptr, agent->messenger);
    SIPMessage m = messageTo("bob@127.0.0.1", "hello");
    EXPECT_EQ(0, agent->SendSIPMesssage(m));
}

struct ReceivedCase {
    const char* type;
    bool kept;
};

// A received text is kept byte for byte, markup and all; another content
// type is answered and not kept.
TEST(AgentMessage, ReceivedTextIsKeptAsPlainText) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    AgentRecord r;
    r.server = "studio@127.0.0.1";
    auto agent = r.makeAgent();
    ASSERT_EQ(0, agent->Register());
    const ReceivedCase cases[] = {{"text/html", false}, {"text/plain", true}, {"application/xml", false}};
    for (const ReceivedCase& c : cases) {
        strcpy(agent->lastMessage.messageText, "unchanged");
        vexatest::SippPeer sender;
        ASSERT_TRUE(sender.start(siptest::sipTestFile("scenarios/uac_message.xml"), peerAt(siptest::agentPort(*agent)),
                                 {"-key", "type", c.type}));
        EXPECT_EQ(EXOSIP_MESSAGE_NEW, eventOf(pollUntil(*agent, EXOSIP_MESSAGE_NEW))) << c.type;
        EXPECT_EQ(0, sender.wait(20000)) << sender.log();
        if (!c.kept) {
            EXPECT_STREQ("unchanged", agent->lastMessage.messageText) << c.type;
            continue;
        }
        EXPECT_STREQ("<b>On air</b> in 5 & <script>x</script>\r\n", agent->lastMessage.messageText);
        EXPECT_STREQ("", agent->lastMessage.senderName);  // written as ""
        EXPECT_STREQ("studio", agent->lastMessage.senderUser);
    }
}

// Two agents registered with kamailio: each writes to the other by user
// name (without host, then with), through the registrar.
TEST(AgentMessage, BothWaysThroughKamailio) {
    ASSERT_TRUE(vexatest::haveProgram("kamailio"));
    ASSERT_TRUE(vexatest::haveProgram("tshark"));
    vexatest::KamailioPeer kamailio(siptest::sipTestFile("data/kamailio.cfg"));
    ASSERT_TRUE(kamailio.start()) << kamailio.log();
    const std::string registrar = "@127.0.0.1:" + std::to_string(kamailio.port());
    AgentRecord ra, rb;
    ra.user = "alice" + registrar;
    ra.password = "secret";
    ra.server = "bob";
    rb.user = "bob" + registrar;
    rb.password = "secret";
    rb.server = "alice";
    auto alice = ra.makeAgent();
    auto bob = rb.makeAgent();
    ASSERT_EQ(0, alice->Register());
    ASSERT_EQ(0, bob->Register());
    ASSERT_NE(-1, pollUntil(*alice, EXOSIP_REGISTRATION_SUCCESS)) << kamailio.log();
    ASSERT_NE(-1, pollUntil(*bob, EXOSIP_REGISTRATION_SUCCESS)) << kamailio.log();
    vexatest::PacketCapture capture;
    ASSERT_TRUE(capture.start("udp dst port " + std::to_string(kamailio.port()))) << capture.log();

    SIPMessage toBob = messageTo("bob", "Ready for the news?");
    EXPECT_EQ(1, alice->SendSIPMesssage(toBob));
    ASSERT_NE(-1, pollUntil(*bob, EXOSIP_MESSAGE_NEW)) << kamailio.log();
    EXPECT_STREQ("Ready for the news?", bob->lastMessage.messageText);
    EXPECT_STREQ("alice", bob->lastMessage.senderUser);

    SIPMessage toAlice = messageTo("alice@127.0.0.1", "Ready.");
    EXPECT_EQ(1, bob->SendSIPMesssage(toAlice));
    ASSERT_NE(-1, pollUntil(*alice, EXOSIP_MESSAGE_NEW)) << kamailio.log();
    EXPECT_STREQ("Ready.", alice->lastMessage.messageText);
    EXPECT_STREQ("bob", alice->lastMessage.senderUser);
    pollFor(*alice, 300);
    pollFor(*bob, 300);

    std::vector<std::string> lines;
    for (const auto& p : capture.stop()) {
        if (vexatest::SipStartLine(p.payload).rfind("MESSAGE ", 0) != 0) continue;
        lines.push_back(vexatest::SipStartLine(p.payload));
        EXPECT_EQ("text/plain", vexatest::SipHeader(p.payload, "Content-Type"));
    }
    const std::vector<std::string> expected = {"MESSAGE sip:bob@127.0.0.1 SIP/2.0",
                                               "MESSAGE sip:alice@127.0.0.1 SIP/2.0"};
    EXPECT_EQ(expected, lines);
    EXPECT_EQ(0, alice->ConnectOff());
    EXPECT_EQ(0, bob->ConnectOff());
}

}  // namespace
