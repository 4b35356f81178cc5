#include "shoutsock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "shoutresolver.h"

namespace {

constexpr int kFormatBuffer = 1024;
constexpr int kHostNameLimit = 1024;
constexpr int kDefaultBacklog = 10;
constexpr int kMsPerSecond = 1000;
constexpr int kDottedLength = 16;
// What sock_peer_gone reads and drops of a peer that sent something, at most.
constexpr int kScrapBytes = 512;
constexpr int kScrapReads = 8;

bool setIntOption(sock_t sock, int level, int option, int value) {
    return setsockopt(sock, level, option, &value, sizeof value) == 0;
}

// Starts a TCP connect to a dotted IPv4 address; the system's result.
int startConnect(sock_t sock, const char* dotted, unsigned int port) {
    struct sockaddr_in peer;
    std::memset(&peer, 0, sizeof peer);
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, dotted, &peer.sin_addr) != 1) return SOCK_ERROR;
    return connect(sock, reinterpret_cast<struct sockaddr*>(&peer), sizeof peer);
}

bool connectTargetValid(const char* host, unsigned int port) {
    return host && *host && port > 0 && port <= 0xFFFF;
}

bool connectStarted(int result) { return result == 0 || sock_stalled(sock_error()); }

}  // namespace

void sock_initialize() { resolver_initialize(); }

void sock_shutdown() { resolver_shutdown(); }

int sock_error() { return errno; }

int sock_recoverable(int error) {
    return error == 0 || error == EINTR || error == EAGAIN || error == EWOULDBLOCK ||
           error == EINPROGRESS || error == EALREADY;
}

int sock_stalled(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS || error == EALREADY;
}

int sock_valid_socket(sock_t sock) {
    int type = 0;
    socklen_t size = sizeof type;
    return getsockopt(sock, SOL_SOCKET, SO_TYPE, &type, &size) == 0;
}

int sock_set_blocking(sock_t sock, int mode) {
    if (!sock_valid_socket(sock) || mode < SOCK_MODE_BLOCK || mode > SOCK_MODE_NONBLOCK) return SOCK_ERROR;
    int flags = fcntl(sock, F_GETFL, 0);
    if (flags < 0) return SOCK_ERROR;
    flags = mode == SOCK_MODE_NONBLOCK ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(sock, F_SETFL, flags);
}

int sock_set_nolinger(sock_t sock) {
    struct linger off = {0, 0};
    return setsockopt(sock, SOL_SOCKET, SO_LINGER, &off, sizeof off);
}

int sock_set_nodelay(sock_t sock) { return setIntOption(sock, IPPROTO_TCP, TCP_NODELAY, 1) ? 0 : -1; }

int sock_set_keepalive(sock_t sock) { return setIntOption(sock, SOL_SOCKET, SO_KEEPALIVE, 1) ? 0 : -1; }

int sock_set_keepalive_timing(sock_t sock, int idleSeconds, int intervalSeconds, int count) {
    const bool set = setIntOption(sock, SOL_SOCKET, SO_KEEPALIVE, 1) &&
                     setIntOption(sock, IPPROTO_TCP, TCP_KEEPIDLE, idleSeconds) &&
                     setIntOption(sock, IPPROTO_TCP, TCP_KEEPINTVL, intervalSeconds) &&
                     setIntOption(sock, IPPROTO_TCP, TCP_KEEPCNT, count);
    return set ? 0 : -1;
}

int sock_set_user_timeout(sock_t sock, unsigned int milliseconds) {
    return setsockopt(sock, IPPROTO_TCP, TCP_USER_TIMEOUT, &milliseconds, sizeof milliseconds);
}

int sock_set_send_buffer(sock_t sock, int bytes) { return setIntOption(sock, SOL_SOCKET, SO_SNDBUF, bytes) ? 0 : -1; }

int sock_peer_gone(sock_t sock) {
    if (sock < 0) return 1;
    struct pollfd look = {sock, POLLIN | POLLRDHUP, 0};
    int ready = poll(&look, 1, 0);
    if (ready < 0) return errno == EINTR ? 0 : 1;
    if (ready == 0) return 0;
    if (look.revents & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL)) return 1;
    char scrap[kScrapBytes];
    for (int i = 0; i < kScrapReads; ++i) {
        ssize_t got = recv(sock, scrap, sizeof scrap, MSG_DONTWAIT);
        if (got == 0) return 1;
        if (got < 0) return sock_recoverable(errno) ? 0 : 1;
    }
    return 0;
}

int sock_close(sock_t sock) { return close(sock); }

char* sock_get_localip(char* buffer, int length) {
    char host[kHostNameLimit + 1];
    if (gethostname(host, kHostNameLimit) != 0) return nullptr;
    host[kHostNameLimit] = 0;
    return resolver_getip(host, buffer, length);
}

int sock_try_connection(sock_t sock, const char* host, unsigned int port) {
    if (!connectTargetValid(host, port)) return SOCK_ERROR;
    char dotted[kDottedLength];
    if (!resolver_getip(host, dotted, sizeof dotted)) {
        sock_close(sock);
        return SOCK_ERROR;
    }
    return startConnect(sock, dotted, port);
}

sock_t sock_connect_non_blocking(const char* host, unsigned int port) {
    if (!connectTargetValid(host, port)) return SOCK_ERROR;
    char dotted[kDottedLength];
    if (!resolver_getip(host, dotted, sizeof dotted)) return SOCK_ERROR;
    sock_t sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) return SOCK_ERROR;
    if (sock_set_blocking(sock, SOCK_MODE_NONBLOCK) < 0 || !connectStarted(startConnect(sock, dotted, port))) {
        sock_close(sock);
        return SOCK_ERROR;
    }
    return sock;
}

sock_t sock_connect_wto(const char* host, int port, int timeoutSeconds) {
    if (port <= 0 || !connectTargetValid(host, static_cast<unsigned int>(port))) return SOCK_ERROR;
    char dotted[kDottedLength];
    if (!resolver_getip(host, dotted, sizeof dotted)) return SOCK_ERROR;
    sock_t sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) return SOCK_ERROR;
    bool ok;
    if (timeoutSeconds <= 0) {
        ok = startConnect(sock, dotted, static_cast<unsigned int>(port)) == 0;
    } else {
        ok = sock_set_blocking(sock, SOCK_MODE_NONBLOCK) == 0 &&
             connectStarted(startConnect(sock, dotted, static_cast<unsigned int>(port))) &&
             sock_connected(sock, timeoutSeconds) == 1 && sock_set_blocking(sock, SOCK_MODE_BLOCK) == 0;
    }
    if (!ok) {
        sock_close(sock);
        return SOCK_ERROR;
    }
    return sock;
}

// A writable socket is only connected when it has no pending error: a
// refused connect also makes the socket writable.
int sock_connected(sock_t sock, int timeoutSeconds) {
    struct pollfd watch;
    watch.fd = sock;
    watch.events = POLLOUT;
    watch.revents = 0;
    int waitMs = timeoutSeconds < 0 ? -1 : timeoutSeconds * kMsPerSecond;
    int ready = poll(&watch, 1, waitMs);
    if (ready < 0) return sock_recoverable(sock_error()) ? 0 : SOCK_ERROR;
    if (ready == 0) return timeoutSeconds == 0 ? 0 : SOCK_TIMEOUT;

    int pending = 0;
    socklen_t size = sizeof pending;
    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &pending, &size) != 0) return SOCK_ERROR;
    if (pending != 0) {
        errno = pending;
        return SOCK_ERROR;
    }
    return 1;
}

sock_t sock_get_server_socket(int port, const char* host) {
    if (port < 0 || port > 0xFFFF) return SOCK_ERROR;
    struct sockaddr_in local;
    std::memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (host) {
        char dotted[kDottedLength];
        if (!resolver_getip(host, dotted, sizeof dotted)) return SOCK_ERROR;
        inet_pton(AF_INET, dotted, &local.sin_addr);
    }
    sock_t sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) return SOCK_ERROR;
    setIntOption(sock, SOL_SOCKET, SO_REUSEADDR, 1);
    if (bind(sock, reinterpret_cast<struct sockaddr*>(&local), sizeof local) != 0) {
        sock_close(sock);
        return SOCK_ERROR;
    }
    return sock;
}

int sock_listen(sock_t serverSocket, int backlog) {
    if (!sock_valid_socket(serverSocket)) return 0;
    return listen(serverSocket, backlog <= 0 ? kDefaultBacklog : backlog) == 0;
}

sock_t sock_accept(sock_t serverSocket, char* address, size_t length) {
    struct sockaddr_in peer;
    socklen_t size = sizeof peer;
    sock_t sock = accept(serverSocket, reinterpret_cast<struct sockaddr*>(&peer), &size);
    if (sock < 0) return SOCK_ERROR;
    if (address && length > 0) {
        char dotted[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &peer.sin_addr, dotted, sizeof dotted);
        size_t n = strnlen(dotted, length - 1);
        std::memcpy(address, dotted, n);
        address[n] = 0;
        sock_set_nolinger(sock);
        sock_set_keepalive(sock);
    }
    return sock;
}

int sock_write_bytes(sock_t sock, const void* data, size_t length) {
    if (!data || length == 0) return SOCK_ERROR;
    return static_cast<int>(send(sock, data, length, MSG_NOSIGNAL));
}

int sock_write_string(sock_t sock, const char* text) {
    if (!text || !*text) return 0;
    return sock_write_bytes(sock, text, std::strlen(text)) > 0;
}

int sock_write(sock_t sock, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int sent = sock_write_fmt(sock, format, arguments);
    va_end(arguments);
    return sent;
}

int sock_write_fmt(sock_t sock, const char* format, va_list arguments) {
    char fixed[kFormatBuffer];
    va_list again;
    va_copy(again, arguments);
    int needed = vsnprintf(fixed, sizeof fixed, format, arguments);
    if (needed <= 0) {
        va_end(again);
        return SOCK_ERROR;
    }
    // The text may hold credentials: the buffers are cleared after the send.
    if (needed < kFormatBuffer) {
        va_end(again);
        int sent = sock_write_bytes(sock, fixed, static_cast<size_t>(needed));
        explicit_bzero(fixed, sizeof fixed);
        return sent;
    }
    char* exact = static_cast<char*>(std::malloc(static_cast<size_t>(needed) + 1));
    if (!exact) {
        va_end(again);
        return SOCK_ERROR;
    }
    vsnprintf(exact, static_cast<size_t>(needed) + 1, format, again);
    va_end(again);
    int sent = sock_write_bytes(sock, exact, static_cast<size_t>(needed));
    explicit_bzero(exact, static_cast<size_t>(needed));
    std::free(exact);
    return sent;
}

int sock_writev(sock_t sock, const struct iovec* buffers, size_t count) {
    int total = 0;
    bool first = true;
    for (size_t i = 0; i < count; ++i) {
        if (!buffers[i].iov_base || buffers[i].iov_len == 0) continue;
        int sent = sock_write_bytes(sock, buffers[i].iov_base, buffers[i].iov_len);
        if (sent < 0) return first ? SOCK_ERROR : total;
        first = false;
        total += sent;
        if (static_cast<size_t>(sent) < buffers[i].iov_len) break;
    }
    return total;
}

int sock_read_bytes(sock_t sock, char* buffer, int length) {
    if (!buffer || length <= 0) return 0;
    return static_cast<int>(recv(sock, buffer, static_cast<size_t>(length), 0));
}

int sock_read_line(sock_t sock, char* buffer, int length) {
    if (!buffer || length <= 0) return 0;
    int stored = 0;
    char c = 0;
    while (stored < length - 1) {
        if (recv(sock, &c, 1, 0) != 1) {
            buffer[stored] = 0;
            return 0;
        }
        if (c == '\n') break;
        if (c != '\r') buffer[stored++] = c;
    }
    buffer[stored] = 0;
    return 1;
}

int _shout_util_read_header(sock_t sock, char* buffer, unsigned long length) {
    if (!buffer || length == 0) return 0;
    unsigned long stored = 0;
    char c = 0;
    while (stored < length - 1) {
        if (recv(sock, &c, 1, 0) != 1) break;
        if (c == '\r') continue;
        buffer[stored++] = c;
        if (c == '\n' && stored >= 2 && buffer[stored - 2] == '\n') {
            buffer[stored] = 0;
            return 1;
        }
    }
    buffer[stored] = 0;
    return 0;
}
