// The periodic ticker: start with 0, restart while sleeping, interval changes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "TimerThread.h"

namespace {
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
