#include "ReceivedFormats.h"

void ReceivedFormats::replace(const sipmedia* formats, int count) {
    std::lock_guard<std::mutex> guard(lock);
    uint64_t bits[RTP_PAYLOAD_TYPES / 64] = {};
    entryCount = 0;
    for (int i = 0; formats != nullptr && i < count && entryCount < RECEIVED_FORMATS_MAX; ++i) {
        const int type = formats[i].payloadType;
        if (type < 0 || type >= RTP_PAYLOAD_TYPES || (bits[word(type)] & bit(type)) != 0) continue;
        bits[word(type)] |= bit(type);
        entries[entryCount++] = formats[i];
    }
    for (int w = 0; w < RTP_PAYLOAD_TYPES / 64; ++w) taken[w].store(bits[w], std::memory_order_release);
}

bool ReceivedFormats::takes(int payloadType) const {
    if (payloadType < 0 || payloadType >= RTP_PAYLOAD_TYPES) return false;
    return (taken[word(payloadType)].load(std::memory_order_acquire) & bit(payloadType)) != 0;
}

bool ReceivedFormats::find(int payloadType, sipmedia* out) const {
    std::lock_guard<std::mutex> guard(lock);
    for (int i = 0; i < entryCount; ++i) {
        if (entries[i].payloadType != payloadType) continue;
        if (out != nullptr) *out = entries[i];
        return true;
    }
    return false;
}

int ReceivedFormats::types(int* out, int room) const {
    std::lock_guard<std::mutex> guard(lock);
    for (int i = 0; out != nullptr && i < entryCount && i < room; ++i) out[i] = entries[i].payloadType;
    return entryCount;
}
