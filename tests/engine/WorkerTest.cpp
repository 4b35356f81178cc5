// The encoder worker: inline or worker choice per codec, the lock-free ring
// under a producer faster than the consumer, stopping with a join, and the
// collection of capture frames into encoder blocks.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <thread>
#include <vector>

#include "EncoderFeed.h"
#include "Threads.h"

namespace {

using namespace std::chrono_literals;

// A send path stand-in: checks every block it gets and counts them.
struct Consumer {
    int samples = 0;
    std::chrono::microseconds delay{0};
    std::atomic<int> blocks{0};
    std::atomic<int> corrupt{0};
    std::atomic<int> outOfOrder{0};
    std::atomic<int> inside{0};
    int32_t lastSequence = -1;
    std::vector<int32_t> firstSamples;

    // Each block is filled with its sequence number; a slot overwritten while
    // the consumer reads it shows as a mixed block.
    static int encode(void* self, int32_t* block) {
        auto* c = static_cast<Consumer*>(self);
        c->inside.store(1);
        int32_t sequence = block[0];
        if (c->delay.count()) std::this_thread::sleep_for(c->delay);
        for (int i = 0; i < c->samples; ++i)
            if (block[i] != sequence) {
                c->corrupt.fetch_add(1);
                break;
            }
        if (sequence <= c->lastSequence) c->outOfOrder.fetch_add(1);
        c->lastSequence = sequence;
        c->firstSamples.push_back(sequence);
        c->blocks.fetch_add(1);
        c->inside.store(0);
        return 100;
    }
    BlockEncoder encoder() { return BlockEncoder{&Consumer::encode, this}; }
};

initlive recordFor(int codec) {
    initlive r{};
    r.codec = codec;
    return r;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Voluntary context switches of the whole process so far.
long voluntarySwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

}  // namespace

TEST(EncoderWorker, InlineOrWorkerByCodec) {
    struct Case {
        int codec;
        int result;
        int period;
    };
    const Case cases[] = {
        {0, 1, 5},  {3, 1, 5},  {20, 1, 5}, {10, 1, 1}, {11, 1, 1}, {23, 1, 1}, {24, 1, 1},
        {12, 0, 1}, {13, 0, 1}, {14, 0, 1}, {18, 0, 1}, {34, 0, 1},
        // "No encoding": nothing to encode, so no thread either.
        {33, 0, 1},
    };
    Consumer consumer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        Threads worker;
        initlive r = recordFor(c.codec);
        EXPECT_EQ(worker.init(consumer.encoder(), &r), c.result);
        EXPECT_EQ(worker.periodMs(), c.period);
        EXPECT_EQ(worker.isActive(), c.result == 1);
        EXPECT_EQ(worker.isRunning(), c.result == 1);  // created on first use
        worker.stop();
        EXPECT_FALSE(worker.isActive());
    }
}

// The thread is created once and kept: an inline codec parks it, a worker
// codec wakes it again, and blocks flow after every re-arming.
TEST(EncoderWorker, SwitchingCodecsParksAndWakesTheThread) {
    Consumer consumer;
    consumer.samples = 16;
    Threads worker;
    initlive mp2 = recordFor(0), vuzu = recordFor(12);
    std::vector<int32_t> block(16, 0);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(worker.init(consumer.encoder(), &mp2), 1);
        EXPECT_TRUE(worker.isActive());
        EXPECT_TRUE(worker.isRunning());
        int before = consumer.blocks.load();
        std::fill(block.begin(), block.end(), 100 + round);
        ASSERT_EQ(worker.queueBlock(block.data(), 16), 1);
        ASSERT_TRUE(waitFor([&] { return consumer.blocks.load() == before + 1; }));
        EXPECT_EQ(worker.init(consumer.encoder(), &vuzu), 0);
        EXPECT_FALSE(worker.isActive());
        EXPECT_EQ(worker.queueBlock(block.data(), 16), 0);
    }
    EXPECT_EQ(consumer.corrupt.load(), 0);
    // Stopping twice, or starting an active worker, is harmless.
    worker.stop();
    worker.stop();
    EXPECT_TRUE(worker.start());
    EXPECT_TRUE(worker.start());
    EXPECT_TRUE(worker.isActive());
}

// The producer queues far faster than the consumer encodes: blocks are
// dropped and counted, the producer never waits, and every block the
// consumer sees is whole and in order.
TEST(EncoderWorker, FastProducerDropsNewestBlocksWithoutCorruption) {
    const int samples = 4096;
    Consumer consumer;
    consumer.samples = samples;
    consumer.delay = 3ms;
    Threads worker;
    initlive r = recordFor(0);
    ASSERT_EQ(worker.init(consumer.encoder(), &r), 1);

    const int produced = 400;
    int queued = 0;
    std::vector<int32_t> block(samples);
    for (int sequence = 0; sequence < produced; ++sequence) {
        std::fill(block.begin(), block.end(), sequence);
        queued += worker.queueBlock(block.data(), samples);
        if (sequence % 50 == 0) std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(queued + worker.droppedBlocks(), produced);
    EXPECT_GT(worker.droppedBlocks(), 0);
    EXPECT_LE(worker.waitingBlocks(), WORKER_SLOTS - 1);
    ASSERT_TRUE(waitFor([&] { return consumer.blocks.load() == queued; }));
    worker.stop();
    EXPECT_EQ(consumer.blocks.load(), queued);
    EXPECT_EQ(consumer.corrupt.load(), 0);
    EXPECT_EQ(consumer.outOfOrder.load(), 0);
}

// Without pressure nothing is dropped and blocks arrive in order.
TEST(EncoderWorker, PacedProducerLosesNothing) {
    const int samples = 2304;
    Consumer consumer;
    consumer.samples = samples;
    Threads worker;
    initlive r = recordFor(10);
    ASSERT_EQ(worker.init(consumer.encoder(), &r), 1);
    std::vector<int32_t> block(samples);
    const int produced = 60;
    for (int sequence = 0; sequence < produced; ++sequence) {
        ASSERT_TRUE(waitFor([&] { return worker.waitingBlocks() < WORKER_SLOTS - 2; }));
        std::fill(block.begin(), block.end(), sequence);
        ASSERT_EQ(worker.queueBlock(block.data(), samples), 1);
    }
    ASSERT_TRUE(waitFor([&] { return consumer.blocks.load() == produced; }));
    EXPECT_EQ(worker.droppedBlocks(), 0);
    EXPECT_EQ(consumer.corrupt.load(), 0);
    for (int i = 0; i < produced; ++i) ASSERT_EQ(consumer.firstSamples[i], i);
}

// An active worker with nothing to encode sleeps until a block comes: it
// does not wake on a timer (a 1 ms poll would switch about 400 times here),
// and a block queued after a long quiet spell is still taken at once.
TEST(EncoderWorker, IdleWorkerSleepsUntilABlockComes) {
    const int samples = 64;
    Consumer consumer;
    consumer.samples = samples;
    for (int codec : {0, 10}) {
        SCOPED_TRACE(codec);
        Threads worker;
        initlive r = recordFor(codec);
        ASSERT_EQ(worker.init(consumer.encoder(), &r), 1);
        std::this_thread::sleep_for(20ms);  // the new thread settles
        const long before = voluntarySwitches();
        std::this_thread::sleep_for(400ms);
        EXPECT_LT(voluntarySwitches() - before, 40);
        const int seen = consumer.blocks.load();
        std::vector<int32_t> block(samples, seen);
        ASSERT_EQ(worker.queueBlock(block.data(), samples), 1);
        ASSERT_TRUE(waitFor([&] { return consumer.blocks.load() == seen + 1; }));
        worker.stop();
    }
    EXPECT_EQ(consumer.corrupt.load(), 0);
}

// stop joins the thread: once it returns the consumer is not inside and is
// never called again, so the send path may be re-initialised or deleted.
TEST(EncoderWorker, StopWaitsForTheEncoderToFinish) {
    const int samples = 64;
    Consumer consumer;
    consumer.samples = samples;
    consumer.delay = 300ms;
    Threads worker;
    initlive r = recordFor(0);
    ASSERT_EQ(worker.init(consumer.encoder(), &r), 1);
    std::vector<int32_t> block(samples, 1);
    worker.queueBlock(block.data(), samples);
    block.assign(samples, 2);
    worker.queueBlock(block.data(), samples);
    ASSERT_TRUE(waitFor([&] { return consumer.inside.load() == 1; }));
    worker.stop();
    EXPECT_EQ(consumer.inside.load(), 0);
    int seen = consumer.blocks.load();
    EXPECT_EQ(seen, 1);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(consumer.blocks.load(), seen);
    // A stopped worker takes no blocks.
    EXPECT_EQ(worker.queueBlock(block.data(), samples), 0);
}

TEST(EncoderWorker, RefusesBlocksLongerThanASlot) {
    Consumer consumer;
    Threads worker;
    initlive r = recordFor(0);
    worker.init(consumer.encoder(), &r);
    std::vector<int32_t> block(WORKER_SLOT_SAMPLES + 1, 0);
    EXPECT_EQ(worker.queueBlock(block.data(), WORKER_SLOT_SAMPLES + 1), 0);
    EXPECT_EQ(worker.droppedBlocks(), 1);
    EXPECT_EQ(worker.queueBlock(block.data(), WORKER_SLOT_SAMPLES), 1);
}

// Device blocks of 256 frames into 1152-frame blocks of two channels: a
// block completes on the 5th, 9th, 14th and 18th device block, and the
// samples arrive in order across the block edges.
TEST(EncoderFeed, CollectsDeviceBlocksIntoEncoderBlocks) {
    struct Recorder {
        std::vector<std::vector<int32_t>> blocks;
        int samples = 0;
        static int encode(void* self, int32_t* block) {
            auto* r = static_cast<Recorder*>(self);
            r->blocks.emplace_back(block, block + r->samples);
            return 10;
        }
    } recorder;
    recorder.samples = 1152 * 2;
    Threads worker;
    EncoderFeed feed(worker);
    feed.Arm(BlockEncoder{&Recorder::encode, &recorder}, false, 1152 * 2);

    std::vector<int> dispatchedAt;
    int32_t next = 0;
    for (int call = 1; call <= 18; ++call) {
        std::vector<int32_t> device(512);
        for (int32_t& v : device) v = next++;
        if (feed.ReceiveAudio(device.data(), 256, 2) > 0) dispatchedAt.push_back(call);
    }
    EXPECT_EQ(dispatchedAt, (std::vector<int>{5, 9, 14, 18}));
    ASSERT_EQ(recorder.blocks.size(), 4u);
    for (size_t b = 0; b < 4; ++b)
        for (int i = 0; i < 2304; ++i) ASSERT_EQ(recorder.blocks[b][i], static_cast<int32_t>(b * 2304 + i));
    EXPECT_EQ(feed.blockFill(), 0);

    // A long device block dispatches all complete blocks at once and keeps
    // the rest; inline the result is the sum of the bytes produced.
    std::vector<int32_t> longBlock(2304 * 3 + 100, 1);
    EXPECT_EQ(feed.ReceiveAudio(longBlock.data(), static_cast<int>(longBlock.size()) / 2, 2), 30);
    EXPECT_EQ(feed.blockFill(), 100);
}

TEST(EncoderFeed, WorkerDispatchCountsOnePerBlock) {
    Consumer consumer;
    consumer.samples = 1024;
    Threads worker;
    initlive r = recordFor(0);
    ASSERT_EQ(worker.init(consumer.encoder(), &r), 1);
    EncoderFeed feed(worker);
    feed.Arm(consumer.encoder(), true, 1024);
    std::vector<int32_t> block(1024 * 3, 7);
    EXPECT_EQ(feed.ReceiveAudio(block.data(), 3072, 1), 3);
    ASSERT_TRUE(waitFor([&] { return consumer.blocks.load() == 3; }));
    // The block buffer always leaves the send path room to encode in place.
    EXPECT_NE(feed.buffer(), nullptr);
}

TEST(EncoderFeed, WithoutABlockLengthNothingIsCollected) {
    Threads worker;
    EncoderFeed feed(worker);
    std::vector<int32_t> block(512, 1);
    EXPECT_EQ(feed.ReceiveAudio(block.data(), 256, 2), 0);
    feed.Arm(BlockEncoder{nullptr, nullptr}, false, 0);
    EXPECT_EQ(feed.ReceiveAudio(block.data(), 256, 2), 0);
    EXPECT_EQ(feed.ReceiveAudioInThread(block.data()), 0);
    // Inline without a send path: collected, dispatched, nothing produced.
    feed.Arm(BlockEncoder{nullptr, nullptr}, false, 128);
    EXPECT_EQ(feed.ReceiveAudio(block.data(), 256, 2), 0);
    EXPECT_EQ(feed.blockFill(), 0);
}
