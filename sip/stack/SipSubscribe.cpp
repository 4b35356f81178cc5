// Our subscriptions to others (RFC 6665): SUBSCRIBE, its answers, the NOTIFYs
// they send (answered here), refresh before expiry and retries with
// credentials.
#include <cstring>
#include <strings.h>

#include "SipAuth.h"
#include "SipDispatch.h"
#include "SipMessageFactory.h"
#include "SipStatus.h"
#include "SipSubscriptions.h"
#include "SipTransactions.h"

namespace sipstack {

namespace {

constexpr int kDefaultSubscriptionExpires = 3600;
constexpr int kRefreshMargin = 60;
constexpr int kLongSubscription = 120;
constexpr auto kLinger = std::chrono::seconds(32);

TimePoint refreshTime(int granted) {
    const int delay = granted > kLongSubscription ? granted - kRefreshMargin : std::max(1, granted / 2);
    return Clock::now() + std::chrono::seconds(delay);
}

int expiresOf(const osip_message_t* m, int fallback) {
    const long e = parseNumber(headerValue(m, "expires"));
    return e >= 0 ? static_cast<int>(std::min<long>(e, 0x7fffffff)) : fallback;
}

std::string eventOf(const osip_message_t* m) {
    std::string e = headerValue(m, "event");
    return e.empty() ? headerValue(m, "o") : e;
}

bool busy(SipStack& s, const OutSubscription& o) { return o.tid != 0 && s.pending(o.tid); }

void emitSubscription(SipStack& s, eXosip_event_type_t type, const OutSubscription& o, int tid,
                      const osip_message_t* request, const osip_message_t* response) {
    eXosip_event_t* e = newEvent(type, request, response);
    if (e == nullptr) return;
    e->sid = o.sid;
    e->did = o.did;
    e->tid = tid;
    s.emit(e);
}

void terminate(OutSubscription& o) {
    if (o.terminated) return;
    o.terminated = true;
    o.active = false;
    o.endedAt = Clock::now();
}

int sendSubscribe(SipStack& s, OutSubscription& o, osip_message_t* m) {
    Endpoint dest;
    const int d = requestDestination(s, m, dest);
    if (d != OSIP_SUCCESS) {
        osip_message_free(m);
        return d;
    }
    o.last = cloneMessage(m);
    o.dest = dest;
    o.expires = expiresOf(m, o.expires);
    TxData owner;
    owner.role = TxRole::Subscribe;
    owner.sid = o.sid;
    owner.did = o.did;
    const int sid = o.sid;
    const int tid = startClient(s, m, dest, owner);
    auto it = s.subscriptions.find(sid);
    if (tid > 0 && it != s.subscriptions.end()) it->second->tid = tid;
    return tid;
}

// A SUBSCRIBE within the subscription's dialog with our Event and an expiry.
osip_message_t* refreshRequest(SipStack& s, OutSubscription& o, int expires) {
    osip_message_t* m = nullptr;
    if (!o.d || buildDialogRequest(s, o.d.get(), "SUBSCRIBE", &m) != OSIP_SUCCESS) return nullptr;
    if (!o.event.empty()) osip_message_set_header(m, "Event", o.event.c_str());
    osip_message_set_header(m, "Expires", std::to_string(expires).c_str());
    return m;
}

// The retry of a challenged SUBSCRIBE.
osip_message_t* retryRequest(SipStack& s, OutSubscription& o) {
    MessagePtr m;
    if (o.d) {
        osip_message_t* r = refreshRequest(s, o, o.expires);
        m.reset(r);
    } else {
        m = cloneMessage(o.last.get());
        if (m && m->cseq != nullptr) {
            osip_free(m->cseq->number);
            m->cseq->number = osip_strdup(std::to_string(cseqNumber(o.last.get()) + 1).c_str());
            setVia(s, m.get(), defaultFamily(s));
            removeCredentials(m.get());
        }
    }
    if (!m) return nullptr;
    ++o.auth.retries;
    addCredentials(s, m.get(), o.auth.challenge.get(), o.auth, nullptr);
    return m.release();
}

// Subscription-State: state word, expires and reason (RFC 6665 section 8.2.3).
void readState(const osip_message_t* request, int& state, int& reason, int& expires) {
    std::string v = headerValue(request, "subscription-state");
    state = EXOSIP_SUBCRSTATE_UNKNOWN;
    reason = DEACTIVATED;
    expires = -1;
    const std::string word = v.substr(0, v.find(';'));
    if (strncasecmp(word.c_str(), "active", 6) == 0) state = EXOSIP_SUBCRSTATE_ACTIVE;
    else if (strncasecmp(word.c_str(), "pending", 7) == 0) state = EXOSIP_SUBCRSTATE_PENDING;
    else if (strncasecmp(word.c_str(), "terminated", 10) == 0) state = EXOSIP_SUBCRSTATE_TERMINATED;
    size_t p = 0;
    while ((p = v.find(';', p)) != std::string::npos) {
        ++p;
        while (p < v.size() && v[p] == ' ') ++p;
        const size_t e = v.find(';', p);
        const std::string param = v.substr(p, e == std::string::npos ? std::string::npos : e - p);
        if (strncasecmp(param.c_str(), "expires=", 8) == 0) {
            const long n = parseNumber(param.substr(8));
            if (n >= 0) expires = static_cast<int>(std::min<long>(n, 0x7fffffff));
        } else if (strncasecmp(param.c_str(), "reason=", 7) == 0) {
            const std::string r = param.substr(7);
            if (strcasecmp(r.c_str(), "probation") == 0) reason = PROBATION;
            else if (strcasecmp(r.c_str(), "rejected") == 0) reason = REJECTED;
            else if (strcasecmp(r.c_str(), "timeout") == 0) reason = TIMEOUT;
            else if (strcasecmp(r.c_str(), "giveup") == 0) reason = GIVEUP;
            else if (strcasecmp(r.c_str(), "noresource") == 0) reason = NORESOURCE;
        }
    }
}

}  // namespace

void onSubscribeResponse(SipStack& s, TxData& t, osip_message_t* response) {
    auto it = s.subscriptions.find(t.sid);
    if (it == s.subscriptions.end()) return;
    OutSubscription& o = *it->second;
    const osip_message_t* request = t.tr != nullptr ? t.tr->orig_request : nullptr;
    const int status = response->status_code;
    if (isProvisional(status)) {
        emitSubscription(s, EXOSIP_SUBSCRIPTION_PROCEEDING, o, t.tid, request, response);
        return;
    }
    if (isSuccess(status)) {
        if (!o.d) {
            osip_dialog_t* d = nullptr;
            if (osip_dialog_init_as_uac(&d, response) == 0) {
                o.d.reset(d);
                o.did = s.newDid();
            }
        } else {
            osip_dialog_update_route_set_as_uac(o.d.get(), response);
        }
        o.auth.retries = 0;
        const int requested = request != nullptr ? expiresOf(request, o.expires) : o.expires;
        if (requested == 0) {
            terminate(o);
        } else if (!o.terminated) {
            o.active = true;
            o.granted = expiresOf(response, requested);
            if (o.granted > 0) o.refreshAt = refreshTime(o.granted);
        }
        emitSubscription(s, EXOSIP_SUBSCRIPTION_ANSWERED, o, t.tid, request, response);
        return;
    }
    const bool challenge = (isChallenge(status)) && shouldRetryAuth(s, request, response, o.auth, nullptr);
    if (challenge) {
        o.auth.challenge = cloneMessage(response);
        o.auth.pending = true;
    } else if (status == kStatusTransactionDoesNotExist || !o.active) {
        terminate(o);
    }
    emitSubscription(s, answerEventType(EXOSIP_SUBSCRIPTION_PROCEEDING, status), o, t.tid, request, response);
}

void onSubscribeFailure(SipStack& s, TxData& t) {
    auto it = s.subscriptions.find(t.sid);
    if (it == s.subscriptions.end()) return;
    OutSubscription& o = *it->second;
    if (!o.active) terminate(o);
    emitSubscription(s, EXOSIP_SUBSCRIPTION_NOANSWER, o, t.tid, t.tr != nullptr ? t.tr->orig_request : nullptr,
                     nullptr);
}

bool onSubscriptionNotify(SipStack& s, TxData& t, osip_message_t* request) {
    const std::string callId = callIdOf(request);
    const std::string tag = toTag(request);
    OutSubscription* found = nullptr;
    for (auto& [sid, o] : s.subscriptions)
        if (o->callId == callId && o->localTag == tag) found = o.get();
    if (found == nullptr) return false;
    OutSubscription& o = *found;
    const int cseq = cseqNumber(request);
    if (!o.d) {
        osip_dialog_t* d = nullptr;
        if (osip_dialog_init_as_uac_with_remote_request(&d, request, cseqNumber(o.last.get())) != 0) return false;
        o.d.reset(d);
        o.did = s.newDid();
    } else {
        // Once the dialog stands, a NOTIFY of another notifier's tag is none of it.
        if (!requestInDialog(o.d.get(), request)) return false;
        if (o.d->remote_cseq > 0 && cseq <= o.d->remote_cseq) {
            replyTo(s, t, kStatusServerInternalError, o.localTag);
            return true;
        }
        o.d->remote_cseq = cseq;
        osip_dialog_update_route_set_as_uas(o.d.get(), request);
    }
    t.sid = o.sid;
    t.did = o.did;
    replyTo(s, t, kStatusOk, o.localTag);
    int state = 0, reason = 0, expires = -1;
    readState(request, state, reason, expires);
    if (state == EXOSIP_SUBCRSTATE_TERMINATED) {
        terminate(o);
    } else if (expires > 0 && o.active) {
        o.granted = expires;
        o.refreshAt = refreshTime(expires);
    }
    eXosip_event_t* e = newEvent(EXOSIP_SUBSCRIPTION_NOTIFY, request, nullptr);
    if (e != nullptr) {
        e->sid = o.sid;
        e->did = o.did;
        e->tid = t.tid;
        e->ss_status = state;
        e->ss_reason = reason;
        s.emit(e);
    }
    return true;
}

void subscriptionAutomaticAction(SipStack& s) {
    std::vector<int> sids;
    for (const auto& [sid, o] : s.subscriptions) sids.push_back(sid);
    const TimePoint now = Clock::now();
    for (int sid : sids) {
        auto it = s.subscriptions.find(sid);
        if (it == s.subscriptions.end() || busy(s, *it->second)) continue;
        OutSubscription& o = *it->second;
        if (o.auth.pending) {
            o.auth.pending = false;
            if (osip_message_t* m = retryRequest(s, o)) sendSubscribe(s, o, m);
        } else if (o.active && !o.terminated && o.granted > 0 && now >= o.refreshAt && o.d) {
            o.refreshAt = now + std::chrono::seconds(kRefreshMargin);
            if (osip_message_t* m = refreshRequest(s, o, o.expires > 0 ? o.expires : kDefaultSubscriptionExpires))
                sendSubscribe(s, o, m);
        }
    }
}

int subscriptionDefaultAction(SipStack& s, eXosip_event_t* event) {
    auto it = s.subscriptions.find(event->sid);
    if (it == s.subscriptions.end()) return OSIP_NOTFOUND;
    OutSubscription& o = *it->second;
    if (event->response == nullptr || (!isChallenge(event->response->status_code)))
        return OSIP_UNDEFINED_ERROR;
    if (busy(s, o)) return OSIP_WRONG_STATE;
    o.auth.challenge = cloneMessage(event->response);
    o.auth.pending = false;
    osip_message_t* m = retryRequest(s, o);
    if (m == nullptr) return OSIP_NOMEM;
    const int tid = sendSubscribe(s, o, m);
    return tid > 0 ? OSIP_SUCCESS : tid;
}

void subscriptionTick(SipStack& s) {
    const TimePoint now = Clock::now();
    for (auto it = s.subscriptions.begin(); it != s.subscriptions.end();) {
        const OutSubscription& o = *it->second;
        if (o.terminated && now - o.endedAt > kLinger && !busy(s, o)) it = s.subscriptions.erase(it);
        else ++it;
    }
    for (auto it = s.inSubscriptions.begin(); it != s.inSubscriptions.end();) {
        if (now - it->second->expiresAt > kLinger) it = s.inSubscriptions.erase(it);
        else ++it;
    }
}

}  // namespace sipstack

using namespace sipstack;

extern "C" {

int eXosip_subscription_build_initial_subscribe(struct eXosip_t* ctx, osip_message_t** subscribe, const char* to,
                                                const char* from, const char* route, const char* event,
                                                int expires) {
    SipStack* s = stackOf(ctx);
    if (subscribe != nullptr) *subscribe = nullptr;
    if (s == nullptr || subscribe == nullptr || to == nullptr || from == nullptr || event == nullptr ||
        event[0] == '\0' || std::strpbrk(event, "\r\n") != nullptr)
        return OSIP_BADPARAMETER;
    SipLockGuard guard(s->lock);
    osip_message_t* m = nullptr;
    const int r = buildRequest(*s, "SUBSCRIBE", to, from, route, &m);
    if (r != OSIP_SUCCESS) return r;
    osip_message_set_header(m, "Event", event);
    osip_message_set_header(m, "Expires", std::to_string(expires < 0 ? kDefaultSubscriptionExpires : expires).c_str());
    *subscribe = m;
    return OSIP_SUCCESS;
}

int eXosip_subscription_send_initial_request(struct eXosip_t* ctx, osip_message_t* subscribe) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr || subscribe == nullptr || !MSG_IS_REQUEST(subscribe) || subscribe->sip_method == nullptr ||
        !MSG_IS_SUBSCRIBE(subscribe)) {
        osip_message_free(subscribe);
        return OSIP_BADPARAMETER;
    }
    SipLockGuard guard(s->lock);
    auto o = std::make_unique<OutSubscription>();
    o->sid = s->newSid();
    o->callId = callIdOf(subscribe);
    o->localTag = fromTag(subscribe);
    o->event = eventOf(subscribe);
    o->expires = expiresOf(subscribe, kDefaultSubscriptionExpires);
    const int sid = o->sid;
    s->subscriptions[sid] = std::move(o);
    const int tid = sendSubscribe(*s, *s->subscriptions[sid], subscribe);
    if (tid <= 0) {
        s->subscriptions.erase(sid);
        return tid;
    }
    return sid;
}

int eXosip_subscription_build_refresh_request(struct eXosip_t* ctx, int did, osip_message_t** sub) {
    SipStack* s = stackOf(ctx);
    if (sub != nullptr) *sub = nullptr;
    if (s == nullptr || sub == nullptr) return OSIP_BADPARAMETER;
    SipLockGuard guard(s->lock);
    OutSubscription* o = s->subscriptionByDid(did);
    if (o == nullptr || !o->d) return OSIP_NOTFOUND;
    if (busy(*s, *o)) return OSIP_WRONG_STATE;
    *sub = refreshRequest(*s, *o, o->expires > 0 ? o->expires : kDefaultSubscriptionExpires);
    return *sub != nullptr ? OSIP_SUCCESS : OSIP_NOMEM;
}

int eXosip_subscription_send_refresh_request(struct eXosip_t* ctx, int did, osip_message_t* sub) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr || sub == nullptr || !MSG_IS_REQUEST(sub) || sub->sip_method == nullptr || !MSG_IS_SUBSCRIBE(sub)) {
        osip_message_free(sub);
        return OSIP_BADPARAMETER;
    }
    SipLockGuard guard(s->lock);
    OutSubscription* o = s->subscriptionByDid(did);
    if (o == nullptr || busy(*s, *o)) {
        osip_message_free(sub);
        return o == nullptr ? OSIP_NOTFOUND : OSIP_WRONG_STATE;
    }
    // The caller may have set Expires and Event again; its values win.
    keepOneHeader(sub, "Expires", true);
    keepOneHeader(sub, "Event", true);
    const int tid = sendSubscribe(*s, *o, sub);
    return tid > 0 ? OSIP_SUCCESS : tid;
}

int eXosip_subscription_remove(struct eXosip_t* ctx, int did) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr) return OSIP_BADPARAMETER;
    SipLockGuard guard(s->lock);
    for (auto it = s->subscriptions.begin(); it != s->subscriptions.end(); ++it)
        if (it->second->did == did && did > 0) {
            s->subscriptions.erase(it);
            return OSIP_SUCCESS;
        }
    return OSIP_NOTFOUND;
}

}  // extern "C"
