// Registration with digest against sipp and kamailio: challenge and retry,
// wrong password, refresh before expiry (by itself and on request),
// unregistration, and TCP.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unistd.h>

#include "KamailioPeer.h"
#include "LoopbackUdpServer.h"
#include "SipTestAgent.h"

using namespace siptest;

namespace {

int sendRegister(SipTestAgent& a, int rid, int expires) {
    osip_message_t* reg = nullptr;
    eXosip_lock(a.ctx());
    int r = eXosip_register_build_register(a.ctx(), rid, expires, &reg);
    if (r >= 0) r = eXosip_register_send_register(a.ctx(), rid, reg);
    eXosip_unlock(a.ctx());
    return r;
}

// kamailio as registrar, from this suite's configuration.
class Kamailio : public vexatest::KamailioPeer {
public:
    Kamailio() : KamailioPeer(testFile("data/kamailio.cfg")) {}
};

bool waitForContact(Kamailio& k, const std::string& needle, bool present, int timeoutMs = 5000) {
    return k.waitForContact(needle, present, timeoutMs);
}

}  // namespace

TEST(SipRegister, AnswersTheChallengeAndIsAccepted) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    Sipp registrar;
    ASSERT_TRUE(registrar.start("registrar_digest.xml", ""));
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    const int rid = startRegistration(a, "sip:127.0.0.1:" + std::to_string(registrar.port()), "secret");
    ASSERT_GT(rid, 0);
    Event challenged = a.waitFor(EXOSIP_REGISTRATION_FAILURE);
    ASSERT_TRUE(challenged) << registrar.log();
    EXPECT_EQ(401, challenged->response->status_code);
    Event ok = a.waitFor(EXOSIP_REGISTRATION_SUCCESS);
    ASSERT_TRUE(ok) << registrar.log();
    EXPECT_EQ(rid, ok->rid);
    EXPECT_EQ(200, ok->response->status_code);
    // The retry kept the Call-ID and counted the CSeq up.
    EXPECT_STREQ(challenged->request->call_id->number, ok->request->call_id->number);
    EXPECT_EQ(atoi(challenged->request->cseq->number) + 1, atoi(ok->request->cseq->number));
    EXPECT_EQ(0, registrar.wait()) << registrar.log();
}

TEST(SipRegister, WrongPasswordEndsWith403) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    Sipp registrar;
    ASSERT_TRUE(registrar.start("registrar_digest.xml", ""));
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    ASSERT_GT(startRegistration(a, "sip:127.0.0.1:" + std::to_string(registrar.port()), "wrong"), 0);
    Event challenged = a.waitFor(EXOSIP_REGISTRATION_FAILURE);
    ASSERT_TRUE(challenged);
    EXPECT_EQ(401, challenged->response->status_code);
    Event refused = a.waitFor(EXOSIP_REGISTRATION_FAILURE);
    ASSERT_TRUE(refused) << registrar.log();
    EXPECT_EQ(403, refused->response->status_code);
    // Nothing more is tried after the refusal.
    a.pump(1000);
    for (int type : a.seen()) EXPECT_NE(EXOSIP_REGISTRATION_SUCCESS, type);
    // The password never travels in clear.
    EXPECT_EQ(std::string::npos, registrar.log().find("wrong")) << registrar.log();
}

TEST(SipRegister, RefreshesBeforeExpiryByItself) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    Sipp registrar;
    ASSERT_TRUE(registrar.start("registrar_refresh.xml", ""));
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    ASSERT_GT(startRegistration(a, "sip:127.0.0.1:" + std::to_string(registrar.port()), "secret", 600), 0);
    ASSERT_TRUE(a.waitFor(EXOSIP_REGISTRATION_SUCCESS)) << registrar.log();
    Event refreshed = a.waitFor(EXOSIP_REGISTRATION_SUCCESS, 10000);
    ASSERT_TRUE(refreshed) << registrar.log();
    EXPECT_EQ(200, refreshed->response->status_code);
    EXPECT_EQ(0, registrar.wait()) << registrar.log();
}

TEST(SipRegister, KamailioRegisterRefreshUnregister) {
    ASSERT_TRUE(vexatest::haveProgram("kamailio"));
    ASSERT_TRUE(vexatest::haveProgram("kamcmd"));
    Kamailio kam;
    ASSERT_TRUE(kam.start()) << kam.log();
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    const int rid = startRegistration(a, "sip:127.0.0.1:" + std::to_string(kam.port()), "secret", 600, "bob");
    ASSERT_GT(rid, 0);
    ASSERT_TRUE(a.waitFor(EXOSIP_REGISTRATION_SUCCESS)) << kam.log();
    EXPECT_TRUE(waitForContact(kam, "bob", true)) << kam.contacts();

    ASSERT_EQ(0, sendRegister(a, rid, 600));
    Event refreshed = a.waitFor(EXOSIP_REGISTRATION_SUCCESS);
    ASSERT_TRUE(refreshed) << kam.log();
    EXPECT_EQ("600", header(refreshed->request, "expires"));

    ASSERT_EQ(0, sendRegister(a, rid, 0));
    Event removed = a.waitFor(EXOSIP_REGISTRATION_SUCCESS);
    ASSERT_TRUE(removed) << kam.log();
    EXPECT_TRUE(waitForContact(kam, "bob", false)) << kam.contacts();
}

TEST(SipRegister, KamailioOverTcp) {
    ASSERT_TRUE(vexatest::haveProgram("kamailio"));
    Kamailio kam;
    ASSERT_TRUE(kam.start()) << kam.log();
    SipTestAgent a(6);
    ASSERT_TRUE(a.ok());
    const int rid =
        startRegistration(a, "sip:127.0.0.1:" + std::to_string(kam.port()) + ";transport=tcp", "secret", 600, "carol");
    ASSERT_GT(rid, 0);
    Event ok = a.waitFor(EXOSIP_REGISTRATION_SUCCESS);
    ASSERT_TRUE(ok) << kam.log();
    osip_via_t* via = nullptr;
    osip_message_get_via(ok->request, 0, &via);
    ASSERT_NE(nullptr, via);
    EXPECT_STREQ("TCP", via->protocol);
    EXPECT_TRUE(waitForContact(kam, "carol", true)) << kam.contacts();
    EXPECT_NE(std::string::npos, kam.contacts().find("transport=tcp")) << kam.contacts();

    // Quitting closes the connection to the registrar too.
    const std::string mine = "pid=" + std::to_string(getpid()) + ",";
    std::string before;
    vexatest::runCommand("ss -Htanp dport = :" + std::to_string(kam.port()), &before);
    EXPECT_NE(std::string::npos, before.find(mine)) << before;
    eXosip_quit(a.ctx());
    std::string after;
    vexatest::runCommand("ss -Htanp dport = :" + std::to_string(kam.port()), &after);
    EXPECT_EQ(std::string::npos, after.find(mine)) << after;
}

TEST(SipRegister, EachRegistrationAnswersWithItsOwnCredentials) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    Sipp alices, bobs;
    ASSERT_TRUE(alices.start("registrar_digest.xml", ""));
    ASSERT_TRUE(bobs.start("registrar_digest_bob.xml", ""));
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    // Both accounts give their credentials without a realm, as the SIP agent does.
    const int alice = startRegistration(a, "sip:127.0.0.1:" + std::to_string(alices.port()), "secret", 600, "alice");
    const int bob = startRegistration(a, "sip:127.0.0.1:" + std::to_string(bobs.port()), "other", 600, "bob");
    ASSERT_GT(alice, 0);
    ASSERT_GT(bob, 0);
    std::vector<int> registered;
    const auto collect = [&](eXosip_event_t* e) {
        if (e->type == EXOSIP_REGISTRATION_SUCCESS) registered.push_back(e->rid);
    };
    a.pump(3000, collect);
    EXPECT_NE(registered.end(), std::find(registered.begin(), registered.end(), alice)) << alices.log();
    EXPECT_NE(registered.end(), std::find(registered.begin(), registered.end(), bob)) << bobs.log();
}

namespace {

// A registrar of our own: answers every REGISTER with 200 and a Via that
// says where it saw us, and counts CRLF keep-alives.
class TinyRegistrar {
public:
    int port() const { return server_.port(); }
    int keepAlives() const { return keepAlives_; }
    std::vector<std::string> registers() {
        std::lock_guard<std::mutex> g(mutex_);
        return registers_;
    }

private:
    static std::string line(const std::string& m, const char* name) {
        const size_t at = m.find(std::string("\r\n") + name + ":");
        if (at == std::string::npos) return {};
        return m.substr(at + 2, m.find("\r\n", at + 2) - at - 2);
    }
    std::string reply(const std::string& m) {
        if (m == "\r\n\r\n") {
            ++keepAlives_;
            return {};
        }
        {
            std::lock_guard<std::mutex> g(mutex_);
            registers_.push_back(m);
        }
        std::string via = line(m, "Via");
        const size_t rport = via.find(";rport");
        if (rport != std::string::npos) via.replace(rport, 6, ";received=203.0.113.9;rport=40000");
        return "SIP/2.0 200 OK\r\n" + via + "\r\n" + line(m, "From") + "\r\n" + line(m, "To") + ";tag=reg1\r\n" +
               line(m, "Call-ID") + "\r\n" + line(m, "CSeq") + "\r\nExpires: 60\r\nContent-Length: 0\r\n\r\n";
    }
    std::atomic<int> keepAlives_{0};
    std::mutex mutex_;
    std::vector<std::string> registers_;
    vexatest::LoopbackUdpServer server_{[this](const std::string& m) { return reply(m); }};
};

}  // namespace

TEST(SipRegister, KeepsAliveAndLearnsItsPublicAddress) {
    TinyRegistrar registrar;
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    const int keepAliveMs = 100, learn = 1;
    ASSERT_EQ(0, eXosip_set_option(a.ctx(), EXOSIP_OPT_UDP_KEEP_ALIVE, &keepAliveMs));
    ASSERT_EQ(0, eXosip_set_option(a.ctx(), EXOSIP_OPT_UDP_LEARN_PORT, &learn));
    const int rid = startRegistration(a, "sip:127.0.0.1:" + std::to_string(registrar.port()), "secret", 60);
    ASSERT_GT(rid, 0);
    ASSERT_TRUE(a.waitFor(EXOSIP_REGISTRATION_SUCCESS));
    a.pump(800);
    EXPECT_GE(registrar.keepAlives(), 2);
    // The refresh carries the address the registrar saw.
    ASSERT_EQ(0, sendRegister(a, rid, 60));
    ASSERT_TRUE(a.waitFor(EXOSIP_REGISTRATION_SUCCESS));
    const auto seen = registrar.registers();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_NE(std::string::npos, seen.back().find("Contact: <sip:alice@203.0.113.9:40000>")) << seen.back();
}
