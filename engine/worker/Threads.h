// The encoder worker of one engine body: a thread that takes encoder blocks
// from a ring of 8 slots and hands each to the send path, so that slow
// encoders never stall the audio device thread that produces the blocks.
//
// One producer (the audio thread, queueBlock) and one consumer (the worker)
// share the ring without a lock: the producer writes only `writePos` and the
// slot at it, the worker only `readPos`. A slot is published by a release
// store of `writePos` after it is filled and given back by a release store
// of `readPos` after it is encoded. When all slots are taken the newest
// block is dropped and counted; the producer never waits.
//
// The thread is created on the first start and kept: stop parks it and
// returns only once the worker has left the send path (it may then be
// re-initialised or deleted); start wakes it again. The destructor ends the
// thread and joins it. While active the worker sleeps on a semaphore that
// the producer posts with every queued block: it wakes only when there is
// work (or on start, stop and the destructor), never on a timer, so an
// engine that encodes nothing costs nothing here. A post is one atomic
// increment, plus a futex wake only while the worker sleeps; the producer
// still never waits.
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdint>

#include "BlockEncoder.h"
#include "initlive.h"

enum : int {
    WORKER_SLOTS = 8,
    WORKER_SLOT_SAMPLES = 16384,
    // The period within which a queued block is taken, by codec (periodMs).
    // The worker is woken by every block, so it takes each one at once.
    WORKER_PERIOD_MS = 5,
    WORKER_PCM_PERIOD_MS = 1,  // for the PCM codecs and the inline codecs
};

class Threads {
public:
    Threads();
    ~Threads();
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;

    // Chooses inline encoding or the worker for the record's codec. Returns 1
    // when the worker takes the blocks, 0 when they are to be encoded inline
    // (the codecs of the own block codec family and keep-alive, or when no
    // thread could be created).
    int init(const BlockEncoder& encoder, const initlive* record);
    // Activates the worker, creating its thread on first use; returns
    // whether a thread runs.
    bool start();
    // Parks the worker: when stop returns it no longer touches the send path
    // and takes no blocks; the ring is empty.
    void stop();

    // Producer side: copies a block of `samples` samples into the next free
    // slot. Returns 1 when queued, 0 when dropped (worker not active, ring
    // full or block too long); dropped blocks are counted.
    int queueBlock(const int32_t* block, int samples);

    bool isActive() const { return active.load(std::memory_order_acquire) != 0; }
    bool isRunning() const { return running.load(std::memory_order_acquire) != 0; }
    int periodMs() const { return period; }
    // Blocks the producer had to drop since construction.
    int droppedBlocks() const { return dropped.load(std::memory_order_relaxed); }
    // Blocks waiting for the worker.
    int waitingBlocks() const;

    static int thread_join(pthread_t thread);
    static int thread_set_priority(pthread_t thread, int priority);

private:
    struct Slot {
        int32_t* buffer;
        int32_t count;
    };

    static void* threadMain(void* self);
    void run();
    void drain();
    void acknowledgePark();
    bool createThread();
    void endThread();
    void resetRing();

    int32_t* slotMemory;  // the buffers of all slots
    Slot slots[WORKER_SLOTS];
    std::atomic<int32_t> readPos{0};
    std::atomic<int32_t> writePos{0};
    int32_t period = WORKER_PERIOD_MS;
    BlockEncoder encoder{nullptr, nullptr};
    std::atomic<int32_t> running{0};
    std::atomic<int32_t> active{0};
    std::atomic<int32_t> quit{0};
    std::atomic<int32_t> parkRequested{0};
    std::atomic<int32_t> dropped{0};
    pthread_t thread{};
    sem_t wake;    // posted by every queued block, start, stop and the destructor
    sem_t parked;  // posted by the worker when it has parked on request
};
