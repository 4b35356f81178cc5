#include "SipTransactions.h"

#include <cstdarg>
#include <cstring>

#include "SipCalls.h"
#include "SipDispatch.h"
#include "SipMessageFactory.h"
#include "SipStatus.h"

namespace sipstack {

namespace {

constexpr int kMaxExecutePasses = 16;

SipStack* stackFromTransaction(osip_transaction_t* tr) {
    if (tr == nullptr || tr->config == nullptr) return nullptr;
    return static_cast<SipStack*>(osip_get_application_context(static_cast<osip_t*>(tr->config)));
}

TxData* dataOf(osip_transaction_t* tr) { return static_cast<TxData*>(osip_transaction_get_your_instance(tr)); }

}  // namespace

// Over the request's TCP connection, or over UDP to the source address
// (rport, RFC 3581) or to the source address and the Via port (RFC 3261
// section 18.2.2).
Endpoint responseDestination(const TxData& t, osip_message_t* response) {
    Endpoint dest = t.peer;
    if (dest.proto != kProtoUdp) return dest;
    osip_via_t* via = nullptr;
    osip_message_get_via(response, 0, &via);
    if (via == nullptr) return dest;
    osip_generic_param_t* rport = nullptr;
    osip_via_param_get_byname(via, const_cast<char*>("rport"), &rport);
    if (rport != nullptr) return dest;
    int port = kDefaultSipPort;
    if (via->port != nullptr) port = osip_atoi(via->port);
    if (port <= 0 || port > kMaxPort) port = kDefaultSipPort;
    Endpoint out;
    endpointFromNumeric(endpointHost(dest), port, kProtoUdp, out);
    return out.valid() ? out : dest;
}

namespace {

int onSend(osip_transaction_t* tr, osip_message_t* msg, char*, int, int) {
    SipStack* s = stackFromTransaction(tr);
    TxData* t = dataOf(tr);
    if (s == nullptr || t == nullptr || msg == nullptr) return -1;
    Endpoint dest = MSG_IS_REQUEST(msg) ? t->peer : responseDestination(*t, msg);
    const int r = sendRaw(*s, msg, dest);
    if (r == OSIP_SUCCESS && dest.proto == kProtoTcp) t->peer.connId = dest.connId;
    return r == OSIP_SUCCESS ? 0 : -1;
}

void onOsipMessage(int type, osip_transaction_t* tr, osip_message_t* msg) {
    SipStack* s = stackFromTransaction(tr);
    TxData* t = dataOf(tr);
    if (s == nullptr || t == nullptr) return;
    switch (type) {
    case OSIP_ICT_STATUS_1XX_RECEIVED:
    case OSIP_ICT_STATUS_2XX_RECEIVED:
    case OSIP_ICT_STATUS_3XX_RECEIVED:
    case OSIP_ICT_STATUS_4XX_RECEIVED:
    case OSIP_ICT_STATUS_5XX_RECEIVED:
    case OSIP_ICT_STATUS_6XX_RECEIVED:
    case OSIP_NICT_STATUS_1XX_RECEIVED:
    case OSIP_NICT_STATUS_2XX_RECEIVED:
    case OSIP_NICT_STATUS_3XX_RECEIVED:
    case OSIP_NICT_STATUS_4XX_RECEIVED:
    case OSIP_NICT_STATUS_5XX_RECEIVED:
    case OSIP_NICT_STATUS_6XX_RECEIVED:
        if (msg != nullptr && !isProvisional(msg->status_code)) t->finalReceived = true;
        onClientResponse(*s, *t, msg);
        break;
    case OSIP_IST_INVITE_RECEIVED:
    case OSIP_NIST_REGISTER_RECEIVED:
    case OSIP_NIST_BYE_RECEIVED:
    case OSIP_NIST_OPTIONS_RECEIVED:
    case OSIP_NIST_INFO_RECEIVED:
    case OSIP_NIST_CANCEL_RECEIVED:
    case OSIP_NIST_NOTIFY_RECEIVED:
    case OSIP_NIST_SUBSCRIBE_RECEIVED:
    case OSIP_NIST_UNKNOWN_REQUEST_RECEIVED:
        onServerRequest(*s, *t, msg);
        break;
    case OSIP_ICT_STATUS_TIMEOUT:
    case OSIP_NICT_STATUS_TIMEOUT:
        if (!t->finalReceived && !t->failed) {
            t->failed = true;
            onClientFailure(*s, *t);
        }
        break;
    default:
        break;
    }
}

void onTransportError(int, osip_transaction_t* tr, int) {
    SipStack* s = stackFromTransaction(tr);
    TxData* t = dataOf(tr);
    if (s == nullptr || t == nullptr) return;
    if (t->role != TxRole::Server && !t->finalReceived && !t->failed) {
        t->failed = true;
        onClientFailure(*s, *t);
    }
}

void release(SipStack& s, osip_transaction_t* tr);

void onKill(int, osip_transaction_t* tr) {
    SipStack* s = stackFromTransaction(tr);
    if (s == nullptr) return;
    release(*s, tr);
}

// Takes an ended transaction out of libosip2 (to be freed once it is no
// longer executing) and out of the layer's reach.
void release(SipStack& s, osip_transaction_t* tr) {
    osip_remove_transaction(s.osip, tr);
    if (TxData* t = dataOf(tr)) t->tr = nullptr;
    osip_transaction_set_your_instance(tr, nullptr);
    s.garbage.push_back(tr);
}

void freeGarbage(SipStack& s) {
    for (auto* tr : s.garbage) osip_transaction_free2(tr);
    s.garbage.clear();
    for (auto it = s.txs.begin(); it != s.txs.end();) {
        const TxData& t = *it->second;
        if (t.tr != nullptr) {
            ++it;
            continue;
        }
        if (t.role == TxRole::Server) s.serverLoad.remove(t.inDialog, t.share);
        it = s.txs.erase(it);
    }
}

// Server transactions that have nothing left to do but absorb
// retransmissions end at once, so that they hold no room: a non-INVITE one
// once its final answer is sent (its answer is kept, to be sent again to a
// retransmission, see RecentAnswers), an INVITE one once the ACK of its
// final error answer came (a later ACK finds no transaction and is dropped).
void releaseAnswered(SipStack& s) {
    for (auto& [tid, t] : s.txs) {
        osip_transaction_t* tr = t->tr;
        if (tr == nullptr || t->role != TxRole::Server) continue;
        if (tr->ctx_type == NIST && tr->state == NIST_COMPLETED) {
            if (t->peer.proto == kProtoUdp && tr->orig_request != nullptr && tr->last_response != nullptr) {
                char* text = nullptr;
                size_t length = 0;
                if (osip_message_to_str(tr->last_response, &text, &length) == 0 && text != nullptr) {
                    RecentAnswers& record = t->inDialog ? s.dialogAnswers : s.strangerAnswers;
                    record.remember(retransmissionKey(tr->orig_request), std::string(text, length),
                                    responseDestination(*t, tr->last_response));
                }
                osip_free(text);
            }
            release(s, tr);
        } else if (tr->ctx_type == IST && tr->state == IST_CONFIRMED) {
            release(s, tr);
        }
    }
}

bool anyPending(SipStack& s) {
    for (const auto& [tid, t] : s.txs)
        if (t->tr != nullptr && osip_fifo_size(t->tr->transactionff) > 0) return true;
    return false;
}

TxData* adopt(SipStack& s, osip_transaction_t* tr, const TxData& owner, const Endpoint& peer,
              const osip_message_t* msg) {
    auto data = std::make_unique<TxData>(owner);
    data->tid = tr->transactionid;
    data->tr = tr;
    data->peer = peer;
    data->created = Clock::now();
    if (msg != nullptr && msg->cseq != nullptr && msg->cseq->method != nullptr) data->method = msg->cseq->method;
    TxData* raw = data.get();
    osip_transaction_set_your_instance(tr, raw);
    s.txs[raw->tid] = std::move(data);
    if (raw->tid > s.ctx->lastTid) s.ctx->lastTid = raw->tid;
    return raw;
}

// libosip2 would print its diagnostics (parts of received messages among
// them) to standard error; this layer logs nothing.
void silentTrace(const char*, int, osip_trace_level_t, const char*, va_list) {}

void silenceOsip() {
    osip_trace_initialize_func(TRACE_LEVEL0, &silentTrace);
    for (int level = TRACE_LEVEL0; level < END_TRACE_LEVEL; ++level)
        osip_trace_disable_level(static_cast<osip_trace_level_t>(level));
}

}  // namespace

int startOsip(SipStack& s) {
    silenceOsip();
    if (osip_init(&s.osip) != 0) return OSIP_NOMEM;
    // Transaction ids go on from the last context so that no id is reused.
    s.osip->transactionid = s.ctx->lastTid + 1;
    osip_set_application_context(s.osip, &s);
    osip_set_cb_send_message(s.osip, &onSend);
    for (int type = 0; type < OSIP_MESSAGE_CALLBACK_COUNT; ++type) osip_set_message_callback(s.osip, type, &onOsipMessage);
    for (int type = 0; type < OSIP_KILL_CALLBACK_COUNT; ++type) osip_set_kill_transaction_callback(s.osip, type, &onKill);
    for (int type = 0; type < OSIP_TRANSPORT_ERROR_CALLBACK_COUNT; ++type)
        osip_set_transport_error_callback(s.osip, type, &onTransportError);
    return OSIP_SUCCESS;
}

void stopOsip(SipStack& s) {
    if (s.osip == nullptr) return;
    for (auto& [tid, t] : s.txs) {
        if (t->tr == nullptr) continue;
        osip_remove_transaction(s.osip, t->tr);
        osip_transaction_free2(t->tr);
        t->tr = nullptr;
    }
    freeGarbage(s);
    s.txs.clear();
    s.serverLoad.clear();
    s.dialogAnswers.clear();
    s.strangerAnswers.clear();
    osip_release(s.osip);
    s.osip = nullptr;
}

int startClient(SipStack& s, osip_message_t* request, const Endpoint& dest, const TxData& owner) {
    if (s.osip == nullptr || request == nullptr || !MSG_IS_REQUEST(request)) {
        osip_message_free(request);
        return OSIP_BADPARAMETER;
    }
    const bool invite = MSG_IS_INVITE(request);
    osip_transaction_t* tr = nullptr;
    if (osip_transaction_init(&tr, invite ? ICT : NICT, s.osip, request) != 0) {
        osip_message_free(request);
        return OSIP_SYNTAXERROR;
    }
    const int tid = adopt(s, tr, owner, dest, request)->tid;
    osip_event_t* evt = osip_new_outgoing_sipmessage(request);
    if (evt == nullptr) {
        osip_message_free(request);
        onKill(0, tr);
        if (!s.executing) freeGarbage(s);
        return OSIP_NOMEM;
    }
    evt->transactionid = tr->transactionid;
    osip_transaction_add_event(tr, evt);
    runTransactions(s);
    return tid;
}

TxData* startServer(SipStack& s, osip_event_t* event, const Endpoint& from, bool inDialog,
                    const std::string& share) {
    if (s.osip == nullptr || event == nullptr) return nullptr;
    osip_transaction_t* tr = osip_create_transaction(s.osip, event);
    if (tr == nullptr) return nullptr;
    TxData owner;
    owner.role = TxRole::Server;
    owner.inDialog = inDialog;
    owner.share = share;
    TxData* t = adopt(s, tr, owner, from, event->sip);
    s.serverLoad.add(t->inDialog, t->share);
    osip_transaction_add_event(tr, event);
    return t;
}

bool canRespond(const TxData& t, int status) {
    if (t.tr == nullptr || t.role != TxRole::Server || t.finalSent) return false;
    // The PRE states occur while libosip2 reports the new request to us; an
    // answer queued then is handled right after the request.
    const state_t st = t.tr->state;
    if (t.tr->ctx_type == IST) return st == IST_PRE_PROCEEDING || st == IST_PROCEEDING;
    if (t.tr->ctx_type == NIST) return st == NIST_PRE_TRYING || st == NIST_TRYING || st == NIST_PROCEEDING;
    (void)status;
    return false;
}

int respond(SipStack& s, TxData& t, osip_message_t* response) {
    if (response == nullptr || MSG_IS_REQUEST(response)) {
        osip_message_free(response);
        return OSIP_BADPARAMETER;
    }
    if (!canRespond(t, response->status_code)) {
        osip_message_free(response);
        return OSIP_WRONG_STATE;
    }
    if (!isProvisional(response->status_code)) {
        t.finalSent = true;
        settleOffer(s, t, response->status_code);
    }
    osip_event_t* evt = osip_new_outgoing_sipmessage(response);
    if (evt == nullptr) {
        osip_message_free(response);
        return OSIP_NOMEM;
    }
    evt->transactionid = t.tid;
    osip_transaction_add_event(t.tr, evt);
    runTransactions(s);
    return OSIP_SUCCESS;
}

void runTransactions(SipStack& s) {
    if (s.osip == nullptr || s.executing) return;
    s.executing = true;
    for (int pass = 0; pass < kMaxExecutePasses; ++pass) {
        osip_ict_execute(s.osip);
        osip_ist_execute(s.osip);
        osip_nict_execute(s.osip);
        osip_nist_execute(s.osip);
        if (!anyPending(s)) break;
    }
    releaseAnswered(s);
    freeGarbage(s);
    s.executing = false;
}

void runTimers(SipStack& s) {
    if (s.osip == nullptr) return;
    osip_timers_ict_execute(s.osip);
    osip_timers_ist_execute(s.osip);
    osip_timers_nict_execute(s.osip);
    osip_timers_nist_execute(s.osip);
    runTransactions(s);
}

int sendRaw(SipStack& s, osip_message_t* message, Endpoint& dest) {
    if (message == nullptr) return OSIP_BADPARAMETER;
    // libosip2 writes the ACK of a final error answer without Max-Forwards
    // and sends that ACK again to each repeat of the answer: the header is
    // added to it (and to any request without one) here, where every
    // message goes out.
    addMaxForwards(message);
    char* text = nullptr;
    size_t length = 0;
    if (osip_message_to_str(message, &text, &length) != 0 || text == nullptr) return OSIP_SYNTAXERROR;
    const std::string data(text, length);
    osip_free(text);
    return s.transport.send(data, dest);
}

}  // namespace sipstack
