// How soon the tests want a lost source connection told, wherever they see
// it (the streaming client, the engine driver, the controller, the window).
// These are bounds a loaded machine running the sanitizer suite in parallel
// keeps, set to still tell each fault apart; the goals themselves (a closed
// server told within a second, a lost path within twelve, a server that
// takes no more within thirty at 128 kbit/s) are measured by
// bench/stream-loss.
#pragma once

#include "shoutliveness.h"

namespace shouttest {

// A server that closed the connection (killed, or ending the source at its
// own time-out): half the client's no-progress time, so that only the
// watch for a hang-up can have told it, not a time-out, nor never.
constexpr int kClosedSeenMs = static_cast<int>(ShoutLiveness::kNoProgressMs / 2);
// A lost path: the connection's user time-out, with room; without it the
// system retransmits for a quarter of an hour before it gives up.
constexpr int kLostPathSeenMs = 30000;
// A server that takes no more: its buffers filling at 128 kbit/s and the
// no-progress time after them, with room; with a queue of megabytes it took
// minutes.
constexpr int kStalledSeenMs = 60000;

}  // namespace shouttest
