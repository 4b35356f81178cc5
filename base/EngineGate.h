// Keeps audio threads out of a part of the engine while a controlling
// thread starts, restarts, switches or stops it. The audio side only
// touches two atomics; it either passes at once or (enterWithin) waits a
// bounded time for the controlling side to finish. The controlling side
// waits until no audio call is inside.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

class EngineGate {
public:
    // Audio thread: true when the engine may be called; pair with leave().
    bool enter() {
        inside.fetch_add(1);
        if (busy.load()) {
            inside.fetch_sub(1);
            return false;
        }
        return true;
    }
    // Audio thread: as enter(), waiting up to `limit` while the gate is
    // held (for a switch that takes a few milliseconds, which a device's
    // buffering absorbs better than a lost block).
    bool enterWithin(std::chrono::microseconds limit) {
        if (enter()) return true;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
            if (enter()) return true;
        }
        return false;
    }
    void leave() { inside.fetch_sub(1); }

    // Controller thread: raise the busy flag and wait for running calls.
    void close() {
        busy.store(true);
        while (inside.load() != 0) std::this_thread::yield();
    }
    void open() { busy.store(false); }
    bool isBusy() const { return busy.load(); }

    // An audio-side call inside the gate for its scope, when the gate is
    // open (or opens within `limit`).
    class Pass {
    public:
        explicit Pass(EngineGate& g) : gate(g), entered(g.enter()) {}
        Pass(EngineGate& g, std::chrono::microseconds limit) : gate(g), entered(g.enterWithin(limit)) {}
        ~Pass() {
            if (entered) gate.leave();
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        bool open() const { return entered; }

    private:
        EngineGate& gate;
        bool entered;
    };

private:
    std::atomic<bool> busy{false};
    std::atomic<int> inside{0};
};
