#include "DelayLine.h"

namespace {
constexpr int32_t kRingMask = DELAY_RING_SAMPLES - 1;
}

void DelayRing(int32_t* ring, int32_t& writePos, int32_t* block, int64_t count, int64_t delaySamples,
               int frameSamples) {
    if (!ring || !block || count <= 0) return;
    if (frameSamples < 1) frameSamples = 1;
    // Whole frames only, so the channels of a frame never trade places.
    int64_t delay = delaySamples < 0 ? 0 : delaySamples;
    const int64_t most = (DELAY_RING_SAMPLES - 1) / frameSamples * frameSamples;
    if (delay > most) delay = most;
    delay -= delay % frameSamples;
    int32_t w = writePos & kRingMask;
    for (int64_t i = 0; i < count; ++i) {
        ring[w] = block[i];
        block[i] = ring[(w - delay) & kRingMask];
        w = (w + 1) & kRingMask;
    }
    writePos = w;
}

void StdDelayAudio(int32_t* block, int frames, delayconf* d) {
    if (!d || frames <= 0 || d->channels <= 0) return;
    const int64_t count = static_cast<int64_t>(frames) * d->channels;
    DelayRing(d->ring, d->writePos, block, count, static_cast<int64_t>(d->delayFrames) * d->channels, d->channels);
}
