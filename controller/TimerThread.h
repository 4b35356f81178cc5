// A ticker on a thread of its own that emits timeout() until its interval
// is 0. Receivers connect directly, so their slot runs on the ticker thread.
// It ticks in one of two ways:
// - periodically: sleeps for its interval and ticks after each sleep;
// - on descriptors (waitForDescriptors): sleeps until one of the given
//   descriptors is readable (or reports an error), then ticks at once when
//   an interval or more has passed since the previous tick, else when the
//   interval is over; with no descriptors it sleeps until told otherwise
//   and costs nothing. A datagram is so handled no later than a periodic
//   ticker would handle it, on the one wake-up it causes, and the ticks
//   that would find nothing are left out.
// The recursive mutex is not used by the ticker itself; its owner
// serialises its own work with the ticks through it (the controller's
// socket lock).
// Threads: start/stop/setInterval/waitForDescriptors/tickPeriodically from
// any thread; run() on the ticker thread. Lifetime: owned by its creator;
// the destructor ends the loop by interval 0 and waits for it. A descriptor
// handed to waitForDescriptors stays open until the ticker was given a list
// without it (the ticker is woken and lets go of it on its next look).
#pragma once

#include <QRecursiveMutex>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class TimerThread : public QThread {
    Q_OBJECT
public:
    explicit TimerThread(QObject* parent = nullptr);
    ~TimerThread() override;

    // The owner's lock, shared with the tick receivers.
    QRecursiveMutex* mutex() const { return m_mutex.get(); }
    int interval() const { return m_interval.load(std::memory_order_relaxed); }
    // Changes the period (or, on descriptors, the shortest gap between
    // ticks) of a running ticker from its next pass on; 0 ends its loop.
    void setInterval(int ms);
    // Ticks when one of these descriptors is readable; an empty list: never.
    void waitForDescriptors(std::vector<int> descriptors);
    // Ticks after every interval (the default).
    void tickPeriodically();

signals:
    void timeout();

public slots:
    void start(int ms, QThread::Priority prio);
    void start(int ms);
    void stop();

protected:
    void run() override;

private:
    // Wakes a loop that sleeps on descriptors to look at its settings again.
    void wake();
    // Sleeps until a descriptor of the list is ready (true) or the loop was
    // woken (false).
    bool sleepOnDescriptors(const std::vector<int>& descriptors);

    std::atomic<int> m_interval{0};
    // Whether run() is inside its loop; a start while it is lets the loop go
    // on with the new interval, a start after it ended starts the thread.
    // It also guards the way of ticking.
    std::mutex m_loopLock;
    bool m_looping = false;
    bool m_onDescriptors = false;
    std::vector<int> m_descriptors;
    // An event counter the loop sleeps on beside the descriptors.
    int m_wakeDescriptor = -1;
    std::unique_ptr<QRecursiveMutex> m_mutex;
};
