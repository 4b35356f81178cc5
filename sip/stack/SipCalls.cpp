// What both sides of a call share: events, dialogs, release, BYE, ACK, and
// the call timers and actions.
#include "SipCalls.h"

#include <cstring>

#include "SipAuth.h"
#include "SipDispatch.h"
#include "SipMessageFactory.h"
#include "SipStatus.h"
#include "SipTransactions.h"

namespace sipstack {

namespace {

constexpr auto kCallLinger = std::chrono::seconds(32);       // 64 * T1: late retransmissions are still recognised
constexpr int kMaxRedirects = 3;

void setCseq(osip_message_t* m, int number) {
    if (m->cseq == nullptr) return;
    osip_free(m->cseq->number);
    m->cseq->number = osip_strdup(std::to_string(number).c_str());
    osip_message_force_update(m);
}

// A new INVITE of the call after a challenge, a redirection or a 422.
void retryInvite(SipStack& s, Call& c) {
    MessagePtr inv = cloneMessage(c.invite.get());
    if (!inv) {
        releaseCall(s, c);
        return;
    }
    setCseq(inv.get(), cseqNumber(c.invite.get()) + 1);
    setVia(s, inv.get(), defaultFamily(s));
    removeCredentials(inv.get());
    if (c.redirect) {
        osip_contact_t* contact = nullptr;
        osip_message_get_contact(c.redirect.get(), 0, &contact);
        osip_uri_t* target = nullptr;
        if (contact == nullptr || contact->url == nullptr || osip_uri_clone(contact->url, &target) != 0) {
            releaseCall(s, c);
            return;
        }
        osip_uri_free(inv->req_uri);
        inv->req_uri = target;
        ++c.redirects;
        c.redirect.reset();
    }
    if (c.tooSmall) {
        const std::string minSe = headerValue(c.tooSmall.get(), "min-se");
        const long value = parseNumber(minSe.substr(0, minSe.find(';')));
        if (value > 0) {
            replaceHeader(inv.get(), "Session-Expires", std::to_string(value));
            replaceHeader(inv.get(), "Min-SE", std::to_string(value));
        }
        c.tooSmall.reset();
    }
    if (c.auth.challenge && c.auth.pending) {
        ++c.auth.retries;
        addCredentials(s, inv.get(), c.auth.challenge.get(), c.auth, nullptr);
    }
    c.auth.pending = false;
    Endpoint dest;
    if (requestDestination(s, inv.get(), dest) != OSIP_SUCCESS) {
        releaseCall(s, c);
        return;
    }
    c.dialogs.clear();
    c.invite = cloneMessage(inv.get());
    c.inviteDest = dest;
    c.gotProvisional = false;
    c.gotFinal = false;
    TxData owner;
    owner.role = TxRole::Invite;
    owner.cid = c.cid;
    const int cid = c.cid;
    const int tid = startClient(s, inv.release(), dest, owner);
    if (Call* again = s.callOf(cid)) again->inviteTid = tid > 0 ? tid : 0;
}

// An incoming call nobody answered in time (the INVITE's Expires, RFC 3261
// 13.3.1, or three minutes): the caller gets 487 or 480 and the call ends.
void giveUpRinging(SipStack& s, Call& c) {
    const int tid = c.serverInviteTid;
    c.serverInviteTid = 0;
    TxData* t = s.tx(tid);
    Dialog* d = s.callDialog(t != nullptr ? t->did : 0);
    if (t != nullptr && canRespond(*t, kStatusRequestTerminated)) {
        if (d != nullptr) d->pendingServerInvite = 0;
        replyTo(s, *t, c.ringExpires ? kStatusRequestTerminated : kStatusTemporarilyUnavailable, d != nullptr ? d->d->local_tag : "");
    }
    s.emit(callEvent(EXOSIP_CALL_CANCELLED, c, d, tid, nullptr, nullptr));
    releaseCall(s, c);
}

}  // namespace

eXosip_event_t* callEvent(eXosip_event_type_t type, const Call& c, const Dialog* d, int tid,
                          const osip_message_t* request, const osip_message_t* response) {
    eXosip_event_t* e = newEvent(type, request, response);
    if (e == nullptr) return nullptr;
    e->cid = c.cid;
    e->did = d != nullptr ? d->did : 0;
    e->tid = tid;
    e->external_reference = c.reference;
    return e;
}

Call* findCallForRequest(SipStack& s, const osip_message_t* request, Dialog** dialog) {
    for (auto& [cid, c] : s.calls) {
        if (c->ended) continue;
        for (auto& d : c->dialogs)
            if (d->d && requestInDialog(d->d.get(), request)) {
                if (dialog != nullptr) *dialog = d.get();
                return c.get();
            }
    }
    return nullptr;
}

Dialog* addUasDialog(SipStack& s, Call& c, const osip_message_t* request, const std::string& localTag) {
    DialogPtr od = makeUasDialog(s, request, localTag);
    if (!od) return nullptr;
    auto d = std::make_unique<Dialog>();
    d->did = s.newDid();
    d->d = std::move(od);
    d->ackReceived = true;
    c.dialogs.push_back(std::move(d));
    return c.dialogs.back().get();
}

Dialog* uacDialogFor(SipStack& s, Call& c, osip_message_t* response) {
    const std::string tag = toTag(response);
    if (tag.empty()) return nullptr;
    for (auto& d : c.dialogs)
        if (d->d && d->d->remote_tag != nullptr && tag == d->d->remote_tag) {
            if (d->d->state == DIALOG_EARLY) osip_dialog_update_route_set_as_uac(d->d.get(), response);
            if (MSG_IS_STATUS_2XX(response)) osip_dialog_set_state(d->d.get(), DIALOG_CONFIRMED);
            return d.get();
        }
    osip_dialog_t* od = nullptr;
    if (osip_dialog_init_as_uac(&od, response) != 0 || od == nullptr) return nullptr;
    auto d = std::make_unique<Dialog>();
    d->did = s.newDid();
    d->d.reset(od);
    d->ackReceived = true;
    c.dialogs.push_back(std::move(d));
    return c.dialogs.back().get();
}

void releaseCall(SipStack& s, Call& c) {
    if (c.released) return;
    c.released = true;
    c.ended = true;
    c.endedAt = Clock::now();
    c.auth.pending = false;
    c.redirect.reset();
    c.tooSmall.reset();
    for (auto& d : c.dialogs) d->pending2xx.reset();
    const Dialog* first = c.dialogs.empty() ? nullptr : c.dialogs.front().get();
    s.emit(callEvent(EXOSIP_CALL_RELEASED, c, first, 0, nullptr, nullptr));
}

bool sendBye(SipStack& s, Call& c, Dialog& d) {
    osip_message_t* bye = nullptr;
    if (buildDialogRequest(s, d.d.get(), "BYE", &bye) != OSIP_SUCCESS) return false;
    Endpoint dest;
    if (requestDestination(s, bye, dest) != OSIP_SUCCESS) {
        osip_message_free(bye);
        return false;
    }
    d.byeSent = true;
    d.byeAfterAck = false;
    d.pending2xx.reset();
    TxData owner;
    owner.role = TxRole::CallRequest;
    owner.cid = c.cid;
    owner.did = d.did;
    return startClient(s, bye, dest, owner) > 0;
}

void sendHeldByes(SipStack& s) {
    std::vector<int> cids;
    for (const auto& [cid, c] : s.calls) cids.push_back(cid);
    for (int cid : cids) {
        Call* c = s.callOf(cid);
        if (c == nullptr || c->ended) continue;
        for (size_t i = 0; i < c->dialogs.size(); ++i) {
            Dialog& d = *c->dialogs[i];
            if (d.byeAfterAck && !d.byeSent) sendBye(s, *c, d);
        }
    }
}

int buildAck(SipStack& s, Dialog& d, osip_message_t** ack) {
    if (!d.answered || d.inviteCseq <= 0) return OSIP_WRONG_STATE;
    const int r = buildDialogRequest(s, d.d.get(), "ACK", ack);
    if (r != OSIP_SUCCESS) return r;
    setCseq(*ack, d.inviteCseq);
    if (d.lastInvite) {
        osip_list_clone(&d.lastInvite->authorizations, &(*ack)->authorizations,
                        reinterpret_cast<int (*)(void*, void**)>(&osip_authorization_clone));
        osip_list_clone(&d.lastInvite->proxy_authorizations, &(*ack)->proxy_authorizations,
                        reinterpret_cast<int (*)(void*, void**)>(&osip_authorization_clone));
        osip_message_force_update(*ack);
    }
    return OSIP_SUCCESS;
}

int sendAck(SipStack& s, Dialog& d, osip_message_t* ack) {
    Endpoint dest;
    int r = requestDestination(s, ack, dest);
    if (r == OSIP_SUCCESS) r = sendRaw(s, ack, dest);
    if (r != OSIP_SUCCESS) {
        osip_message_free(ack);
        return r;
    }
    d.ack.reset(ack);
    d.ackDest = dest;
    return OSIP_SUCCESS;
}

void callTick(SipStack& s) {
    const TimePoint now = Clock::now();
    std::vector<int> cids;
    for (const auto& [cid, c] : s.calls) cids.push_back(cid);
    for (int cid : cids) {
        Call* c = s.callOf(cid);
        if (c == nullptr) continue;
        if (c->ended) {
            if (now - c->endedAt > kCallLinger) s.calls.erase(cid);
            continue;
        }
        if ((c->auth.pending || c->redirect || c->tooSmall) && now > c->retryDeadline) {
            releaseCall(s, *c);
            continue;
        }
        if (c->cancelSent && !c->gotFinal && now > c->cancelDeadline) {
            // RFC 3261 9.1: no final answer 64*T1 after our CANCEL.
            releaseCall(s, *c);
            continue;
        }
        if (c->serverInviteTid != 0 && now > c->ringDeadline) {
            giveUpRinging(s, *c);
            continue;
        }
        for (size_t i = 0; i < c->dialogs.size(); ++i) {
            Dialog& d = *c->dialogs[i];
            if (d.byeChallenged && now > c->retryDeadline) {
                releaseCall(s, *c);
                break;
            }
            if (!d.pending2xx) continue;
            if (now >= d.giveUp) {
                // No ACK for our 2xx (RFC 3261 13.3.1.4): the session ends.
                d.pending2xx.reset();
                const bool sent = sendBye(s, *c, d);
                s.emit(callEvent(EXOSIP_CALL_CLOSED, *c, &d, 0, nullptr, nullptr));
                if (!sent) releaseCall(s, *c);
                break;
            }
            if (d.pendingDest.proto == kProtoUdp && now >= d.nextRetrans) {
                sendRaw(s, d.pending2xx.get(), d.pendingDest);
                d.retransMs = std::min(d.retransMs * 2, kT2Ms);
                d.nextRetrans = now + Millis(d.retransMs);
            }
        }
    }
}

void callAutomaticAction(SipStack& s) {
    std::vector<int> cids;
    for (const auto& [cid, c] : s.calls) cids.push_back(cid);
    for (int cid : cids) {
        Call* c = s.callOf(cid);
        if (c == nullptr || c->ended) continue;
        if (c->redirect && c->redirects >= kMaxRedirects) {
            c->redirect.reset();
            if (!c->auth.pending && !c->tooSmall) {
                releaseCall(s, *c);
                continue;
            }
        }
        if (c->auth.pending || c->redirect || c->tooSmall) {
            retryInvite(s, *c);
            continue;
        }
        for (size_t i = 0; i < c->dialogs.size(); ++i) {
            c = s.callOf(cid);
            if (c == nullptr || c->ended || i >= c->dialogs.size()) break;
            sessionTimerTick(s, *c, *c->dialogs[i]);
        }
    }
}

int callDefaultAction(SipStack& s, eXosip_event_t* event) {
    Call* c = s.callOf(event->cid);
    if (c == nullptr || c->ended || event->response == nullptr) return OSIP_NOTFOUND;
    const int status = event->response->status_code;
    if (!isChallenge(status)) return OSIP_UNDEFINED_ERROR;
    Dialog* d = s.callDialog(event->did);
    if (d == nullptr || event->request == nullptr) {
        // The call's own INVITE, unless it is already being sent again.
        if (c->gotFinal == false || (c->inviteTid != 0 && s.pending(c->inviteTid))) return OSIP_WRONG_STATE;
        c->auth.challenge = cloneMessage(event->response);
        c->auth.pending = true;
        retryInvite(s, *c);
        return OSIP_SUCCESS;
    }
    // A request within the dialog (a BYE, for example) sent again with credentials.
    osip_message_t* again = nullptr;
    if (event->request->sip_method == nullptr ||
        buildDialogRequest(s, d->d.get(), event->request->sip_method, &again) != OSIP_SUCCESS)
        return OSIP_UNDEFINED_ERROR;
    osip_list_clone(&event->request->bodies, &again->bodies, reinterpret_cast<int (*)(void*, void**)>(&osip_body_clone));
    if (event->request->content_type != nullptr) osip_content_type_clone(event->request->content_type, &again->content_type);
    ++c->auth.retries;
    if (!addCredentials(s, again, event->response, c->auth, nullptr)) {
        osip_message_free(again);
        return OSIP_NOTFOUND;
    }
    Endpoint dest;
    if (requestDestination(s, again, dest) != OSIP_SUCCESS) {
        osip_message_free(again);
        return OSIP_UNKNOWN_HOST;
    }
    d->byeChallenged = false;
    TxData owner;
    owner.role = TxRole::CallRequest;
    owner.cid = c->cid;
    owner.did = d->did;
    return startClient(s, again, dest, owner) > 0 ? OSIP_SUCCESS : OSIP_UNDEFINED_ERROR;
}

}  // namespace sipstack
