// The socket, resolver and clock layer under the source connection, on
// loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "PeerProcess.h"
#include "shoutresolver.h"
#include "shoutsock.h"
#include "shouttiming.h"

namespace {

// A listening socket on an ephemeral loopback port.
struct Listener {
    int s = -1;
    int port = 0;
    explicit Listener(int backlog = 8) {
        s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(s, backlog);
        socklen_t len = sizeof a;
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { close(s); }
    int acceptOne() { return accept(s, nullptr, nullptr); }
};

// A connected pair: our socket and the accepted end.
struct Pair {
    Listener l;
    int ours = sock_connect_wto("127.0.0.1", l.port, 0);
    int theirs = l.acceptOne();
    ~Pair() {
        if (ours >= 0) close(ours);
        if (theirs >= 0) close(theirs);
    }
};

}  // namespace

TEST(ShoutSocket, ConnectedIsPendingUntilThePeerAccepts) {
    // A listener with a full queue leaves a further connect pending.
    Listener l(0);
    int first = sock_connect_non_blocking("127.0.0.1", static_cast<unsigned>(l.port));
    ASSERT_GE(first, 0);
    ASSERT_EQ(sock_connected(first, 5), 1);
    int pending = sock_connect_non_blocking("127.0.0.1", static_cast<unsigned>(l.port));
    ASSERT_GE(pending, 0);
    EXPECT_EQ(sock_connected(pending, 0), 0);
    int a = l.acceptOne();
    EXPECT_EQ(sock_connected(pending, 10), 1);
    close(a);
    close(first);
    close(pending);
}

TEST(ShoutSocket, RefusedConnectIsNotConnected) {
    const vexatest::ClosedTcpPort closed;
    int port = closed.port();
    int s = sock_connect_non_blocking("127.0.0.1", static_cast<unsigned>(port));
    if (s >= 0) {
        errno = 0;
        EXPECT_EQ(sock_connected(s, 5), -1);
        EXPECT_EQ(errno, ECONNREFUSED);
        close(s);
    }
}

TEST(ShoutSocket, ConnectFailures) {
    EXPECT_EQ(sock_connect_non_blocking("no-such-host.invalid", 8000), -1);
    EXPECT_EQ(sock_connect_non_blocking("", 8000), -1);
    EXPECT_EQ(sock_connect_non_blocking("127.0.0.1", 0), -1);
    EXPECT_EQ(sock_connect_wto("no-such-host.invalid", 8000, 1), -1);
    const vexatest::ClosedTcpPort closed;
    int port = closed.port();
    EXPECT_EQ(sock_connect_wto("127.0.0.1", port, 0), -1);
    EXPECT_EQ(sock_connect_wto("127.0.0.1", port, 2), -1);
}

TEST(ShoutSocket, ConnectWithTimeoutGivesABlockingSocket) {
    Listener l;
    int s = sock_connect_wto("127.0.0.1", l.port, 3);
    ASSERT_GE(s, 0);
    int flags = fcntl(s, F_GETFL, 0);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    close(s);
}

TEST(ShoutSocket, Resolver) {
    char buffer[64];
    EXPECT_STREQ(resolver_getip("127.0.0.1", buffer, sizeof buffer), "127.0.0.1");
    EXPECT_STREQ(resolver_getip("localhost", buffer, sizeof buffer), "127.0.0.1");
    EXPECT_EQ(resolver_getip("no-such-host.invalid", buffer, sizeof buffer), nullptr);
    char small[5];
    EXPECT_STREQ(resolver_getip("127.0.0.1", small, sizeof small), "127.");
    EXPECT_STREQ(resolver_getname("not-an-address", buffer, sizeof buffer), "not-an-address");
    EXPECT_NE(resolver_getname("127.0.0.1", buffer, sizeof buffer), nullptr);
    EXPECT_NE(sock_get_localip(buffer, sizeof buffer), nullptr);
}

TEST(ShoutSocket, ReadLineStopsAtTheBufferLimit) {
    Pair p;
    ASSERT_GE(p.ours, 0);
    std::string line = "abcdefghijklmnopqrst\r\nnext\n";
    ASSERT_EQ(send(p.theirs, line.data(), line.size(), 0), static_cast<ssize_t>(line.size()));
    char buffer[8];
    EXPECT_EQ(sock_read_line(p.ours, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "abcdefg");
    char rest[64];
    EXPECT_EQ(sock_read_line(p.ours, rest, sizeof rest), 1);
    EXPECT_STREQ(rest, "hijklmnopqrst");
    EXPECT_EQ(sock_read_line(p.ours, rest, sizeof rest), 1);
    EXPECT_STREQ(rest, "next");
    close(p.theirs);
    p.theirs = -1;
    EXPECT_EQ(sock_read_line(p.ours, rest, sizeof rest), 0);
}

TEST(ShoutSocket, ReadHeaderUntilEmptyLine) {
    Pair p;
    std::string head = "OK2\r\nicy-caps:11\r\n\r\nstream";
    send(p.theirs, head.data(), head.size(), 0);
    char buffer[64];
    EXPECT_EQ(_shout_util_read_header(p.ours, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "OK2\nicy-caps:11\n\n");
    char rest[7];
    EXPECT_EQ(sock_read_bytes(p.ours, rest, 6), 6);

    std::string longHead = "0123456789abcdef\n\n";
    send(p.theirs, longHead.data(), longHead.size(), 0);
    char small[8];
    EXPECT_EQ(_shout_util_read_header(p.ours, small, sizeof small), 0);
    EXPECT_EQ(std::strlen(small), 7u);
}

TEST(ShoutSocket, Writes) {
    Pair p;
    EXPECT_EQ(sock_write_bytes(p.ours, nullptr, 3), -1);
    EXPECT_EQ(sock_write_bytes(p.ours, "abc", 0), -1);
    EXPECT_EQ(sock_write_string(p.ours, ""), 0);
    EXPECT_EQ(sock_write_string(p.ours, "ab"), 1);
    std::string big(3000, 'x');
    EXPECT_EQ(sock_write(p.ours, "<%s|%d>", big.c_str(), 42), 3005);
    iovec parts[] = {{const_cast<char*>("12"), 2}, {nullptr, 0}, {const_cast<char*>("345"), 3}};
    EXPECT_EQ(sock_writev(p.ours, parts, 3), 5);
    std::string expected = "ab<" + big + "|42>12345";
    std::string got;
    char buffer[4096];
    while (got.size() < expected.size()) {
        ssize_t n = recv(p.theirs, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        got.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, expected);
}

TEST(ShoutSocket, WritingToAClosedPeerFailsWithoutASignal) {
    std::signal(SIGPIPE, SIG_DFL);
    Pair p;
    close(p.theirs);
    p.theirs = -1;
    int result = 0;
    for (int i = 0; i < 100 && result >= 0; ++i) {
        result = sock_write_bytes(p.ours, "data", 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(sock_recoverable(sock_error()));
}

TEST(ShoutSocket, ServerSocket) {
    int server = sock_get_server_socket(0, "127.0.0.1");
    ASSERT_GE(server, 0);
    EXPECT_TRUE(sock_listen(server, 0));
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(server, reinterpret_cast<sockaddr*>(&a), &len);
    int client = sock_connect_wto("127.0.0.1", ntohs(a.sin_port), 0);
    char address[32];
    int accepted = sock_accept(server, address, sizeof address);
    ASSERT_GE(accepted, 0);
    EXPECT_STREQ(address, "127.0.0.1");
    EXPECT_EQ(sock_get_server_socket(-1, nullptr), -1);
    EXPECT_EQ(sock_get_server_socket(0, "no-such-host.invalid"), -1);
    EXPECT_FALSE(sock_listen(-1, 5));
    close(client);
    close(accepted);
    close(server);
}

TEST(ShoutSocket, ErrorClasses) {
    for (int e : {0, EINTR, EAGAIN, EINPROGRESS, EALREADY}) EXPECT_TRUE(sock_recoverable(e)) << e;
    for (int e : {EAGAIN, EINPROGRESS, EALREADY}) EXPECT_TRUE(sock_stalled(e)) << e;
    for (int e : {0, EINTR, EPIPE, ECONNRESET}) EXPECT_FALSE(sock_stalled(e)) << e;
    EXPECT_FALSE(sock_recoverable(EPIPE));
    EXPECT_FALSE(sock_valid_socket(-1));
    EXPECT_EQ(sock_set_blocking(-1, SOCK_MODE_NONBLOCK), -1);
    Pair p;
    EXPECT_TRUE(sock_valid_socket(p.ours));
    EXPECT_EQ(sock_set_blocking(p.ours, 2), -1);
    EXPECT_EQ(sock_set_nodelay(p.ours), 0);
    EXPECT_EQ(sock_set_keepalive(p.ours), 0);
    EXPECT_EQ(sock_set_nolinger(p.ours), 0);
}

// The look at a connection without writing: one that stands (idle, or
// with bytes from the peer, which are dropped) is not gone; one the peer
// closed, half-closed or reset is, at once.
TEST(ShoutSocket, PeerGoneTellsAClosedOrFailedConnection) {
    struct Case {
        const char* what;
        std::function<void(int& theirs)> peer;
        bool gone;
    };
    const Case cases[] = {
        {"idle", [](int&) {}, false},
        {"sent bytes", [](int& theirs) { ASSERT_EQ(send(theirs, "ICY 200\r\n", 9, 0), 9); }, false},
        {"shut down its side", [](int& theirs) { shutdown(theirs, SHUT_WR); }, true},
        {"closed", [](int& theirs) {
             close(theirs);
             theirs = -1;
         }, true},
        {"reset", [](int& theirs) {
             linger abort{1, 0};
             setsockopt(theirs, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
             close(theirs);
             theirs = -1;
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pair p;
        ASSERT_GE(p.theirs, 0);
        EXPECT_EQ(sock_peer_gone(p.ours), 0);
        c.peer(p.theirs);
        // What the peer did reaches our end within the loopback's own time.
        int gone = 0;
        for (int i = 0; i < 50 && gone == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            gone = sock_peer_gone(p.ours);
        }
        EXPECT_EQ(gone, c.gone ? 1 : 0);
        if (!c.gone) {
            // Whatever the peer sent was read and dropped.
            char left[16];
            EXPECT_EQ(recv(p.ours, left, sizeof left, MSG_DONTWAIT), -1);
            EXPECT_EQ(sock_peer_gone(p.ours), 0);
        }
    }
}

TEST(ShoutSocket, LivenessOptions) {
    Pair p;
    EXPECT_EQ(sock_set_user_timeout(p.ours, 10000), 0);
    EXPECT_EQ(sock_set_keepalive_timing(p.ours, 2, 1, 10), 0);
    EXPECT_EQ(sock_set_send_buffer(p.ours, 16000), 0);
    auto read = [&](int level, int option) {
        int value = -1;
        socklen_t size = sizeof value;
        getsockopt(p.ours, level, option, &value, &size);
        return value;
    };
    EXPECT_EQ(read(IPPROTO_TCP, TCP_USER_TIMEOUT), 10000);
    EXPECT_EQ(read(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(read(IPPROTO_TCP, TCP_KEEPIDLE), 2);
    EXPECT_EQ(read(IPPROTO_TCP, TCP_KEEPINTVL), 1);
    EXPECT_EQ(read(IPPROTO_TCP, TCP_KEEPCNT), 10);
    // The kernel keeps twice the size asked for.
    EXPECT_EQ(read(SOL_SOCKET, SO_SNDBUF), 32000);
    EXPECT_EQ(sock_set_user_timeout(-1, 10000), -1);
    EXPECT_EQ(sock_peer_gone(-1), 1);
}

TEST(ShoutSocket, Clock) {
    uint64_t before = timing_get_time();
    auto start = std::chrono::steady_clock::now();
    timing_sleep(120);
    auto slept = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(slept.count(), 115);
    EXPECT_GE(timing_get_time(), before + 110);
}
