#include "PacketSlots.h"

#include "ZeroedPages.h"

namespace {

constexpr size_t kStorageBytes = static_cast<size_t>(RECEIVE_SLOTS) * SLOT_BYTES;
constexpr int32_t kHalfRange = 32768;

}  // namespace

PacketSlots::PacketSlots() : storage(static_cast<uint8_t*>(AllocateZeroedPages(kStorageBytes))) {
    for (int i = 0; i < RECEIVE_SLOTS; ++i)
        slots[i].data = storage ? storage + static_cast<size_t>(i) * SLOT_BYTES : nullptr;
    Reset();
}

PacketSlots::~PacketSlots() { FreeZeroedPages(storage, kStorageBytes); }

// The bytes of a free slot are never read (its length is 0), so a reset
// clears the slot records only.
void PacketSlots::Reset() {
    for (PacketSlot& s : slots) {
        s.length = 0;
        s.state = SLOT_FREE;
        s.payloadType = -1;
        s.arrivalUs = 0;
    }
}

bool PacketSlots::IsOlder(int32_t candidate, int32_t best) {
    int32_t d = candidate - best;
    return (d >= -(kHalfRange - 1) && d <= -1) || d >= kHalfRange + 1;
}

int PacketSlots::Oldest() const {
    int best = -1;
    for (int i = 0; i < RECEIVE_SLOTS; ++i) {
        if (slots[i].state <= SLOT_FREE) continue;
        if (best < 0 || IsOlder(slots[i].state, slots[best].state)) best = i;
    }
    return best;
}

int PacketSlots::FirstDummy() const {
    for (int i = 0; i < RECEIVE_SLOTS; ++i)
        if (slots[i].state < SLOT_FREE) return i;
    return -1;
}

int PacketSlots::FirstFree() const {
    for (int i = 0; i < RECEIVE_SLOTS; ++i)
        if (slots[i].state == SLOT_FREE) return i;
    return -1;
}

int PacketSlots::ChooseForStore() const {
    int i = FirstFree();
    if (i < 0) i = FirstDummy();
    if (i < 0) i = Oldest();
    return i;
}

int PacketSlots::Occupied() const {
    int n = 0;
    for (const PacketSlot& s : slots) n += s.state != SLOT_FREE;
    return n;
}

bool PacketSlots::Holds(int32_t state) const {
    for (const PacketSlot& s : slots)
        if (s.state == state) return true;
    return false;
}

int PacketSlots::InsertDummies(int count) {
    int inserted = 0;
    for (int i = 0; i < RECEIVE_SLOTS && inserted < count; ++i) {
        if (slots[i].state != SLOT_FREE) continue;
        slots[i].state = SLOT_DUMMY;
        slots[i].length = 0;
        ++inserted;
    }
    return inserted;
}
