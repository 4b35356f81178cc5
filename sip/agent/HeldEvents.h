// Events of the SIP context that a wait took out of the queue but that were
// not its to handle: the hang-up waits for the answer to its BYE and sets
// aside whatever else comes meanwhile (a new caller's INVITE, a text
// message, a registration refresh), so that the next poll handles it as it
// would have without the wait. Owns the events it holds.
// Threads: the GUI thread, as the agent's poll. Lifetime: the agent's;
// emptied whenever the context is quit.
#pragma once

#include <cstddef>
#include <deque>

struct eXosip_event;

class HeldEvents {
public:
    // More than any one wait can set aside (a hang-up waits at most 40
    // times); a context that is never polled keeps no more.
    static constexpr size_t kMaxHeld = 64;

    HeldEvents() = default;
    ~HeldEvents();
    HeldEvents(const HeldEvents&) = delete;
    HeldEvents& operator=(const HeldEvents&) = delete;

    // Takes the event over; beyond kMaxHeld it is released at once.
    void hold(eXosip_event* event);
    // The oldest event held (the caller releases it), or null.
    eXosip_event* take();
    // Releases every event held.
    void clear();
    bool empty() const { return events_.empty(); }

private:
    std::deque<eXosip_event*> events_;
};
