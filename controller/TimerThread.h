// A periodic ticker on a thread of its own: sleeps for its interval and
// emits timeout() after each sleep, until the interval is 0. Receivers
// connect directly, so their slot runs on the ticker thread. The recursive
// mutex is not used by the ticker itself; its owner serialises its own work
// with the ticks through it (the controller's socket lock).
// Threads: start/stop/setInterval from the owner's thread; run() on the
// ticker thread. Lifetime: owned by its creator; the destructor ends the
// loop by interval 0 and waits for it.
#pragma once

#include <QRecursiveMutex>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>

class TimerThread : public QThread {
    Q_OBJECT
public:
    explicit TimerThread(QObject* parent = nullptr);
    ~TimerThread() override;

    // The owner's lock, shared with the tick receivers.
    QRecursiveMutex* mutex() const { return m_mutex.get(); }
    int interval() const { return m_interval.load(std::memory_order_relaxed); }
    // Changes the period of a running ticker from its next pass on.
    void setInterval(int ms) { m_interval.store(ms, std::memory_order_relaxed); }

signals:
    void timeout();

public slots:
    void start(int ms, QThread::Priority prio);
    void start(int ms);
    void stop();

protected:
    void run() override;

private:
    std::atomic<int> m_interval{0};
    // Whether run() is inside its loop; a start while it is lets the loop go
    // on with the new interval, a start after it ended starts the thread.
    std::mutex m_loopLock;
    bool m_looping = false;
    std::unique_ptr<QRecursiveMutex> m_mutex;
};
