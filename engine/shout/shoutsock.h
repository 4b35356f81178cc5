// A small layer over BSD sockets for the source connection: IPv4 TCP
// sockets with blocking and non-blocking connects, a connect test, writes
// and reads. Sockets are plain descriptors; -1 means failure. No send ever
// raises SIGPIPE: a closed peer shows as a write error.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <sys/uio.h>

typedef int sock_t;

enum : int {
    SOCK_ERROR = -1,
    SOCK_MODE_BLOCK = 0,
    SOCK_MODE_NONBLOCK = 1,
    // Results of sock_connected besides 1 (connected) and 0 (under way).
    SOCK_TIMEOUT = -2,
};

void sock_initialize();
void sock_shutdown();

int sock_error();
// True for 0, EINTR, EAGAIN, EINPROGRESS and EALREADY.
int sock_recoverable(int error);
// True for EAGAIN, EINPROGRESS and EALREADY.
int sock_stalled(int error);
int sock_valid_socket(sock_t sock);
int sock_set_blocking(sock_t sock, int mode);
int sock_set_nolinger(sock_t sock);
int sock_set_nodelay(sock_t sock);
int sock_set_keepalive(sock_t sock);
// Keep-alive with its timing: the first probe after idleSeconds without
// traffic, then one every intervalSeconds, at most count unanswered.
int sock_set_keepalive_timing(sock_t sock, int idleSeconds, int intervalSeconds, int count);
// Data the peer leaves unacknowledged this long (keep-alive probes
// included) ends the connection with a time-out.
int sock_set_user_timeout(sock_t sock, unsigned int milliseconds);
// The kernel's send buffer for the socket (it keeps about twice this for
// its own accounting).
int sock_set_send_buffer(sock_t sock, int bytes);
// 1 when the peer has closed the connection (an end of its data, a
// hang-up) or the connection failed (a reset, a time-out); 0 while it
// stands. Looks without waiting and without writing; bytes the peer sent
// are read and dropped.
int sock_peer_gone(sock_t sock);
int sock_close(sock_t sock);
char* sock_get_localip(char* buffer, int length);

int sock_try_connection(sock_t sock, const char* host, unsigned int port);
sock_t sock_connect_non_blocking(const char* host, unsigned int port);
sock_t sock_connect_wto(const char* host, int port, int timeoutSeconds);
// 1 when connected, 0 while the connect is under way, -1 when the connect
// failed (errno holds the reason) or the wait failed, -2 on a time-out.
int sock_connected(sock_t sock, int timeoutSeconds);

sock_t sock_get_server_socket(int port, const char* host);
int sock_listen(sock_t serverSocket, int backlog);
sock_t sock_accept(sock_t serverSocket, char* address, size_t length);

int sock_write_bytes(sock_t sock, const void* data, size_t length);
int sock_write_string(sock_t sock, const char* text);
int sock_write(sock_t sock, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
int sock_write_fmt(sock_t sock, const char* format, va_list arguments);
int sock_writev(sock_t sock, const struct iovec* buffers, size_t count);

int sock_read_bytes(sock_t sock, char* buffer, int length);
int sock_read_line(sock_t sock, char* buffer, int length);
// Reads byte by byte, dropping CR, until the data end with an empty line.
int _shout_util_read_header(sock_t sock, char* buffer, unsigned long length);
