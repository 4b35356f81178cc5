// NAT detection: masquerading by NAT type from a given STUN result, and the
// open case against a real STUN server (stund).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "AgentRecord.h"
#include "CodecId.h"
#include "NatProbe.h"
#include "PeerProcess.h"

using siptest::AgentRecord;

namespace {

// What the given STUN "server" answers.
struct StunAnswer {
    bool resolves = true;
    int natType = NAT_TYPE_OPEN;
    bool answers = true;
    uint32_t mappedAddress = 0xCB007105;  // 203.0.113.5
    int portOffset = 30000;               // mapped port = source port + offset
    int parses = 0;
    int classifications = 0;
    std::vector<int> sourcePorts;
};

StunAnswer g_answer;

bool stubParse(const char* text, NatEndpoint* server) {
    ++g_answer.parses;
    if (!g_answer.resolves || text == nullptr) return false;
    *server = NatEndpoint{0xC6336401, 3478};
    return true;
}

int stubType(const NatEndpoint&, bool* preservesPort, bool* hairpin) {
    ++g_answer.classifications;
    *preservesPort = false;
    *hairpin = false;
    return g_answer.natType;
}

bool stubMapped(const NatEndpoint&, int sourcePort, NatEndpoint* mapped, NatEndpoint* changed) {
    g_answer.sourcePorts.push_back(sourcePort);
    if (!g_answer.answers) return false;
    *mapped = NatEndpoint{g_answer.mappedAddress, static_cast<uint16_t>(sourcePort + g_answer.portOffset)};
    *changed = NatEndpoint{0, 0};
    return true;
}

const NatProbe kStub = {stubParse, stubType, stubMapped};

struct NatFixture {
    NatFixture() {
        g_answer = StunAnswer{};
        r.stunServer = "stun.example.org";
        r.localIPv4 = "192.168.1.10";
        r.rec.localCall.stream[0].port = 5004;
        agent = r.makeAgent();
        agent->natProbe = &kStub;
    }
    AgentRecord r;
    std::unique_ptr<ZEZOZ> agent;
};

TEST(NatDetection, MasqueradesBehindNatTypesTwoToSix) {
    for (int type = 0; type <= 9; ++type) {
        NatFixture f;
        g_answer.natType = type;
        f.agent->SetSrcPorts();
        const bool masquerade = type >= 2 && type <= 6;
        EXPECT_STREQ(masquerade ? "203.0.113.5" : "192.168.1.10", f.agent->localAddress) << type;
        EXPECT_EQ(masquerade ? 35004 : 5004, f.agent->localStreams.stream[0].port) << type;
        EXPECT_EQ(masquerade ? 1u : 0u, g_answer.sourcePorts.size()) << type;
    }
}

TEST(NatDetection, SymmetricNatPutsTheMappedAddressIntoTheOffer) {
    NatFixture f;
    g_answer.natType = NAT_TYPE_SYMMETRIC;
    f.r.rec.codec = CODEC_G711_A;
    f.agent->SetSrcPorts();
    char body[SIP_LONG_TEXT];
    ASSERT_EQ(0, f.agent->GetSDP(body, true));
    const std::string sdp = siptest::withSessionIdOne(body);
    EXPECT_NE(std::string::npos, sdp.find("\r\no=- 1 0 IN IP4 203.0.113.5\r\n"));
    EXPECT_NE(std::string::npos, sdp.find("\r\nc=IN IP4 203.0.113.5\r\n"));
    EXPECT_NE(std::string::npos, sdp.find("\r\nm=audio 35004 RTP/AVP 8\r\n"));
}

TEST(NatDetection, EveryRunStartsFromTheEnginesPorts) {
    NatFixture f;
    g_answer.natType = NAT_TYPE_FULL_CONE;
    f.agent->SetSrcPorts();
    f.agent->SetSrcPorts();
    EXPECT_EQ(35004, f.agent->localStreams.stream[0].port);
    EXPECT_EQ((std::vector<int>{5004, 5004}), g_answer.sourcePorts);
}

TEST(NatDetection, ATestWithoutAnswerChangesNothing) {
    NatFixture f;
    g_answer.natType = NAT_TYPE_PORT_RESTRICTED_CONE;
    g_answer.answers = false;
    f.agent->SetSrcPorts();
    EXPECT_STREQ("192.168.1.10", f.agent->localAddress);
    EXPECT_EQ(5004, f.agent->localStreams.stream[0].port);
}

TEST(NatDetection, SecondLocalPort) {
    NatFixture f;
    g_answer.natType = NAT_TYPE_RESTRICTED_CONE;
    f.r.rec.localPort2 = 6000;
    f.agent->SetSrcPorts();
    EXPECT_EQ(36000, f.agent->secondLocalPort);
    EXPECT_EQ((std::vector<int>{5004, 6000}), g_answer.sourcePorts);

    // A second port of 0 skips the second test.
    NatFixture g;
    g_answer.natType = NAT_TYPE_RESTRICTED_CONE;
    g.agent->SetSrcPorts();
    EXPECT_EQ(0, g.agent->secondLocalPort);
    EXPECT_EQ((std::vector<int>{5004}), g_answer.sourcePorts);
}

TEST(NatDetection, FirstTestOnlyForIPv4AndALocalPort) {
    NatFixture f;
    g_answer.natType = NAT_TYPE_FULL_CONE;
    f.r.rec.localPort2 = 6000;
    f.agent->addressFamily = SIP_FAMILY_IPV6;
    f.agent->SetSrcPorts();
    EXPECT_EQ(5004, f.agent->localStreams.stream[0].port);
    EXPECT_EQ((std::vector<int>{6000}), g_answer.sourcePorts);

    NatFixture g;
    g_answer.natType = NAT_TYPE_FULL_CONE;
    g.r.rec.localCall.stream[0].port = 0;
    g.agent->SetSrcPorts();
    EXPECT_TRUE(g_answer.sourcePorts.empty());
}

TEST(NatDetection, NoServerNoTest) {
    NatFixture f;
    g_answer.resolves = false;
    f.agent->SetSrcPorts();
    EXPECT_EQ(0, g_answer.classifications);
    EXPECT_STREQ("192.168.1.10", f.agent->localAddress);

    NatFixture g;
    g.agent->stunServerText[0] = '\0';
    g.agent->SetSrcPorts();
    EXPECT_EQ(0, g_answer.parses);
}

TEST(NatDetection, ServerTextWithoutPortUsesTheStunPort) {
    NatEndpoint server{};
    ASSERT_TRUE(StunNatProbe().parseServer("127.0.0.1", &server));
    EXPECT_EQ(0x7F000001u, server.address);
    EXPECT_EQ(3478, server.port);
    ASSERT_TRUE(StunNatProbe().parseServer("127.0.0.1:13478", &server));
    EXPECT_EQ(13478, server.port);
}

TEST(NatDetection, OpenInternetAgainstStund) {
    ASSERT_TRUE(vexatest::haveProgram("stund"));
    const std::string dir = vexatest::makeTempDir("vexa-stund");
    vexatest::PeerProcess stund;
    int port = 0;
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
        const int primary = vexatest::freePort(vexatest::Proto::Udp);
        const int alternate = vexatest::freePort(vexatest::Proto::Udp);
        if (primary == alternate) continue;
        ASSERT_TRUE(stund.start({"stund", "-h", "127.0.0.1", "-a", "127.0.0.2", "-p", std::to_string(primary), "-o",
                                 std::to_string(alternate)},
                                dir + "/stund.log"));
        if (vexatest::waitForPort(primary, vexatest::Proto::Udp, 5000) && stund.running()) {
            port = primary;
        } else {
            stund.stop();
        }
    }
    ASSERT_NE(0, port) << stund.log();

    AgentRecord r;
    r.stunServer = "127.0.0.1:" + std::to_string(port);
    r.localIPv4 = "127.0.0.1";
    const int rtpPort = vexatest::freePort(vexatest::Proto::Udp);
    r.rec.localCall.stream[0].port = rtpPort;
    auto agent = r.makeAgent();

    NatEndpoint server{};
    ASSERT_TRUE(StunNatProbe().parseServer(agent->stunServerText, &server));
    bool preserves = false;
    bool hairpin = false;
    EXPECT_EQ(NAT_TYPE_OPEN, StunNatProbe().natType(server, &preserves, &hairpin)) << stund.log();

    agent->SetSrcPorts();
    EXPECT_STREQ("127.0.0.1", agent->localAddress);
    EXPECT_EQ(rtpPort, agent->localStreams.stream[0].port);

    // The binding test itself sees the loopback address and our port.
    NatEndpoint mapped{};
    NatEndpoint changed{};
    ASSERT_TRUE(StunNatProbe().mappedAddress(server, rtpPort, &mapped, &changed));
    EXPECT_EQ(0x7F000001u, mapped.address);
    EXPECT_EQ(rtpPort, mapped.port);
    stund.stop();
    std::filesystem::remove_all(dir);
}

}  // namespace
