#include "shoutprobe.h"

#include <cerrno>

#include <unistd.h>

#include "shoutsock.h"

namespace {
constexpr char kRequest[] = "HEAD / HTTP/1.0\r\n\r\n";
}  // namespace

void ShoutProbe::start(const sockaddr_storage& server, socklen_t length, int64_t nowMs) {
    stop();
    address = server;
    addressLength = length;
    nextProbeMs = nowMs + kEveryMs;
    waitingSinceMs = -1;
}

void ShoutProbe::stop() {
    close();
    addressLength = 0;
}

void ShoutProbe::close() {
    if (socket >= 0) ::close(socket);
    socket = -1;
    asked = false;
}

void ShoutProbe::retry(int64_t nowMs) {
    close();
    nextProbeMs = nowMs + kRetryMs;
}

bool ShoutProbe::hangs(int64_t nowMs) {
    if (addressLength == 0) return false;
    if (socket < 0 && nowMs >= nextProbeMs) {
        if (waitingSinceMs < 0) waitingSinceMs = nowMs;
        socket = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (socket >= 0 && ::connect(socket, reinterpret_cast<const sockaddr*>(&address), addressLength) != 0 &&
            errno != EINPROGRESS)
            retry(nowMs);
    }
    if (socket >= 0 && !asked) {
        const int connected = sock_connected(socket, 0);
        if (connected < 0) {
            retry(nowMs);
        } else if (connected == 1) {
            asked = ::send(socket, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL | MSG_DONTWAIT) > 0;
            if (!asked) retry(nowMs);
        }
    }
    if (socket >= 0 && asked) {
        char answer[64];
        const ssize_t got = ::recv(socket, answer, sizeof answer, MSG_DONTWAIT);
        if (got >= 0 || !sock_recoverable(errno)) {
            // An answer, a close or a reset: the server runs.
            close();
            waitingSinceMs = -1;
            nextProbeMs = nowMs + kEveryMs;
            return false;
        }
    }
    return waitingSinceMs >= 0 && nowMs - waitingSinceMs >= kAnswerMs;
}
