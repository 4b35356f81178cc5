// The play-out entry's own parts: the headphone monitor of the processed
// input (read from the ring the capture entry fills), the gains of the
// monitor and of the received audio with the talk-back control, and the
// cross-talk compensation of a two-channel output.
#include "FrameRing.h"
#include "TraceL.h"
#include "zuze2lib.h"

namespace {

constexpr int kStereo = 2;
constexpr int kGainShift = 24;  // 8.24 products

int32_t product824(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> kGainShift);
}

}  // namespace

// Output blocks longer than a quarter of the ring are read in parts, so
// the reader's resynchronisation keeps working.
void zuze2lib::readMonitor(int32_t* block, int frames, int outputChannels) {
    if (monitorWrite.load(std::memory_order_acquire) < 0) return;
    const int part = monitorRingFrames() / 4;
    for (int at = 0; at < frames; at += part) {
        const int n = frames - at < part ? frames - at : part;
        readMonitorPart(block + static_cast<int64_t>(at) * outputChannels, n, outputChannels);
    }
}

void zuze2lib::readMonitorPart(int32_t* block, int frames, int outputChannels) {
    const int32_t ringFrames = monitorRingFrames();
    const int32_t w = monitorWrite.load(std::memory_order_acquire);
    if (w < 0 || w >= ringFrames) return;
    const int32_t latency = monitorDistance(ringFrames);
    int32_t r = monitorRead.load(std::memory_order_relaxed) % ringFrames;
    int32_t fill = (w - r + ringFrames) % ringFrames - frames;
    if (fill > ringFrames / 2) {
        TraceL(TRACE_DEBUG, "rp ahead of wp");
        r = ((w - frames) % ringFrames + ringFrames) % ringFrames;
        fill = frames;
    }
    if (2 * fill > 3 * latency) r = (r + latency / 2) % ringFrames;
    if (2 * fill < latency) return;  // too little: a silent block, the reader waits
    r = RingRead(FrameRing{monitorRing, streamChannels(), ringFrames}, r, block, outputChannels, frames);
    monitorRead.store(r, std::memory_order_release);
}

// Silent while a file plays; the PFL level while channels are pre-faded;
// else the cue level, which a negative value applies after the headphone
// levels.
void zuze2lib::monitorGains(int32_t gains[2]) const {
    if (playRun && player) {
        gains[0] = gains[1] = 0;
    } else if (!levels.pflEmpty()) {
        gains[0] = gains[1] = levels.pfl();
    } else if (levels.cue() < 0) {
        gains[0] = product824(-levels.cue(), levels.hp(0));
        gains[1] = product824(-levels.cue(), levels.hp(1));
    } else {
        gains[0] = gains[1] = levels.cue();
    }
}

// Counts the talk-back frames; the received audio is heard at the
// headphone levels once the count has reached its length.
void zuze2lib::receivedGains(int frames, int32_t gains[2]) {
    const int32_t length = talkbackLength.load(std::memory_order_relaxed);
    int32_t count = talkbackCount.load(std::memory_order_acquire);
    if (count > 0) {
        const int64_t next = static_cast<int64_t>(count) + frames;
        const int32_t counted = next < length ? static_cast<int32_t>(next) : length;
        // A new talk-back setting made meanwhile wins over the count.
        if (talkbackCount.compare_exchange_strong(count, counted, std::memory_order_acq_rel)) count = counted;
    }
    const bool heard = count == length;
    gains[0] = heard ? levels.hp(0) : 0;
    gains[1] = heard ? levels.hp(1) : 0;
}

void zuze2lib::compensateCrossTalk(int32_t* block, int frames, int outputChannels) const {
    if (levels.crossTalk() == 0 || outputChannels != kStereo) return;
    for (int f = 0; f < frames; ++f) {
        int32_t& left = block[kStereo * f];
        left = left == INT32_MIN ? INT32_MAX : -left;
    }
}
