// The payload formats a SIP call receives: the payload types its SDP
// exchange agreed on, each with the description the receive path opens its
// decoder from (a static type may come without one). The agent replaces the
// whole set on the controller's thread whenever an SDP settles what the
// peer may send (our offer, the peer's answer, our answer) and empties it
// for a new incoming call. When an answer within the call moves the call to
// other formats, those that leave the set are still taken until a datagram
// of the new set comes: the peer sends in them until the answer reaches it.
// The receive path asks for every datagram whether its type is taken and
// tells which it took (takes, arrived: no lock), and reads a type's
// description when the stream changes to it (find: under the set's own
// short lock). Lives as long as the agent; no allocation.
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

    // The descriptions of a set.
    struct Snapshot {
        sipmedia entries[RECEIVED_FORMATS_MAX] = {};
        int count = 0;
    };

    // The set becomes the given descriptions (at most RECEIVED_FORMATS_MAX;
    // a payload type outside 0..127, or one already taken, is left out);
    // nothing is leaving it.
    void replace(const sipmedia* formats, int count);
    void clear() { replace(nullptr, 0); }
    Snapshot snapshot() const;
    // After an answer within the call replaced the set: the formats of the
    // set before it that the new one lacks are still taken, and described,
    // until a datagram of the new set arrives.
    void keepLeaving(const Snapshot& before);

    // Whether a datagram of this payload type belongs to the call.
    bool takes(int payloadType) const;
    // The receive path took a datagram of this type: one of the set ends
    // the time of the formats leaving it.
    void arrived(int payloadType);
    // The description of the payload type into *out (one leaving the set
    // too, for its datagrams still held); false when the call did not
    // agree on it.
    bool find(int payloadType, sipmedia* out) const;

private:
    static constexpr int kWords = RTP_PAYLOAD_TYPES / 64;
    static int word(int payloadType) { return payloadType / 64; }
    static uint64_t bit(int payloadType) { return uint64_t{1} << (payloadType % 64); }
    bool inSet(const std::atomic<uint64_t>* bits, int payloadType) const;

    mutable std::mutex lock;
    Snapshot current;
    Snapshot leaving;
    // One bit per payload type of the set and of those leaving it, for the
    // datagram check without the lock.
    std::atomic<uint64_t> taken[kWords] = {};
    std::atomic<uint64_t> leavingTaken[kWords] = {};
};
