// Tells a streaming server that has stopped taking the stream. A server
// that hangs (a stopped process, a wedged host) still has its kernel
// acknowledge what arrives, and the kernels' buffers take the stream for
// seconds to minutes before a send fails, so the stream connection itself
// shows nothing in time. The probe asks the server now and then, on a
// connection of its own to the server's port, for the head of its front
// page ("HEAD / HTTP/1.0"); any answer to it, even a refusal or a close,
// shows that the server runs. A server that has left the probes unanswered
// for kAnswerMs (a connect that fails is tried again kRetryMs later) hangs.
// All of it is non-blocking and driven by the sends of the stream.
// Threads: the thread that sends the stream (stop also from the thread
// that closes it, never at the same time). Lifetime: one per streaming
// client, started at each login.
#pragma once

#include <cstdint>

#include <sys/socket.h>

class ShoutProbe {
public:
    // A probe starts this long after the server last answered one.
    static constexpr int64_t kEveryMs = 3000;
    // Probes left unanswered this long: the server hangs.
    static constexpr int64_t kAnswerMs = 4000;
    // A probe whose connection failed is tried again after this.
    static constexpr int64_t kRetryMs = 500;

    ShoutProbe() = default;
    ~ShoutProbe() { stop(); }
    ShoutProbe(const ShoutProbe&) = delete;
    ShoutProbe& operator=(const ShoutProbe&) = delete;

    // Probes `server` (an address and the port that answers HTTP) from nowMs on.
    void start(const sockaddr_storage& server, socklen_t length, int64_t nowMs);
    // Closes a probe under way; nothing is probed until the next start.
    void stop();
    // Advances the probe; true once the server has left the probes
    // unanswered for kAnswerMs.
    bool hangs(int64_t nowMs);

private:
    void close();
    // A probe failed before it could be answered: another follows soon.
    void retry(int64_t nowMs);

    sockaddr_storage address{};
    socklen_t addressLength = 0;
    int socket = -1;
    bool asked = false;
    int64_t nextProbeMs = 0;
    // When the first probe since the last answer started; -1: none waits.
    int64_t waitingSinceMs = -1;
};
