// The FIFO of events the transport thread and the API calls produce and the
// caller takes with eXosip_event_wait. It has its own small mutex so that
// waiting never needs the context lock. Strangers' requests outside our
// dialogs (OPTIONS, MESSAGE, a new SUBSCRIBE) wait in a lane of their own,
// taken only when the main lane is empty and bounded on its own, so that a
// flood of them never delays or pushes out an event of a call.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "eXosip2.h"

namespace sipstack {

class SipEventQueue {
public:
    enum class Lane { Main, Strangers };

    ~SipEventQueue();
    void push(eXosip_event_t* event, Lane lane = Lane::Main);
    // Waits up to timeoutMs (0 does not block) for the oldest event.
    eXosip_event_t* pop(long timeoutMs);
    void clear();
    size_t size();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<eXosip_event_t*> events_;
    std::deque<eXosip_event_t*> strangers_;
};

// A new event of the given type with copies of the messages (either may be null).
eXosip_event_t* newEvent(eXosip_event_type_t type, const osip_message_t* request,
                         const osip_message_t* response);
void freeEvent(eXosip_event_t* event);

}  // namespace sipstack
