// Calls: placing one, answering, declining or refusing an incoming one,
// re-offering the media, hanging up, and closing the whole SIP session.
#include <cstdio>
#include <cstring>

#include "ContextLock.h"
#include "SipStatus.h"
#include "SipText.h"
#include "TraceL.h"
#include "ZEZOZ.h"
#include "eXosip2.h"

namespace {

using sipstack::kStatusBadRequest;
using sipstack::kStatusDecline;
using sipstack::kStatusNotAcceptable;
using sipstack::kStatusOk;
using sipstack::kStatusServerInternalError;

constexpr const char* kAllow = "INVITE, OPTIONS, ACK, BYE, CANCEL, INFO, NOTIFY, MESSAGE, UPDATE, SUBSCRIBE";
constexpr const char* kSubject = "This is a V/AREV call";
constexpr const char* kSdpType = "application/sdp";
constexpr size_t kSipSchemeLength = 4;  // "sip:"
constexpr size_t kNumberText = 16;
constexpr int kCallOffWaits = 40;     // of up to 50 ms each
constexpr int kConnectOffWaits = 60;  // of up to 50 ms each

bool isChallenge(const eXosip_event_t* e) {
    return e->response != nullptr && sipstack::isChallenge(e->response->status_code);
}

void setSdpBody(osip_message_t* message, const char* sdp) {
    osip_message_set_body(message, sdp, strlen(sdp));
    osip_message_set_content_type(message, kSdpType);
}

struct EventDeleter {
    explicit EventDeleter(eXosip_event_t* e) : event(e) {}
    ~EventDeleter() {
        if (event) eXosip_event_free(event);
    }
    EventDeleter(const EventDeleter&) = delete;
    EventDeleter& operator=(const EventDeleter&) = delete;
    eXosip_event_t* event;
};

// What the end of the SIP session still waits for.
struct Waiting {
    bool call;
    bool registration;
    bool any() const { return call || registration; }
};

// Events that end the agent's call while the session closes: the INVITE
// failed or the BYE got a final answer (a challenge is answered instead).
bool endsCall(const eXosip_event_t* e) {
    switch (e->type) {
        case EXOSIP_CALL_NOANSWER:
        case EXOSIP_CALL_REQUESTFAILURE:
        case EXOSIP_CALL_SERVERFAILURE:
        case EXOSIP_CALL_GLOBALFAILURE:
        case EXOSIP_CALL_MESSAGE_ANSWERED:
        case EXOSIP_CALL_MESSAGE_SERVERFAILURE:
        case EXOSIP_CALL_MESSAGE_GLOBALFAILURE:
        case EXOSIP_CALL_RELEASED:
            return true;
        case EXOSIP_CALL_MESSAGE_REQUESTFAILURE:
            return !isChallenge(e);
        default:
            return false;
    }
}

}  // namespace

int ZEZOZ::Connect() {
    if (Init() != 0) return -1;
    if (accounts[0].registerMessage != nullptr) return Invite();
    if (!SipTextEmpty(accounts[0].accountUser)) {
        CopyBoundedString(fromHeader, accounts[0].fromUri, sizeof fromHeader);
        if (intRegister() < 0) return -1;
    }
    // Without a user there is no registration: the call goes out at once.
    if (accounts[0].registerMessage == nullptr) return Invite();
    return 0;
}

int ZEZOZ::Invite() {
    ContextLock lock(context);
    CopyBoundedString(remoteName, destinationUri, sizeof remoteName);
    CopyBoundedString(remoteUser, strlen(destinationUri) >= kSipSchemeLength ? destinationUri + kSipSchemeLength : "",
                   sizeof remoteUser);
    TraceL(TRACE_DEBUG, "invite to:%s from:%s", destinationUri, fromHeader);
    invite = nullptr;
    const int built = eXosip_call_build_initial_invite(context, &invite, destinationUri, fromHeader, nullptr, kSubject);
    if (built != 0 || invite == nullptr) {
        TraceL(TRACE_INFO, "zezoz build invite failed,error: %d", built);
        invite = nullptr;
        return -1;
    }
    remoteMedia = sipmedia{};
    remoteMedia.payloadType = SIPMEDIA_NONE;
    SetSrcPorts();
    if (GetSDP(sdpText, true) != 0) {
        osip_message_free(invite);
        invite = nullptr;
        return -1;
    }
    setSdpBody(invite, sdpText);
    osip_message_set_header(invite, "Allow", kAllow);
    if (sessionTimer != 0) {
        char expires[kNumberText];
        snprintf(expires, sizeof expires, "%d", sessionTimer);
        osip_message_set_header(invite, "Supported", "timer");
        osip_message_set_header(invite, "Session-Expires", expires);
    }
    if (!SipTextEmpty(accounts[0].route)) osip_message_set_route(invite, accounts[0].route);
    const int cid = eXosip_call_send_initial_invite(context, invite);
    invite = nullptr;
    if (cid <= 0) {
        TraceL(TRACE_INFO, "send invite error: cid");
        return -1;
    }
    callId = cid;
    eXosip_call_set_reference(context, cid, this);
    callActive = true;
    return 0;
}

sipcall* ZEZOZ::TakeCall(const char** remoteAddressOut) {
    if (remoteAddressOut) *remoteAddressOut = remoteAddress;
    noCall = sipcall{};
    noCall.stream[0].port = -1;
    if (transactionId < 0) return &noCall;
    return SendCallAnswer200Ok() == 0 ? &negotiatedCall : &noCall;
}

// The pending INVITE is answered either way: 200 with the SDP answer, or
// a final error when that cannot be sent.
int ZEZOZ::SendCallAnswer200Ok() {
    ContextLock lock(context);
    TraceL(TRACE_DEBUG, "Taking call, tid= %d", transactionId);
    osip_message_t* answer = nullptr;
    int result = eXosip_call_build_answer(context, transactionId, kStatusOk, &answer);
    if (result != 0 || answer == nullptr) {
        TraceL(TRACE_INFO, "Taking call, error1= %d", result);
        eXosip_call_send_answer(context, transactionId, kStatusBadRequest, nullptr);
        transactionId = -1;
        setPresence(PRESENCE_OPEN);
        return result != 0 ? result : -1;
    }
    SetSrcPorts();
    if (GetSDP(sdpText, false) != 0) {
        osip_message_free(answer);
        // Our own SDP could not be written.
        eXosip_call_send_answer(context, transactionId, kStatusServerInternalError, nullptr);
        transactionId = -1;
        setPresence(PRESENCE_OPEN);
        return -1;
    }
    setSdpBody(answer, sdpText);
    osip_message_set_header(answer, "Allow", kAllow);
    if (sessionTimer != 0) osip_message_set_header(answer, "Supported", "timer");
    result = eXosip_call_send_answer(context, transactionId, kStatusOk, answer);
    TraceL(TRACE_DEBUG, "Taking call, error2= %d", result);
    if (result != 0) {
        eXosip_call_send_answer(context, transactionId, kStatusServerInternalError, nullptr);
        setPresence(PRESENCE_OPEN);
    }
    transactionId = -1;
    return result;
}

// Answers the pending INVITE with a final refusal; nothing reaches the
// network without one.
void ZEZOZ::answerPendingInvite(int code) {
    ContextLock lock(context);
    TraceL(TRACE_DEBUG, "Taking call, tid= %d", transactionId);
    int sent = -1;
    if (transactionId >= 0) {
        osip_message_t* answer = nullptr;
        if (eXosip_call_build_answer(context, transactionId, code, &answer) != 0) answer = nullptr;
        sent = eXosip_call_send_answer(context, transactionId, code, answer);
    }
    TraceL(TRACE_DEBUG, code == kStatusDecline ? "Decline call, error2= %d" : "Call Not acceptable, error2= %d", sent);
    callActive = false;
    transactionId = -1;
}

void ZEZOZ::CallDecline() { answerPendingInvite(kStatusDecline); }

void ZEZOZ::CallNotAcceptable() { answerPendingInvite(kStatusNotAcceptable); }

int ZEZOZ::sendReInvite() {
    ContextLock lock(context);
    TraceL(TRACE_DEBUG, "Reinvite to:%s from:%s", destinationUri, fromHeader);
    osip_message_t* request = nullptr;
    const int built = eXosip_call_build_request(context, dialogId, "INVITE", &request);
    if (built != 0 || request == nullptr) return built != 0 ? built : -1;
    if (GetSDP(sdpText, true) != 0) {
        osip_message_free(request);
        return -1;
    }
    setSdpBody(request, sdpText);
    const int sent = eXosip_call_send_request(context, dialogId, request);
    if (sent < 0) TraceL(TRACE_INFO, "send reinvite error: %d", sent);
    return sent < 0 ? sent : 0;
}

void ZEZOZ::CallOff() {
    if (!initialised) return;
    int terminated;
    {
        ContextLock lock(context);
        terminated = eXosip_call_terminate(context, callId, dialogId);
        callActive = false;
        transactionId = -1;
    }
    if (terminated != 0) {
        TraceL(TRACE_INFO, "call terminate error: %d,cid=%d,did=%d", terminated, callId, dialogId);
        return;
    }
    dialogId = -1;
    const int endedCall = callId;
    for (int i = 0; i < kCallOffWaits; ++i) {
        EventDeleter taken(TestEventNoAction());
        eXosip_event_t* e = taken.event;
        if (e == nullptr) {
            TraceL(TRACE_DEBUG, "No event");
            continue;
        }
        // Only the ended call's events are this wait's; anything else (a
        // caller who comes while the BYE waits for its answer, a message,
        // a registration) is left to the next poll.
        if (e->cid <= 0 || e->cid != endedCall) {
            heldEvents.hold(e);
            taken.event = nullptr;
            continue;
        }
        if (e->type == EXOSIP_CALL_MESSAGE_ANSWERED) {
            TraceL(TRACE_DEBUG, "EXOSIP_BYE_ANSWERED");
            break;
        }
        if (e->type == EXOSIP_CALL_MESSAGE_REQUESTFAILURE && isChallenge(e)) {
            ContextLock lock(context);
            eXosip_default_action(context, e);
        } else {
            TraceL(TRACE_DEBUG, "event:%d", e->type);
        }
    }
    setPresence(PRESENCE_OPEN);
}

int ZEZOZ::ConnectOff() {
    TraceL(TRACE_DEBUG, "Begin of Connect Off");
    if (!initialised) return 0;
    Waiting waiting{false, false};
    {
        ContextLock lock(context);
        setPresence(PRESENCE_CLOSED);
        flushNotifies();
        subs.stopOutSubscriptions(this);
        TraceL(TRACE_DEBUG, "cid=%d,did=%d", callId, dialogId);
        const int terminated = eXosip_call_terminate(context, callId, dialogId);
        if (terminated != 0 || callId < 0) {
            if (terminated != 0)
                TraceL(TRACE_DEBUG, "call terminate error: %d,cid=%d,did=%d", terminated, callId, dialogId);
            if (unregisterAccounts() != 0) return -1;
        } else {
            // The registration goes once the call has ended.
            waiting.call = true;
        }
    }
    dialogId = -1;
    callActive = false;
    transactionId = ringingTransactionId = -1;
    waiting.registration = accounts[0].registerMessage != nullptr;
    for (int i = 0; i < kConnectOffWaits && waiting.any(); ++i) {
        EventDeleter taken(TestEventNoAction());
        eXosip_event_t* e = taken.event;
        if (e == nullptr) {
            TraceL(TRACE_DEBUG, "No event");
            continue;
        }
        if (e->type == EXOSIP_REGISTRATION_SUCCESS) {
            for (int a = 0; a < accountCount; ++a)
                if (accounts[a].registrationId == e->rid) accounts[a].registerMessage = nullptr;
            if (!anyAccountRegistered()) waiting.registration = false;
            TraceL(TRACE_DEBUG, "EXOSIP_REGISTRATION_TERMINATED");
        } else if (waiting.call && endsCall(e)) {
            TraceL(TRACE_DEBUG, "EXOSIP_BYE_ANSWERED");
            ContextLock lock(context);
            if (unregisterAccounts() != 0) return -1;
            waiting.call = false;
        } else if ((e->type == EXOSIP_CALL_MESSAGE_REQUESTFAILURE && isChallenge(e)) ||
                   e->type == EXOSIP_SUBSCRIPTION_NOTIFY) {
            ContextLock lock(context);
            eXosip_default_action(context, e);
        } else {
            TraceL(TRACE_DEBUG, "event:%d", e->type);
        }
    }
    if (waiting.call) {
        // The BYE got no answer in time: the registrar still hears of the end.
        ContextLock lock(context);
        unregisterAccounts();
    }
    TraceL(TRACE_DEBUG, "End of Connect Off");
    eXosip_quit(context);
    heldEvents.clear();
    initialised = false;
    return 0;
}
