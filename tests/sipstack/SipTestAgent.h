// A context of the SIP layer for tests: initialised, listening on loopback,
// with helpers to wait for events and to run sipp scenarios as peers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PeerProcess.h"
#include "SippPeer.h"
#include "eXosip2.h"

namespace siptest {

struct EventDeleter {
    void operator()(eXosip_event_t* e) const { eXosip_event_free(e); }
};
using Event = std::unique_ptr<eXosip_event_t, EventDeleter>;

class SipTestAgent {
public:
    // Listens on address with an ephemeral port (transport 17 UDP or 6 TCP).
    explicit SipTestAgent(int transport = 17, const char* address = "127.0.0.1");
    ~SipTestAgent();
    SipTestAgent(const SipTestAgent&) = delete;
    SipTestAgent& operator=(const SipTestAgent&) = delete;

    eXosip_t* ctx() const { return ctx_; }
    bool ok() const { return ok_; }
    int port() const;
    std::string uri(const std::string& user) const;

    // Polls like the SIP agent does (event wait, then the automatic action
    // under the lock) until an event of the type arrives. Other events go to
    // other (when given) and are recorded in seen().
    Event waitFor(int type, int timeoutMs = 15000, const std::function<void(eXosip_event_t*)>& other = nullptr);
    // Collects events for a while.
    void pump(int ms, const std::function<void(eXosip_event_t*)>& handler = nullptr);
    const std::vector<int>& seen() const { return seen_; }

private:
    eXosip_t* ctx_ = nullptr;
    bool ok_ = false;
    std::vector<int> seen_;
};

// Builds and sends the first REGISTER of user@127.0.0.1 to the registrar,
// with the user's credentials for the challenge; the registration id, or a
// negative error.
int startRegistration(SipTestAgent& a, const std::string& registrar, const char* password, int expires = 600,
                      const char* user = "alice");

// Alice's SDP: PCMU at 127.0.0.1:5004.
extern const char* const kPcmuSdp;

// Builds and sends an INVITE from alice to `to` with kPcmuSdp as its
// offer, under the lock as the SIP agent does; the call id, or a negative
// error.
int startCall(SipTestAgent& a, const std::string& to);

// Path of a file under tests/sipstack/.
std::string testFile(const std::string& relative);

// A sipp peer on 127.0.0.1 with a free port; stopped by PID.
class Sipp : public vexatest::SippPeer {
public:
    // Scenario file under tests/sipstack/scenarios, or a built-in one ("sn:uas").
    // remote is "host:port" for client scenarios, empty for servers.
    bool start(const std::string& scenario, const std::string& remote, const std::vector<std::string>& extra = {},
               bool tcp = false) {
        const bool builtIn = scenario.rfind("sn:", 0) == 0;
        return SippPeer::start(builtIn ? scenario : testFile("scenarios/" + scenario), remote, extra, tcp);
    }
};

// Value of the first header of that name, empty when absent.
std::string header(const osip_message_t* m, const char* name);

// How many headers of that name the message has.
int headerCount(const osip_message_t* m, const char* name);

}  // namespace siptest
