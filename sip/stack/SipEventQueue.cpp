#include "SipEventQueue.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace sipstack {

namespace {

constexpr size_t kMaxQueuedEvents = 4096;
// Strangers' events waiting at once: more than the application takes in a
// poll; a request whose event is dropped is still answered by the layer
// when the application leaves it unanswered.
constexpr size_t kMaxQueuedStrangerEvents = 512;

// A short description of each event type for textinfo.
const char* describe(eXosip_event_type_t type) {
    switch (type) {
    case EXOSIP_REGISTRATION_SUCCESS: return "Registration accepted";
    case EXOSIP_REGISTRATION_FAILURE: return "Registration failed";
    case EXOSIP_CALL_INVITE: return "New call received";
    case EXOSIP_CALL_REINVITE: return "Call modified by the peer";
    case EXOSIP_CALL_NOANSWER: return "No answer";
    case EXOSIP_CALL_PROCEEDING: return "Call proceeding";
    case EXOSIP_CALL_RINGING: return "Ringing";
    case EXOSIP_CALL_ANSWERED: return "Call answered";
    case EXOSIP_CALL_REDIRECTED: return "Call redirected";
    case EXOSIP_CALL_REQUESTFAILURE: return "Call refused";
    case EXOSIP_CALL_SERVERFAILURE: return "Server failure";
    case EXOSIP_CALL_GLOBALFAILURE: return "Call declined";
    case EXOSIP_CALL_ACK: return "ACK received";
    case EXOSIP_CALL_CANCELLED: return "Call cancelled";
    case EXOSIP_CALL_MESSAGE_NEW: return "New request within the call";
    case EXOSIP_CALL_MESSAGE_PROCEEDING: return "Request within the call proceeding";
    case EXOSIP_CALL_MESSAGE_ANSWERED: return "Request within the call answered";
    case EXOSIP_CALL_MESSAGE_REDIRECTED: return "Request within the call redirected";
    case EXOSIP_CALL_MESSAGE_REQUESTFAILURE: return "Request within the call refused";
    case EXOSIP_CALL_MESSAGE_SERVERFAILURE: return "Request within the call: server failure";
    case EXOSIP_CALL_MESSAGE_GLOBALFAILURE: return "Request within the call: global failure";
    case EXOSIP_CALL_CLOSED: return "Call closed";
    case EXOSIP_CALL_RELEASED: return "Call released";
    case EXOSIP_MESSAGE_NEW: return "New request";
    case EXOSIP_MESSAGE_PROCEEDING: return "Request proceeding";
    case EXOSIP_MESSAGE_ANSWERED: return "Request answered";
    case EXOSIP_MESSAGE_REDIRECTED: return "Request redirected";
    case EXOSIP_MESSAGE_REQUESTFAILURE: return "Request refused";
    case EXOSIP_MESSAGE_SERVERFAILURE: return "Request: server failure";
    case EXOSIP_MESSAGE_GLOBALFAILURE: return "Request: global failure";
    case EXOSIP_SUBSCRIPTION_NOANSWER: return "Subscription not answered";
    case EXOSIP_SUBSCRIPTION_PROCEEDING: return "Subscription proceeding";
    case EXOSIP_SUBSCRIPTION_ANSWERED: return "Subscription accepted";
    case EXOSIP_SUBSCRIPTION_REDIRECTED: return "Subscription redirected";
    case EXOSIP_SUBSCRIPTION_REQUESTFAILURE: return "Subscription refused";
    case EXOSIP_SUBSCRIPTION_SERVERFAILURE: return "Subscription: server failure";
    case EXOSIP_SUBSCRIPTION_GLOBALFAILURE: return "Subscription: global failure";
    case EXOSIP_SUBSCRIPTION_NOTIFY: return "Notification received";
    case EXOSIP_IN_SUBSCRIPTION_NEW: return "New subscriber";
    case EXOSIP_NOTIFICATION_NOANSWER: return "Notification not answered";
    case EXOSIP_NOTIFICATION_PROCEEDING: return "Notification proceeding";
    case EXOSIP_NOTIFICATION_ANSWERED: return "Notification answered";
    case EXOSIP_NOTIFICATION_REDIRECTED: return "Notification redirected";
    case EXOSIP_NOTIFICATION_REQUESTFAILURE: return "Notification refused";
    case EXOSIP_NOTIFICATION_SERVERFAILURE: return "Notification: server failure";
    case EXOSIP_NOTIFICATION_GLOBALFAILURE: return "Notification: global failure";
    default: return "Event";
    }
}

}  // namespace

SipEventQueue::~SipEventQueue() { clear(); }

void SipEventQueue::push(eXosip_event_t* event, Lane lane) {
    if (event == nullptr) return;
    bool kept = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // When nobody takes events (or a flood arrives) memory stays bounded:
        // the newest event is dropped.
        std::deque<eXosip_event_t*>& queue = lane == Lane::Main ? events_ : strangers_;
        if (queue.size() < (lane == Lane::Main ? kMaxQueuedEvents : kMaxQueuedStrangerEvents)) {
            queue.push_back(event);
            kept = true;
        }
    }
    if (!kept) {
        freeEvent(event);
        return;
    }
    ready_.notify_one();
}

eXosip_event_t* SipEventQueue::pop(long timeoutMs) {
    std::unique_lock<std::mutex> guard(mutex_);
    const auto any = [this] { return !events_.empty() || !strangers_.empty(); };
    if (!any() && timeoutMs > 0) ready_.wait_for(guard, std::chrono::milliseconds(timeoutMs), any);
    std::deque<eXosip_event_t*>& queue = !events_.empty() ? events_ : strangers_;
    if (queue.empty()) return nullptr;
    eXosip_event_t* event = queue.front();
    queue.pop_front();
    return event;
}

void SipEventQueue::clear() {
    std::deque<eXosip_event_t*> drop;
    std::deque<eXosip_event_t*> dropStrangers;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        drop.swap(events_);
        dropStrangers.swap(strangers_);
    }
    for (auto* e : drop) freeEvent(e);
    for (auto* e : dropStrangers) freeEvent(e);
}

size_t SipEventQueue::size() {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_.size() + strangers_.size();
}

eXosip_event_t* newEvent(eXosip_event_type_t type, const osip_message_t* request,
                         const osip_message_t* response) {
    auto* event = static_cast<eXosip_event_t*>(osip_malloc(sizeof(eXosip_event_t)));
    if (event == nullptr) return nullptr;
    std::memset(event, 0, sizeof *event);
    event->type = type;
    std::snprintf(event->textinfo, sizeof event->textinfo, "%s", describe(type));
    if (request != nullptr) osip_message_clone(request, &event->request);
    if (response != nullptr) osip_message_clone(response, &event->response);
    return event;
}

void freeEvent(eXosip_event_t* event) {
    if (event == nullptr) return;
    osip_message_free(event->request);
    osip_message_free(event->response);
    osip_message_free(event->ack);
    osip_free(event);
}

}  // namespace sipstack
