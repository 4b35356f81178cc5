#include "Threads.h"

#include <cerrno>

#include "CodecId.h"
#include "ZeroedPages.h"

namespace {

// Codecs of the own block codec family and keep-alive: cheap enough to
// encode on the audio thread. "No encoding" (a receive-only station) hands
// its blocks to a send path that encodes nothing: a worker thread would
// only be woken for them.
bool encodesInline(int codec) {
    return codec == CODEC_VUZU || codec == CODEC_VUZU24 || codec == CODEC_VUZU24_SURR || codec == CODEC_VUZU_SPEECH ||
           codec == CODEC_KEEP_ALIVE || codec == CODEC_NO_ENCODING;
}

bool isPcmCodec(int codec) {
    return codec == CODEC_L16 || codec == CODEC_L16_SURR || codec == CODEC_L24 || codec == CODEC_L24_SURR;
}

constexpr size_t kSlotBytes = static_cast<size_t>(WORKER_SLOTS) * WORKER_SLOT_SAMPLES * sizeof(int32_t);

// A semaphore wait that resumes after a signal interrupted it.
void waitFor(sem_t* s) {
    while (sem_wait(s) != 0 && errno == EINTR) {
    }
}

}  // namespace

Threads::Threads() : slotMemory(static_cast<int32_t*>(AllocateZeroedPages(kSlotBytes))) {
    sem_init(&wake, 0, 0);
    sem_init(&parked, 0, 0);
    for (int i = 0; i < WORKER_SLOTS; ++i) {
        slots[i].buffer = slotMemory ? slotMemory + static_cast<size_t>(i) * WORKER_SLOT_SAMPLES : nullptr;
        slots[i].count = 0;
    }
}

Threads::~Threads() {
    endThread();
    FreeZeroedPages(slotMemory, kSlotBytes);
    sem_destroy(&parked);
    sem_destroy(&wake);
}

void Threads::resetRing() {
    readPos.store(0, std::memory_order_relaxed);
    writePos.store(0, std::memory_order_relaxed);
}

int Threads::init(const BlockEncoder& newEncoder, const initlive* record) {
    // The worker is parked first so that it never sees the ring or the
    // encoder change under it.
    stop();
    encoder = newEncoder;
    period = WORKER_PERIOD_MS;
    int codec = record ? record->codec : CODEC_MP2;
    if (encodesInline(codec)) {
        period = WORKER_PCM_PERIOD_MS;
        return 0;
    }
    if (isPcmCodec(codec)) period = WORKER_PCM_PERIOD_MS;
    return start() ? 1 : 0;
}

bool Threads::start() {
    if (running.load(std::memory_order_acquire)) {
        active.store(1, std::memory_order_release);
        sem_post(&wake);
        return true;
    }
    return createThread();
}

bool Threads::createThread() {
    // Marked active before the thread exists, so that a stop right after
    // start cannot be undone by the starting thread.
    active.store(1, std::memory_order_release);
    quit.store(0, std::memory_order_release);
    running.store(1, std::memory_order_release);
    if (pthread_create(&thread, nullptr, &Threads::threadMain, this) != 0) {
        running.store(0, std::memory_order_release);
        active.store(0, std::memory_order_release);
        return false;
    }
    thread_set_priority(thread, 0);
    return true;
}

void Threads::stop() {
    if (running.load(std::memory_order_acquire) && active.load(std::memory_order_acquire)) {
        parkRequested.store(1, std::memory_order_release);
        active.store(0, std::memory_order_release);
        sem_post(&wake);
        waitFor(&parked);
    }
    active.store(0, std::memory_order_release);
    resetRing();
}

void Threads::endThread() {
    if (!running.load(std::memory_order_acquire)) return;
    quit.store(1, std::memory_order_release);
    active.store(0, std::memory_order_release);
    sem_post(&wake);
    thread_join(thread);
    running.store(0, std::memory_order_release);
    parkRequested.store(0, std::memory_order_relaxed);
    while (sem_trywait(&parked) == 0) {
    }
    while (sem_trywait(&wake) == 0) {
    }
    resetRing();
}

void* Threads::threadMain(void* self) {
    static_cast<Threads*>(self)->run();
    return nullptr;
}

// Encodes every waiting block while the worker stays active.
void Threads::drain() {
    int32_t r = readPos.load(std::memory_order_relaxed);
    while (r != writePos.load(std::memory_order_acquire) && active.load(std::memory_order_acquire) &&
           encoder.encode) {
        encoder.encode(encoder.sender, slots[r].buffer);
        r = (r + 1) % WORKER_SLOTS;
        readPos.store(r, std::memory_order_release);
    }
}

void Threads::acknowledgePark() {
    if (parkRequested.exchange(0, std::memory_order_acq_rel)) sem_post(&parked);
}

void Threads::run() {
    while (!quit.load(std::memory_order_acquire)) {
        if (!active.load(std::memory_order_acquire)) {
            acknowledgePark();
            waitFor(&wake);
            continue;
        }
        // Every block is posted after it is published, so a block queued
        // after drain's last look leaves the semaphore posted: no wake-up is
        // lost, and the worker sleeps while there is nothing to encode.
        drain();
        waitFor(&wake);
    }
    acknowledgePark();
}

int Threads::queueBlock(const int32_t* block, int samples) {
    if (!active.load(std::memory_order_acquire) || !block || !slotMemory || samples <= 0 ||
        samples > WORKER_SLOT_SAMPLES) {
        dropped.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    int32_t w = writePos.load(std::memory_order_relaxed);
    int32_t next = (w + 1) % WORKER_SLOTS;
    if (next == readPos.load(std::memory_order_acquire)) {
        dropped.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    Slot& slot = slots[w];
    for (int i = 0; i < samples; ++i) slot.buffer[i] = block[i];
    slot.count = samples;
    writePos.store(next, std::memory_order_release);
    sem_post(&wake);
    return 1;
}

int Threads::waitingBlocks() const {
    return (writePos.load(std::memory_order_acquire) - readPos.load(std::memory_order_acquire) +
            WORKER_SLOTS) %
           WORKER_SLOTS;
}

int Threads::thread_join(pthread_t t) { return pthread_join(t, nullptr); }

// The worker runs at the default priority of a new thread.
int Threads::thread_set_priority(pthread_t, int) { return 0; }
