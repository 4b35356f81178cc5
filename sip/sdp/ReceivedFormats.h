// The payload formats a SIP call receives: the payload types its SDP
// exchange agreed on, each with the description the receive path opens its
// decoder from (a static type may come without one). The agent replaces the
// whole set on the controller's thread whenever an SDP settles what the
// peer may send (our offer, the peer's answer, our answer) and empties it
// for a new incoming call; the receive path asks for every datagram whether
// its type is in the set (takes: no lock) and reads a type's description
// when the stream changes to it (find: under the set's own short lock).
// Lives as long as the agent; no allocation.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "sipmedia.h"

enum : int {
    RECEIVED_FORMATS_MAX = 10,  // as many as a peer's payload list holds
    RTP_PAYLOAD_TYPES = 128,
};

class ReceivedFormats {
public:
    ReceivedFormats() = default;
    ReceivedFormats(const ReceivedFormats&) = delete;
    ReceivedFormats& operator=(const ReceivedFormats&) = delete;

    // The set becomes the given descriptions (at most RECEIVED_FORMATS_MAX;
    // a payload type outside 0..127, or one already taken, is left out).
    void replace(const sipmedia* formats, int count);
    void clear() { replace(nullptr, 0); }

    // Whether a datagram of this payload type belongs to the call.
    bool takes(int payloadType) const;
    // The description of the payload type into *out; false when the call
    // did not agree on it.
    bool find(int payloadType, sipmedia* out) const;
    // The payload types in the order they were given (at most `room`);
    // how many there are.
    int types(int* out, int room) const;

private:
    static int word(int payloadType) { return payloadType / 64; }
    static uint64_t bit(int payloadType) { return uint64_t{1} << (payloadType % 64); }

    mutable std::mutex lock;
    sipmedia entries[RECEIVED_FORMATS_MAX] = {};
    int entryCount = 0;
    // One bit per payload type, for the datagram check without the lock.
    std::atomic<uint64_t> taken[RTP_PAYLOAD_TYPES / 64] = {};
};
