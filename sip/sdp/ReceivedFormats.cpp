#include "ReceivedFormats.h"

void ReceivedFormats::replace(const sipmedia* formats, int count) {
    std::lock_guard<std::mutex> guard(lock);
    uint64_t bits[kWords] = {};
    current.count = 0;
    for (int i = 0; formats != nullptr && i < count && current.count < RECEIVED_FORMATS_MAX; ++i) {
        const int type = formats[i].payloadType;
        if (type < 0 || type >= RTP_PAYLOAD_TYPES || (bits[word(type)] & bit(type)) != 0) continue;
        bits[word(type)] |= bit(type);
        current.entries[current.count++] = formats[i];
    }
    leaving.count = 0;
    for (int w = 0; w < kWords; ++w) {
        leavingTaken[w].store(0, std::memory_order_release);
        taken[w].store(bits[w], std::memory_order_release);
    }
}

ReceivedFormats::Snapshot ReceivedFormats::snapshot() const {
    std::lock_guard<std::mutex> guard(lock);
    return current;
}

void ReceivedFormats::keepLeaving(const Snapshot& before) {
    std::lock_guard<std::mutex> guard(lock);
    uint64_t bits[kWords] = {};
    leaving.count = 0;
    for (int i = 0; i < before.count && leaving.count < RECEIVED_FORMATS_MAX; ++i) {
        const int type = before.entries[i].payloadType;
        if (type < 0 || type >= RTP_PAYLOAD_TYPES || inSet(taken, type) || (bits[word(type)] & bit(type)) != 0)
            continue;
        bits[word(type)] |= bit(type);
        leaving.entries[leaving.count++] = before.entries[i];
    }
    for (int w = 0; w < kWords; ++w) leavingTaken[w].store(bits[w], std::memory_order_release);
}

bool ReceivedFormats::inSet(const std::atomic<uint64_t>* bits, int payloadType) const {
    if (payloadType < 0 || payloadType >= RTP_PAYLOAD_TYPES) return false;
    return (bits[word(payloadType)].load(std::memory_order_acquire) & bit(payloadType)) != 0;
}

bool ReceivedFormats::takes(int payloadType) const {
    return inSet(taken, payloadType) || inSet(leavingTaken, payloadType);
}

void ReceivedFormats::arrived(int payloadType) {
    if (!inSet(taken, payloadType)) return;
    for (auto& w : leavingTaken) w.store(0, std::memory_order_release);
}

bool ReceivedFormats::find(int payloadType, sipmedia* out) const {
    std::lock_guard<std::mutex> guard(lock);
    for (const Snapshot* set : {&current, &leaving}) {
        for (int i = 0; i < set->count; ++i) {
            if (set->entries[i].payloadType != payloadType) continue;
            if (out != nullptr) *out = set->entries[i];
            return true;
        }
    }
    return false;
}
