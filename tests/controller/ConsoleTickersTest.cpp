// The console's ticker threads: started and stopped by the controller from
// any thread, and given time to finish a pass when the console goes.
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <memory>
#include <thread>

#include "CZuzeLib.h"
#include "TestApplication.h"
#include "ConsoleTickers.h"
#include "TimerThread.h"

namespace {

TEST(ConsoleTickers, StartStopFromAnotherThreadIsDeliveredQueued) {
    vexatest::testApplication();
    CZuzeLib lib;
    ConsoleTickers tickers(&lib);
    std::thread emitter([&] { emit lib.StartStopTimer(ConsoleTickers::RECORD_START, 100); });
    emitter.join();
    // Nothing happens on the emitting thread: the GUI thread starts the ticker.
    EXPECT_FALSE(tickers.recordThread()->isRunning());
    ASSERT_TRUE(vexatest::processUntil([&] { return tickers.recordThread()->isRunning(); }));
    EXPECT_EQ(tickers.recordThread()->interval(), 100);

    std::thread stopper([&] { emit lib.StartStopTimer(ConsoleTickers::RECORD_STOP, 0); });
    stopper.join();
    ASSERT_TRUE(vexatest::processUntil([&] { return tickers.recordThread()->isFinished(); }));

    emit lib.StartStopTimer(ConsoleTickers::PLAY_START, 50);
    ASSERT_TRUE(vexatest::processUntil([&] { return tickers.playThread()->isRunning(); }));
    emit lib.StartStopTimer(ConsoleTickers::PLAY_STOP, 0);
    ASSERT_TRUE(vexatest::processUntil([&] { return tickers.playThread()->isFinished(); }));
}

TEST(ConsoleTickers, ClosingLetsARecordPassFinish) {
    vexatest::testApplication();
    CZuzeLib lib;
    auto tickers = std::make_unique<ConsoleTickers>(&lib);
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    QObject::connect(
        tickers->recordThread(), &TimerThread::timeout, tickers->recordThread(),
        [&] {
            if (entered.exchange(true)) return;
            QThread::msleep(400);  // a long write to the recording
            finished = true;
        },
        Qt::DirectConnection);
    tickers->StartStopTimer(ConsoleTickers::RECORD_START, 10);
    ASSERT_TRUE(vexatest::processUntil([&] { return entered.load(); }));
    tickers.reset();
    EXPECT_TRUE(finished.load()) << "the pass in progress was cut";
}

}  // namespace
