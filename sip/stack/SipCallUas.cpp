// The called side: incoming INVITE, the application's answers, ACK, CANCEL,
// BYE, re-INVITE and other requests within a call.
#include <cstring>

#include "SipCalls.h"
#include "SipDispatch.h"
#include "SipMessageFactory.h"
#include "SipRandom.h"
#include "SipStatus.h"
#include "SipTransactions.h"

namespace sipstack {

namespace {

constexpr int kRetryAfterSeconds = 5;
constexpr size_t kMaxCalls = 64;
constexpr long kRingSeconds = 180;  // an incoming call rings at most this long

// Ended calls stay a while to recognise late retransmissions; under a flood
// of short calls the oldest of them go first.
constexpr size_t kMaxCallRecords = 256;

size_t liveCalls(const SipStack& s) {
    size_t n = 0;
    for (const auto& [cid, c] : s.calls)
        if (!c->ended) ++n;
    return n;
}

// A call that rings or is on air: not ended, and not being hung up by us
// (a BYE or CANCEL on its way, or waiting for the answer or ACK it follows).
bool engaged(const Call& c) {
    if (c.ended || c.byeOnAnswer || c.cancelWanted) return false;
    for (const auto& d : c.dialogs)
        if (d->byeSent || d->byeAfterAck) return false;
    return true;
}

// Whether a new caller is turned away busy by the layer itself: the
// application takes one call at a time, and a caller it cannot take must
// not wait for its next look at the events (a flood of callers would
// otherwise queue behind each other and behind the call's own events).
bool busyForNewCall(const SipStack& s) {
    if (liveCalls(s) >= kMaxCalls) return true;
    if (s.opts.oneCallAtATime == 0) return false;
    for (const auto& [cid, c] : s.calls)
        if (engaged(*c)) return true;
    return false;
}

// Whether an offer may come now in the dialog (RFC 3311 5.2, RFC 3261
// 14.2): 0 when it may; 491 while an offer of ours waits for its answer
// (our re-INVITE, or the call's INVITE, which a provisional answer without
// reliability does not answer); 500 while the peer's own offer waits for
// ours (its INVITE or re-INVITE not yet answered finally).
int offerOutstanding(SipStack& s, const Call& c, const Dialog& d) {
    if ((d.pendingServerInvite != 0 && s.pending(d.pendingServerInvite)) ||
        (c.serverInviteTid != 0 && s.pending(c.serverInviteTid)))
        return kStatusServerInternalError;
    if (d.pendingClientInvite != 0 && s.pending(d.pendingClientInvite)) return kStatusRequestPending;
    if (c.outgoing && !d.answered) return kStatusRequestPending;
    return 0;
}

void forgetOldestEndedCalls(SipStack& s) {
    while (s.calls.size() >= kMaxCallRecords) {
        auto oldest = s.calls.end();
        for (auto it = s.calls.begin(); it != s.calls.end(); ++it)
            if (it->second->ended && (oldest == s.calls.end() || it->second->endedAt < oldest->second->endedAt))
                oldest = it;
        if (oldest == s.calls.end()) return;
        s.calls.erase(oldest);
    }
}

// Answers a pending INVITE of the dialog with 487 (after BYE or CANCEL).
void terminatePendingInvite(SipStack& s, Dialog& d) {
    if (d.pendingServerInvite == 0) return;
    TxData* inv = s.tx(d.pendingServerInvite);
    d.pendingServerInvite = 0;
    if (inv != nullptr && canRespond(*inv, kStatusRequestTerminated)) replyTo(s, *inv, kStatusRequestTerminated, d.d->local_tag);
}

const char* branchOf(const osip_via_t* via) {
    osip_generic_param_t* branch = nullptr;
    if (via != nullptr) osip_via_param_get_byname(const_cast<osip_via_t*>(via), const_cast<char*>("branch"), &branch);
    return branch != nullptr ? branch->gvalue : nullptr;
}

// The sent-by of two Vias is the same host and port (5060 when none is given).
bool sameSentBy(const osip_via_t* a, const osip_via_t* b) {
    if (a == nullptr || b == nullptr || a->host == nullptr || b->host == nullptr) return false;
    if (osip_strcasecmp(a->host, b->host) != 0) return false;
    const std::string portA = a->port != nullptr ? a->port : std::to_string(kDefaultSipPort);
    const std::string portB = b->port != nullptr ? b->port : std::to_string(kDefaultSipPort);
    return portA == portB;
}

bool sameRequestUri(const osip_message_t* a, const osip_message_t* b) {
    char* ua = nullptr;
    char* ub = nullptr;
    if (a->req_uri != nullptr) osip_uri_to_str(a->req_uri, &ua);
    if (b->req_uri != nullptr) osip_uri_to_str(b->req_uri, &ub);
    const bool same = ua != nullptr && ub != nullptr && std::strcmp(ua, ub) == 0;
    osip_free(ua);
    osip_free(ub);
    return same;
}

// The INVITE server transaction a CANCEL names (RFC 3261 section 9.2): the
// same Call-ID, From tag and CSeq number, and the same top Via (its branch
// and sent-by; without branches, the same Request-URI). A CANCEL of one
// caller never touches another caller's INVITE.
TxData* inviteForCancel(SipStack& s, const osip_message_t* cancel) {
    osip_via_t* via = nullptr;
    osip_message_get_via(cancel, 0, &via);
    if (via == nullptr) return nullptr;
    const char* branch = branchOf(via);
    const std::string callId = callIdOf(cancel);
    const std::string tag = fromTag(cancel);
    for (auto& [tid, t] : s.txs) {
        if (t->tr == nullptr || t->tr->ctx_type != IST || t->tr->orig_request == nullptr) continue;
        const osip_message_t* invite = t->tr->orig_request;
        if (callIdOf(invite) != callId || cseqNumber(invite) != cseqNumber(cancel) || fromTag(invite) != tag) continue;
        if (!sameSentBy(t->tr->topvia, via)) continue;
        const char* other = branchOf(t->tr->topvia);
        if ((branch == nullptr) != (other == nullptr)) continue;
        const bool same = branch != nullptr ? std::strcmp(branch, other) == 0 : sameRequestUri(invite, cancel);
        if (same) return t.get();
    }
    return nullptr;
}

}  // namespace

void onNewInvite(SipStack& s, TxData& t, osip_message_t* request) {
    if (busyForNewCall(s)) {
        replyTo(s, t, kStatusBusyHere);
        return;
    }
    forgetOldestEndedCalls(s);
    auto call = std::make_unique<Call>();
    call->cid = s.newCid();
    call->outgoing = false;
    call->serverInviteTid = t.tid;
    call->inviteSource = t.peer;
    const long expires = parseNumber(headerValue(request, "expires"));
    call->ringExpires = expires >= 0 && expires < kRingSeconds;
    call->ringDeadline = Clock::now() + std::chrono::seconds(call->ringExpires ? expires : kRingSeconds);
    Dialog* d = addUasDialog(s, *call, request, newTag());
    if (d == nullptr) {
        replyTo(s, t, kStatusServerInternalError);
        return;
    }
    d->remoteSdp = sdpBody(request);
    d->inviteTid = t.tid;
    d->inviteCseq = cseqNumber(request);
    d->pendingServerInvite = t.tid;
    d->peerAllow = allowList(request);
    sessionTimerFromRequest(d->timer, request);
    t.cid = call->cid;
    t.did = d->did;
    Call& c = *call;
    s.calls[c.cid] = std::move(call);
    replyTo(s, t, kStatusTrying);
    s.emit(callEvent(EXOSIP_CALL_INVITE, c, d, t.tid, request, nullptr));
}

void onCallRequest(SipStack& s, TxData& t, osip_message_t* request, Call& c, Dialog& d) {
    const int cseq = cseqNumber(request);
    if (d.d->remote_cseq > 0 && cseq <= d.d->remote_cseq) {
        replyTo(s, t, kStatusServerInternalError, d.d->local_tag);
        return;
    }
    d.d->remote_cseq = cseq;
    t.cid = c.cid;
    t.did = d.did;
    if (MSG_IS_BYE(request)) {
        replyTo(s, t, kStatusOk, d.d->local_tag);
        terminatePendingInvite(s, d);
        if (c.serverInviteTid != 0) c.serverInviteTid = 0;
        d.pending2xx.reset();
        s.emit(callEvent(EXOSIP_CALL_CLOSED, c, &d, t.tid, request, nullptr));
        releaseCall(s, c);
        return;
    }
    const bool update = MSG_IS_UPDATE(request);
    const std::string sdp = sdpBody(request);
    if (MSG_IS_INVITE(request) || (update && !sdp.empty())) {
        const int outstanding = offerOutstanding(s, c, d);
        if (outstanding != 0) {
            // The peer may try again once its own offer has its answer.
            const bool retry = outstanding == kStatusServerInternalError;
            replyTo(s, t, outstanding, d.d->local_tag, retry ? "Retry-After" : nullptr,
                    retry ? std::to_string(kRetryAfterSeconds) : std::string());
            return;
        }
        // The offer waits for its answer (see settleOffer).
        if (!sdp.empty()) {
            d.offeredSdp = sdp;
            d.offerTid = t.tid;
        }
    }
    if (MSG_IS_INVITE(request)) {
        osip_dialog_update_route_set_as_uas(d.d.get(), request);
        d.inviteTid = t.tid;
        d.inviteCseq = cseq;
        d.inviteFromUs = false;
        d.pendingServerInvite = t.tid;
        sessionTimerFromRequest(d.timer, request);
        s.emit(callEvent(EXOSIP_CALL_REINVITE, c, &d, t.tid, request, nullptr));
        return;
    }
    if (update) sessionTimerFromRequest(d.timer, request);
    s.emit(callEvent(EXOSIP_CALL_MESSAGE_NEW, c, &d, t.tid, request, nullptr));
}

void onCancel(SipStack& s, TxData& t, osip_message_t* request) {
    TxData* inv = inviteForCancel(s, request);
    if (inv == nullptr) {
        replyTo(s, t, kStatusTransactionDoesNotExist);
        return;
    }
    Call* c = s.callOf(inv->cid);
    Dialog* d = s.callDialog(inv->did);
    const std::string tag = d != nullptr ? d->d->local_tag : std::string();
    replyTo(s, t, kStatusOk, tag);
    if (!canRespond(*inv, kStatusRequestTerminated)) return;
    const int inviteTid = inv->tid;
    replyTo(s, *inv, kStatusRequestTerminated, tag);
    if (d != nullptr && d->pendingServerInvite == inviteTid) d->pendingServerInvite = 0;
    if (c != nullptr && c->serverInviteTid == inviteTid) {
        c->serverInviteTid = 0;
        s.emit(callEvent(EXOSIP_CALL_CANCELLED, *c, d, inviteTid, request, nullptr));
        releaseCall(s, *c);
    }
}

// Every final answer goes through here, the application's and the layer's
// own (487 to a cancelled re-INVITE, 480 to an UPDATE left unanswered). Only
// the answer to the offer's own transaction takes the offer or drops it: an
// answer to another request of the dialog (an INFO, a session refresh
// without an offer) leaves a waiting offer alone.
void settleOffer(SipStack& s, const TxData& t, int status) {
    Dialog* d = s.callDialog(t.did);
    if (d == nullptr || d->offerTid != t.tid || isProvisional(status)) return;
    if (isSuccess(status)) d->remoteSdp = d->offeredSdp;
    d->offeredSdp.clear();
    d->offerTid = 0;
}

bool cancelsHeldInvite(SipStack& s, const osip_message_t* cancel) { return inviteForCancel(s, cancel) != nullptr; }

void onAckWithoutTransaction(SipStack& s, osip_message_t* ack) {
    Dialog* d = nullptr;
    Call* c = findCallForRequest(s, ack, &d);
    if (c == nullptr || d->ackReceived || cseqNumber(ack) != d->pendingCseq) return;
    d->pending2xx.reset();
    d->ackReceived = true;
    // An ACK of any of our 2xx: the peer holds the dialog confirmed, its
    // first INVITE complete (it sends no re-INVITE before that one's ACK).
    d->firstInviteAcked = true;
    // After our BYE the ACK only ends the 2xx's retransmissions: the call
    // the application hung up has no more events of its media.
    if (d->byeSent) return;
    const std::string sdp = sdpBody(ack);
    if (!sdp.empty()) d->remoteSdp = sdp;
    s.emit(callEvent(EXOSIP_CALL_ACK, *c, d, d->inviteTid, ack, nullptr));
    if (d->byeAfterAck && !sendBye(s, *c, *d)) releaseCall(s, *c);
}

bool isRetransmittedInvite(SipStack& s, const osip_message_t* invite) {
    const std::string callId = callIdOf(invite);
    const std::string tag = fromTag(invite);
    const int cseq = cseqNumber(invite);
    for (auto& [cid, c] : s.calls)
        for (auto& d : c->dialogs) {
            if (d->inviteFromUs || d->inviteCseq != cseq || d->d->remote_tag == nullptr || tag != d->d->remote_tag ||
                callId != d->d->call_id)
                continue;
            if (d->pending2xx) sendRaw(s, d->pending2xx.get(), d->pendingDest);
            return true;
        }
    return false;
}

}  // namespace sipstack

using namespace sipstack;

namespace {

// The transaction and dialog of an answer the application gives.
bool answerContext(SipStack& s, int tid, TxData*& t, Call*& c, Dialog*& d) {
    t = s.tx(tid);
    if (t == nullptr || t->role != TxRole::Server || t->tr->orig_request == nullptr) return false;
    c = nullptr;
    d = s.callDialog(t->did, &c);
    return d != nullptr && c != nullptr;
}

int buildCallAnswer(SipStack& s, TxData& t, Dialog& d, int status, osip_message_t** answer) {
    const osip_message_t* request = t.tr->orig_request;
    const int r = buildResponse(s, request, status, d.d->local_tag, answer);
    if (r != OSIP_SUCCESS) return r;
    const bool invite = MSG_IS_INVITE(request);
    if ((invite && status > kStatusTrying && status < 300) || (MSG_IS_UPDATE(request) && isSuccess(status))) {
        osip_list_clone(&request->record_routes, &(*answer)->record_routes,
                        reinterpret_cast<int (*)(void*, void**)>(&osip_from_clone));
        const char* user = request->req_uri != nullptr ? request->req_uri->username : nullptr;
        osip_message_set_contact(*answer, contactValue(s, user != nullptr ? user : "", t.peer.family()).c_str());
    }
    return OSIP_SUCCESS;
}

}  // namespace

extern "C" {

int eXosip_call_build_answer(struct eXosip_t* ctx, int tid, int status, osip_message_t** answer) {
    SipStack* s = stackOf(ctx);
    if (answer != nullptr) *answer = nullptr;
    if (s == nullptr || answer == nullptr || status < 101 || status > 699) return OSIP_BADPARAMETER;
    SipLockGuard guard(s->lock);
    TxData* t = nullptr;
    Call* c = nullptr;
    Dialog* d = nullptr;
    if (!answerContext(*s, tid, t, c, d)) return OSIP_NOTFOUND;
    if (!canRespond(*t, status)) return OSIP_WRONG_STATE;
    return buildCallAnswer(*s, *t, *d, status, answer);
}

int eXosip_call_send_answer(struct eXosip_t* ctx, int tid, int status, osip_message_t* answer) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr) {
        osip_message_free(answer);
        return OSIP_BADPARAMETER;
    }
    SipLockGuard guard(s->lock);
    TxData* t = nullptr;
    Call* c = nullptr;
    Dialog* d = nullptr;
    if (!answerContext(*s, tid, t, c, d)) {
        osip_message_free(answer);
        return OSIP_NOTFOUND;
    }
    if (answer == nullptr) {
        if (status < 101 || status > 699) return OSIP_BADPARAMETER;
        if (!canRespond(*t, status)) return OSIP_WRONG_STATE;
        const int b = buildCallAnswer(*s, *t, *d, status, &answer);
        if (b != OSIP_SUCCESS) return b;
    }
    status = answer->status_code;
    const osip_message_t* request = t->tr->orig_request;
    const bool invite = MSG_IS_INVITE(request);
    const int requestCseq = cseqNumber(request);
    if (isSuccess(status) && (invite || MSG_IS_UPDATE(request)))
        sessionTimerPrepareAnswer(*s, *d, answer);
    const std::string sdp = sdpBody(answer);
    if (!sdp.empty()) d->localSdp = sdp;
    MessagePtr copy = invite && isSuccess(status) ? cloneMessage(answer) : nullptr;
    const Endpoint dest = responseDestination(*t, answer);
    const bool initial = c->serverInviteTid == tid;
    const int r = respond(*s, *t, answer);  // t may be gone after this
    if (r != OSIP_SUCCESS || !invite || isProvisional(status)) return r;
    if (d->pendingServerInvite == tid) d->pendingServerInvite = 0;
    if (initial) c->serverInviteTid = 0;
    if (isSuccess(status)) {
        osip_dialog_set_state(d->d.get(), DIALOG_CONFIRMED);
        d->pending2xx = std::move(copy);
        d->pendingDest = dest;
        d->pendingCseq = requestCseq;
        d->ackReceived = false;
        d->retransMs = kT1Ms;
        d->nextRetrans = Clock::now() + Millis(kT1Ms);
        d->giveUp = Clock::now() + kTransactionWait;
    } else if (initial) {
        releaseCall(*s, *c);
    }
    return r;
}

}  // extern "C"
