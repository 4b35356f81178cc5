// Tells whether a source connection still stands, from the connection
// itself: no other connection is made and nothing is asked of the server.
// - A server that closes the connection (killed, restarted, its own source
//   time-out) shows on the socket at once, also while nothing is sent
//   (peerGone, which the controller's poll looks at).
// - A lost path shows as a time-out of the socket: data or keep-alive
//   probes left unacknowledged for kUserTimeoutMs end the connection.
// - A server that stops taking data (a stopped process whose kernel still
//   acknowledges for a while) shows once the stream has made no progress
//   for kNoProgressMs while data waits. The socket's send buffer and the
//   client's queue hold only a few seconds of the stream, so that this
//   starts soon after the server's own buffer filled.
// A stream that makes progress is never taken for lost, whatever its pace.
// Threads: prepare and the limits on the thread that logs in; stalled on
// the thread that sends; peerGone on any thread while the socket is open.
// Lifetime: one per streaming client, started at each login.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shoutsock.h"

class ShoutLiveness {
public:
    // No progress for this long while data waits: the server takes no more.
    static constexpr int64_t kNoProgressMs = 10000;
    // Sent data (or keep-alive probes) unacknowledged this long: the path is lost.
    static constexpr unsigned int kUserTimeoutMs = 10000;
    // Keep-alive on an idle connection: first probe, spacing and count (the
    // user time-out ends the connection first).
    static constexpr int kKeepAliveIdleSeconds = 2;
    static constexpr int kKeepAliveIntervalSeconds = 1;
    static constexpr int kKeepAliveProbes = 10;
    // The socket's send buffer and the client's queue in stream time, and
    // their floors for streams of a low or unknown bitrate.
    static constexpr int kSendBufferMs = 1000;
    static constexpr int kQueueMs = 4000;
    static constexpr int kMinSendBufferBytes = 8192;
    static constexpr int kMinQueueBytes = 16384;
    // The bitrate assumed when a stream gives none.
    static constexpr int kDefaultBitrate = 128000;

    // The socket options of a source connection at `bitrate` (bit/s):
    // user time-out, keep-alive and a small send buffer. False when the
    // system refused one.
    static bool prepare(sock_t socket, int bitrate);
    // The most bytes the client queues for a stream of `bitrate`.
    static size_t queueLimit(int bitrate);
    // The socket's send buffer for a stream of `bitrate`.
    static int sendBuffer(int bitrate);
    // The peer closed the connection or it failed.
    static bool peerGone(sock_t socket) { return sock_peer_gone(socket) != 0; }

    // A new connection made progress at nowMs.
    void start(int64_t nowMs);
    // After a send: `written` is the bytes the socket has taken so far,
    // `queued` the bytes waiting in the client's queue. True once data has
    // waited without any progress for kNoProgressMs.
    bool stalled(uint64_t written, size_t queued, int64_t nowMs);

private:
    uint64_t lastWritten = 0;
    int64_t lastProgressMs = 0;
};
