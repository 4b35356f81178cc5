// What the peer of a SIP call says it does with the media, by the offer of
// its last re-INVITE (an SdpDirection from its view): whether our RTP may
// go to it (not while it holds the call by sendonly, inactive, the address
// 0.0.0.0 or removed audio), and whether the no-audio time-out may end the
// call (only while the peer both sends and receives: a hold, or a peer that
// sends nothing by its word, is never cut for its silence).
// Threads: set on the GUI thread (the poll, the call's start); read by the
// send path on the engine's threads without a lock. Lifetime: the
// controller's; each call starts two-way.
#pragma once

#include <atomic>

#include "initlive.h"

class PeerHold {
public:
    // A new call: the peer sends and receives.
    void reset() { m_direction.store(SDP_SENDRECV, std::memory_order_relaxed); }
    // Takes the peer's direction; true when the call comes back from a
    // hold (or a one-way spell) to both ways, so the time-out runs again.
    bool follow(int direction);
    // Our RTP may go to the peer.
    bool peerReceives() const;
    // The no-audio time-out does not end the call.
    bool pausesTimeout() const { return m_direction.load(std::memory_order_relaxed) != SDP_SENDRECV; }

private:
    std::atomic<int> m_direction{SDP_SENDRECV};
};
