// Keeps the audio threads out of the engine while the controller starts,
// restarts or stops it. The audio side only touches two atomics, so it never
// blocks; the controller side waits until no audio call is inside.
#pragma once

#include <atomic>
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
    void leave() { inside.fetch_sub(1); }

    // Controller thread: raise the busy flag and wait for running calls.
    void close() {
        busy.store(true);
        while (inside.load() != 0) std::this_thread::yield();
    }
    void open() { busy.store(false); }
    bool isBusy() const { return busy.load(); }

    // An audio-side call inside the gate for its scope, when the gate is open.
    class Pass {
    public:
        explicit Pass(EngineGate& g) : gate(g), entered(g.enter()) {}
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
