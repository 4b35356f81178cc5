#include "VirtualDeviceClock.h"

#include <algorithm>
#include <chrono>

#include "VirtualStream.h"

namespace {
// A clock that falls further behind than this many periods starts afresh
// instead of catching up in a burst.
constexpr int kMaxLatePeriods = 8;
}  // namespace

VirtualDeviceClock::VirtualDeviceClock(double sampleRate, int framesPerBuffer)
    : rate(sampleRate), frames(framesPerBuffer) {}

VirtualDeviceClock::~VirtualDeviceClock() {
    {
        std::lock_guard<std::mutex> guard(lock);
        running = false;
        streams.clear();
    }
    wake.notify_all();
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
    wake.notify_all();
    if (thread.joinable()) thread.join();
}

void VirtualDeviceClock::run() {
    using Clock = std::chrono::steady_clock;
    const auto periodLength =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frames / rate));
    auto next = Clock::now() + periodLength;
    std::unique_lock<std::mutex> guard(lock);
    while (running) {
        wake.wait_until(guard, next, [this] { return !running; });
        if (!running) break;
        for (VirtualStream* s : streams)
            if (s->isInput()) s->period();
        for (VirtualStream* s : streams)
            if (!s->isInput()) s->period();
        next += periodLength;
        const auto now = Clock::now();
        if (now - next > kMaxLatePeriods * periodLength) next = now + periodLength;
    }
}
