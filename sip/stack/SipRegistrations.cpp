#include "SipRegistrations.h"

#include <cstring>

#include "SipAuth.h"
#include "SipMessageFactory.h"
#include "SipStatus.h"
#include "SipTransactions.h"

namespace sipstack {

namespace {

constexpr int kRefreshMargin = 60;       // seconds before expiry for long registrations
constexpr int kLongRegistration = 120;   // shorter ones refresh at half time
constexpr auto kRetryAfterTimeout = std::chrono::seconds(30);
constexpr const char* kKeepAlive = "\r\n\r\n";
constexpr int kDefaultExpires = 3600;

TimePoint refreshTime(int granted) {
    const int delay = granted > kLongRegistration ? granted - kRefreshMargin : std::max(1, granted / 2);
    return Clock::now() + std::chrono::seconds(delay);
}

bool sameContact(const osip_contact_t* a, const osip_contact_t* b) {
    if (a == nullptr || b == nullptr || a->url == nullptr || b->url == nullptr) return false;
    const auto eq = [](const char* x, const char* y) {
        return (x == nullptr && y == nullptr) || (x != nullptr && y != nullptr && strcasecmp(x, y) == 0);
    };
    return eq(a->url->username, b->url->username) && eq(a->url->host, b->url->host) && eq(a->url->port, b->url->port);
}

// The expiry the registrar granted to our Contact (RFC 3261 10.2.4).
int grantedExpires(const Registration& r, const osip_message_t* request, const osip_message_t* response) {
    osip_contact_t* ours = nullptr;
    osip_message_get_contact(request, 0, &ours);
    for (int i = 0; !osip_list_eol(&response->contacts, i); ++i) {
        auto* c = static_cast<osip_contact_t*>(osip_list_get(&response->contacts, i));
        if (!sameContact(c, ours)) continue;
        osip_generic_param_t* p = nullptr;
        osip_contact_param_get_byname(c, const_cast<char*>("expires"), &p);
        if (p != nullptr && p->gvalue != nullptr && parseNumber(p->gvalue) >= 0)
            return static_cast<int>(std::min<long>(parseNumber(p->gvalue), 0x7fffffff));
    }
    const long header = parseNumber(headerValue(response, "expires"));
    if (header >= 0) return static_cast<int>(std::min<long>(header, 0x7fffffff));
    return r.expires;
}

int expiresOf(const osip_message_t* reg, int fallback) {
    const long e = parseNumber(headerValue(reg, "expires"));
    return e >= 0 ? static_cast<int>(std::min<long>(e, 0x7fffffff)) : fallback;
}

// Takes the address a registrar saw us at from its answer's top Via.
void learnAddress(SipStack& s, const osip_message_t* response) {
    osip_via_t* via = nullptr;
    osip_message_get_via(response, 0, &via);
    if (via == nullptr) return;
    osip_generic_param_t* received = nullptr;
    osip_generic_param_t* rport = nullptr;
    osip_via_param_get_byname(via, const_cast<char*>("received"), &received);
    osip_via_param_get_byname(via, const_cast<char*>("rport"), &rport);
    Endpoint check;
    if (received != nullptr && received->gvalue != nullptr &&
        endpointFromNumeric(received->gvalue, kDefaultSipPort, kProtoUdp, check))
        s.learnedIp = received->gvalue;
    if (rport != nullptr && rport->gvalue != nullptr) {
        const long p = parseNumber(rport->gvalue);
        if (p > 0 && p <= kMaxPort) s.learnedPort = static_cast<int>(p);
    }
}

void setCseq(osip_message_t* m, int number) {
    if (m->cseq == nullptr) return;
    osip_free(m->cseq->number);
    m->cseq->number = osip_strdup(std::to_string(number).c_str());
    osip_message_force_update(m);
}

// The next REGISTER of a registration: same Call-ID and tags, CSeq + 1, a new
// branch, the given expiry, and (when a challenge is known) fresh credentials.
osip_message_t* nextRegister(SipStack& s, Registration& r, int expires) {
    MessagePtr m = cloneMessage(r.last.get());
    if (!m) return nullptr;
    setCseq(m.get(), cseqNumber(r.last.get()) + 1);
    if (setVia(s, m.get(), defaultFamily(s)) != 0) return nullptr;
    replaceHeader(m.get(), "Expires", std::to_string(expires));
    if (r.ownContact) {
        // Our address may have changed (masquerade, learnt from a registrar).
        osip_list_special_free(&m->contacts, reinterpret_cast<void (*)(void*)>(&osip_contact_free));
        osip_list_init(&m->contacts);
        addContact(s, m.get(), defaultFamily(s));
    }
    for (int i = 0; !osip_list_eol(&m->contacts, i); ++i) {
        auto* c = static_cast<osip_contact_t*>(osip_list_get(&m->contacts, i));
        for (int j = 0; !osip_list_eol(&c->gen_params, j);) {
            auto* p = static_cast<osip_generic_param_t*>(osip_list_get(&c->gen_params, j));
            if (p != nullptr && p->gname != nullptr && strcasecmp(p->gname, "expires") == 0) {
                osip_list_remove(&c->gen_params, j);
                osip_generic_param_free(p);
            } else {
                ++j;
            }
        }
    }
    removeCredentials(m.get());
    if (r.auth.challenge) addCredentials(s, m.get(), r.auth.challenge.get(), r.auth, r.bound.get());
    osip_message_force_update(m.get());
    return m.release();
}

int sendRegister(SipStack& s, Registration& r, osip_message_t* reg) {
    Endpoint dest;
    const int d = requestDestination(s, reg, dest);
    if (d != OSIP_SUCCESS) {
        osip_message_free(reg);
        return d;
    }
    r.last = cloneMessage(reg);
    r.dest = dest;
    r.expires = expiresOf(reg, r.expires);
    TxData owner;
    owner.role = TxRole::Register;
    owner.rid = r.rid;
    const int rid = r.rid;
    const int tid = startClient(s, reg, dest, owner);
    auto it = s.registrations.find(rid);
    if (tid > 0 && it != s.registrations.end()) it->second->tid = tid;
    return tid > 0 ? OSIP_SUCCESS : tid;
}

bool busy(SipStack& s, const Registration& r) { return r.tid != 0 && s.pending(r.tid); }

void emitRegistration(SipStack& s, eXosip_event_type_t type, const TxData& t, const osip_message_t* response) {
    eXosip_event_t* e = newEvent(type, t.tr != nullptr ? t.tr->orig_request : nullptr, response);
    if (e == nullptr) return;
    e->rid = t.rid;
    e->tid = t.tid;
    s.emit(e);
}

}  // namespace

void onRegisterResponse(SipStack& s, TxData& t, osip_message_t* response) {
    auto it = s.registrations.find(t.rid);
    if (it == s.registrations.end() || isProvisional(response->status_code)) return;
    Registration& r = *it->second;
    const osip_message_t* request = t.tr != nullptr ? t.tr->orig_request : nullptr;
    const int status = response->status_code;
    if (isSuccess(status)) {
        r.auth.retries = 0;
        r.auth.pending = false;
        if (s.opts.learnPort) learnAddress(s, response);
        r.granted = r.expires == 0 || request == nullptr ? 0 : grantedExpires(r, request, response);
        if (r.granted > 0) r.refreshAt = refreshTime(r.granted);
        emitRegistration(s, EXOSIP_REGISTRATION_SUCCESS, t, response);
        return;
    }
    r.granted = 0;
    if ((isChallenge(status)) && shouldRetryAuth(s, request, response, r.auth, r.bound.get())) {
        r.auth.challenge = cloneMessage(response);
        r.auth.pending = true;
    } else if (!isChallenge(status)) {
        r.auth.retries = 0;
    }
    emitRegistration(s, EXOSIP_REGISTRATION_FAILURE, t, response);
}

void onRegisterFailure(SipStack& s, TxData& t) {
    auto it = s.registrations.find(t.rid);
    if (it != s.registrations.end() && it->second->granted > 0)
        it->second->refreshAt = Clock::now() + kRetryAfterTimeout;
    emitRegistration(s, EXOSIP_REGISTRATION_FAILURE, t, nullptr);
}

void registrationAutomaticAction(SipStack& s) {
    std::vector<int> rids;
    for (const auto& [rid, r] : s.registrations) rids.push_back(rid);
    const TimePoint now = Clock::now();
    for (int rid : rids) {
        auto it = s.registrations.find(rid);
        if (it == s.registrations.end() || busy(s, *it->second) || !it->second->last) continue;
        Registration& r = *it->second;
        if (r.auth.pending) {
            r.auth.pending = false;
            ++r.auth.retries;
            if (osip_message_t* m = nextRegister(s, r, r.expires)) sendRegister(s, r, m);
        } else if (r.granted > 0 && r.expires > 0 && now >= r.refreshAt) {
            r.refreshAt = now + kRetryAfterTimeout;
            if (osip_message_t* m = nextRegister(s, r, r.expires)) sendRegister(s, r, m);
        }
    }
}

int registrationDefaultAction(SipStack& s, eXosip_event_t* event) {
    auto it = s.registrations.find(event->rid);
    if (it == s.registrations.end()) return OSIP_NOTFOUND;
    Registration& r = *it->second;
    if (event->response == nullptr || (!isChallenge(event->response->status_code)))
        return OSIP_UNDEFINED_ERROR;
    if (busy(s, r) || !r.last) return OSIP_WRONG_STATE;
    r.auth.challenge = cloneMessage(event->response);
    r.auth.pending = false;
    ++r.auth.retries;
    osip_message_t* m = nextRegister(s, r, r.expires);
    return m != nullptr ? sendRegister(s, r, m) : OSIP_NOMEM;
}

void registrationTick(SipStack& s) {
    if (s.opts.keepAliveMs <= 0) return;
    const TimePoint now = Clock::now();
    for (auto& [rid, r] : s.registrations) {
        if (r->granted <= 0 || !r->dest.valid() || r->dest.proto != kProtoUdp) continue;
        if (now - r->lastKeepAlive < Millis(s.opts.keepAliveMs)) continue;
        r->lastKeepAlive = now;
        s.transport.send(kKeepAlive, r->dest);
    }
}

}  // namespace sipstack

using namespace sipstack;

extern "C" {

int eXosip_register_build_initial_register(struct eXosip_t* ctx, const char* from, const char* proxy,
                                           const char* contact, int expires, osip_message_t** reg) {
    SipStack* s = stackOf(ctx);
    if (reg != nullptr) *reg = nullptr;
    if (s == nullptr || reg == nullptr || from == nullptr || proxy == nullptr) return OSIP_BADPARAMETER;
    SipLockGuard guard(s->lock);
    osip_uri_t* registrar = nullptr;
    osip_uri_init(&registrar);
    if (std::strpbrk(proxy, "\r\n") != nullptr || osip_uri_parse(registrar, proxy) != 0 || registrar->host == nullptr) {
        osip_uri_free(registrar);
        return OSIP_BADPARAMETER;
    }
    osip_message_t* m = nullptr;
    const int r = buildRequest(*s, "REGISTER", from, from, nullptr, &m);
    if (r != OSIP_SUCCESS) {
        osip_uri_free(registrar);
        return r;
    }
    osip_uri_free(m->req_uri);
    m->req_uri = registrar;
    if (contact != nullptr && contact[0] != '\0') {
        osip_list_special_free(&m->contacts, reinterpret_cast<void (*)(void*)>(&osip_contact_free));
        osip_list_init(&m->contacts);
        if (std::strpbrk(contact, "\r\n") != nullptr || osip_message_set_contact(m, contact) != 0) {
            osip_message_free(m);
            return OSIP_BADPARAMETER;
        }
    }
    const int exp = expires < 0 ? kDefaultExpires : expires;
    replaceHeader(m, "Expires", std::to_string(exp));
    auto registration = std::make_unique<Registration>();
    registration->rid = s->newRid();
    registration->expires = exp;
    registration->ownContact = contact == nullptr || contact[0] == '\0';
    const int rid = registration->rid;
    s->registrations[rid] = std::move(registration);
    s->unboundRid = rid;
    *reg = m;
    return rid;
}

int eXosip_register_build_register(struct eXosip_t* ctx, int rid, int expires, osip_message_t** reg) {
    SipStack* s = stackOf(ctx);
    if (reg != nullptr) *reg = nullptr;
    if (s == nullptr || reg == nullptr) return OSIP_BADPARAMETER;
    SipLockGuard guard(s->lock);
    auto it = s->registrations.find(rid);
    if (it == s->registrations.end()) return OSIP_NOTFOUND;
    Registration& r = *it->second;
    if (!r.last || busy(*s, r)) return OSIP_WRONG_STATE;
    *reg = nextRegister(*s, r, expires < 0 ? r.expires : expires);
    return *reg != nullptr ? OSIP_SUCCESS : OSIP_NOMEM;
}

int eXosip_register_send_register(struct eXosip_t* ctx, int rid, osip_message_t* reg) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr) {
        osip_message_free(reg);
        return OSIP_BADPARAMETER;
    }
    SipLockGuard guard(s->lock);
    auto it = s->registrations.find(rid);
    if (it == s->registrations.end()) {
        osip_message_free(reg);
        return OSIP_NOTFOUND;
    }
    Registration& r = *it->second;
    if (busy(*s, r)) {
        osip_message_free(reg);
        return OSIP_WRONG_STATE;
    }
    if (reg == nullptr) reg = r.last ? nextRegister(*s, r, r.expires) : nullptr;
    if (reg == nullptr || !MSG_IS_REGISTER(reg)) {
        osip_message_free(reg);
        return OSIP_BADPARAMETER;
    }
    r.auth.pending = false;
    return sendRegister(*s, r, reg);
}

}  // extern "C"
