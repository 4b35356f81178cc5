#include "subscriptions.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "SipText.h"
#include "TraceL.h"
#include "ZEZOZ.h"
#include "eXosip2.h"

namespace {

constexpr const char* kActivities = "<rpid:activities>";
constexpr const char* kActivity = "<rpid:";
constexpr const char* kBasic = "<basic>";
constexpr size_t kWordText = 256;  // a word of the body holds at most 255 characters
constexpr size_t kSubscriberKey = 2 * SIP_SHORT_TEXT;

struct PresenceWord {
    const char* word;
    PresenceStatus status;
};

constexpr PresenceWord kWords[] = {
    {"busy", PRESENCE_BUSY},           {"open", PRESENCE_OPEN},       {"closed", PRESENCE_CLOSED},
    {"away", PRESENCE_AWAY},           {"on-the-phone", PRESENCE_ON_THE_PHONE},
    {"in-transit", PRESENCE_IN_TRANSIT}, {"meal", PRESENCE_OUT_TO_LUNCH}, {"lunch", PRESENCE_OUT_TO_LUNCH},
};

// The word at text up to the first of the stop characters; false when
// there is none or it is longer than a word may be.
bool readWord(const char* text, const char* stops, char* word) {
    const size_t length = strcspn(text, stops);
    if (length == 0 || length >= kWordText) return false;
    memcpy(word, text, length);
    word[length] = '\0';
    return true;
}

bool isPidf(const osip_message_t* request) {
    const osip_content_type_t* type = request->content_type;
    return type != nullptr && type->type != nullptr && type->subtype != nullptr &&
           strcmp(type->type, "application") == 0 && strcmp(type->subtype, "pidf+xml") == 0;
}

void takeSubscriber(presence& entry, const eXosip_event_t* event) {
    entry.inCallId = event->cid;
    entry.inDialogId = event->did;
    entry.inTransactionId = event->tid;
    entry.inSubscriptionId = event->nid;
    entry.inActive = 1;
    entry.notifyPending = -1;
}

}  // namespace

PresenceStatus PresenceFromBody(const char* body) {
    char word[kWordText] = {};
    bool found = false;
    if (const char* activities = strstr(body, kActivities)) {
        if (const char* activity = strstr(activities + strlen(kActivities), kActivity))
            found = readWord(activity + strlen(kActivity), "/>", word);
    } else if (const char* basic = strstr(body, kBasic)) {
        found = readWord(basic + strlen(kBasic), "</", word);
    }
    if (found) {
        for (const PresenceWord& w : kWords)
            if (strcasecmp(word, w.word) == 0) return w.status;
    }
    return PRESENCE_UNRECOGNISED;
}

subscriptions::~subscriptions() { clear(); }

void subscriptions::clear() {
    delete[] table;
    table = nullptr;
    count = 0;
}

void subscriptions::init(int names, char** list, int extra, ZEZOZ* agent) {
    clear();
    owner = agent;
    if (names <= 0) return;
    count = names + (extra > 0 ? extra : 0);
    table = new presence[count]();
    for (int i = 0; i < names; ++i) table[i].watchedUser = list[i];
}

void subscriptions::markAllForNotify() {
    for (int i = 0; i < count; ++i) table[i].notifyPending = -1;
}

int subscriptions::checkToNotify() {
    for (int i = 0; i < count; ++i) {
        presence& entry = table[i];
        if (entry.notifyPending >= 0) continue;
        entry.notifyPending = 0;
        // An entry without a subscriber has no dialog to notify.
        if (entry.inActive && owner) owner->notify(entry);
        return i;
    }
    return -1;
}

presence* subscriptions::entryByOutSubscription(int subscriptionId, int* index) {
    for (int i = 0; i < count; ++i) {
        if (table[i].outSubscriptionId != subscriptionId) continue;
        if (index) *index = i;
        return &table[i];
    }
    return nullptr;
}

int subscriptions::removeOutSubscriptionRequest(int subscriptionId) {
    int index = -1;
    presence* entry = subscriptionId > 0 ? entryByOutSubscription(subscriptionId, &index) : nullptr;
    if (entry == nullptr) return -1;
    entry->outState = OUT_SUBSCRIPTION_NONE;
    TraceL(TRACE_DEBUG, "Removed subscription request:%s", entry->watchedUser ? entry->watchedUser : "");
    return index;
}

void subscriptions::stopOutSubscriptions(ZEZOZ* agent) {
    for (int i = 0; i < count; ++i) {
        presence& entry = table[i];
        if (entry.outState != OUT_SUBSCRIPTION_ACTIVE) continue;
        TraceL(TRACE_DEBUG, "Stop:%s", entry.watchedUser ? entry.watchedUser : "");
        if (agent) agent->stopOutSubscription(entry);
        entry.outState = OUT_SUBSCRIPTION_NONE;
    }
}

void subscriptions::setOutSubscriptionState(const eXosip_event_t* event) {
    presence* entry = event->sid > 0 ? entryByOutSubscription(event->sid) : nullptr;
    if (entry == nullptr) return;
    entry->outState = OUT_SUBSCRIPTION_ACTIVE;
    entry->outDialogId = event->did;
    TraceL(TRACE_DEBUG, "%s set active ", entry->watchedUser ? entry->watchedUser : "");
}

void subscriptions::setOutSubscriptionNotification(const eXosip_event_t* event, PresenceStatus) {
    presence* entry = event->sid > 0 ? entryByOutSubscription(event->sid) : nullptr;
    const osip_message_t* request = event->request;
    if (entry == nullptr || request == nullptr || !isPidf(request)) return;
    osip_body_t* body = nullptr;
    osip_message_get_body(request, 0, &body);
    if (body == nullptr || body->body == nullptr) return;
    entry->watchedStatus = PresenceFromBody(body->body);
    TraceL(TRACE_DEBUG, "notifystate:%s,%d", entry->watchedUser ? entry->watchedUser : "", entry->watchedStatus);
}

int subscriptions::removeAllSubscriptionRequest(int inSubscriptionId) {
    for (int i = 0; i < count && inSubscriptionId > 0; ++i) {
        presence& entry = table[i];
        if (entry.inSubscriptionId != inSubscriptionId) continue;
        entry.inActive = 0;
        entry.outState = OUT_SUBSCRIPTION_NONE;
        entry.watchedStatus = PRESENCE_CLOSED;
        TraceL(TRACE_DEBUG, "%s inactive", entry.watchedUser ? entry.watchedUser : "");
        return i;
    }
    return -1;
}

// A watched user's own entry; else a free entry for subscribers; else any
// free entry. -1 when every entry is taken: a subscriber never pushes out
// another one.
int subscriptions::entryForSubscriber(const char* key) const {
    for (int i = 0; i < count; ++i)
        if (table[i].watchedUser != nullptr && strcmp(table[i].watchedUser, key) == 0) return i;
    for (int i = 0; i < count; ++i)
        if (table[i].watchedUser == nullptr && !table[i].inActive) return i;
    for (int i = 0; i < count; ++i)
        if (!table[i].inActive) return i;
    return -1;
}

int subscriptions::addInSubscriptionRequest(const eXosip_event_t* event, int* index) {
    if (table == nullptr || event->request == nullptr) return SUBSCRIPTION_REFUSED;
    for (int i = 0; i < count; ++i) {
        presence& entry = table[i];
        if (!entry.inActive || entry.inSubscriptionId != event->nid) continue;
        entry.notifyPending = -1;
        *index = i;
        return SUBSCRIPTION_AGAIN;
    }
    const osip_from_t* from = event->request->from;
    const osip_uri_t* uri = from ? from->url : nullptr;
    char key[kSubscriberKey] = {};
    if (uri == nullptr || !SipFormat(key, sizeof key, "%s@%s", uri->username ? uri->username : "(null)",
                                     uri->host ? uri->host : "(null)"))
        return SUBSCRIPTION_REFUSED;
    const int i = entryForSubscriber(key);
    if (i < 0) return SUBSCRIPTION_REFUSED;
    *index = i;
    presence& entry = table[i];
    const bool replacing = entry.inActive != 0;
    const int earlierDialog = entry.inDialogId;
    takeSubscriber(entry, event);
    return replacing ? earlierDialog : SUBSCRIPTION_NEW;
}
