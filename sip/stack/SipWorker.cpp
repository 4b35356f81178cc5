#include "SipWorker.h"

#include <poll.h>

#include "SipCalls.h"
#include "SipDispatch.h"
#include "SipRegistrations.h"
#include "SipSubscriptions.h"
#include "SipTransactions.h"

namespace sipstack {

namespace {

constexpr int kTickMs = 20;
constexpr auto kConnectionSweep = std::chrono::seconds(5);

}  // namespace

void tick(SipStack& s) {
    callTick(s);
    registrationTick(s);
    subscriptionTick(s);
    answerForgottenRequests(s);
    s.transport.closeOverdueConnections();
    const TimePoint now = Clock::now();
    if (now - s.lastSweep > kConnectionSweep) {
        s.lastSweep = now;
        s.transport.closeIdleConnections();
    }
}

void workerLoop(SipStack* s) {
    std::vector<pollfd> fds;
    while (!s->stopping.load()) {
        {
            SipLockGuard guard(s->lock);
            s->transport.pollSet(fds);
        }
        poll(fds.data(), fds.size(), kTickMs);
        if (s->stopping.load()) break;
        SipLockGuard guard(s->lock);
        s->transport.receive(fds, [s](const char* data, size_t length, const Endpoint& from) {
            onMessage(*s, data, length, from);
        });
        runTimers(*s);
        tick(*s);
    }
}

}  // namespace sipstack
