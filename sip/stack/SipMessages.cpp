#include "SipMessages.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "SipAuth.h"
#include "SipDispatch.h"
#include "SipMessageFactory.h"
#include "SipStatus.h"
#include "SipTransactions.h"

namespace sipstack {

namespace {

constexpr size_t kMaxTagText = 255;

void emitMessage(SipStack& s, eXosip_event_type_t type, const TxData& t, const osip_message_t* request,
                 const osip_message_t* response) {
    eXosip_event_t* e = newEvent(type, request, response);
    if (e == nullptr) return;
    e->tid = t.tid;
    s.emit(e);
}

int sendOutOfDialog(SipStack& s, osip_message_t* request, TxRole role, const std::string& publishKey) {
    Endpoint dest;
    const int d = requestDestination(s, request, dest);
    if (d != OSIP_SUCCESS) {
        osip_message_free(request);
        return d;
    }
    TxData owner;
    owner.role = role;
    owner.publishKey = publishKey;
    return startClient(s, request, dest, owner);
}

// Drops a Route that repeats an earlier one (callers may set the route that
// the build already put in).
void dropRepeatedRoutes(osip_message_t* m) {
    std::vector<std::string> seen;
    for (int i = 0; !osip_list_eol(&m->routes, i);) {
        auto* r = static_cast<osip_route_t*>(osip_list_get(&m->routes, i));
        char* text = nullptr;
        std::string value;
        if (r != nullptr && osip_route_to_str(r, &text) == 0 && text != nullptr) value = text;
        osip_free(text);
        if (!value.empty() && std::find(seen.begin(), seen.end(), value) != seen.end()) {
            osip_list_remove(&m->routes, i);
            osip_route_free(r);
            continue;
        }
        seen.push_back(value);
        ++i;
    }
    osip_message_force_update(m);
}

void setCseq(osip_message_t* m, int number) {
    if (m->cseq == nullptr) return;
    osip_free(m->cseq->number);
    m->cseq->number = osip_strdup(std::to_string(number).c_str());
    osip_message_force_update(m);
}

}  // namespace

void onOutOfDialogRequest(SipStack& s, TxData& t, osip_message_t* request) {
    eXosip_event_t* e = newEvent(EXOSIP_MESSAGE_NEW, request, nullptr);
    if (e == nullptr) return;
    e->tid = t.tid;
    s.emitForStranger(e);
}

void onOutOfDialogResponse(SipStack& s, TxData& t, osip_message_t* response) {
    auto publication = s.publications.find(t.publishKey);
    if (t.role == TxRole::Publish && publication != s.publications.end()) {
        const std::string tag = headerValue(response, "sip-etag");
        if (MSG_IS_STATUS_2XX(response) && !tag.empty() && tag.size() <= kMaxTagText &&
            std::strpbrk(tag.c_str(), "\r\n") == nullptr)
            publication->second.etag = tag;
        if (response->status_code == kStatusConditionalRequestFailed) publication->second.etag.clear();  // the server forgot it
    }
    emitMessage(s, answerEventType(EXOSIP_MESSAGE_PROCEEDING, response->status_code), t,
                t.tr != nullptr ? t.tr->orig_request : nullptr, response);
}

void onOutOfDialogFailure(SipStack& s, TxData& t) {
    emitMessage(s, EXOSIP_MESSAGE_REQUESTFAILURE, t, t.tr != nullptr ? t.tr->orig_request : nullptr, nullptr);
}

int messageDefaultAction(SipStack& s, eXosip_event_t* event) {
    if (event->request == nullptr || event->response == nullptr) return OSIP_BADPARAMETER;
    const int status = event->response->status_code;
    if (!isChallenge(status)) return OSIP_UNDEFINED_ERROR;
    MessagePtr again = cloneMessage(event->request);
    if (!again || again->sip_method == nullptr) return OSIP_NOMEM;
    setCseq(again.get(), cseqNumber(again.get()) + 1);
    setVia(s, again.get(), defaultFamily(s));
    removeCredentials(again.get());
    AuthState state;
    if (!addCredentials(s, again.get(), event->response, state, nullptr)) return OSIP_NOTFOUND;
    const TxRole role = MSG_IS_PUBLISH(again.get()) ? TxRole::Publish : TxRole::OutOfDialog;
    const int tid = sendOutOfDialog(s, again.release(), role, {});
    return tid > 0 ? OSIP_SUCCESS : tid;
}

}  // namespace sipstack

using namespace sipstack;

extern "C" {

int eXosip_options_send_answer(struct eXosip_t* ctx, int tid, int status, osip_message_t* answer) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr) {
        osip_message_free(answer);
        return OSIP_BADPARAMETER;
    }
    SipLockGuard guard(s->lock);
    TxData* t = s->tx(tid);
    if (t == nullptr || t->role != TxRole::Server || t->tr->ctx_type != NIST) {
        osip_message_free(answer);
        return OSIP_NOTFOUND;
    }
    if (answer == nullptr) {
        if (status < 101 || status > 699) return OSIP_BADPARAMETER;
        if (!canRespond(*t, status)) return OSIP_WRONG_STATE;
        std::string tag;
        if (Dialog* d = s->callDialog(t->did)) tag = d->d->local_tag;
        return replyTo(*s, *t, status, tag);
    }
    return respond(*s, *t, answer);
}

int eXosip_message_build_request(struct eXosip_t* ctx, osip_message_t** message, const char* method, const char* to,
                                 const char* from, const char* route) {
    SipStack* s = stackOf(ctx);
    if (message != nullptr) *message = nullptr;
    if (s == nullptr || message == nullptr || method == nullptr || to == nullptr || from == nullptr)
        return OSIP_BADPARAMETER;
    if (std::strcmp(method, "INVITE") == 0 || std::strcmp(method, "ACK") == 0 || std::strcmp(method, "CANCEL") == 0 ||
        std::strcmp(method, "BYE") == 0 || std::strcmp(method, "SUBSCRIBE") == 0)
        return OSIP_BADPARAMETER;
    SipLockGuard guard(s->lock);
    return buildRequest(*s, method, to, from, route, message);
}

int eXosip_message_send_request(struct eXosip_t* ctx, osip_message_t* message) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr || message == nullptr || !MSG_IS_REQUEST(message) || message->sip_method == nullptr) {
        osip_message_free(message);
        return OSIP_BADPARAMETER;
    }
    SipLockGuard guard(s->lock);
    return sendOutOfDialog(*s, message, TxRole::OutOfDialog, {});
}

int eXosip_build_publish(struct eXosip_t* ctx, osip_message_t** message, const char* to, const char* from,
                         const char* route, const char* event, const char* expires, const char* ctype,
                         const char* body) {
    SipStack* s = stackOf(ctx);
    if (message != nullptr) *message = nullptr;
    if (s == nullptr || message == nullptr || to == nullptr || from == nullptr || event == nullptr)
        return OSIP_BADPARAMETER;
    const auto safe = [](const char* t) { return t == nullptr || std::strpbrk(t, "\r\n") == nullptr; };
    if (!safe(event) || !safe(expires) || !safe(ctype)) return OSIP_BADPARAMETER;
    if (expires != nullptr && expires[0] != '\0' && parseNumber(expires) < 0) return OSIP_BADPARAMETER;
    SipLockGuard guard(s->lock);
    osip_message_t* m = nullptr;
    const int r = buildRequest(*s, "PUBLISH", to, from, route, &m);
    if (r != OSIP_SUCCESS) return r;
    osip_message_set_header(m, "Event", event);
    if (expires != nullptr && expires[0] != '\0') osip_message_set_header(m, "Expires", expires);
    if (body != nullptr && body[0] != '\0') {
        if (ctype == nullptr || ctype[0] == '\0' || osip_message_set_content_type(m, ctype) != 0) {
            osip_message_free(m);
            return OSIP_BADPARAMETER;
        }
        osip_message_set_body(m, body, std::strlen(body));
    }
    *message = m;
    return OSIP_SUCCESS;
}

int eXosip_publish(struct eXosip_t* ctx, osip_message_t* message, const char* to) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr || message == nullptr || !MSG_IS_REQUEST(message) || message->sip_method == nullptr ||
        !MSG_IS_PUBLISH(message)) {
        osip_message_free(message);
        return OSIP_BADPARAMETER;
    }
    SipLockGuard guard(s->lock);
    const std::string key = to != nullptr ? to : "";
    dropRepeatedRoutes(message);
    // Publications under the same key form one series (RFC 3903): same
    // Call-ID and tag, CSeq going up, and the last entity tag named.
    auto& p = s->publications[key];
    if (!p.callId.empty() && message->call_id != nullptr && message->from != nullptr) {
        osip_call_id_free(message->call_id);
        message->call_id = nullptr;
        osip_message_set_call_id(message, p.callId.c_str());
        osip_generic_param_t* tag = nullptr;
        osip_from_get_tag(message->from, &tag);
        if (tag != nullptr) {
            osip_free(tag->gvalue);
            tag->gvalue = osip_strdup(p.fromTag.c_str());
        }
        setCseq(message, p.cseq + 1);
    }
    p.callId = callIdOf(message);
    p.fromTag = fromTag(message);
    p.cseq = cseqNumber(message);
    if (!p.etag.empty() && headerValue(message, "sip-if-match").empty())
        osip_message_set_header(message, "SIP-If-Match", p.etag.c_str());
    const int tid = sendOutOfDialog(*s, message, TxRole::Publish, key);
    return tid > 0 ? OSIP_SUCCESS : tid;
}

}  // extern "C"
