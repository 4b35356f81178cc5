// Tells a streaming server that has stopped taking the stream. A server
// that hangs (a stopped process, a wedged host) still has its kernel
// acknowledge what arrives, and the send socket takes data for minutes
// before anything fails. But a server that reads keeps its TCP receive
// buffer empty, so the window it offers stays at its full size; once the
// unread data fill its buffer the window falls below that and stays there.
// The watch samples the connection's TCP state as the stream is sent: it
// counts as stalled once the window has stayed below its full size for
// kClosingMs while data went on arriving, or nothing at all was
// acknowledged for kStallMs while data waited (a host that is gone).
// Threads: the thread that sends the stream. Lifetime: one per connection,
// reset at each login.
#pragma once

#include <cstddef>
#include <cstdint>

class ShoutStallWatch {
public:
    // How long nothing may be acknowledged while data wait.
    static constexpr int64_t kStallMs = 4000;
    // How long the window may stay below its full size.
    static constexpr int64_t kClosingMs = 2000;
    // The TCP state is read at most this often.
    static constexpr int64_t kSampleMs = 250;

    void reset() { started = false; }
    // Samples `socket` (due every kSampleMs) with `queued` bytes waiting in
    // the connection's own queue; true once the server takes nothing.
    bool stalled(int socket, size_t queued, int64_t nowMs);

    // One reading of the connection's state: bytes the server acknowledged,
    // its receive window (when the system tells it) and whether data wait
    // to be sent or acknowledged.
    struct Sample {
        uint64_t acked = 0;
        uint32_t window = 0;
        bool windowKnown = false;
        bool waiting = false;
    };
    // The verdict on one reading at nowMs.
    bool take(const Sample& s, int64_t nowMs);

private:
    bool started = false;
    int64_t lastSampleMs = 0;
    uint64_t acked = 0;
    int64_t ackedMs = 0;        // when the acknowledged count last grew
    uint32_t fullWindow = 0;    // the largest window offered so far
    int64_t openMs = 0;         // when the window was last at its full size
    uint64_t ackedWhenOpen = 0; // the acknowledged count then
};
