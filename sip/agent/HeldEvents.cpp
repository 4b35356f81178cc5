#include "HeldEvents.h"

#include "eXosip2.h"

HeldEvents::~HeldEvents() { clear(); }

void HeldEvents::hold(eXosip_event* event) {
    if (event == nullptr) return;
    if (events_.size() >= kMaxHeld) {
        eXosip_event_free(event);
        return;
    }
    events_.push_back(event);
}

eXosip_event* HeldEvents::take() {
    if (events_.empty()) return nullptr;
    eXosip_event* event = events_.front();
    events_.pop_front();
    return event;
}

void HeldEvents::clear() {
    while (eXosip_event* event = take()) eXosip_event_free(event);
}
