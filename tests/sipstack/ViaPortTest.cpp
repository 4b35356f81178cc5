// A request whose top Via names a sent-by port that is no port number (one
// beyond 65535, as a fuzzer's random "127.0.0.1:1132963", or one of
// letters), with or without a branch, is answered 400 by the layer itself,
// at the address the datagram came from, and never reaches the
// application; one whose Via names the sender's own port, with a branch or
// without, is the application's to answer (200 for an OPTIONS).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>

#include "RawSipPeer.h"
#include "SipMessageText.h"
#include "SipStatus.h"
#include "SipTestAgent.h"

using namespace siptest;
using vexatest::SipStatusCode;

namespace {

// Bound for an answer on a loaded machine; the application answers an
// OPTIONS the moment it sees it.
constexpr int kWithinMs = 5000;
constexpr int kLookMs = 20;

// An OPTIONS from the peer whose Via's sent-by is 127.0.0.1:viaPort plus
// viaParams (";branch=..." or ";rport", or nothing), in a Call-ID of its own.
std::string optionsWithVia(const std::string& viaPort, const std::string& viaParams, int ourPort,
                           const std::string& callId) {
    const std::string us = "sip:vexa@127.0.0.1:" + std::to_string(ourPort);
    return "OPTIONS " + us + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + viaPort + viaParams +
           "\r\nFrom: <sip:prober@127.0.0.1>;tag=via" + callId + "\r\nTo: <" + us + ">\r\nCall-ID: " + callId +
           "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
}

}  // namespace

TEST(SipViaPort, AViaPortThatIsNoPortNumberIsAnsweredBadRequestWhereTheRequestCameFrom) {
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    RawSipPeer peer;
    const std::string own = std::to_string(peer.port());
    struct Case {
        const char* what;
        std::string port;
        std::string params;
        int status;
    };
    const Case cases[] = {
        {"a port far beyond 65535, no branch", "1132963", "", sipstack::kStatusBadRequest},
        {"a port far beyond 65535, no branch, rport asked", "1132963", ";rport", sipstack::kStatusBadRequest},
        {"the first number beyond 65535, with a branch", "65536", ";branch=z9hG4bKviabig", sipstack::kStatusBadRequest},
        {"a port of letters, no branch", "5o6x", "", sipstack::kStatusBadRequest},
        {"a port of letters, no branch, rport asked", "5o6x", ";rport", sipstack::kStatusBadRequest},
        {"the sender's own port, no branch", own, "", sipstack::kStatusOk},
        {"the sender's own port, with a branch", own, ";branch=z9hG4bKviaown", sipstack::kStatusOk},
    };

    // The application answers every OPTIONS it sees, and notes its Call-ID.
    std::set<std::string> reachedApplication;
    const auto answerOptions = [&](eXosip_event_t* e) {
        if (e->type != EXOSIP_MESSAGE_NEW || e->request == nullptr || !MSG_IS_OPTIONS(e->request)) return;
        reachedApplication.insert(e->request->call_id->number);
        eXosip_lock(a.ctx());
        eXosip_options_send_answer(a.ctx(), e->tid, sipstack::kStatusOk, nullptr);
        eXosip_unlock(a.ctx());
    };

    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string callId = "viaport" + std::to_string(++n);
        ASSERT_TRUE(peer.send(optionsWithVia(c.port, c.params, a.port(), callId), a.port()));
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWithinMs);
        while (status == 0 && std::chrono::steady_clock::now() < end) {
            a.pump(kLookMs, answerOptions);
            for (const std::string& m : peer.collect(kLookMs))
                if (headerValue(m, "Call-ID") == callId && SipStatusCode(m) >= sipstack::kStatusOk) status = SipStatusCode(m);
        }
        EXPECT_EQ(c.status, status) << "the answer that came to the sender (0: none)";
        if (c.status == sipstack::kStatusBadRequest) {
            EXPECT_EQ(0u, reachedApplication.count(callId)) << "the application was handed the request";
        }
    }
}
