// The pool of decoded-audio buffers of the engine: 128 WavBuf entries with
// their own sample blocks, allocated once, and a ring of the entries queued
// for play-out in decoding order. The receive path fills, queues and drains
// entries under its own lock; the play-out side frees an entry by clearing
// its `ready` mark once it has played it.
#pragma once

#include <cstdint>

#include "WavBuf.h"

enum : int {
    WAVBUF_POOL_SIZE = 128,
};

class WavBufPool {
public:
    WavBufPool();
    ~WavBufPool();
    WavBufPool(const WavBufPool&) = delete;
    WavBufPool& operator=(const WavBufPool&) = delete;

    // Frees every entry, zeroes the sample blocks and empties the ring.
    void InitWavBuf();

    // Decodes the receiver's next packet into entry i through the receiver's
    // WavLoadUdp (WavBuf*) -> frames, which fills `data` and `channels`.
    // Returns the frames decoded; 0 leaves the entry free.
    template <class Receiver>
    int LoadUdp(int i, Receiver* receiver);
    // Queues entry i for play-out when it holds frames. Returns 1 when queued;
    // 0 when it holds nothing or the ring is full (the entry is then freed
    // and counted as dropped: the ring never overwrites a queued buffer).
    int PlayWriteUdp(int i);
    // LoadUdp followed by PlayWriteUdp when frames were decoded.
    template <class Receiver>
    int PlayUdp(int i, Receiver* receiver);
    // Clears the ready mark of entry i.
    void LoadUnprepare(int i);
    // Moves every queued buffer, oldest first, into out (room for
    // WAVBUF_POOL_SIZE pointers) and empties the ring; returns the count.
    int GetWavBuf(WavBuf** out);
    // The same for at most `limit` buffers; the rest stay queued.
    int GetWavBuf(WavBuf** out, int limit);
    // Frees every decoded buffer that has not been handed to the play-out
    // side and empties the ring. Buffers the play-out side holds stay as
    // they are until it releases them.
    void EmptyWaiting();
    // Queues, in index order, every ready buffer that is neither queued nor
    // held by the play-out side; returns how many.
    int QueueWaiting();
    // Ready buffers (decoded and not yet released by the play-out side).
    int ReadyCount() const;

    WavBuf* entry(int i) { return valid(i) ? &bufs[i] : nullptr; }
    int queued() const { return (writePos - readPos + WAVBUF_POOL_SIZE) % WAVBUF_POOL_SIZE; }
    int dropped() const { return droppedBuffers; }

private:
    static bool valid(int i) { return i >= 0 && i < WAVBUF_POOL_SIZE; }
    int finishLoad(int i, int frames);
    void resetEntries();
    void pointEntries();

    int32_t* samples;  // the sample blocks of all entries

    WavBuf bufs[WAVBUF_POOL_SIZE];
    WavBuf* ring[WAVBUF_POOL_SIZE];
    // Set while the play-out side holds the entry (handed out by GetWavBuf
    // and not yet released).
    bool handedOut[WAVBUF_POOL_SIZE];
    int32_t readPos = 0;
    int32_t writePos = 0;
    int32_t droppedBuffers = 0;
};

template <class Receiver>
int WavBufPool::LoadUdp(int i, Receiver* receiver) {
    if (!valid(i)) return 0;
    WavBufSetReady(&bufs[i], 0);
    handedOut[i] = false;
    bufs[i].frames = 0;
    if (!receiver || !bufs[i].data) return 0;
    return finishLoad(i, receiver->WavLoadUdp(&bufs[i]));
}

template <class Receiver>
int WavBufPool::PlayUdp(int i, Receiver* receiver) {
    int frames = LoadUdp(i, receiver);
    if (frames > 0) PlayWriteUdp(i);
    return frames;
}
