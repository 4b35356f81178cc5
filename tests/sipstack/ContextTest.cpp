// The context: errors on null or uninitialised contexts, init after quit
// leaving no socket behind, refused secure transports, both address
// families, options that show in the messages built.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <unistd.h>

#include "SipStack.h"
#include "SipTestAgent.h"

using namespace siptest;

namespace {

// Every call of the subset on a context that cannot work.
void expectAllCallsFail(eXosip_t* ctx) {
    osip_message_t* m = nullptr;
    EXPECT_NE(0, eXosip_lock(ctx));
    EXPECT_NE(0, eXosip_unlock(ctx));
    EXPECT_NE(0, eXosip_set_option(ctx, EXOSIP_OPT_UDP_KEEP_ALIVE, nullptr));
    int v = 1;
    EXPECT_NE(0, eXosip_set_option(ctx, EXOSIP_OPT_UDP_KEEP_ALIVE, &v));
    EXPECT_NE(0, eXosip_listen_addr(ctx, 17, "127.0.0.1", 0, AF_INET, 0));
    EXPECT_NE(0, eXosip_listen_addrx(ctx, 17, "127.0.0.1", "::1", 0, AF_INET, 0));
    EXPECT_EQ(nullptr, eXosip_event_wait(ctx, 0, 0));
    EXPECT_NE(0, eXosip_automatic_action(ctx));
    EXPECT_NE(0, eXosip_default_action(ctx, nullptr));
    EXPECT_NE(0, eXosip_add_authentication_info(ctx, "u", "u", "p", nullptr, nullptr));
    EXPECT_GE(0, eXosip_register_build_initial_register(ctx, "sip:a@b", "sip:b", nullptr, 60, &m));
    EXPECT_EQ(nullptr, m);
    EXPECT_NE(0, eXosip_register_build_register(ctx, 1, 60, &m));
    EXPECT_NE(0, eXosip_register_send_register(ctx, 1, nullptr));
    EXPECT_NE(0, eXosip_call_build_initial_invite(ctx, &m, "sip:a@b", "sip:c@d", nullptr, nullptr));
    EXPECT_GE(0, eXosip_call_send_initial_invite(ctx, nullptr));
    EXPECT_NE(0, eXosip_call_set_reference(ctx, 1, nullptr));
    EXPECT_NE(0, eXosip_call_build_request(ctx, 1, "INFO", &m));
    EXPECT_NE(0, eXosip_call_send_request(ctx, 1, nullptr));
    EXPECT_NE(0, eXosip_call_build_answer(ctx, 1, 200, &m));
    EXPECT_NE(0, eXosip_call_send_answer(ctx, 1, 200, nullptr));
    EXPECT_NE(0, eXosip_call_build_ack(ctx, 1, &m));
    EXPECT_NE(0, eXosip_call_send_ack(ctx, 1, nullptr));
    EXPECT_NE(0, eXosip_call_terminate(ctx, 1, 1));
    EXPECT_EQ(nullptr, eXosip_get_remote_sdp(ctx, 1));
    EXPECT_NE(0, eXosip_options_send_answer(ctx, 1, 200, nullptr));
    EXPECT_NE(0, eXosip_message_build_request(ctx, &m, "MESSAGE", "sip:a@b", "sip:c@d", nullptr));
    EXPECT_GE(0, eXosip_message_send_request(ctx, nullptr));
    EXPECT_NE(0, eXosip_build_publish(ctx, &m, "sip:a@b", "sip:a@b", nullptr, "presence", nullptr, nullptr, nullptr));
    EXPECT_NE(0, eXosip_publish(ctx, nullptr, "sip:a@b"));
    EXPECT_NE(0, eXosip_subscription_build_initial_subscribe(ctx, &m, "sip:a@b", "sip:c@d", nullptr, "presence", 300));
    EXPECT_GE(0, eXosip_subscription_send_initial_request(ctx, nullptr));
    EXPECT_NE(0, eXosip_subscription_build_refresh_request(ctx, 1, &m));
    EXPECT_NE(0, eXosip_subscription_send_refresh_request(ctx, 1, nullptr));
    EXPECT_NE(0, eXosip_subscription_remove(ctx, 1));
    EXPECT_NE(0, eXosip_insubscription_build_answer(ctx, 1, 200, &m));
    EXPECT_NE(0, eXosip_insubscription_send_answer(ctx, 1, 200, nullptr));
    EXPECT_NE(0, eXosip_insubscription_build_notify(ctx, 1, EXOSIP_SUBCRSTATE_ACTIVE, 0, &m));
    EXPECT_NE(0, eXosip_insubscription_send_request(ctx, 1, nullptr));
    EXPECT_NE(0, eXosip_insubscription_remove(ctx, 1));
    EXPECT_EQ(nullptr, m);
    eXosip_set_user_agent(ctx, "x");
    eXosip_masquerade_contact(ctx, "1.2.3.4", 0);
    eXosip_quit(ctx);
}

// Sockets of this process bound to a local port, as ss lists them.
// This process's sockets on the local port, as ss lists them (other
// processes' sockets may come to that port once it is free again: another
// test's outgoing connection from an ephemeral port, say).
std::string socketsOnPort(int port) {
    std::string out;
    vexatest::runCommand("ss -Hanup sport = :" + std::to_string(port) + "; ss -Hantp sport = :" + std::to_string(port),
                         &out);
    const std::string ours = "pid=" + std::to_string(getpid()) + ",";
    std::string kept;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        if (line.find(ours) != std::string::npos) kept += line + "\n";
        at = end + 1;
    }
    return kept;
}

osip_message_t* buildOptions(SipTestAgent& a) {
    osip_message_t* m = nullptr;
    eXosip_lock(a.ctx());
    eXosip_message_build_request(a.ctx(), &m, "OPTIONS", "sip:peer@127.0.0.1:5060", a.uri("me").c_str(), nullptr);
    eXosip_unlock(a.ctx());
    return m;
}

}  // namespace

TEST(SipContext, NullContextGivesErrors) { expectAllCallsFail(nullptr); }

TEST(SipContext, UninitialisedContextGivesErrors) {
    eXosip_t* ctx = eXosip_malloc();
    ASSERT_NE(nullptr, ctx);
    expectAllCallsFail(ctx);
    osip_free(ctx);
}

TEST(SipContext, GuessLocalIpNeedsAContextAndRoom) {
    char ip[64];
    EXPECT_NE(0, eXosip_guess_localip(nullptr, AF_INET, ip, sizeof ip));
    eXosip_t* ctx = eXosip_malloc();
    const int r = eXosip_guess_localip(ctx, AF_INET, ip, sizeof ip);
    EXPECT_TRUE(r == 0 || r == OSIP_NO_NETWORK);
    in_addr a;
    EXPECT_EQ(1, inet_pton(AF_INET, ip, &a)) << ip;
    char tiny[4];
    EXPECT_NE(0, eXosip_guess_localip(ctx, AF_INET, tiny, sizeof tiny));
    EXPECT_EQ('\0', tiny[0]);
    osip_free(ctx);
}

TEST(SipContext, InitWorksAgainAfterQuitAndQuitLeavesNoSocket) {
    eXosip_t* ctx = eXosip_malloc();
    ASSERT_NE(nullptr, ctx);
    for (int round = 0; round < 3; ++round) {
        const int transport = round % 2 == 0 ? 17 : 6;
        const int port = vexatest::freePort(transport == 17 ? vexatest::Proto::Udp : vexatest::Proto::Tcp);
        ASSERT_EQ(0, eXosip_init(ctx));
        EXPECT_NE(0, eXosip_init(ctx));  // already running
        ASSERT_EQ(0, eXosip_listen_addr(ctx, transport, "127.0.0.1", port, AF_INET, 0)) << "port " << port;
        EXPECT_NE(0, eXosip_listen_addr(ctx, transport, "127.0.0.1", 0, AF_INET, 0));  // once per context
        EXPECT_NE("", socketsOnPort(port));
        // Polling without a wait returns at once when nothing happened.
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(nullptr, eXosip_event_wait(ctx, 0, 0));
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
        eXosip_lock(ctx);
        eXosip_quit(ctx);  // also from under the lock
        EXPECT_EQ("", socketsOnPort(port));
        EXPECT_NE(0, eXosip_lock(ctx));
    }
    osip_free(ctx);
}

TEST(SipContext, SecureTransportsAndUnknownProtocolsAreRefused) {
    eXosip_t* ctx = eXosip_malloc();
    ASSERT_EQ(0, eXosip_init(ctx));
    EXPECT_NE(0, eXosip_listen_addr(ctx, 6, "127.0.0.1", 0, AF_INET, 1));   // TLS
    EXPECT_NE(0, eXosip_listen_addr(ctx, 17, "127.0.0.1", 0, AF_INET, 1));  // DTLS
    EXPECT_NE(0, eXosip_listen_addr(ctx, 132, "127.0.0.1", 0, AF_INET, 0));
    EXPECT_NE(0, eXosip_listen_addr(ctx, 17, "127.0.0.1", 70000, AF_INET, 0));
    EXPECT_NE(0, eXosip_listen_addr(ctx, 17, "not-an-address", 0, AF_INET, 0));
    EXPECT_NE(0, eXosip_listen_addr(ctx, 17, "::1", 0, AF_INET, 0));  // family mismatch
    EXPECT_EQ(0, eXosip_listen_addr(ctx, 17, "127.0.0.1", 0, AF_INET, 0));
    eXosip_quit(ctx);
    osip_free(ctx);
}

TEST(SipContext, ListensOnBothFamiliesAndAnswersOverIpv6) {
    eXosip_t* ctx = eXosip_malloc();
    ASSERT_EQ(0, eXosip_init(ctx));
    ASSERT_EQ(0, eXosip_listen_addrx(ctx, 17, "127.0.0.1", "::1", 0, 30, 0));
    sipstack::SipStack* s = sipstack::stackOf(ctx);
    int port4 = 0, port6 = 0;
    {
        sipstack::SipLockGuard guard(s->lock);
        port4 = s->transport.localPort(AF_INET);
        port6 = s->transport.localPort(AF_INET6);
    }
    EXPECT_GT(port4, 0);
    EXPECT_GT(port6, 0);
    const std::string sockets = socketsOnPort(port6);
    EXPECT_NE(std::string::npos, sockets.find("[::1]")) << sockets;

    // An OPTIONS over IPv6 is answered over IPv6 (by the layer, as nobody else does).
    const int fd = socket(AF_INET6, SOCK_DGRAM, 0);
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_addr = in6addr_loopback;
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local));
    socklen_t len = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
    const int myPort = ntohs(local.sin6_port);
    const std::string options = "OPTIONS sip:vexa@[::1]:" + std::to_string(port6) +
                                " SIP/2.0\r\nVia: SIP/2.0/UDP [::1]:" + std::to_string(myPort) +
                                ";branch=z9hG4bKv6probe\r\nFrom: <sip:probe@[::1]>;tag=p1\r\nTo: <sip:vexa@[::1]>\r\n"
                                "Call-ID: v6probe\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    sockaddr_in6 to = local;
    to.sin6_port = htons(static_cast<uint16_t>(port6));
    ASSERT_EQ(static_cast<ssize_t>(options.size()),
              sendto(fd, options.data(), options.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to));
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[4096];
    const ssize_t n = recv(fd, buf, sizeof buf - 1, 0);
    close(fd);
    ASSERT_GT(n, 0);
    buf[n] = '\0';
    EXPECT_EQ(0, std::strncmp(buf, "SIP/2.0 200", 11)) << buf;
    eXosip_quit(ctx);
    osip_free(ctx);
}

TEST(SipContext, OptionsShowInTheMessagesBuilt) {
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    const int one = 1;
    EXPECT_EQ(0, eXosip_set_option(a.ctx(), EXOSIP_OPT_ENABLE_OUTBOUND, &one));
    EXPECT_EQ(0, eXosip_set_option(a.ctx(), EXOSIP_OPT_SET_DEFAULT_CONTACT_DISPLAYNAME, "\"Studio A\""));
    const int dscp = 46;
    EXPECT_EQ(0, eXosip_set_option(a.ctx(), EXOSIP_OPT_SET_DSCP, &dscp));
    EXPECT_NE(0, eXosip_set_option(a.ctx(), 9999, &one));
    eXosip_set_user_agent(a.ctx(), "VexaBeacon/test\r\nX-Injected: yes");

    osip_message_t* invite = nullptr;
    eXosip_lock(a.ctx());
    ASSERT_EQ(0, eXosip_call_build_initial_invite(a.ctx(), &invite, "sip:bob@127.0.0.1:5060", a.uri("alice").c_str(),
                                                  "<sip:127.0.0.1:5070;lr>", "subject"));
    eXosip_unlock(a.ctx());
    osip_contact_t* contact = nullptr;
    ASSERT_GE(osip_message_get_contact(invite, 0, &contact), 0);
    EXPECT_STREQ("\"Studio A\"", contact->displayname);
    EXPECT_STREQ("alice", contact->url->username);
    osip_uri_param_t* ob = nullptr;
    EXPECT_EQ(0, osip_uri_uparam_get_byname(contact->url, const_cast<char*>("ob"), &ob));
    EXPECT_EQ("VexaBeacon/testX-Injected: yes", header(invite, "user-agent"));
    EXPECT_EQ(0, headerCount(invite, "x-injected"));
    osip_route_t* route = nullptr;
    ASSERT_GE(osip_message_get_route(invite, 0, &route), 0);
    EXPECT_STREQ("5070", route->url->port);
    osip_message_free(invite);

    // Texts with line breaks never reach a message.
    eXosip_lock(a.ctx());
    EXPECT_NE(0, eXosip_call_build_initial_invite(a.ctx(), &invite, "sip:bob@127.0.0.1\r\nX-Evil: 1",
                                                  a.uri("alice").c_str(), nullptr, nullptr));
    EXPECT_NE(0, eXosip_message_build_request(a.ctx(), &invite, "BAD METHOD", "sip:bob@127.0.0.1",
                                              a.uri("alice").c_str(), nullptr));
    eXosip_unlock(a.ctx());
}

TEST(SipContext, MasqueradeAddressGoesIntoContactAndVia) {
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    eXosip_masquerade_contact(a.ctx(), "203.0.113.7", 0);
    osip_message_t* m = nullptr;
    eXosip_lock(a.ctx());
    ASSERT_EQ(0, eXosip_subscription_build_initial_subscribe(a.ctx(), &m, "sip:bob@127.0.0.1", a.uri("alice").c_str(),
                                                             nullptr, "presence", 300));
    eXosip_unlock(a.ctx());
    osip_contact_t* contact = nullptr;
    ASSERT_GE(osip_message_get_contact(m, 0, &contact), 0);
    EXPECT_STREQ("203.0.113.7", contact->url->host);
    EXPECT_EQ(std::to_string(a.port()), contact->url->port);
    osip_via_t* via = nullptr;
    ASSERT_GE(osip_message_get_via(m, 0, &via), 0);
    EXPECT_STREQ("203.0.113.7", via->host);
    osip_message_free(m);
    eXosip_masquerade_contact(a.ctx(), "203.0.113.7", 40000);
    m = buildOptions(a);
    ASSERT_NE(nullptr, m);
    ASSERT_GE(osip_message_get_via(m, 0, &via), 0);
    EXPECT_STREQ("40000", via->port);
    osip_message_free(m);
}
