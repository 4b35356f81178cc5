#include "SipTestAgent.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <thread>

#include "SipStack.h"

namespace siptest {

SipTestAgent::SipTestAgent(int transport, const char* address) {
    ctx_ = eXosip_malloc();
    if (ctx_ == nullptr || eXosip_init(ctx_) != 0) return;
    const int family = std::string(address).find(':') != std::string::npos ? AF_INET6 : AF_INET;
    ok_ = eXosip_listen_addr(ctx_, transport, address, 0, family, 0) == 0;
}

SipTestAgent::~SipTestAgent() {
    if (ctx_ == nullptr) return;
    eXosip_quit(ctx_);
    osip_free(ctx_);
}

int SipTestAgent::port() const {
    sipstack::SipStack* s = sipstack::stackOf(ctx_);
    if (s == nullptr) return 0;
    sipstack::SipLockGuard guard(s->lock);
    return s->transport.localPort();
}

std::string SipTestAgent::uri(const std::string& user) const {
    return "sip:" + user + "@127.0.0.1:" + std::to_string(port());
}

Event SipTestAgent::waitFor(int type, int timeoutMs, const std::function<void(eXosip_event_t*)>& other) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        Event e(eXosip_event_wait(ctx_, 0, 50));
        eXosip_lock(ctx_);
        eXosip_automatic_action(ctx_);
        eXosip_unlock(ctx_);
        if (!e) continue;
        seen_.push_back(e->type);
        if (e->type == type) return e;
        if (other) other(e.get());
    }
    return Event();
}

void SipTestAgent::pump(int ms, const std::function<void(eXosip_event_t*)>& handler) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        Event e(eXosip_event_wait(ctx_, 0, 50));
        eXosip_lock(ctx_);
        eXosip_automatic_action(ctx_);
        eXosip_unlock(ctx_);
        if (!e) continue;
        seen_.push_back(e->type);
        if (handler) handler(e.get());
    }
}

const char* const kPcmuSdp =
    "v=0\r\no=alice 1 1 IN IP4 127.0.0.1\r\ns=vexa\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=audio 5004 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendrecv\r\n";

int startCall(SipTestAgent& a, const std::string& to) {
    osip_message_t* invite = nullptr;
    eXosip_lock(a.ctx());
    int r = eXosip_call_build_initial_invite(a.ctx(), &invite, to.c_str(), a.uri("alice").c_str(), nullptr,
                                             "This is a test call");
    if (r == 0) {
        osip_message_set_body(invite, kPcmuSdp, strlen(kPcmuSdp));
        osip_message_set_content_type(invite, "application/sdp");
        r = eXosip_call_send_initial_invite(a.ctx(), invite);
    }
    eXosip_unlock(a.ctx());
    return r;
}

std::string header(const osip_message_t* m, const char* name) {
    osip_header_t* h = nullptr;
    if (m == nullptr || osip_message_header_get_byname(m, name, 0, &h) < 0 || h == nullptr || h->hvalue == nullptr)
        return {};
    return h->hvalue;
}

int headerCount(const osip_message_t* m, const char* name) {
    int n = 0;
    for (int i = 0; m != nullptr && !osip_list_eol(&m->headers, i); ++i) {
        auto* h = static_cast<osip_header_t*>(osip_list_get(&m->headers, i));
        if (h != nullptr && h->hname != nullptr && strcasecmp(h->hname, name) == 0) ++n;
    }
    return n;
}

int startRegistration(SipTestAgent& a, const std::string& registrar, const char* password, int expires,
                      const char* user) {
    osip_message_t* reg = nullptr;
    const std::string from = std::string("sip:") + user + "@127.0.0.1";
    eXosip_lock(a.ctx());
    const int rid =
        eXosip_register_build_initial_register(a.ctx(), from.c_str(), registrar.c_str(), nullptr, expires, &reg);
    if (rid > 0) {
        eXosip_add_authentication_info(a.ctx(), user, user, password, nullptr, nullptr);
        osip_message_set_header(reg, "Allow", "INVITE, OPTIONS, ACK, BYE, CANCEL, INFO, NOTIFY, MESSAGE, UPDATE, SUBSCRIBE");
        eXosip_register_send_register(a.ctx(), rid, reg);
    }
    eXosip_unlock(a.ctx());
    return rid;
}

std::string testFile(const std::string& relative) {
    // This file's own folder: ctest does not hand every variable of the
    // suite's environment to the tests, so VEXA_SOURCE_DIR may be missing.
    std::string here = __FILE__;
    const size_t slash = here.rfind('/');
    if (slash != std::string::npos && here[0] == '/') return here.substr(0, slash + 1) + relative;
    return vexatest::sourceDir() + "/tests/sipstack/" + relative;
}

}  // namespace siptest
