// Refresh of long registrations: a grant of ten minutes or an hour is renewed
// a minute before it runs out, never after, and each renewal starts the count
// again from the new grant. The stack's clock is moved forward by the test so
// that hours pass in a moment; the registrar is a raw UDP peer that answers
// every REGISTER itself.
#include <gtest/gtest.h>

#include <string>

#include "RawSipPeer.h"
#include "SipTestAgent.h"
#include "SipTypes.h"

using namespace siptest;

namespace {

constexpr int kRefreshMarginSeconds = 60;  // how long before expiry a long grant is renewed

// The 200 for a REGISTER, granting the expiry either in the Contact the
// registrar echoes (taking precedence) or in an Expires header.
std::string grant(const std::string& reg, int seconds, bool inContact, int registrarPort) {
    std::string answer = rawAnswer(reg, 200, "reg1", registrarPort);
    const size_t contact = answer.find("\r\nContact: ");
    const size_t contactEnd = answer.find("\r\n", contact + 2);
    if (inContact) {
        answer.replace(contact + 2, contactEnd - contact - 2,
                       "Contact: " + headerValue(reg, "Contact") + ";expires=" + std::to_string(seconds));
    } else {
        answer.erase(contact + 2, contactEnd - contact);
        answer.insert(answer.find("Content-Length:"), "Expires: " + std::to_string(seconds) + "\r\n");
    }
    return answer;
}

// Runs the agent's poll (which drives refreshes) while looking for a REGISTER
// at the registrar.
std::string nextRegister(SipTestAgent& a, RawSipPeer& registrar, int ms) {
    std::string reg;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (reg.empty() && std::chrono::steady_clock::now() < end) {
        a.pump(20);
        reg = registrar.waitFor("REGISTER ", "REGISTER", 30);
    }
    return reg;
}

void advance(int seconds) { sipstack::Clock::advanceForTesting(std::chrono::seconds(seconds)); }

}  // namespace

TEST(SipRegisterRefresh, LongGrantsAreRenewedAMinuteBeforeExpiry) {
    struct Case {
        int requested;
        int granted;
        bool inContact;
    };
    const Case cases[] = {
        {3600, 600, true},    // the registrar shortens the request in our Contact
        {3600, 3600, false},  // a full hour, granted in the Expires header
        {600, 600, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("granted " + std::to_string(k.granted) + (k.inContact ? " in Contact" : " in Expires"));
        RawSipPeer registrar;
        SipTestAgent a;
        ASSERT_TRUE(a.ok());
        osip_message_t* reg = nullptr;
        const std::string registrarUri = "sip:127.0.0.1:" + std::to_string(registrar.port());
        eXosip_lock(a.ctx());
        const int rid = eXosip_register_build_initial_register(a.ctx(), "sip:alice@127.0.0.1", registrarUri.c_str(),
                                                               nullptr, k.requested, &reg);
        if (rid > 0) eXosip_register_send_register(a.ctx(), rid, reg);
        eXosip_unlock(a.ctx());
        ASSERT_GT(rid, 0);

        std::string request = nextRegister(a, registrar, 10000);
        ASSERT_FALSE(request.empty());
        EXPECT_EQ(std::to_string(k.requested), headerValue(request, "Expires"));
        // Two rounds: the first grant and the one of the refresh each lead to
        // a renewal at the same distance from their own expiry.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            ASSERT_TRUE(registrar.send(grant(request, k.granted, k.inContact, registrar.port()), a.port()));
            Event ok = a.waitFor(EXOSIP_REGISTRATION_SUCCESS, 10000);
            ASSERT_TRUE(ok);
            EXPECT_EQ(rid, ok->rid);

            // Still well inside the grant: nothing is sent.
            advance(k.granted - kRefreshMarginSeconds - 5);
            EXPECT_EQ("", nextRegister(a, registrar, 500)) << "renewed too early";

            // Past the margin but before expiry: the renewal goes out now.
            advance(10);
            request = nextRegister(a, registrar, 10000);
            ASSERT_FALSE(request.empty()) << "no renewal before the grant ran out";
            EXPECT_EQ(std::to_string(k.requested), headerValue(request, "Expires"));
        }
    }
}
