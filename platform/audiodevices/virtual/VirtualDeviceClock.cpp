#include "VirtualDeviceClock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

#include "VirtualStream.h"

namespace {
// A clock that falls further behind than this many periods starts afresh
// instead of catching up in a burst.
constexpr int kMaxLatePeriods = 8;

using Clock = std::chrono::steady_clock;

// Sleeps until the time on the steady clock (CLOCK_MONOTONIC).
void sleepUntil(Clock::time_point when) {
    const auto sinceStart = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceStart);
    timespec at{};
    at.tv_sec = static_cast<time_t>(seconds.count());
    at.tv_nsec = static_cast<long>((sinceStart - seconds).count());
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}
}  // namespace

VirtualDeviceClock::VirtualDeviceClock(double sampleRate, int framesPerBuffer)
    : rate(sampleRate), frames(framesPerBuffer) {}

VirtualDeviceClock::~VirtualDeviceClock() {
    {
        std::lock_guard<std::mutex> guard(lock);
        running = false;
        streams.clear();
    }
    if (thread.joinable()) thread.join();
}

void VirtualDeviceClock::join(VirtualStream* stream) {
    std::lock_guard<std::mutex> serial(control);
    {
        std::lock_guard<std::mutex> guard(lock);
        if (std::find(streams.begin(), streams.end(), stream) == streams.end()) streams.push_back(stream);
        if (running) return;
        running = true;
    }
    if (thread.joinable()) thread.join();
    thread = std::thread([this] { run(); });
}

void VirtualDeviceClock::leave(VirtualStream* stream) {
    std::lock_guard<std::mutex> serial(control);
    bool last;
    {
        std::lock_guard<std::mutex> guard(lock);
        streams.erase(std::remove(streams.begin(), streams.end(), stream), streams.end());
        last = streams.empty();
        if (last) running = false;
    }
    if (!last) return;
    if (thread.joinable()) thread.join();
}

// Each tick is one sleep to an absolute time, without the lock, so that a
// period costs a single wake-up; a stop is seen at the next tick, at most a
// period later.
void VirtualDeviceClock::run() {
    const auto periodLength =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frames / rate));
    auto next = Clock::now() + periodLength;
    for (;;) {
        sleepUntil(next);
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!running) break;
            for (VirtualStream* s : streams)
                if (s->isInput()) s->period();
            for (VirtualStream* s : streams)
                if (!s->isInput()) s->period();
        }
        next += periodLength;
        const auto now = Clock::now();
        if (now - next > kMaxLatePeriods * periodLength) next = now + periodLength;
    }
}
