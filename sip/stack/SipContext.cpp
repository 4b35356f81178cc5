// The context calls: creation, start and end, the lock, options, set-up and
// listening, and taking events.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "SipCalls.h"
#include "SipLocalAddress.h"
#include "SipStack.h"
#include "SipTransactions.h"
#include "SipWorker.h"

using namespace sipstack;

namespace {

constexpr size_t kMaxUserAgent = 255;
constexpr size_t kMaxHostText = 255;
constexpr int kMaxWaitSeconds = 3600;

// Copies text without control characters, at most max bytes.
std::string boundedText(const char* text, size_t max) {
    std::string out;
    if (text == nullptr) return out;
    for (size_t i = 0; text[i] != '\0' && out.size() < max; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != 0x7f) out.push_back(text[i]);
    }
    return out;
}

bool isWildcardText(const char* a) {
    return a == nullptr || a[0] == '\0' || std::strcmp(a, "0.0.0.0") == 0 || std::strcmp(a, "::") == 0 ||
           std::strcmp(a, "[::]") == 0;
}

// The family a numeric address text belongs to, 0 when it is not numeric.
int familyOf(const char* address) {
    Endpoint ep;
    if (address == nullptr || !endpointFromNumeric(address, 1, kProtoUdp, ep)) return 0;
    return ep.family();
}

void startWorker(SipStack& s) {
    if (!s.worker.joinable()) {
        s.stopping = false;
        s.worker = std::thread(workerLoop, &s);
    }
}

int listenOne(SipStack& s, int transport, const char* address, int port, int family) {
    if (!isWildcardText(address) && familyOf(address) != family) return OSIP_BADPARAMETER;
    return s.transport.listen(transport, isWildcardText(address) ? std::string() : std::string(address), port, family);
}

int checkListen(SipStack* s, int transport, int port, int secure) {
    if (s == nullptr) return OSIP_BADPARAMETER;
    if (secure != 0) return OSIP_UNDEFINED_ERROR;  // no TLS or DTLS in this layer
    if (transport != kProtoUdp && transport != kProtoTcp) return OSIP_BADPARAMETER;
    if (port < 0 || port > kMaxPort) return OSIP_BADPARAMETER;
    if (s->transport.listening()) return OSIP_WRONG_STATE;
    return OSIP_SUCCESS;
}

}  // namespace

extern "C" {

struct eXosip_t* eXosip_malloc(void) {
    auto* ctx = static_cast<eXosip_t*>(osip_malloc(sizeof(eXosip_t)));
    if (ctx != nullptr) std::memset(ctx, 0, sizeof *ctx);
    return ctx;
}

int eXosip_init(struct eXosip_t* ctx) {
    if (ctx == nullptr) return OSIP_BADPARAMETER;
    if (ctx->impl != nullptr) return OSIP_WRONG_STATE;
    auto* s = new (std::nothrow) SipStack(ctx);
    if (s == nullptr) return OSIP_NOMEM;
    ctx->impl = s;
    if (startOsip(*s) != OSIP_SUCCESS) {
        ctx->impl = nullptr;
        delete s;
        return OSIP_NOMEM;
    }
    s->resolver.setCache(s->opts.dnsCache != 0);
    s->transport.setUse([s] { return connectionsInUse(*s); });
    return OSIP_SUCCESS;
}

void eXosip_quit(struct eXosip_t* ctx) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr) return;
    s->stopping = true;
    s->transport.wake();
    if (s->worker.joinable()) {
        s->lock.releaseAll();  // the thread may be waiting for a lock the caller holds
        s->worker.join();
    }
    {
        SipLockGuard guard(s->lock);
        sendHeldByes(*s);
        stopOsip(*s);
        s->registrations.clear();
        s->calls.clear();
        s->subscriptions.clear();
        s->inSubscriptions.clear();
        s->credentials.clear();
        s->transport.closeAll();
        s->events.clear();
    }
    ctx->impl = nullptr;
    delete s;
}

int eXosip_lock(struct eXosip_t* ctx) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr) return OSIP_BADPARAMETER;
    s->lock.lock();
    return OSIP_SUCCESS;
}

int eXosip_unlock(struct eXosip_t* ctx) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr) return OSIP_BADPARAMETER;
    return s->lock.unlock() ? OSIP_SUCCESS : OSIP_WRONG_STATE;
}

int eXosip_set_option(struct eXosip_t* ctx, int opt, const void* value) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr || value == nullptr) return OSIP_BADPARAMETER;
    SipLockGuard guard(s->lock);
    const int v = opt == EXOSIP_OPT_SET_DEFAULT_CONTACT_DISPLAYNAME ? 0 : *static_cast<const int*>(value);
    switch (opt) {
    case EXOSIP_OPT_UDP_KEEP_ALIVE: s->opts.keepAliveMs = std::max(0, v); break;
    case EXOSIP_OPT_UDP_LEARN_PORT: s->opts.learnPort = v; break;
    case EXOSIP_OPT_DNS_CAPABILITIES:
        s->opts.dnsCapabilities = v;
        s->resolver.setNaptrSrv(v > 0);
        break;
    case EXOSIP_OPT_SET_DSCP:
        s->opts.dscp = std::clamp(v, 0, 63);
        s->transport.setDscp(s->opts.dscp);
        break;
    case EXOSIP_OPT_ENABLE_DNS_CACHE:
        s->opts.dnsCache = v;
        s->resolver.setCache(v != 0);
        break;
    case EXOSIP_OPT_ENABLE_IPV6:
        s->opts.ipv6 = v;
        s->resolver.setPreferIpv6(v != 0);
        break;
    case EXOSIP_OPT_ENABLE_OUTBOUND: s->opts.outbound = v; break;
    case EXOSIP_OPT_SET_DEFAULT_CONTACT_DISPLAYNAME:
        s->opts.contactDisplayName = boundedText(static_cast<const char*>(value), kMaxUserAgent);
        break;
    case EXOSIP_OPT_SET_SESSIONTIMERS_FORCE: s->opts.sessionTimersForce = v; break;
    case EXOSIP_OPT_SET_TLS_VERIFY_CERTIFICATE: s->opts.tlsVerify = v; break;
    case EXOSIP_OPT_ONE_CALL_AT_A_TIME: s->opts.oneCallAtATime = v; break;
    default: return OSIP_BADPARAMETER;
    }
    return OSIP_SUCCESS;
}

void eXosip_set_user_agent(struct eXosip_t* ctx, const char* userAgent) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr) return;
    SipLockGuard guard(s->lock);
    s->userAgent = boundedText(userAgent, kMaxUserAgent);
}

int eXosip_guess_localip(struct eXosip_t* ctx, int family, char* address, int size) {
    if (ctx == nullptr || address == nullptr || size <= 0) return OSIP_BADPARAMETER;
    std::string ip;
    const bool found = guessLocalIp(family, ip);
    if (static_cast<size_t>(size) <= ip.size()) {
        address[0] = '\0';
        return OSIP_BADPARAMETER;
    }
    std::snprintf(address, static_cast<size_t>(size), "%s", ip.c_str());
    return found ? OSIP_SUCCESS : OSIP_NO_NETWORK;
}

void eXosip_masquerade_contact(struct eXosip_t* ctx, const char* publicAddress, int port) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr) return;
    SipLockGuard guard(s->lock);
    const std::string ip = boundedText(publicAddress, kMaxHostText);
    if (ip.empty() || ip.find_first_of(" \t;,<>\"") != std::string::npos || port < 0 || port > kMaxPort) {
        s->masqueradeIp.clear();
        s->masqueradePort = 0;
        return;
    }
    s->masqueradeIp = ip;
    s->masqueradePort = port;
}

int eXosip_listen_addr(struct eXosip_t* ctx, int transport, const char* addr, int port, int family, int secure) {
    SipStack* s = stackOf(ctx);
    const int check = checkListen(s, transport, port, secure);
    if (check != OSIP_SUCCESS) return check;
    int fam = normaliseFamily(family);
    if (fam == 0) return OSIP_BADPARAMETER;
    SipLockGuard guard(s->lock);
    const int r = listenOne(*s, transport, addr, port, fam);
    if (r != OSIP_SUCCESS) return r;
    s->preferredFamily = fam;
    startWorker(*s);
    return OSIP_SUCCESS;
}

int eXosip_listen_addrx(struct eXosip_t* ctx, int transport, const char* ipv4addr, const char* ipv6addr, int port,
                        int family, int secure) {
    SipStack* s = stackOf(ctx);
    const int check = checkListen(s, transport, port, secure);
    if (check != OSIP_SUCCESS) return check;
    const int fam = normaliseFamily(family);
    if (fam == 0) return OSIP_BADPARAMETER;
    SipLockGuard guard(s->lock);
    int r = listenOne(*s, transport, ipv4addr, port, AF_INET);
    if (r != OSIP_SUCCESS) return r;
    const int chosen = s->transport.localPort(AF_INET);
    r = listenOne(*s, transport, ipv6addr, chosen, AF_INET6);
    if (r == OSIP_PORT_BUSY && port == 0) r = listenOne(*s, transport, ipv6addr, 0, AF_INET6);
    if (r != OSIP_SUCCESS) {
        s->transport.closeAll();
        return r;
    }
    s->preferredFamily = fam;
    startWorker(*s);
    return OSIP_SUCCESS;
}

int eXosip_listening_address(struct eXosip_t* ctx, char* address, int size) {
    SipStack* s = stackOf(ctx);
    if (address != nullptr && size > 0) address[0] = '\0';
    if (s == nullptr) return 0;
    SipLockGuard guard(s->lock);
    if (!s->transport.listening()) return 0;
    if (address != nullptr && size > 0) {
        const std::string bound = s->transport.boundAddress();
        const size_t n = std::min(bound.size(), static_cast<size_t>(size - 1));
        bound.copy(address, n);
        address[n] = '\0';
    }
    return s->transport.localPort();
}

eXosip_event_t* eXosip_event_wait(struct eXosip_t* ctx, int tvS, int tvMs) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr) return nullptr;
    const long seconds = std::clamp(tvS, 0, kMaxWaitSeconds);
    const long ms = std::clamp(tvMs, 0, 1000 * kMaxWaitSeconds);
    return s->events.pop(seconds * 1000 + ms);
}

void eXosip_event_free(eXosip_event_t* je) { freeEvent(je); }

}  // extern "C"
