#include "PeerHold.h"

bool PeerHold::follow(int direction) {
    const bool wasPaused = pausesTimeout();
    m_direction.store(direction, std::memory_order_relaxed);
    return wasPaused && !pausesTimeout();
}

bool PeerHold::peerReceives() const { return SdpDirectionReceives(m_direction.load(std::memory_order_relaxed)); }
