#include "WaitUntil.h"

#include <chrono>
#include <thread>

namespace vexatest {

bool waitUntil(const std::function<bool()>& done, int timeoutMs, int pollMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        if (pollMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
}

}  // namespace vexatest
