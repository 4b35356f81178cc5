#include "TimerThread.h"

TimerThread::TimerThread(QObject* parent) : QThread(parent), m_mutex(std::make_unique<QRecursiveMutex>()) {}

TimerThread::~TimerThread() {
    // The loop ends after its current sleep (at most one period); it is
    // never terminated by force.
    setInterval(0);
    wait();
}

void TimerThread::start(int ms, QThread::Priority prio) {
    {
        std::lock_guard<std::mutex> lock(m_loopLock);
        setInterval(ms);
        if (m_looping) return;
        m_looping = true;
    }
    // A loop that has just ended may still be leaving run().
    wait();
    QThread::start(prio);
}

void TimerThread::start(int ms) { start(ms, QThread::NormalPriority); }

void TimerThread::stop() { setInterval(0); }

void TimerThread::run() {
    for (;;) {
        int ms;
        {
            std::lock_guard<std::mutex> lock(m_loopLock);
            ms = interval();
            if (ms == 0) {
                m_looping = false;
                return;
            }
        }
        QThread::msleep(static_cast<unsigned long>(ms));
        {
            std::lock_guard<std::mutex> lock(m_loopLock);
            if (interval() == 0) {
                m_looping = false;
                return;
            }
        }
        emit timeout();
    }
}
