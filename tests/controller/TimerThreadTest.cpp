// The ticker: start with 0, restart while sleeping, interval changes, and
// ticking on descriptors (a datagram wakes it; without one it sleeps).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "ControllerFixture.h"
#include "ThreadWakeUps.h"
#include "TimerThread.h"

namespace {
using ctltest::Peer;
using ctltest::ThreadWakeUps;
using Clock = std::chrono::steady_clock;

struct Ticks {
    std::mutex lock;
    std::vector<Clock::time_point> at;
    void attach(TimerThread& t) {
        QObject::connect(&t, &TimerThread::timeout, &t,
                         [this] {
                             std::lock_guard<std::mutex> g(lock);
                             at.push_back(Clock::now());
                         },
                         Qt::DirectConnection);
    }
    size_t count() {
        std::lock_guard<std::mutex> g(lock);
        return at.size();
    }
};

bool waitFor(const std::function<bool()>& done, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}
}  // namespace

TEST(TimerThread, StartWithZeroNeverTicks) {
    Ticks ticks;  // outlives the ticker, whose thread writes into it
    TimerThread t;
    ticks.attach(t);
    t.start(0);
    EXPECT_TRUE(t.wait(5000)) << "the loop ends at once";
    EXPECT_EQ(ticks.count(), 0u);
    EXPECT_EQ(t.interval(), 0);
}

TEST(TimerThread, StopThenStartWhileSleepingGoesOnAtTheNewPeriod) {
    Ticks ticks;
    TimerThread t;
    t.setObjectName(QStringLiteral("playTimer"));
    ticks.attach(t);
    t.start(200);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    t.stop();
    t.start(50);  // the running loop sees the new interval
    ASSERT_TRUE(waitFor([&] { return ticks.count() >= 10; }, 20000));
    std::vector<Clock::time_point> at;
    {
        std::lock_guard<std::mutex> g(ticks.lock);
        at = ticks.at;
    }
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(at[i] - at[i - 1]).count(), 49)
            << "ticks come no faster than 20 Hz";
    t.stop();
    EXPECT_TRUE(t.wait(5000));
    const size_t after = ticks.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(ticks.count(), after) << "no tick after stop";
}

TEST(TimerThread, StartAfterTheLoopEndedStartsAgainAndIntervalChangesApply) {
    Ticks ticks;  // outlives the ticker, whose thread writes into it
    TimerThread t;
    ticks.attach(t);
    t.start(5);
    ASSERT_TRUE(waitFor([&] { return ticks.count() >= 3; }, 10000));
    t.stop();
    ASSERT_TRUE(t.wait(5000));
    const size_t before = ticks.count();
    t.start(5, QThread::HighPriority);
    ASSERT_TRUE(waitFor([&] { return ticks.count() >= before + 3; }, 10000));
    t.setInterval(1);
    ASSERT_TRUE(waitFor([&] { return ticks.count() >= before + 50; }, 20000));
    // The destructor ends the loop by itself, without termination.
}

// On descriptors the ticker sleeps until a datagram is there, ticks for it
// soon after, and never ticks twice within one interval while the receiver
// leaves a datagram waiting.
TEST(TimerThread, OnDescriptorsTicksForADatagramAndNotBefore) {
    Peer socket;
    Peer sender;
    Ticks ticks;
    TimerThread t;
    ticks.attach(t);
    std::atomic<bool> drain{true};
    std::atomic<int> read{0};
    QObject::connect(&t, &TimerThread::timeout, &t,
                     [&] {
                         char buffer[64];
                         while (drain.load() && recv(socket.fd(), buffer, sizeof buffer, MSG_DONTWAIT) > 0)
                             read.fetch_add(1);
                     },
                     Qt::DirectConnection);
    t.waitForDescriptors({socket.fd()});
    t.start(50, QThread::HighPriority);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(ticks.count(), 0u) << "nothing arrived, nothing ticks";

    sender.sendTo(socket.port(), {1, 2, 3});
    ASSERT_TRUE(waitFor([&] { return read.load() == 1; }, 5000)) << "the datagram was handled";
    EXPECT_LE(ticks.count(), 2u);

    // A datagram the receiver leaves waiting ticks once per interval.
    drain = false;
    const size_t before = ticks.count();
    sender.sendTo(socket.port(), {4});
    ASSERT_TRUE(waitFor([&] { return ticks.count() >= before + 6; }, 20000));
    std::vector<Clock::time_point> at;
    {
        std::lock_guard<std::mutex> g(ticks.lock);
        at.assign(ticks.at.begin() + static_cast<long>(before), ticks.at.end());
    }
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(at[i] - at[i - 1]).count(), 49)
            << "no faster than the interval";
    t.stop();
    EXPECT_TRUE(t.wait(5000)) << "a stop wakes a loop that sleeps on descriptors";
}

// A datagram that comes an interval or more after the last tick is handled
// on the wake-up it causes: a stream of datagrams spaced wider than the
// interval wakes the ticker once per datagram, not a second time to wait
// for a later tick.
TEST(TimerThread, OnDescriptorsADatagramIsHandledOnTheWakeItCauses) {
    constexpr int kIntervalMs = 10;
    constexpr int kDatagrams = 20;
    constexpr int kSpacingMs = 3 * kIntervalMs;
    Peer socket;
    Peer sender;
    TimerThread t;
    t.setObjectName(QStringLiteral("onceTickerTest"));
    std::atomic<int> read{0};
    std::atomic<int> ticks{0};
    QObject::connect(&t, &TimerThread::timeout, &t,
                     [&] {
                         ticks.fetch_add(1);
                         char buffer[64];
                         while (recv(socket.fd(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) read.fetch_add(1);
                     },
                     Qt::DirectConnection);
    t.waitForDescriptors({socket.fd()});
    t.start(kIntervalMs, QThread::HighPriority);
    ASSERT_TRUE(waitFor([] { return ThreadWakeUps("onceTickerTest") >= 0; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the start's own wake-ups are over

    const long long before = ThreadWakeUps("onceTickerTest");
    for (int i = 0; i < kDatagrams; ++i) {
        // Each gap is at least the spacing, however late the sender runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(kSpacingMs));
        sender.sendTo(socket.port(), {static_cast<uint8_t>(i)});
    }
    ASSERT_TRUE(waitFor([&] { return read.load() == kDatagrams; }, 10000)) << read.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(kSpacingMs));
    const long long woke = ThreadWakeUps("onceTickerTest") - before;
    // One wake-up per datagram, and some for a busy machine's preemptions;
    // a second sleep after each wake-up would make it twice the datagrams.
    EXPECT_LE(woke, kDatagrams + kDatagrams / 3) << ticks.load() << " ticks";
    EXPECT_GE(ticks.load(), kDatagrams / 2);
}

// With no descriptors the thread sleeps: it is not scheduled at all, even
// at the shortest interval; going back to periodic ticks wakes it.
TEST(TimerThread, OnNoDescriptorsTheThreadDoesNotWake) {
    Ticks ticks;
    TimerThread t;
    t.setObjectName(QStringLiteral("idleTickerTest"));
    ticks.attach(t);
    t.waitForDescriptors({});
    t.start(1, QThread::HighPriority);
    long long first = -1;
    ASSERT_TRUE(waitFor([&] { return (first = ThreadWakeUps("idleTickerTest")) >= 0; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    first = ThreadWakeUps("idleTickerTest");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long long woke = ThreadWakeUps("idleTickerTest") - first;
    EXPECT_LE(woke, 10) << "a 1 ms ticker would wake about 1000 times";
    EXPECT_EQ(ticks.count(), 0u);

    t.tickPeriodically();
    ASSERT_TRUE(waitFor([&] { return ticks.count() >= 20; }, 20000));
    t.waitForDescriptors({});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const size_t after = ticks.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(ticks.count(), after + 1) << "back on no descriptors, the ticks stop";
}
