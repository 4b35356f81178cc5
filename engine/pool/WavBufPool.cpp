#include "WavBufPool.h"

#include "ZeroedPages.h"

namespace {

constexpr size_t kPoolSamples = static_cast<size_t>(WAVBUF_POOL_SIZE) * WAVBUF_SAMPLES;
constexpr size_t kPoolBytes = kPoolSamples * sizeof(int32_t);

int32_t* allocatePool() { return static_cast<int32_t*>(AllocateZeroedPages(kPoolBytes)); }

}  // namespace

// One zeroed block for all sample blocks (16 MiB of fresh pages).
WavBufPool::WavBufPool() : samples(allocatePool()) {
    pointEntries();
    resetEntries();
}

void WavBufPool::pointEntries() {
    for (int i = 0; i < WAVBUF_POOL_SIZE; ++i)
        bufs[i].data = samples ? samples + static_cast<size_t>(i) * WAVBUF_SAMPLES : nullptr;
}

WavBufPool::~WavBufPool() { FreeZeroedPages(samples, kPoolBytes); }

void WavBufPool::InitWavBuf() {
    if (!samples) {
        samples = allocatePool();
        pointEntries();
    } else {
        ClearZeroedPages(samples, kPoolBytes);
    }
    resetEntries();
}

void WavBufPool::resetEntries() {
    for (int i = 0; i < WAVBUF_POOL_SIZE; ++i) {
        WavBuf& b = bufs[i];
        WavBufSetReady(&b, 0);
        b.channels = 0;
        b.frames = 0;
        ring[i] = nullptr;
        handedOut[i] = false;
    }
    readPos = 0;
    writePos = 0;
}

// A decoder can report at most what fits in the block; anything else is
// treated as a failed decode.
int WavBufPool::finishLoad(int i, int frames) {
    WavBuf& b = bufs[i];
    if (!b.data || frames <= 0 || b.channels <= 0 ||
        static_cast<int64_t>(frames) * b.channels > WAVBUF_SAMPLES)
        return 0;
    b.frames = frames;
    WavBufSetReady(&b, 1);
    return frames;
}

int WavBufPool::PlayWriteUdp(int i) {
    if (!valid(i) || bufs[i].frames == 0) return 0;
    int next = (writePos + 1) % WAVBUF_POOL_SIZE;
    if (next == readPos) {
        ++droppedBuffers;
        WavBufSetReady(&bufs[i], 0);
        return 0;
    }
    ring[writePos] = &bufs[i];
    writePos = next;
    return 1;
}

void WavBufPool::LoadUnprepare(int i) {
    if (valid(i)) WavBufSetReady(&bufs[i], 0);
}

int WavBufPool::GetWavBuf(WavBuf** out) { return GetWavBuf(out, WAVBUF_POOL_SIZE); }

int WavBufPool::GetWavBuf(WavBuf** out, int limit) {
    if (!out || readPos == writePos) return 0;
    int n = 0;
    for (; readPos != writePos && n < limit; readPos = (readPos + 1) % WAVBUF_POOL_SIZE) {
        WavBuf* b = ring[readPos];
        handedOut[b - bufs] = true;
        out[n++] = b;
    }
    return n;
}

void WavBufPool::EmptyWaiting() {
    for (int i = 0; i < WAVBUF_POOL_SIZE; ++i) {
        if (!WavBufIsReady(&bufs[i])) handedOut[i] = false;
        if (handedOut[i]) continue;
        WavBufSetReady(&bufs[i], 0);
        bufs[i].frames = 0;
    }
    for (WavBuf*& r : ring) r = nullptr;
    readPos = writePos = 0;
}

int WavBufPool::QueueWaiting() {
    bool inRing[WAVBUF_POOL_SIZE] = {};
    for (int p = readPos; p != writePos; p = (p + 1) % WAVBUF_POOL_SIZE) inRing[ring[p] - bufs] = true;
    int queuedNow = 0;
    for (int i = 0; i < WAVBUF_POOL_SIZE; ++i) {
        if (!WavBufIsReady(&bufs[i])) handedOut[i] = false;
        if (!WavBufIsReady(&bufs[i]) || handedOut[i] || inRing[i]) continue;
        queuedNow += PlayWriteUdp(i);
    }
    return queuedNow;
}

int WavBufPool::ReadyCount() const {
    int n = 0;
    for (const WavBuf& b : bufs) n += WavBufIsReady(&b);
    return n;
}
