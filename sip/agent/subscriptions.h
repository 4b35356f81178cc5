// The agent's presence table: one entry per watched user in the order of
// the names, then the extra entries for subscribers. Empty (no table) until
// names are given. Entries point at the agent's copies of the names.
#pragma once

#include <cstdint>

#include "presence.h"

class ZEZOZ;
struct eXosip_event;

enum : int {
    // addInSubscriptionRequest: no table or no free entry (refused), a new
    // subscriber, the same subscription again.
    SUBSCRIPTION_REFUSED = -1,
    SUBSCRIPTION_NEW = -2,
    SUBSCRIPTION_AGAIN = -3,
    // Outgoing subscription states.
    OUT_SUBSCRIPTION_NONE = 0,
    OUT_SUBSCRIPTION_REQUESTED = 1,
    OUT_SUBSCRIPTION_ACTIVE = 2,
    // Longest watched name: "sip:" and the name fit a 255-character URI.
    PRESENCE_WATCHED_NAME = 251,
};

class subscriptions {
public:
    subscriptions() = default;
    ~subscriptions();
    subscriptions(const subscriptions&) = delete;
    subscriptions& operator=(const subscriptions&) = delete;

    // Drops the table.
    void clear();
    // A new zeroed table of count + extra entries; entry i < count watches
    // names[i]. Count 0 leaves no table.
    void init(int count, char** names, int extra, ZEZOZ* agent);
    // Marks every entry for a NOTIFY of the own presence.
    void markAllForNotify();
    // Sends the NOTIFY of the first entry that is due (the owner holds the
    // lock); its index, or -1 when none was due.
    int checkToNotify();

    // Outgoing subscriptions (to the watched users).
    int removeOutSubscriptionRequest(int subscriptionId);
    void stopOutSubscriptions(ZEZOZ* agent);
    void setOutSubscriptionState(const eXosip_event* event);
    void setOutSubscriptionNotification(const eXosip_event* event, PresenceStatus unused);

    // Incoming subscriptions (others watching the agent).
    int removeAllSubscriptionRequest(int inSubscriptionId);
    // Records the subscriber of an incoming SUBSCRIBE: SUBSCRIPTION_AGAIN,
    // SUBSCRIPTION_NEW, SUBSCRIPTION_REFUSED, or the dialog id of the
    // watched user's earlier subscription that the new one replaces. The
    // entry's index goes to *index.
    int addInSubscriptionRequest(const eXosip_event* event, int* index);

    presence* table = nullptr;  // owned
    int32_t count = 0;
    ZEZOZ* owner = nullptr;

private:
    presence* entryByOutSubscription(int subscriptionId, int* index = nullptr);
    int entryForSubscriber(const char* key) const;
};

// The state a NOTIFY body names: the RPID activity, else the basic status.
PresenceStatus PresenceFromBody(const char* body);
