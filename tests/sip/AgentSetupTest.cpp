// The SIP agent's identity texts, options and start-up: what it derives
// from the engine record, and the listening socket it opens (or not).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../controller/NetNamespace.h"
#include "AgentPoll.h"
#include "AgentRecord.h"
#include "SipAddress.h"
#include "eXosip2.h"
#include "station/StationProtocol.h"

using siptest::AgentRecord;

namespace {

TEST(AgentSetup, ServerTextWithUserHostAndPortWithoutEngineUser) {
    AgentRecord r;
    r.sipServer = "proxyuser@sip.example.org:5070";
    r.server = "bob@dest.example";
    auto a = r.makeAgent();
    EXPECT_STREQ("proxyuser", a->serverUser);
    EXPECT_STREQ("sip.example.org", a->serverHost);
    EXPECT_EQ(5070, a->sipPort);
    EXPECT_TRUE(a->serverPortGiven);
    EXPECT_STREQ("dest.example", a->accounts[0].accountDomain);
    EXPECT_STREQ("", a->accounts[0].accountUser);
    EXPECT_EQ(0, a->initCallUserData());
    EXPECT_STREQ("sip:bob@dest.example", a->destinationUri);
}

TEST(AgentSetup, BracketedIPv6ServerWithPort) {
    AgentRecord r;
    r.sipServer = "[2001:db8::10]:5080";
    r.user = "alice";
    auto a = r.makeAgent();
    EXPECT_EQ(SIP_FAMILY_IPV6, a->addressFamily);
    EXPECT_STREQ("[2001:db8::10]", a->serverHost);
    EXPECT_EQ(5080, a->sipPort);
    EXPECT_TRUE(a->serverPortGiven);
    EXPECT_STREQ("[2001:db8::10]", a->accounts[0].accountDomain);
}

TEST(AgentSetup, BareIPv6ServerIsAHostWithoutPort) {
    AgentRecord r;
    r.sipServer = "2001:db8::10";
    r.user = "alice";
    r.server = "studio";
    auto a = r.makeAgent();
    EXPECT_STREQ("2001:db8::10", a->serverHost);
    EXPECT_EQ(5060, a->sipPort);
    EXPECT_FALSE(a->serverPortGiven);
    EXPECT_EQ(SIP_FAMILY_IPV6, a->addressFamily);
    EXPECT_EQ(0, a->initCallUserData());
    EXPECT_STREQ("sip:studio@[2001:db8::10]", a->destinationUri);
}

TEST(AgentSetup, DestinationWithoutAtSign) {
    AgentRecord r;
    r.user = "alice";
    r.sipServer = "sip.example.org";
    r.server = "studio7";
    auto a = r.makeAgent();
    EXPECT_EQ(0, a->initCallUserData());
    EXPECT_STREQ("sip:studio7@sip.example.org", a->destinationUri);

    AgentRecord anonymous;
    anonymous.server = "192.0.2.44:5062";
    auto b = anonymous.makeAgent();
    EXPECT_EQ(0, b->initCallUserData());
    EXPECT_STREQ("sip:anonymous@192.0.2.44:5062", b->destinationUri);
    EXPECT_STREQ("192.0.2.44", b->serverHost);
    EXPECT_EQ(5062, b->sipPort);
}

TEST(AgentSetup, EmptyDestinationLeavesTheTextsEmpty) {
    AgentRecord r;
    r.server = "";
    r.user = "alice";
    r.sipServer = "sip.example.org";
    r.stunServer = "stun.example.org";
    auto a = r.makeAgent();
    EXPECT_STREQ("", a->serverHost);
    EXPECT_STREQ("", a->userAgentText);
    EXPECT_STREQ("", a->stunServerText);
    EXPECT_EQ(nullptr, a->messenger);
    EXPECT_EQ(1, a->initCallUserData());
}

TEST(AgentSetup, UserAgentTextCommasBecomeFullStops) {
    AgentRecord r;
    r.userAgent = "VexaBeacon/2.4, build 7, test";
    EXPECT_STREQ("VexaBeacon/2.4. build 7. test", r.makeAgent()->userAgentText);
    r.userAgent = "";
    EXPECT_STREQ("VexaBeacon/Sep 17 2026", r.makeAgent()->userAgentText);
    r.userAgent = std::string(256, 'u');
    EXPECT_STREQ("", r.makeAgent()->userAgentText);
}

TEST(AgentSetup, DisplayNameAndStunServer) {
    AgentRecord r;
    r.displayName = "Studio B";
    r.deviceName = "laptop";
    r.stunServer = "stun.example.org:3478";
    auto a = r.makeAgent();
    EXPECT_STREQ("\"Studio B\"", a->quotedDisplayName);
    EXPECT_STREQ("stun.example.org:3478", a->stunServerText);
    r.displayName = "";
    r.rec.protocol = PROTOCOL_SC_SIP;  // this protocol does not use STUN
    auto b = r.makeAgent();
    EXPECT_STREQ("\"laptop\"", b->quotedDisplayName);
    EXPECT_STREQ("", b->stunServerText);
    r.deviceName = "";
    EXPECT_STREQ("", r.makeAgent()->quotedDisplayName);
}

TEST(AgentSetup, ConfiguredAddresses) {
    AgentRecord r;
    r.localIPv4 = "0.0.0.0";
    r.localIPv6 = "::";
    auto a = r.makeAgent();
    EXPECT_STREQ("", a->configuredIPv4);
    EXPECT_STREQ("", a->configuredIPv6);
    EXPECT_STREQ("", a->localAddress);
    r.localIPv4 = "192.0.2.9";
    r.localIPv6 = "2001:db8::9";
    auto b = r.makeAgent();
    EXPECT_STREQ("192.0.2.9", b->configuredIPv4);
    EXPECT_STREQ("192.0.2.9", b->localAddress);
    EXPECT_STREQ("2001:db8::9", b->configuredIPv6);
    b->addressFamily = SIP_FAMILY_IPV6;
    b->CheckIP();
    EXPECT_STREQ("2001:db8::9", b->localAddress);
    b->addressFamily = SIP_FAMILY_IPV4;
    b->CheckIP();
    EXPECT_STREQ("192.0.2.9", b->localAddress);
}

TEST(AgentSetup, Defaults) {
    AgentRecord r;
    auto a = r.makeAgent();
    EXPECT_EQ(5060, a->sipPort);
    EXPECT_EQ(5004, a->localStreams.stream[0].port);
    EXPECT_EQ(0, a->localStreams.stream[1].port);
    EXPECT_EQ(SIP_PROTO_UDP, a->ipProtocol);
    EXPECT_EQ(0, a->secureTransport);
    EXPECT_EQ(2, a->codecMode);
    EXPECT_EQ(1, a->dnsCache);
    EXPECT_EQ(1, a->acceptReinvite);
    EXPECT_EQ(600, a->registerExpires);
    EXPECT_EQ(300, a->subscribeExpires);
    EXPECT_EQ(SIP_FAMILY_IPV4, a->addressFamily);
    EXPECT_FALSE(a->initialised);
    EXPECT_NE(nullptr, a->context);
    EXPECT_NE(nullptr, a->messenger);
}

TEST(AgentSetup, Options) {
    AgentRecord r;
    auto a = r.makeAgent();
    struct Transport {
        int value, protocol, secure;
    };
    for (const Transport& t : {Transport{1, 6, 0}, Transport{2, 6, 1}, Transport{3, 17, 1}, Transport{0, 17, 0}}) {
        a->setOption(0, t.value);
        EXPECT_EQ(t.protocol, a->ipProtocol) << t.value;
        EXPECT_EQ(t.secure, a->secureTransport) << t.value;
    }
    a->setOption(0, 7);  // unknown transports change nothing
    EXPECT_EQ(17, a->ipProtocol);
    a->setOption(1, 1);
    a->setOption(4, 0);
    a->setOption(5, 46);
    a->setOption(6, 2);
    a->setOption(7, 90);
    a->setOption(11, 0);
    a->setOption(12, 0);
    a->setOption(19, 1);
    a->setOption(22, 5);
    a->setOption(2, 1);
    a->setOption(3, 9);
    EXPECT_EQ(1, a->preferIPv6);
    EXPECT_EQ(0, a->codecMode);
    EXPECT_EQ(46, a->dscp);
    EXPECT_EQ(2, a->useNaptrSrv);
    EXPECT_EQ(90, a->sessionTimer);
    EXPECT_EQ(0, a->dnsCache);
    EXPECT_EQ(0, a->acceptReinvite);
    EXPECT_EQ(1, a->clearmodeOption);
    EXPECT_TRUE(a->followPeer);
}

TEST(AgentSetup, GetSipPort) {
    struct Case {
        const char* text;
        const char* host;
        int port;  // 0: none given
        int familyBefore, familyAfter;
    };
    const Case cases[] = {
        {"host.example:5070", "host.example", 5070, 30, 30},
        {"192.0.2.4:5099", "192.0.2.4", 5099, 30, 2},
        {"192.0.2.4", "192.0.2.4", 0, 30, 2},
        {"[2001:db8::1]:5071", "[2001:db8::1]", 5071, 2, 30},
        {"[2001:db8::1]", "[2001:db8::1]", 0, 2, 30},
        {"[2001:db8::1", "[2001:db8::1", 0, 2, 30},
        {"2001:db8::1", "2001:db8::1", 0, 2, 30},
        {"::1", "::1", 0, 2, 30},
        {"host:", "host", 0, 2, 2},
        {"host:99999", "host", 0, 2, 2},
        {"host:50x", "host", 0, 2, 2},
        {":5060", ":5060", 0, 2, 2},
    };
    for (const Case& c : cases) {
        AgentRecord r;
        auto a = r.makeAgent();
        a->sipPort = 5060;
        a->serverPortGiven = false;
        a->addressFamily = c.familyBefore;
        char text[SIP_SHORT_TEXT];
        strcpy(text, c.text);
        a->GetSipPort(text);
        EXPECT_STREQ(c.host, text) << c.text;
        EXPECT_EQ(c.port ? c.port : 5060, a->sipPort) << c.text;
        EXPECT_EQ(c.port != 0, a->serverPortGiven) << c.text;
        EXPECT_EQ(c.familyAfter, a->addressFamily) << c.text;
    }
}

TEST(AgentAddress, Classification) {
    EXPECT_EQ(1, isipv4addr("192.0.2.1"));
    EXPECT_EQ(1, isipv4addr("999.1.2.3"));
    EXPECT_EQ(1, isipv4addr("..."
                            "7"));
    EXPECT_EQ(0, isipv4addr("host.example.org"));
    EXPECT_EQ(0, isipv4addr("1.2.3."));
    EXPECT_EQ(0, isipv4addr("1.2.3"));
    EXPECT_EQ(0, isipv4addr("1.2.3.4.5"));
    EXPECT_EQ(0, isipv4addr("1.2.3.4:5060"));
    EXPECT_EQ(0, isipv4addr(""));
    EXPECT_EQ(0, is_public_address("172.20.1.1"));
    EXPECT_EQ(1, is_public_address("172.32.1.1"));
    EXPECT_EQ(0, is_public_address("172.16.0.1"));
    EXPECT_EQ(0, is_public_address("172.31.255.1"));
    EXPECT_EQ(1, is_public_address("172.15.0.1"));
    EXPECT_EQ(0, is_public_address("10.1.2.3"));
    EXPECT_EQ(0, is_public_address("192.168.0.1"));
    EXPECT_EQ(0, is_public_address("169.254.3.3"));
    EXPECT_EQ(1, is_public_address("198.51.100.1"));
}

// Start-up: these open a socket on the loopback address.

TEST(AgentInit, AccountZeroWithADomainOfItsOwn) {
    AgentRecord r;
    r.user = "alice@example.com";
    r.password = "secret";
    r.sipServer = "auth@registrar.example.net:5070";
    r.displayName = "Studio";
    r.server = "studio";
    auto a = r.makeAgent();
    ASSERT_EQ(0, a->Init());
    const sipaccount& z = a->accounts[0];
    EXPECT_STREQ("\"Studio\"<sip:alice@example.com>", z.fromUri);
    EXPECT_STREQ("sip:example.com", z.registrarUri);
    EXPECT_STREQ("auth", z.authUser);
    EXPECT_STREQ("<sip:registrar.example.net:5070;lr>", z.route);
    EXPECT_STREQ("secret", z.accountPassword);
    EXPECT_STREQ("sip:studio@registrar.example.net", a->destinationUri);
    EXPECT_STREQ("registrar.example.net", a->remoteAddress);
    EXPECT_TRUE(a->initialised);
    EXPECT_EQ(-1, a->callId);
}

TEST(AgentInit, AccountZeroOnTheServerItself) {
    AgentRecord r;
    r.user = "alice";
    r.sipServer = "registrar.example.net:5070";
    auto a = r.makeAgent();
    ASSERT_EQ(0, a->Init());
    const sipaccount& z = a->accounts[0];
    EXPECT_STREQ("<sip:alice@registrar.example.net>", z.fromUri);
    EXPECT_STREQ("sip:registrar.example.net:5070", z.registrarUri);
    EXPECT_STREQ("alice", z.authUser);
    EXPECT_STREQ("<sip:registrar.example.net:5070;lr>", z.route);
}

TEST(AgentInit, ExtraIdentitiesKeepTheirPortsFromSessionToSession) {
    AgentRecord r;
    r.user = "alice";
    r.sipServer = "registrar.example.net";
    r.identities = {"Second,proxy.example.net:5090,Shown,carol@other.example,pw2",
                    "Third,registrar.example.net,Shown,dave,pw3", "Fourth,[2001:db8::20]:5062,Shown,erin,pw4",
                    "Broken"};
    auto a = r.makeAgent();
    ASSERT_EQ(5, a->accountCount);
    for (int session = 0; session < 2; ++session) {
        ASSERT_EQ(0, a->Init()) << session;
        const sipaccount& second = a->accounts[1];
        EXPECT_STREQ("other.example", second.accountDomain);
        EXPECT_STREQ("<sip:carol@other.example>", second.fromUri);
        EXPECT_STREQ("sip:other.example", second.registrarUri);
        EXPECT_STREQ("<sip:proxy.example.net:5090;lr>", second.route) << session;
        EXPECT_STREQ("carol", second.authUser);
        EXPECT_STREQ("pw2", second.accountPassword);
        EXPECT_STREQ("proxy.example.net:5090", second.identityServer);

        const sipaccount& third = a->accounts[2];
        EXPECT_STREQ("registrar.example.net", third.accountDomain);
        EXPECT_STREQ("sip:registrar.example.net", third.registrarUri);
        EXPECT_STREQ("<sip:registrar.example.net;lr>", third.route);

        const sipaccount& fourth = a->accounts[3];
        EXPECT_STREQ("sip:[2001:db8::20]:5062", fourth.registrarUri);
        EXPECT_STREQ("<sip:[2001:db8::20]:5062;lr>", fourth.route);

        const sipaccount& broken = a->accounts[4];
        EXPECT_STREQ("", broken.accountUser);
        EXPECT_EQ(nullptr, broken.identityServer);

        // The end of a session: the context is quit and the agent starts over.
        eXosip_quit(a->context);
        a->initialised = false;
    }
}

TEST(AgentInit, CallWithoutRegistrationUsesTheLocalAddress) {
    AgentRecord r;
    r.server = "127.0.0.1:5099";
    r.deviceName = "Dev";
    auto a = r.makeAgent();
    ASSERT_EQ(0, a->Init());
    EXPECT_STREQ("127.0.0.1", a->localAddress);
    EXPECT_STREQ("\"Dev\"<sip:127.0.0.1>", a->fromHeader);
    EXPECT_STREQ("sip:anonymous@127.0.0.1:5099", a->destinationUri);
    // Init once: a second call changes nothing.
    EXPECT_EQ(0, a->Init());
}

TEST(AgentInit, SecureTransportsFailAndLeaveNoSocket) {
    for (int transport : {2, 3}) {
        AgentRecord r;
        r.user = "alice";
        r.sipServer = "127.0.0.1";
        auto a = r.makeAgent();
        a->setOption(0, transport);
        const int before = siptest::openSocketCount();
        EXPECT_EQ(-1, a->Init()) << transport;
        EXPECT_FALSE(a->initialised);
        EXPECT_EQ(before, siptest::openSocketCount()) << transport;
        // A later start with a plain transport works.
        a->setOption(0, 0);
        EXPECT_EQ(0, a->Init());
        EXPECT_TRUE(a->initialised);
        EXPECT_EQ(before + 1, siptest::openSocketCount());
        a.reset();
        EXPECT_EQ(before, siptest::openSocketCount());
    }
}

// Where a station is called: without an account (called directly) on the
// SIP port, or on the next free one while another program holds it; with
// an account wherever the system chooses, the registrar learns it. In a
// network namespace of its own, where the SIP port is free.
TEST(AgentInit, WithoutAnAccountItListensOnTheSipPortOrTheNextFree) {
    ctltest::NetNamespace ns;
    ASSERT_TRUE(ns.ok());
    ns.run([] {
        AgentRecord direct;
        direct.server = "127.0.0.1:5099";
        auto first = direct.makeAgent();
        ASSERT_EQ(0, first->Init());
        EXPECT_EQ(SIP_DEFAULT_PORT, siptest::agentPort(*first));
        char host[64] = {};
        EXPECT_EQ(SIP_DEFAULT_PORT, first->CallableAddress(host, sizeof host));
        EXPECT_STREQ("127.0.0.1", host);

        // Another one while the first holds the port.
        AgentRecord again;
        again.server = "127.0.0.1:5099";
        auto second = again.makeAgent();
        ASSERT_EQ(0, second->Init());
        EXPECT_EQ(SIP_DEFAULT_PORT + 1, siptest::agentPort(*second));

        AgentRecord registered;
        registered.user = "alice";
        registered.sipServer = "127.0.0.1";
        first.reset();
        auto withAccount = registered.makeAgent();
        ASSERT_EQ(0, withAccount->Init());
        const int port = siptest::agentPort(*withAccount);
        EXPECT_TRUE(port < SIP_DEFAULT_PORT || port >= SIP_DEFAULT_PORT + SIP_PORT_SEARCH) << port;

        // A port asked for is that port or nothing.
        AgentRecord asked;
        asked.server = "127.0.0.1:5099";
        auto taken = asked.makeAgent();
        taken->listenPort = SIP_DEFAULT_PORT + 1;
        EXPECT_EQ(-1, taken->Init()) << "the second agent holds it";
    });
}

TEST(AgentInit, TcpListens) {
    AgentRecord r;
    r.user = "alice";
    r.sipServer = "127.0.0.1";
    auto a = r.makeAgent();
    a->setOption(0, 1);
    EXPECT_EQ(0, a->Init());
}

}  // namespace
