// Tells a streaming server that has stopped taking the stream. A server
// that hangs (a stopped process, a wedged host) still has its kernel
// acknowledge what arrives, and the send socket takes data for minutes
// before anything fails; but the server's receive window, which a server
// that reads keeps open, only shrinks. The watch samples the connection's
// TCP state as the stream is sent: it counts as stalled once, for
// kStallMs, the window has not grown while it kept shrinking, or nothing
// at all was acknowledged while data waited.
// Threads: the thread that sends the stream. Lifetime: one per connection,
// reset at each login.
#pragma once

#include <cstddef>
#include <cstdint>

class ShoutStallWatch {
public:
    // How long a server may take nothing before the stream counts as broken.
    static constexpr int64_t kStallMs = 4000;
    // The TCP state is read at most this often.
    static constexpr int64_t kSampleMs = 250;

    void reset() { started = false; }
    // Samples `socket` (due every kSampleMs) with `queued` bytes waiting in
    // the connection's own queue; true once the server takes nothing.
    bool stalled(int socket, size_t queued, int64_t nowMs);

    // One reading of the connection's state: bytes the server acknowledged,
    // its receive window (0 when the system does not tell it) and whether
    // data waits to be sent or acknowledged.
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
    int64_t ackedMs = 0;     // when the acknowledged count last grew
    uint32_t window = 0;     // the window at the last reading
    uint32_t riseWindow = 0; // the window when it last grew
    uint64_t riseAcked = 0;  // the acknowledged count then
    int64_t riseMs = 0;      // when it last grew (or the watch started)
    int64_t dropMs = 0;      // when it last shrank
};
