// A stream a test sends at the pace of a real peer: a step every 20 ms (a
// packet's time), counted from the start so a late step does not delay
// the ones after it, on a thread of its own from construction until stop()
// or destruction. The step chooses the socket and the stream; it must stay
// valid that long.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

namespace vexatest {

class StreamPacer {
public:
    using Step = std::function<void()>;
    static constexpr int kStepMs = 20;

    explicit StreamPacer(Step step) : step_(std::move(step)), thread_([this] { run(); }) {}
    ~StreamPacer() { stop(); }
    StreamPacer(const StreamPacer&) = delete;
    StreamPacer& operator=(const StreamPacer&) = delete;
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; !stop_.load(); ++n) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(kStepMs * n));
            step_();
        }
    }
    Step step_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vexatest
