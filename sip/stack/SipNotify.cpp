// Others' subscriptions to us (RFC 6665): incoming SUBSCRIBE, the
// application's answer (with Contact and Expires), and the NOTIFYs it sends.
#include <cstring>
#include <strings.h>

#include "SipDispatch.h"
#include "SipMessageFactory.h"
#include "SipRandom.h"
#include "SipStatus.h"
#include "SipSubscriptions.h"
#include "SipTransactions.h"

namespace sipstack {

namespace {

constexpr int kDefaultExpires = 3600;
constexpr int kMaxExpires = 86400;
constexpr size_t kMaxInSubscriptions = 64;

int requestedExpires(const osip_message_t* m) {
    const long e = parseNumber(headerValue(m, "expires"));
    if (e < 0) return kDefaultExpires;
    return static_cast<int>(std::min<long>(e, kMaxExpires));
}

std::string eventOf(const osip_message_t* m) {
    std::string e = headerValue(m, "event");
    return e.empty() ? headerValue(m, "o") : e;
}

// A new subscriber is a stranger until its subscription is accepted.
void emitIncoming(SipStack& s, const InSubscription& n, int tid, const osip_message_t* request) {
    eXosip_event_t* e = newEvent(EXOSIP_IN_SUBSCRIPTION_NEW, request, nullptr);
    if (e == nullptr) return;
    e->nid = n.nid;
    e->did = n.did;
    e->tid = tid;
    if (n.accepted) s.emit(e);
    else s.emitForStranger(e);
}

InSubscription* inSubscriptionOf(SipStack& s, int nid) {
    auto it = s.inSubscriptions.find(nid);
    return it == s.inSubscriptions.end() ? nullptr : it->second.get();
}

const char* reasonText(int reason) {
    switch (reason) {
    case PROBATION: return "probation";
    case REJECTED: return "rejected";
    case TIMEOUT: return "timeout";
    case GIVEUP: return "giveup";
    case NORESOURCE: return "noresource";
    default: return "deactivated";
    }
}

int remainingSeconds(const InSubscription& n) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(n.expiresAt - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

void onNewSubscribe(SipStack& s, TxData& t, osip_message_t* request) {
    const std::string event = eventOf(request);
    if (event.empty()) {
        replyTo(s, t, kStatusBadRequest);
        return;
    }
    if (s.inSubscriptions.size() >= kMaxInSubscriptions) {
        replyTo(s, t, kStatusServiceUnavailable);
        return;
    }
    auto n = std::make_unique<InSubscription>();
    n->d = makeUasDialog(s, request, newTag());
    if (!n->d) {
        replyTo(s, t, kStatusServerInternalError);
        return;
    }
    n->nid = s.newNid();
    n->did = s.newDid();
    n->event = event;
    n->expiresAt = Clock::now() + std::chrono::seconds(requestedExpires(request));
    n->initialTid = t.tid;
    t.nid = n->nid;
    t.did = n->did;
    const InSubscription& ref = *n;
    s.inSubscriptions[n->nid] = std::move(n);
    emitIncoming(s, ref, t.tid, request);
}

bool onSubscribeInDialog(SipStack& s, TxData& t, osip_message_t* request) {
    for (auto& [nid, n] : s.inSubscriptions) {
        if (!n->d || !requestInDialog(n->d.get(), request)) continue;
        const int cseq = cseqNumber(request);
        if (n->d->remote_cseq > 0 && cseq <= n->d->remote_cseq) {
            replyTo(s, t, kStatusServerInternalError, n->d->local_tag);
            return true;
        }
        n->d->remote_cseq = cseq;
        osip_dialog_update_route_set_as_uas(n->d.get(), request);
        n->expiresAt = Clock::now() + std::chrono::seconds(requestedExpires(request));
        t.nid = n->nid;
        t.did = n->did;
        emitIncoming(s, *n, t.tid, request);
        return true;
    }
    return false;
}

void onNotifyResponse(SipStack& s, TxData& t, osip_message_t* response) {
    InSubscription* n = inSubscriptionOf(s, t.nid);
    if (n != nullptr && (isDialogGone(response->status_code))) n->terminated = true;
    eXosip_event_t* e = newEvent(answerEventType(EXOSIP_NOTIFICATION_PROCEEDING, response->status_code),
                                 t.tr != nullptr ? t.tr->orig_request : nullptr, response);
    if (e == nullptr) return;
    e->nid = t.nid;
    e->did = t.did;
    e->tid = t.tid;
    s.emit(e);
}

void onNotifyFailure(SipStack& s, TxData& t) {
    eXosip_event_t* e = newEvent(EXOSIP_NOTIFICATION_NOANSWER, t.tr != nullptr ? t.tr->orig_request : nullptr, nullptr);
    if (e == nullptr) return;
    e->nid = t.nid;
    e->did = t.did;
    e->tid = t.tid;
    s.emit(e);
}

}  // namespace sipstack

using namespace sipstack;

namespace {

bool answerContext(SipStack& s, int tid, TxData*& t, InSubscription*& n) {
    t = s.tx(tid);
    if (t == nullptr || t->role != TxRole::Server || t->tr->orig_request == nullptr) return false;
    n = inSubscriptionOf(s, t->nid);
    return n != nullptr;
}

int buildSubscribeAnswer(SipStack& s, TxData& t, InSubscription& n, int status, osip_message_t** answer) {
    const osip_message_t* request = t.tr->orig_request;
    const int r = buildResponse(s, request, status, n.d->local_tag, answer);
    if (r != OSIP_SUCCESS) return r;
    if (isSuccess(status)) {
        const char* user = request->req_uri != nullptr ? request->req_uri->username : nullptr;
        osip_message_set_contact(*answer, contactValue(s, user != nullptr ? user : "", t.peer.family()).c_str());
        osip_message_set_header(*answer, "Expires", std::to_string(remainingSeconds(n)).c_str());
    }
    return OSIP_SUCCESS;
}

}  // namespace

extern "C" {

int eXosip_insubscription_build_answer(struct eXosip_t* ctx, int tid, int status, osip_message_t** answer) {
    SipStack* s = stackOf(ctx);
    if (answer != nullptr) *answer = nullptr;
    if (s == nullptr || answer == nullptr || status < 101 || status > 699) return OSIP_BADPARAMETER;
    SipLockGuard guard(s->lock);
    TxData* t = nullptr;
    InSubscription* n = nullptr;
    if (!answerContext(*s, tid, t, n)) return OSIP_NOTFOUND;
    if (!canRespond(*t, status)) return OSIP_WRONG_STATE;
    return buildSubscribeAnswer(*s, *t, *n, status, answer);
}

int eXosip_insubscription_send_answer(struct eXosip_t* ctx, int tid, int status, osip_message_t* answer) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr) {
        osip_message_free(answer);
        return OSIP_BADPARAMETER;
    }
    SipLockGuard guard(s->lock);
    TxData* t = nullptr;
    InSubscription* n = nullptr;
    if (!answerContext(*s, tid, t, n)) {
        osip_message_free(answer);
        return OSIP_NOTFOUND;
    }
    if (answer == nullptr) {
        if (status < 101 || status > 699) return OSIP_BADPARAMETER;
        if (!canRespond(*t, status)) return OSIP_WRONG_STATE;
        const int b = buildSubscribeAnswer(*s, *t, *n, status, &answer);
        if (b != OSIP_SUCCESS) return b;
    }
    status = answer->status_code;
    const int nid = n->nid;
    const bool initial = n->initialTid == tid;
    const int r = respond(*s, *t, answer);
    if (r != OSIP_SUCCESS) return r;
    if (isSuccess(status)) n->accepted = true;
    else if (status >= 300 && initial) s->inSubscriptions.erase(nid);
    return r;
}

int eXosip_insubscription_build_notify(struct eXosip_t* ctx, int did, int subscriptionStatus, int subscriptionReason,
                                       osip_message_t** request) {
    SipStack* s = stackOf(ctx);
    if (request != nullptr) *request = nullptr;
    if (s == nullptr || request == nullptr) return OSIP_BADPARAMETER;
    SipLockGuard guard(s->lock);
    InSubscription* n = s->inSubscriptionByDid(did);
    if (n == nullptr || n->terminated) return OSIP_NOTFOUND;
    osip_message_t* m = nullptr;
    const int r = buildDialogRequest(*s, n->d.get(), "NOTIFY", &m);
    if (r != OSIP_SUCCESS) return r;
    osip_message_set_header(m, "Event", n->event.c_str());
    const int left = remainingSeconds(*n);
    std::string state;
    if (subscriptionStatus == EXOSIP_SUBCRSTATE_TERMINATED) state = std::string("terminated;reason=") + reasonText(subscriptionReason);
    else if (left == 0) state = "terminated;reason=timeout";
    else if (subscriptionStatus == EXOSIP_SUBCRSTATE_PENDING) state = "pending;expires=" + std::to_string(left);
    else state = "active;expires=" + std::to_string(left);
    osip_message_set_header(m, "Subscription-State", state.c_str());
    *request = m;
    return OSIP_SUCCESS;
}

int eXosip_insubscription_send_request(struct eXosip_t* ctx, int did, osip_message_t* request) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr || request == nullptr || !MSG_IS_REQUEST(request) || request->sip_method == nullptr) {
        osip_message_free(request);
        return OSIP_BADPARAMETER;
    }
    SipLockGuard guard(s->lock);
    InSubscription* n = s->inSubscriptionByDid(did);
    if (n == nullptr) {
        osip_message_free(request);
        return OSIP_NOTFOUND;
    }
    // Callers often add Event themselves; one is enough.
    keepOneHeader(request, "Event", false);
    if (strncasecmp(headerValue(request, "subscription-state").c_str(), "terminated", 10) == 0) n->terminated = true;
    Endpoint dest;
    const int d = requestDestination(*s, request, dest);
    if (d != OSIP_SUCCESS) {
        osip_message_free(request);
        return d;
    }
    TxData owner;
    owner.role = TxRole::Notify;
    owner.nid = n->nid;
    owner.did = did;
    const int tid = startClient(*s, request, dest, owner);
    return tid > 0 ? OSIP_SUCCESS : tid;
}

int eXosip_insubscription_remove(struct eXosip_t* ctx, int did) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr) return OSIP_BADPARAMETER;
    SipLockGuard guard(s->lock);
    for (auto it = s->inSubscriptions.begin(); it != s->inSubscriptions.end(); ++it)
        if (did > 0 && it->second->did == did) {
            s->inSubscriptions.erase(it);
            return OSIP_SUCCESS;
        }
    return OSIP_NOTFOUND;
}

}  // extern "C"
