#include "TimerThread.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

TimerThread::TimerThread(QObject* parent)
    : QThread(parent),
      m_wakeDescriptor(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      m_mutex(std::make_unique<QRecursiveMutex>()) {}

TimerThread::~TimerThread() {
    // The loop ends after its current sleep (at most one period, or at once
    // when it sleeps on descriptors); it is never terminated by force.
    setInterval(0);
    wait();
    if (m_wakeDescriptor >= 0) close(m_wakeDescriptor);
}

void TimerThread::setInterval(int ms) {
    m_interval.store(ms, std::memory_order_relaxed);
    wake();
}

void TimerThread::waitForDescriptors(std::vector<int> descriptors) {
    {
        std::lock_guard<std::mutex> lock(m_loopLock);
        m_onDescriptors = true;
        m_descriptors = std::move(descriptors);
    }
    wake();
}

void TimerThread::tickPeriodically() {
    {
        std::lock_guard<std::mutex> lock(m_loopLock);
        m_onDescriptors = false;
        m_descriptors.clear();
    }
    wake();
}

void TimerThread::wake() {
    if (m_wakeDescriptor < 0) return;
    const uint64_t one = 1;
    // The counter only saturates after 2^64 - 2 unread wake-ups.
    [[maybe_unused]] const ssize_t written = write(m_wakeDescriptor, &one, sizeof one);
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

bool TimerThread::sleepOnDescriptors(const std::vector<int>& descriptors) {
    std::vector<pollfd> watched;
    watched.reserve(descriptors.size() + 1);
    watched.push_back(pollfd{m_wakeDescriptor, POLLIN, 0});
    for (int d : descriptors) watched.push_back(pollfd{d, POLLIN, 0});
    const int ready = poll(watched.data(), watched.size(), -1);
    if (ready <= 0) return false;  // interrupted: look again
    if (watched[0].revents) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = read(m_wakeDescriptor, &count, sizeof count);
        return false;
    }
    return true;
}

void TimerThread::run() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastTickEnd = Clock::now();
    for (;;) {
        int ms;
        bool onDescriptors;
        std::vector<int> descriptors;
        {
            std::lock_guard<std::mutex> lock(m_loopLock);
            ms = interval();
            if (ms == 0) {
                m_looping = false;
                return;
            }
            onDescriptors = m_onDescriptors && m_wakeDescriptor >= 0;
            if (onDescriptors) descriptors = m_descriptors;
        }
        if (!onDescriptors) {
            QThread::msleep(static_cast<unsigned long>(ms));
        } else {
            if (!sleepOnDescriptors(descriptors)) continue;
            // A datagram that comes a whole interval or more after the last
            // tick is handled on the wake it caused. One that comes sooner
            // waits until the interval since that tick is over, so that
            // datagrams arriving together are handled in one pass and a
            // receiver that leaves one waiting is ticked no more often than
            // periodic ticks would tick it.
            const Clock::time_point due = lastTickEnd + std::chrono::milliseconds(ms);
            if (Clock::now() < due) std::this_thread::sleep_until(due);
        }
        {
            std::lock_guard<std::mutex> lock(m_loopLock);
            if (interval() == 0) {
                m_looping = false;
                return;
            }
        }
        emit timeout();
        lastTickEnd = Clock::now();
    }
}
