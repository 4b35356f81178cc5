#include "SipDispatch.h"

#include <cstring>
#include <strings.h>
#include <vector>

#include "SipCalls.h"
#include "SipMessageFactory.h"
#include "SipMessages.h"
#include "SipRandom.h"
#include "SipRegistrations.h"
#include "SipSanity.h"
#include "SipStatus.h"
#include "SipStreamFramer.h"
#include "SipSubscriptions.h"
#include "SipTransactions.h"

namespace sipstack {

namespace {

constexpr auto kApplicationGrace = std::chrono::seconds(2);

bool blank(const char* data, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (data[i] != '\r' && data[i] != '\n' && data[i] != ' ' && data[i] != '\t') return false;
    return true;
}

bool methodIs(const osip_message_t* m, const char* method) {
    return m->sip_method != nullptr && std::strcmp(m->sip_method, method) == 0;
}

// Adds received and fills rport in the top Via (RFC 3261 18.2.1, RFC 3581).
void markReceived(osip_message_t* m, const Endpoint& from) {
    osip_via_t* via = nullptr;
    osip_message_get_via(m, 0, &via);
    if (via == nullptr) return;
    const std::string ip = endpointHost(from);
    osip_generic_param_t* received = nullptr;
    osip_via_param_get_byname(via, const_cast<char*>("received"), &received);
    if (received != nullptr) {
        osip_free(received->gvalue);
        received->gvalue = osip_strdup(ip.c_str());
    } else if (via->host == nullptr || ip != via->host) {
        osip_via_set_received(via, osip_strdup(ip.c_str()));
    }
    osip_generic_param_t* rport = nullptr;
    osip_via_param_get_byname(via, const_cast<char*>("rport"), &rport);
    if (rport != nullptr) {
        osip_free(rport->gvalue);
        rport->gvalue = osip_strdup(std::to_string(endpointPort(from)).c_str());
    }
    osip_message_force_update(m);
}

// A response sent without a transaction to a request that failed the checks.
void rejectStateless(SipStack& s, const osip_message_t* request, const Endpoint& from, int status,
                     const char* reason, const std::string& header, const std::string& value) {
    if (!answerable(request) || methodIs(request, "ACK")) return;
    osip_message_t* r = nullptr;
    if (buildResponse(s, request, status, newTag(), &r) != OSIP_SUCCESS) return;
    if (reason != nullptr) {
        osip_free(r->reason_phrase);
        r->reason_phrase = osip_strdup(reason);
    }
    if (!header.empty()) osip_message_set_header(r, header.c_str(), value.c_str());
    Endpoint dest = from;
    sendRaw(s, r, dest);
    osip_message_free(r);
}

// An answer to a request libosip2 could not parse, built from its raw Via,
// From, To, Call-ID and CSeq lines (RFC 3261 8.2.6.2); nothing when one of
// them is missing or the request is an ACK.
void rejectRaw(SipStack& s, const char* data, size_t length, const Endpoint& from, int status, const char* reason) {
    const std::string text(data, length);
    const size_t headerEnd = text.find("\r\n\r\n");
    if (headerEnd == std::string::npos || text.compare(0, 4, "ACK ") == 0) return;
    std::vector<std::string> lines;
    size_t pos = text.find("\r\n");
    while (pos != std::string::npos && pos < headerEnd) {
        const size_t start = pos + 2;
        const size_t eol = text.find("\r\n", start);
        const std::string line = text.substr(start, eol - start);
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            const size_t text = line.find_first_not_of(" \t");
            if (!lines.empty() && text != std::string::npos) lines.back() += " " + line.substr(text);
        } else {
            lines.push_back(line);
        }
        pos = eol;
    }
    struct Wanted {
        const char* full;
        const char* compact;
        std::string values;
        bool multiple;
    };
    Wanted wanted[] = {{"Via", "v", {}, true},         {"From", "f", {}, false}, {"To", "t", {}, false},
                       {"Call-ID", "i", {}, false},    {"CSeq", nullptr, {}, false}};
    for (const auto& line : lines) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        const size_t v = line.find_first_not_of(" \t", colon + 1);
        const std::string value = v == std::string::npos ? std::string() : line.substr(v);
        for (auto& w : wanted) {
            const bool match = strcasecmp(name.c_str(), w.full) == 0 ||
                               (w.compact != nullptr && strcasecmp(name.c_str(), w.compact) == 0);
            if (!match || value.empty() || (!w.multiple && !w.values.empty())) continue;
            w.values += std::string(w.full) + ": " + value + "\r\n";
        }
    }
    for (const auto& w : wanted)
        if (w.values.empty()) return;
    std::string to = wanted[2].values;
    if (to.find("tag=") == std::string::npos) to.insert(to.size() - 2, ";tag=" + newTag());
    std::string answer = "SIP/2.0 " + std::to_string(status) + " " + reason + "\r\n" + wanted[0].values +
                         wanted[1].values + to + wanted[3].values + wanted[4].values;
    if (!s.userAgent.empty()) answer += "User-Agent: " + s.userAgent + "\r\n";
    answer += "Content-Length: 0\r\n\r\n";
    Endpoint dest = from;
    s.transport.send(answer, dest);
}

void receive(SipStack& s, const char* data, size_t length, const Endpoint& from);

// A request whose transaction ended with its final answer moments ago: the
// answer goes again, and nothing else happens.
bool answerAgain(SipStack& s, const osip_message_t* request) {
    if (MSG_IS_INVITE(request) || MSG_IS_ACK(request)) return false;
    const std::string key = retransmissionKey(request);
    if (key.empty()) return false;
    std::string answer;
    Endpoint dest;
    if (!s.dialogAnswers.find(key, &answer, &dest) && !s.strangerAnswers.find(key, &answer, &dest)) return false;
    s.transport.send(answer, dest);
    return true;
}

void handleResponse(SipStack& s, osip_event_t* evt) {
    if (osip_find_transaction_and_add_event(s.osip, evt) == 0) {
        runTransactions(s);
        return;
    }
    osip_message_t* m = evt->sip;
    if (MSG_IS_STATUS_2XX(m) && MSG_IS_RESPONSE_FOR(m, "INVITE")) onRetransmitted2xx(s, m);
    osip_event_free(evt);
}

void handleRequest(SipStack& s, osip_event_t* evt, const Endpoint& from) {
    osip_message_t* m = evt->sip;
    if (osip_find_transaction_and_add_event(s.osip, evt) == 0) {
        runTransactions(s);
        return;
    }
    if (MSG_IS_ACK(m)) {
        onAckWithoutTransaction(s, m);
        osip_event_free(evt);
        return;
    }
    if (MSG_IS_INVITE(m) && isRetransmittedInvite(s, m)) {
        osip_event_free(evt);
        return;
    }
    if (answerAgain(s, m)) {
        osip_event_free(evt);
        return;
    }
    // Whether there is room depends on who asks: see SipAdmission.
    const bool inDialog = belongsToOurDialogs(s, m);
    const std::string share = inDialog ? std::string() : shareOf(from);
    if (!s.serverLoad.roomFor(inDialog, share)) {
        rejectStateless(s, m, from, kStatusServiceUnavailable, nullptr, "Retry-After",
                        std::to_string(kRetryAfterFloodSeconds));
        osip_event_free(evt);
        return;
    }
    if (startServer(s, evt, from, inDialog, share) == nullptr) {
        osip_event_free(evt);
        return;
    }
    runTransactions(s);
}

}  // namespace

eXosip_event_type_t answerEventType(eXosip_event_type_t proceeding, int status) {
    int offset = 0;
    if (isSuccess(status)) offset = 1;
    else if (status >= 300 && status < 400) offset = 2;
    else if (status >= 400 && status < 500) offset = 3;
    else if (status >= 500 && status < 600) offset = 4;
    else if (status >= 600) offset = 5;
    return static_cast<eXosip_event_type_t>(proceeding + offset);
}

void onMessage(SipStack& s, const char* data, size_t length, const Endpoint& from) {
    // A message must never take the layer down: anything thrown while it is
    // looked at (an allocation failure, say) drops it.
    try {
        receive(s, data, length, from);
    } catch (...) {
    }
}

namespace {

void receive(SipStack& s, const char* data, size_t length, const Endpoint& from) {
    if (data == nullptr || length == 0 || length > kMaxSipMessage || blank(data, length) || s.osip == nullptr)
        return;
    const RawMessage raw = inspectRaw(data, length);
    if (raw.drop) return;
    std::string blanked;
    if (raw.escapedNul) {
        blanked.assign(data, raw.usedLength);
        blankEscapedNuls(blanked, raw.headerLength);
        data = blanked.data();
    }
    osip_event_t* evt = osip_parse(data, raw.usedLength);
    if (evt == nullptr || evt->sip == nullptr) {
        if (raw.isRequest)
            rejectRaw(s, data, raw.usedLength, from, raw.status != 0 ? raw.status : kStatusBadRequest,
                      raw.reason != nullptr ? raw.reason : "Malformed Message");
        if (evt != nullptr) osip_event_free(evt);
        return;
    }
    osip_message_t* m = evt->sip;
    if (raw.isRequest != MSG_IS_REQUEST(m)) {
        osip_event_free(evt);
        return;
    }
    if (MSG_IS_RESPONSE(m)) {
        const Verdict v = checkParsed(m);
        if (v.drop || v.status != 0 || raw.status != 0) osip_event_free(evt);
        else handleResponse(s, evt);
        return;
    }
    if (raw.status != 0) {
        if (answerable(m)) rejectStateless(s, m, from, raw.status, raw.reason, {}, {});
        else rejectRaw(s, data, raw.usedLength, from, raw.status, raw.reason);
        osip_event_free(evt);
        return;
    }
    const Verdict v = checkParsed(m);
    if (v.drop || v.status != 0) {
        if (v.status != 0 && answerable(m)) rejectStateless(s, m, from, v.status, v.reason, v.header, v.value);
        else if (v.status != 0) rejectRaw(s, data, raw.usedLength, from, v.status, v.reason);
        osip_event_free(evt);
        return;
    }
    markReceived(m, from);
    handleRequest(s, evt, from);
}

}  // namespace

int replyTo(SipStack& s, TxData& t, int status, const std::string& localTag, const char* header,
            const std::string& value) {
    if (t.tr == nullptr || t.tr->orig_request == nullptr) return OSIP_WRONG_STATE;
    osip_message_t* r = nullptr;
    const int b = buildResponse(s, t.tr->orig_request, status, localTag.empty() ? newTag() : localTag, &r);
    if (b != OSIP_SUCCESS) return b;
    if (header != nullptr) osip_message_set_header(r, header, value.c_str());
    if (status == kStatusMethodNotAllowed || (isSuccess(status) && methodIs(t.tr->orig_request, "OPTIONS")))
        osip_message_set_header(r, "Allow", kAllowedMethods);
    return respond(s, t, r);
}

void onServerRequest(SipStack& s, TxData& t, osip_message_t* request) {
    if (request == nullptr || request->sip_method == nullptr) return;
    if (MSG_IS_CANCEL(request)) {
        onCancel(s, t, request);
        return;
    }
    if (!toTag(request).empty()) {
        Dialog* d = nullptr;
        if (Call* c = findCallForRequest(s, request, &d)) {
            onCallRequest(s, t, request, *c, *d);
            return;
        }
        if (MSG_IS_NOTIFY(request) && onSubscriptionNotify(s, t, request)) return;
        if (MSG_IS_SUBSCRIBE(request) && onSubscribeInDialog(s, t, request)) return;
        replyTo(s, t, kStatusTransactionDoesNotExist);
        return;
    }
    if (MSG_IS_INVITE(request)) {
        onNewInvite(s, t, request);
    } else if (MSG_IS_SUBSCRIBE(request)) {
        onNewSubscribe(s, t, request);
    } else if (MSG_IS_OPTIONS(request) || MSG_IS_MESSAGE(request)) {
        onOutOfDialogRequest(s, t, request);
    } else if (MSG_IS_BYE(request) || MSG_IS_UPDATE(request) || MSG_IS_INFO(request) || MSG_IS_PRACK(request) ||
               MSG_IS_NOTIFY(request)) {
        replyTo(s, t, kStatusTransactionDoesNotExist);
    } else if (MSG_IS_REGISTER(request) || MSG_IS_PUBLISH(request) || MSG_IS_REFER(request)) {
        replyTo(s, t, kStatusMethodNotAllowed);
    } else {
        replyTo(s, t, kStatusNotImplemented);
    }
}

void onClientResponse(SipStack& s, TxData& t, osip_message_t* response) {
    if (response == nullptr) return;
    switch (t.role) {
    case TxRole::Register: onRegisterResponse(s, t, response); break;
    case TxRole::Invite: onInviteResponse(s, t, response); break;
    case TxRole::CallRequest: onCallRequestResponse(s, t, response); break;
    case TxRole::Subscribe: onSubscribeResponse(s, t, response); break;
    case TxRole::Notify: onNotifyResponse(s, t, response); break;
    case TxRole::OutOfDialog:
    case TxRole::Publish: onOutOfDialogResponse(s, t, response); break;
    case TxRole::Cancel:
    case TxRole::Server: break;
    }
}

void onClientFailure(SipStack& s, TxData& t) {
    switch (t.role) {
    case TxRole::Register: onRegisterFailure(s, t); break;
    case TxRole::Invite: onInviteFailure(s, t); break;
    case TxRole::CallRequest: onCallRequestFailure(s, t); break;
    case TxRole::Subscribe: onSubscribeFailure(s, t); break;
    case TxRole::Notify: onNotifyFailure(s, t); break;
    case TxRole::OutOfDialog:
    case TxRole::Publish: onOutOfDialogFailure(s, t); break;
    case TxRole::Cancel:
    case TxRole::Server: break;
    }
}

void answerForgottenRequests(SipStack& s) {
    const TimePoint now = Clock::now();
    std::vector<int> late;
    for (const auto& [tid, t] : s.txs)
        if (t->tr != nullptr && t->role == TxRole::Server && t->tr->ctx_type == NIST && !t->finalSent &&
            now - t->created > kApplicationGrace)
            late.push_back(tid);
    for (int tid : late) {
        TxData* t = s.tx(tid);
        if (t == nullptr || t->tr->orig_request == nullptr) continue;
        const bool options = methodIs(t->tr->orig_request, "OPTIONS");
        std::string tag;
        if (Dialog* d = s.callDialog(t->did)) tag = d->d->local_tag;
        if (options) replyTo(s, *t, kStatusOk, tag, "Accept", "application/sdp");
        else replyTo(s, *t, kStatusTemporarilyUnavailable, tag);
    }
}

}  // namespace sipstack
