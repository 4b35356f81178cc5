#include "DelayLine.h"

#include <cstring>

namespace {

constexpr int64_t kRingSamples = DELAY_RING_SAMPLES;
constexpr int32_t kRingMask = DELAY_RING_SAMPLES - 1;
// Pieces shorter than this would gain nothing over sample by sample.
constexpr int64_t kPieceMin = 64;

// `count` samples from `from` into the ring at `at`, wrapping at its end.
void intoRing(int32_t* ring, int32_t at, const int32_t* from, int64_t count) {
    const int64_t first = count < kRingSamples - at ? count : kRingSamples - at;
    std::memcpy(ring + at, from, sizeof(int32_t) * static_cast<size_t>(first));
    if (count > first) std::memcpy(ring, from + first, sizeof(int32_t) * static_cast<size_t>(count - first));
}

// `count` samples of the ring from `at`, wrapping at its end, into `to`.
void outOfRing(const int32_t* ring, int32_t at, int32_t* to, int64_t count) {
    const int64_t first = count < kRingSamples - at ? count : kRingSamples - at;
    std::memcpy(to, ring + at, sizeof(int32_t) * static_cast<size_t>(first));
    if (count > first) std::memcpy(to + first, ring, sizeof(int32_t) * static_cast<size_t>(count - first));
}

}  // namespace

void DelayRing(int32_t* ring, int32_t& writePos, int32_t* block, int64_t count, int64_t delaySamples,
               int frameSamples) {
    if (!ring || !block || count <= 0) return;
    if (frameSamples < 1) frameSamples = 1;
    // Whole frames only, so the channels of a frame never trade places.
    int64_t delay = delaySamples < 0 ? 0 : delaySamples;
    const int64_t most = (kRingSamples - 1) / frameSamples * frameSamples;
    if (delay > most) delay = most;
    delay -= delay % frameSamples;
    int32_t w = writePos & kRingMask;
    if (delay == 0) {
        // The block stays as it is; the ring keeps it for a delay set later.
        for (int64_t at = 0; at < count; at += kRingSamples) {
            const int64_t n = count - at < kRingSamples ? count - at : kRingSamples;
            intoRing(ring, w, block + at, n);
            w = static_cast<int32_t>((w + n) & kRingMask);
        }
    } else if (delay >= kPieceMin && kRingSamples - delay >= kPieceMin) {
        // In pieces whose samples neither read what the piece itself writes
        // (no longer than the delay) nor overwrite what it still reads (no
        // longer than the ring less the delay): each piece goes into the
        // ring first and comes back delayed.
        const int64_t piece = delay < kRingSamples - delay ? delay : kRingSamples - delay;
        for (int64_t at = 0; at < count; at += piece) {
            const int64_t n = count - at < piece ? count - at : piece;
            intoRing(ring, w, block + at, n);
            outOfRing(ring, static_cast<int32_t>((w - delay) & kRingMask), block + at, n);
            w = static_cast<int32_t>((w + n) & kRingMask);
        }
    } else {
        for (int64_t i = 0; i < count; ++i) {
            ring[w] = block[i];
            block[i] = ring[(w - delay) & kRingMask];
            w = (w + 1) & kRingMask;
        }
    }
    writePos = w;
}

void StdDelayAudio(int32_t* block, int frames, delayconf* d) {
    if (!d || frames <= 0 || d->channels <= 0) return;
    const int64_t count = static_cast<int64_t>(frames) * d->channels;
    DelayRing(d->ring, d->writePos, block, count, static_cast<int64_t>(d->delayFrames) * d->channels, d->channels);
}
