// The calling side: our INVITE and its answers, CANCEL, ACK, requests we send
// within a call, and ending a call.
#include <cstring>

#include "SipAuth.h"
#include "SipCalls.h"
#include "SipDispatch.h"
#include "SipMessageFactory.h"
#include "SipStatus.h"
#include "SipTransactions.h"

namespace sipstack {

namespace {

constexpr auto kRetryWindow = std::chrono::seconds(32);

bool hasContact(const osip_message_t* m) {
    osip_contact_t* c = nullptr;
    osip_message_get_contact(m, 0, &c);
    return c != nullptr && c->url != nullptr;
}

eXosip_event_type_t inviteFailureType(int status) {
    if (status < 400) return EXOSIP_CALL_REDIRECTED;
    if (status < 500) return EXOSIP_CALL_REQUESTFAILURE;
    if (status < 600) return EXOSIP_CALL_SERVERFAILURE;
    return EXOSIP_CALL_GLOBALFAILURE;
}

// Answers to an INVITE sent within an existing dialog (re-INVITE).
void onReinviteResponse(SipStack& s, TxData& t, Call& c, osip_message_t* response) {
    Dialog* d = s.callDialog(t.did);
    const osip_message_t* request = t.tr != nullptr ? t.tr->orig_request : nullptr;
    const int status = response->status_code;
    if (d == nullptr) return;
    if (isProvisional(status)) {
        s.emit(callEvent(status == kStatusTrying ? EXOSIP_CALL_PROCEEDING : EXOSIP_CALL_RINGING, c, d, t.tid, request, response));
        return;
    }
    d->pendingClientInvite = 0;
    if (isSuccess(status)) {
        osip_dialog_update_route_set_as_uac(d->d.get(), response);
        d->answered = true;
        d->inviteTid = t.tid;
        d->inviteCseq = cseqNumber(response);
        d->inviteFromUs = true;
        d->lastInvite = cloneMessage(request);
        const std::string sdp = sdpBody(response);
        if (!sdp.empty()) d->remoteSdp = sdp;
        if (request != nullptr && !sdpBody(request).empty()) d->localSdp = sdpBody(request);
        sessionTimerOnAnswer(s, *d, request, response);
        s.emit(callEvent(EXOSIP_CALL_ANSWERED, c, d, t.tid, request, response));
        return;
    }
    s.emit(callEvent(inviteFailureType(status), c, d, t.tid, request, response));
}

}  // namespace

void sendCancel(SipStack& s, Call& c) {
    if (c.cancelSent || !c.invite) return;
    const osip_message_t* inv = c.invite.get();
    osip_message_t* cancel = nullptr;
    osip_message_init(&cancel);
    osip_message_set_method(cancel, osip_strdup("CANCEL"));
    osip_message_set_version(cancel, osip_strdup("SIP/2.0"));
    osip_message_set_status_code(cancel, 0);
    osip_uri_t* uri = nullptr;
    osip_uri_clone(inv->req_uri, &uri);
    osip_message_set_uri(cancel, uri);
    osip_via_t* via = nullptr;
    osip_message_get_via(inv, 0, &via);
    osip_via_t* top = nullptr;
    if (via != nullptr && osip_via_clone(via, &top) == 0) osip_list_add(&cancel->vias, top, -1);
    osip_from_clone(inv->from, &cancel->from);
    osip_to_clone(inv->to, &cancel->to);
    osip_call_id_clone(inv->call_id, &cancel->call_id);
    osip_message_set_cseq(cancel, (std::to_string(cseqNumber(inv)) + " CANCEL").c_str());
    osip_list_clone(&inv->routes, &cancel->routes, reinterpret_cast<int (*)(void*, void**)>(&osip_from_clone));
    addMaxForwards(cancel);
    addUserAgent(s, cancel);
    c.cancelSent = true;
    c.cancelDeadline = Clock::now() + kRetryWindow;
    TxData owner;
    owner.role = TxRole::Cancel;
    owner.cid = c.cid;
    startClient(s, cancel, c.inviteDest, owner);
}

void onInviteResponse(SipStack& s, TxData& t, osip_message_t* response) {
    if (t.internal) {
        onSessionRefreshResponse(s, t, response);
        return;
    }
    Call* cp = s.callOf(t.cid);
    if (cp == nullptr || cp->ended) return;
    Call& c = *cp;
    if (t.did != 0) {
        onReinviteResponse(s, t, c, response);
        return;
    }
    if (c.inviteTid != 0 && t.tid != c.inviteTid) return;  // an earlier attempt
    const osip_message_t* request = t.tr != nullptr ? t.tr->orig_request : nullptr;
    const int status = response->status_code;
    if (isProvisional(status)) {
        c.gotProvisional = true;
        Dialog* d = status > kStatusTrying ? uacDialogFor(s, c, response) : nullptr;
        if (d != nullptr) {
            const std::string sdp = sdpBody(response);
            if (!sdp.empty()) d->remoteSdp = sdp;
        }
        if (c.cancelWanted) sendCancel(s, c);
        s.emit(callEvent(status == kStatusTrying ? EXOSIP_CALL_PROCEEDING : EXOSIP_CALL_RINGING, c, d, t.tid, request, response));
        return;
    }
    c.gotFinal = true;
    if (isSuccess(status)) {
        Dialog* d = uacDialogFor(s, c, response);
        if (d == nullptr) return;
        d->answered = true;
        d->inviteTid = t.tid;
        d->inviteCseq = cseqNumber(response);
        d->inviteFromUs = true;
        d->lastInvite = cloneMessage(request);
        d->peerAllow = allowList(response);
        const std::string sdp = sdpBody(response);
        if (!sdp.empty()) d->remoteSdp = sdp;
        if (request != nullptr) d->localSdp = sdpBody(request);
        c.auth.retries = 0;
        sessionTimerOnAnswer(s, *d, request, response);
        if (c.byeOnAnswer) {
            // Hung up while the call was being set up: acknowledge and leave.
            osip_message_t* ack = nullptr;
            if (buildAck(s, *d, &ack) == OSIP_SUCCESS) sendAck(s, *d, ack);
            if (!sendBye(s, c, *d)) releaseCall(s, c);
            return;
        }
        s.emit(callEvent(EXOSIP_CALL_ANSWERED, c, d, t.tid, request, response));
        return;
    }
    c.dialogs.clear();
    s.emit(callEvent(inviteFailureType(status), c, nullptr, t.tid, request, response));
    if (!c.cancelSent && !c.byeOnAnswer) {
        c.retryDeadline = Clock::now() + kRetryWindow;
        if ((isChallenge(status)) && shouldRetryAuth(s, request, response, c.auth, nullptr)) {
            c.auth.challenge = cloneMessage(response);
            c.auth.pending = true;
            return;
        }
        if (isRedirect(status) && hasContact(response)) {
            c.redirect = cloneMessage(response);
            return;
        }
        if (status == kStatusSessionIntervalTooSmall && !headerValue(response, "min-se").empty()) {
            c.tooSmall = cloneMessage(response);
            return;
        }
    }
    releaseCall(s, c);
}

void onInviteFailure(SipStack& s, TxData& t) {
    if (t.internal) {
        onSessionRefreshFailure(s, t);
        return;
    }
    Call* c = s.callOf(t.cid);
    if (c == nullptr || c->ended) return;
    const osip_message_t* request = t.tr != nullptr ? t.tr->orig_request : nullptr;
    if (t.did != 0) {
        Dialog* d = s.callDialog(t.did);
        if (d != nullptr) d->pendingClientInvite = 0;
        s.emit(callEvent(EXOSIP_CALL_REQUESTFAILURE, *c, d, t.tid, request, nullptr));
        return;
    }
    if (c->inviteTid != 0 && t.tid != c->inviteTid) return;
    c->gotFinal = true;
    s.emit(callEvent(EXOSIP_CALL_NOANSWER, *c, nullptr, t.tid, request, nullptr));
    releaseCall(s, *c);
}

void onCallRequestResponse(SipStack& s, TxData& t, osip_message_t* response) {
    if (t.internal) {
        onSessionRefreshResponse(s, t, response);
        return;
    }
    Call* c = s.callOf(t.cid);
    if (c == nullptr) return;
    Dialog* d = s.callDialog(t.did);
    const int status = response->status_code;
    const osip_message_t* request = t.tr != nullptr ? t.tr->orig_request : nullptr;
    s.emit(callEvent(answerEventType(EXOSIP_CALL_MESSAGE_PROCEEDING, status), *c, d, t.tid, request, response));
    if (t.method != "BYE" || isProvisional(status) || c->ended) return;
    if ((isChallenge(status)) && d != nullptr && request != nullptr &&
        shouldRetryAuth(s, request, response, c->auth, nullptr)) {
        // eXosip_default_action sends the BYE again with credentials.
        d->byeChallenged = true;
        c->retryDeadline = Clock::now() + kRetryWindow;
        return;
    }
    releaseCall(s, *c);
}

void onCallRequestFailure(SipStack& s, TxData& t) {
    if (t.internal) {
        onSessionRefreshFailure(s, t);
        return;
    }
    Call* c = s.callOf(t.cid);
    if (c == nullptr) return;
    const osip_message_t* request = t.tr != nullptr ? t.tr->orig_request : nullptr;
    s.emit(callEvent(EXOSIP_CALL_MESSAGE_REQUESTFAILURE, *c, s.callDialog(t.did), t.tid, request, nullptr));
    if (t.method == "BYE") releaseCall(s, *c);
}

void onRetransmitted2xx(SipStack& s, osip_message_t* response) {
    const int cseq = cseqNumber(response);
    for (auto& [cid, c] : s.calls)
        for (auto& d : c->dialogs) {
            if (!d->ack || d->inviteCseq != cseq || !d->d ||
                osip_dialog_match_as_uac(d->d.get(), response) != 0)
                continue;
            sendRaw(s, d->ack.get(), d->ackDest);
            return;
        }
}

}  // namespace sipstack

using namespace sipstack;

namespace {

// The dialog an ACK is for: the one whose last INVITE is the transaction,
// else (older callers) the dialog with that id.
Dialog* ackDialog(SipStack& s, int id, Call** call) {
    for (auto& [cid, c] : s.calls)
        for (auto& d : c->dialogs)
            if (d->inviteFromUs && d->answered && d->inviteTid == id) {
                *call = c.get();
                return d.get();
            }
    Dialog* d = s.callDialog(id, call);
    return d != nullptr && d->answered ? d : nullptr;
}

}  // namespace

extern "C" {

int eXosip_call_build_initial_invite(struct eXosip_t* ctx, osip_message_t** invite, const char* to, const char* from,
                                     const char* route, const char* subject) {
    SipStack* s = stackOf(ctx);
    if (invite != nullptr) *invite = nullptr;
    if (s == nullptr || invite == nullptr || to == nullptr || from == nullptr) return OSIP_BADPARAMETER;
    SipLockGuard guard(s->lock);
    osip_message_t* m = nullptr;
    const int r = buildRequest(*s, "INVITE", to, from, route, &m);
    if (r != OSIP_SUCCESS) return r;
    if (subject != nullptr && subject[0] != '\0') {
        if (std::strpbrk(subject, "\r\n") != nullptr) {
            osip_message_free(m);
            return OSIP_BADPARAMETER;
        }
        osip_message_set_subject(m, subject);
    }
    *invite = m;
    return OSIP_SUCCESS;
}

int eXosip_call_send_initial_invite(struct eXosip_t* ctx, osip_message_t* invite) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr || invite == nullptr || !MSG_IS_REQUEST(invite) || invite->sip_method == nullptr ||
        !MSG_IS_INVITE(invite)) {
        osip_message_free(invite);
        return OSIP_BADPARAMETER;
    }
    SipLockGuard guard(s->lock);
    Endpoint dest;
    const int d = requestDestination(*s, invite, dest);
    if (d != OSIP_SUCCESS) {
        osip_message_free(invite);
        return d;
    }
    auto call = std::make_unique<Call>();
    call->cid = s->newCid();
    call->outgoing = true;
    call->invite = cloneMessage(invite);
    call->inviteDest = dest;
    const int cid = call->cid;
    s->calls[cid] = std::move(call);
    TxData owner;
    owner.role = TxRole::Invite;
    owner.cid = cid;
    const int tid = startClient(*s, invite, dest, owner);
    if (tid <= 0) {
        s->calls.erase(cid);
        return tid;
    }
    if (Call* c = s->callOf(cid)) c->inviteTid = tid;
    return cid;
}

int eXosip_call_set_reference(struct eXosip_t* ctx, int id, void* reference) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr) return OSIP_BADPARAMETER;
    SipLockGuard guard(s->lock);
    Call* c = s->callOf(id);
    if (c == nullptr) s->callDialog(id, &c);
    if (c == nullptr) return OSIP_NOTFOUND;
    c->reference = reference;
    return OSIP_SUCCESS;
}

int eXosip_call_build_request(struct eXosip_t* ctx, int did, const char* method, osip_message_t** request) {
    SipStack* s = stackOf(ctx);
    if (request != nullptr) *request = nullptr;
    if (s == nullptr || request == nullptr || method == nullptr) return OSIP_BADPARAMETER;
    SipLockGuard guard(s->lock);
    Call* c = nullptr;
    Dialog* d = s->callDialog(did, &c);
    if (d == nullptr || c->ended) return OSIP_NOTFOUND;
    if (std::strcmp(method, "INVITE") == 0) {
        if (d->d->state != DIALOG_CONFIRMED) return OSIP_WRONG_STATE;
        if (d->pendingClientInvite != 0 && s->pending(d->pendingClientInvite)) return OSIP_WRONG_STATE;
        if (d->timer.refreshTid != 0 && s->pending(d->timer.refreshTid)) return OSIP_WRONG_STATE;
    }
    if (std::strcmp(method, "ACK") == 0 || std::strcmp(method, "CANCEL") == 0) return OSIP_BADPARAMETER;
    return buildDialogRequest(*s, d->d.get(), method, request);
}

int eXosip_call_send_request(struct eXosip_t* ctx, int did, osip_message_t* request) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr || request == nullptr || !MSG_IS_REQUEST(request) || request->sip_method == nullptr) {
        osip_message_free(request);
        return OSIP_BADPARAMETER;
    }
    SipLockGuard guard(s->lock);
    Call* c = nullptr;
    Dialog* d = s->callDialog(did, &c);
    if (d == nullptr || c->ended) {
        osip_message_free(request);
        return OSIP_NOTFOUND;
    }
    Endpoint dest;
    const int r = requestDestination(*s, request, dest);
    if (r != OSIP_SUCCESS) {
        osip_message_free(request);
        return r;
    }
    const bool invite = MSG_IS_INVITE(request);
    if (MSG_IS_BYE(request)) d->byeSent = true;
    TxData owner;
    owner.role = invite ? TxRole::Invite : TxRole::CallRequest;
    owner.cid = c->cid;
    owner.did = did;
    const int tid = startClient(*s, request, dest, owner);
    if (tid <= 0) return tid;
    if (invite) {
        if (Dialog* again = s->callDialog(did)) again->pendingClientInvite = tid;
    }
    return tid;
}

int eXosip_call_build_ack(struct eXosip_t* ctx, int tid, osip_message_t** ack) {
    SipStack* s = stackOf(ctx);
    if (ack != nullptr) *ack = nullptr;
    if (s == nullptr || ack == nullptr) return OSIP_BADPARAMETER;
    SipLockGuard guard(s->lock);
    Call* c = nullptr;
    Dialog* d = ackDialog(*s, tid, &c);
    if (d == nullptr) return OSIP_NOTFOUND;
    return buildAck(*s, *d, ack);
}

int eXosip_call_send_ack(struct eXosip_t* ctx, int tid, osip_message_t* ack) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr) {
        osip_message_free(ack);
        return OSIP_BADPARAMETER;
    }
    SipLockGuard guard(s->lock);
    Call* c = nullptr;
    Dialog* d = ackDialog(*s, tid, &c);
    if (d == nullptr) {
        osip_message_free(ack);
        return OSIP_NOTFOUND;
    }
    if (ack == nullptr) {
        const int b = buildAck(*s, *d, &ack);
        if (b != OSIP_SUCCESS) return b;
    }
    if (!MSG_IS_REQUEST(ack) || ack->sip_method == nullptr || !MSG_IS_ACK(ack)) {
        osip_message_free(ack);
        return OSIP_BADPARAMETER;
    }
    const int r = sendAck(*s, *d, ack);
    // The ACK of the peer's 2xx to our INVITE completes the call's first INVITE.
    if (r == OSIP_SUCCESS && c->outgoing && c->invite && d->inviteFromUs &&
        d->inviteCseq == cseqNumber(c->invite.get()))
        d->firstInviteAcked = true;
    return r;
}

int eXosip_call_terminate(struct eXosip_t* ctx, int cid, int did) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr) return OSIP_BADPARAMETER;
    SipLockGuard guard(s->lock);
    Call* c = cid > 0 ? s->callOf(cid) : nullptr;
    Dialog* only = nullptr;
    if (did > 0) {
        Call* owner = nullptr;
        only = s->callDialog(did, &owner);
        if (c == nullptr) c = owner;
        else if (owner != c) only = nullptr;
    }
    if (c == nullptr) return OSIP_NOTFOUND;
    if (c->ended) return OSIP_WRONG_STATE;
    if (c->outgoing && !c->gotFinal) {
        c->byeOnAnswer = true;
        if (c->auth.pending || c->redirect || c->tooSmall) releaseCall(*s, *c);
        else if (c->gotProvisional) sendCancel(*s, *c);
        else c->cancelWanted = true;
        return OSIP_SUCCESS;
    }
    if (!c->outgoing && c->serverInviteTid != 0) {
        const int inviteTid = c->serverInviteTid;
        c->serverInviteTid = 0;
        TxData* t = s->tx(inviteTid);
        Dialog* d = s->callDialog(t != nullptr ? t->did : 0);
        if (t != nullptr && canRespond(*t, kStatusDecline)) replyTo(*s, *t, kStatusDecline, d != nullptr ? d->d->local_tag : "");
        releaseCall(*s, *c);
        return OSIP_SUCCESS;
    }
    bool waiting = false;
    const int callId = c->cid;
    for (size_t i = 0; i < c->dialogs.size(); ++i) {
        Dialog& d = *c->dialogs[i];
        if ((only != nullptr && &d != only) || d.byeSent || d.d->state != DIALOG_CONFIRMED) continue;
        // Our 2xx to the dialog's first INVITE is acknowledged before the
        // BYE goes (RFC 3261 15). Once that INVITE is complete, a 2xx to a
        // re-INVITE that waits for its ACK does not hold the BYE back (a
        // peer that lost the ACK or crashed would keep the call until the
        // 2xx gives up); the BYE ends the 2xx's retransmissions.
        if (d.pending2xx && !d.firstInviteAcked) {
            d.byeAfterAck = true;
            waiting = true;
            continue;
        }
        if (sendBye(*s, *c, d)) waiting = true;
        c = s->callOf(callId);
        if (c == nullptr) return OSIP_SUCCESS;
    }
    if (!waiting) releaseCall(*s, *c);
    return OSIP_SUCCESS;
}

}  // extern "C"
