// Presence: the agent's own state published to its subscribers with NOTIFY
// and PUBLISH, its subscriptions to the watched users, and the SUBSCRIBE
// requests of others.
#include <cstdio>
#include <cstring>

#include "ContextLock.h"
#include "PresenceBody.h"
#include "SipStatus.h"
#include "SipText.h"
#include "TraceL.h"
#include "ZEZOZ.h"
#include "eXosip2.h"

namespace {

using sipstack::kStatusForbidden;
using sipstack::kStatusOk;

constexpr const char* kPresenceEvent = "presence";
constexpr const char* kPidf = "application/pidf+xml";
constexpr const char* kRemoveNow = "0";
constexpr size_t kNumberText = 16;

void freeNames(char** names) {
    if (names == nullptr) return;
    for (char** name = names; *name; ++name) delete[] * name;
    delete[] names;
}

void answerSubscribe(eXosip_t* context, int tid, int status) {
    osip_message_t* answer = nullptr;
    eXosip_insubscription_build_answer(context, tid, status, &answer);
    eXosip_insubscription_send_answer(context, tid, status, answer);
}

// The Expires header of a request says the subscriber leaves.
bool endsSubscription(const osip_message_t* request) {
    osip_header_t* expires = nullptr;
    osip_message_header_get_byname(request, "expires", 0, &expires);
    return expires != nullptr && expires->hvalue != nullptr && strcmp(expires->hvalue, kRemoveNow) == 0;
}

}  // namespace

// A null list drops the table too: its entries point at the names.
void ZEZOZ::SetSubscriptionNames(const char* const* names, int extra) {
    subs.clear();
    freeNames(watchNames);
    watchNames = nullptr;
    if (names == nullptr) return;
    int count = 0;
    while (names[count]) ++count;
    watchNames = new char*[count + 1];
    for (int i = 0; i < count; ++i) watchNames[i] = SipDuplicate(names[i]);
    watchNames[count] = nullptr;
    subs.init(count, watchNames, extra, this);
}

int ZEZOZ::getPresence(presence** table) {
    if (table) *table = subs.table;
    return subs.count;
}

void ZEZOZ::setPresence(PresenceStatus status) {
    if (ownPresence == status) return;
    ownPresence = status;
    subs.markAllForNotify();
}

void ZEZOZ::sendInitialSubscribe(presence& entry) {
    char to[SIP_SHORT_TEXT];
    if (!SipFormat(to, sizeof to, "sip:%s", entry.watchedUser)) return;
    osip_message_t* subscribe = nullptr;
    if (eXosip_subscription_build_initial_subscribe(context, &subscribe, to, fromHeader, nullptr, kPresenceEvent,
                                                    subscribeExpires) != 0 ||
        subscribe == nullptr)
        return;
    osip_message_set_header(subscribe, "Accept", kPidf);
    const int id = eXosip_subscription_send_initial_request(context, subscribe);
    TraceL(TRACE_DEBUG, "sent sub req:%s", to);
    if (id <= 0) return;
    entry.outSubscriptionId = id;
    entry.outState = OUT_SUBSCRIPTION_REQUESTED;
}

void ZEZOZ::sendSubscribeRefresh(presence& entry, const char* expires) {
    osip_message_t* refresh = nullptr;
    if (eXosip_subscription_build_refresh_request(context, entry.outDialogId, &refresh) != 0 || refresh == nullptr)
        return;
    osip_message_set_header(refresh, "Accept", kPidf);
    osip_message_set_header(refresh, "Expires", expires);
    osip_message_set_header(refresh, "Event", kPresenceEvent);
    eXosip_subscription_send_refresh_request(context, entry.outDialogId, refresh);
}

void ZEZOZ::SendOutSubscriptionRequests() {
    if (subs.table == nullptr) return;
    ContextLock lock(context);
    for (int i = 0; i < subs.count; ++i) {
        if (subs.table[i].watchedUser) sendInitialSubscribe(subs.table[i]);
    }
}

void ZEZOZ::addOutSubscriptionRequest(int index) {
    if (index < 0 || index >= subs.count) return;
    presence& entry = subs.table[index];
    if (entry.watchedUser == nullptr) return;
    if (entry.outState == OUT_SUBSCRIPTION_REQUESTED) {
        char expires[kNumberText];
        snprintf(expires, sizeof expires, "%d", subscribeExpires);
        sendSubscribeRefresh(entry, expires);
    } else if (entry.outState == OUT_SUBSCRIPTION_NONE) {
        sendInitialSubscribe(entry);
    }
}

void ZEZOZ::stopOutSubscription(presence& entry) {
    if (entry.outState == OUT_SUBSCRIPTION_ACTIVE) sendSubscribeRefresh(entry, kRemoveNow);
    if (entry.outState == OUT_SUBSCRIPTION_REQUESTED) {
        eXosip_subscription_remove(context, entry.outDialogId);
        subs.removeOutSubscriptionRequest(entry.outSubscriptionId);
    }
}

void ZEZOZ::notify(presence& entry) {
    osip_message_t* request = nullptr;
    if (eXosip_insubscription_build_notify(context, entry.inDialogId, EXOSIP_SUBCRSTATE_ACTIVE, DEACTIVATED,
                                           &request) != 0 ||
        request == nullptr)
        return;
    add_presence_body(request, ownPresence);
    osip_message_set_header(request, "Event", kPresenceEvent);
    eXosip_insubscription_send_request(context, entry.inDialogId, request);
}

// A document that does not fit leaves the message without body.
void ZEZOZ::add_presence_body(osip_message_t* message, PresenceStatus status) {
    char* entity = nullptr;
    if (message->from == nullptr || message->from->url == nullptr || osip_uri_to_str(message->from->url, &entity) != 0)
        return;
    char body[PRESENCE_BODY_TEXT];
    const bool built = BuildPresenceBody(body, sizeof body, entity, status);
    osip_free(entity);
    if (!built) {
        TraceL(TRACE_INFO, "presence body does not fit");
        return;
    }
    osip_message_set_body(message, body, strlen(body));
    osip_message_set_content_type(message, kPidf);
}

// Every due NOTIFY at once; each entry is due at most once, so the table's
// size bounds the loop.
void ZEZOZ::flushNotifies() {
    for (int i = 0; i <= subs.count; ++i)
        if (subs.checkToNotify() < 0) return;
}

void ZEZOZ::publish() {
    ContextLock lock(context);
    const char* route = SipTextEmpty(accounts[0].route) ? nullptr : accounts[0].route;
    osip_message_t* message = nullptr;
    if (eXosip_build_publish(context, &message, fromHeader, fromHeader, route, kPresenceEvent, nullptr, kPidf,
                             nullptr) != 0 ||
        message == nullptr)
        return;
    add_presence_body(message, ownPresence);
    eXosip_publish(context, message, serverHost);
}

int ZEZOZ::onIncomingSubscribe(eXosip_event_t* event) {
    ContextLock lock(context);
    if (event->request == nullptr) return EXOSIP_IN_SUBSCRIPTION_NEW;
    if (endsSubscription(event->request)) {
        const int index = subs.removeAllSubscriptionRequest(event->nid);
        if (index >= 0) eXosip_subscription_remove(context, subs.table[index].outDialogId);
        answerSubscribe(context, event->tid, kStatusOk);
        return EXOSIP_IN_SUBSCRIPTION_NEW;
    }
    int index = -1;
    const int result = subs.addInSubscriptionRequest(event, &index);
    switch (result) {
        case SUBSCRIPTION_AGAIN:
            TraceL(TRACE_DEBUG, "same in subscription request, notify only");
            answerSubscribe(context, event->tid, kStatusOk);
            break;
        case SUBSCRIPTION_NEW:
            answerSubscribe(context, event->tid, kStatusOk);
            addOutSubscriptionRequest(index);
            break;
        case SUBSCRIPTION_REFUSED:
            answerSubscribe(context, event->tid, kStatusForbidden);
            eXosip_insubscription_remove(context, event->did);
            break;
        default:  // the watched user's earlier subscription gives way
            eXosip_insubscription_remove(context, result);
            answerSubscribe(context, event->tid, kStatusOk);
            addOutSubscriptionRequest(index);
            break;
    }
    return EXOSIP_IN_SUBSCRIPTION_NEW;
}
