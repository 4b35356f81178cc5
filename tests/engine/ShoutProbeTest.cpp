// The streaming client's probe of a hanging server, against loopback
// servers on a clock the test moves: a server that answers is never taken
// for hanging; one whose kernel takes the connection but which never reads
// (a stopped process), and a port where nothing listens, are, once the
// probes have gone unanswered for the probe's time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "PeerProcess.h"
#include "shoutprobe.h"

namespace {

constexpr int64_t kStepMs = 100;
constexpr int kSteps = 150;  // 15 s on the probe's clock

// A listening loopback socket; with `answering`, a thread takes each
// connection, reads the request and answers as a web server would.
class ProbedServer {
public:
    explicit ProbedServer(bool answering) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd, 8);
        if (answering) server = std::thread([this] { serve(); });
    }
    ~ProbedServer() {
        stop = true;
        if (server.joinable()) server.join();
        close(fd);
    }
    int port() const {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }
    int answered() const { return answers.load(); }

private:
    void serve() {
        while (!stop.load()) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const int c = accept(fd, nullptr, nullptr);
            if (c < 0) continue;
            char request[256];
            if (recv(c, request, sizeof request, 0) > 0) {
                const char answer[] = "HTTP/1.0 400 Bad Request\r\n\r\n";
                send(c, answer, sizeof answer - 1, MSG_NOSIGNAL);
                ++answers;
            }
            close(c);
        }
    }
    int fd = -1;
    std::atomic<bool> stop{false};
    std::atomic<int> answers{0};
    std::thread server;
};

sockaddr_storage loopback(int port) {
    sockaddr_storage s{};
    auto* a = reinterpret_cast<sockaddr_in*>(&s);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a->sin_port = htons(static_cast<uint16_t>(port));
    return s;
}

// The probe's clock time at which it first said the server hangs; -1 never.
int64_t hangsAt(ShoutProbe& probe, int port) {
    probe.start(loopback(port), sizeof(sockaddr_in), 0);
    for (int i = 1; i <= kSteps; ++i) {
        // The sockets move in real time, a little for each step of the clock.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (probe.hangs(i * kStepMs)) return i * kStepMs;
    }
    return -1;
}

}  // namespace

TEST(ShoutProbe, AServerThatAnswersNeverHangs) {
    ProbedServer server(true);
    ShoutProbe probe;
    EXPECT_EQ(hangsAt(probe, server.port()), -1);
    EXPECT_GE(server.answered(), 3) << "a probe every few seconds";
}

TEST(ShoutProbe, AServerThatReadsNothingHangsOnceTheProbeWentUnanswered) {
    ProbedServer server(false);  // the kernel takes connections, nobody reads them
    ShoutProbe probe;
    const int64_t at = hangsAt(probe, server.port());
    EXPECT_EQ(at, ShoutProbe::kEveryMs + ShoutProbe::kAnswerMs);
}

TEST(ShoutProbe, APortWhereNothingListensHangsAsWell) {
    const vexatest::ClosedTcpPort closed;
    ShoutProbe probe;
    EXPECT_EQ(hangsAt(probe, closed.port()), ShoutProbe::kEveryMs + ShoutProbe::kAnswerMs);
}

TEST(ShoutProbe, NothingIsProbedAfterAStop) {
    ProbedServer server(false);
    ShoutProbe probe;
    probe.start(loopback(server.port()), sizeof(sockaddr_in), 0);
    probe.stop();
    for (int i = 1; i <= kSteps; ++i) EXPECT_FALSE(probe.hangs(i * kStepMs));
}
