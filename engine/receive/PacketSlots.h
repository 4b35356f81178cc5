// The receive path's packet store: 512 fixed slots, each holding one
// datagram (after parsing, its payload) with its sequence state and arrival
// time. A slot's state is 0 when free, SLOT_DUMMY for a placeholder that
// plays as one missing packet, and otherwise the packet's 16-bit sequence
// number plus 1. Packets are ordered by sequence number modulo 65536 within
// a half-range window. The store takes no lock: its owner does.
#pragma once

#include <cstdint>

enum : int {
    RECEIVE_SLOTS = 512,
    SLOT_BYTES = 16384,
    SLOT_FREE = 0,
    SLOT_DUMMY = -2,
};

struct PacketSlot {
    uint8_t* data;       // SLOT_BYTES bytes
    int32_t length;      // datagram length, after parsing the payload length
    int32_t state;       // SLOT_FREE, SLOT_DUMMY or sequence + 1
    int32_t payloadType; // the RTP packet's payload type, -1 for another datagram
    uint64_t arrivalUs;  // arrival time
};

class PacketSlots {
public:
    PacketSlots();
    ~PacketSlots();
    PacketSlots(const PacketSlots&) = delete;
    PacketSlots& operator=(const PacketSlots&) = delete;

    // Every slot free, empty and without an arrival time.
    void Reset();

    // True when `candidate` comes before `best` in sequence order: their
    // 32-bit difference lies in -32767..-1 or is 32769 or more.
    static bool IsOlder(int32_t candidate, int32_t best);

    // Index of the oldest real packet (dummies left out), -1 when none.
    int Oldest() const;
    int FirstDummy() const;
    int FirstFree() const;
    // Where a new datagram goes: the first free slot, else the first dummy,
    // else the slot of the oldest packet.
    int ChooseForStore() const;
    // Slots whose state is not free (dummies count).
    int Occupied() const;
    // True when some slot holds exactly this state.
    bool Holds(int32_t state) const;
    // Puts up to `count` dummies into the first free slots; returns how many.
    int InsertDummies(int count);

    PacketSlot& operator[](int i) { return slots[i]; }
    const PacketSlot& operator[](int i) const { return slots[i]; }

private:
    uint8_t* storage;  // RECEIVE_SLOTS x SLOT_BYTES, allocated once
    PacketSlot slots[RECEIVE_SLOTS];
};
