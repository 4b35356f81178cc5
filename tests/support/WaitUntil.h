// Waiting for what a peer does in its own time (a line in its log, a packet
// in a capture, a file it writes): the condition is checked again and again
// until it holds or the deadline passes, so that a loaded machine only makes
// a test slower, never wrong. Never one look after a fixed sleep.
#pragma once

#include <functional>

namespace vexatest {

// Long enough for a peer on a machine under full load.
constexpr int kPeerWaitMs = 20000;
constexpr int kPeerPollMs = 20;

// True once `done` returns true; false when it still does not after
// timeoutMs. `done` is called at least once and may do work of its own
// between looks (such as polling an agent), in which case it sets the pace
// and pollMs may be 0.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = kPeerWaitMs, int pollMs = kPeerPollMs);

}  // namespace vexatest
