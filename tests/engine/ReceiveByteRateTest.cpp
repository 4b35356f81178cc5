// The second (video) stream's byte rate: a paced sender on loopback, a
// reader that hands every datagram to ReceiveUDPV as the controller's
// receive thread does, and the rate the engine record shows.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "PacedSender.h"
#include "liveudp.h"

namespace {

// Reads a UDP port of 127.0.0.1 on a thread of its own and hands each
// datagram to the receiver's byte-rate measurement.
class VideoReader {
public:
    explicit VideoReader(liveudp& receiver) : rx(receiver) {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        boundPort = ntohs(a.sin_port);
        worker = std::thread([this] { run(); });
    }
    ~VideoReader() {
        stopping = true;
        worker.join();
        close(fd);
    }
    int port() const { return boundPort; }
    long long received() const { return count.load(); }

private:
    void run() {
        std::vector<uint8_t> buffer(65536);
        while (!stopping.load()) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) continue;
            rx.ReceiveUDPV(buffer.data(), static_cast<int>(n));
            ++count;
        }
    }
    liveudp& rx;
    int fd = -1;
    int boundPort = 0;
    std::atomic<bool> stopping{false};
    std::atomic<long long> count{0};
    std::thread worker;
};

}  // namespace

// A steady stream and a sparse one (a datagram every 300 ms, so that each
// window closes well past its second): after a few windows the record
// shows the sender's rate within 2 %.
TEST(ReceiveByteRate, WindowRateReachesTheRecord) {
    struct Case {
        const char* name;
        int bytes;
        double period;  // seconds
        double kbps;
    };
    const Case cases[] = {
        {"1000 bytes every 8 ms", 1000, 0.008, 1000},
        {"1500 bytes every 300 ms", 1500, 0.300, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        initlive record{};
        record.protocol = 32;
        record.outputRate = 48000;
        record.outputDeviceChannels = 2;
        record.decodeAheadMs = 20;
        auto rx = std::make_unique<liveudp>(&record);
        std::vector<std::vector<uint8_t>> datagrams(static_cast<size_t>(4.5 / c.period),
                                                    std::vector<uint8_t>(static_cast<size_t>(c.bytes), 0));
        for (size_t k = 0; k < datagrams.size(); ++k) {
            datagrams[k][0] = 0x80;
            datagrams[k][1] = 96;
            datagrams[k][7] = static_cast<uint8_t>(k);  // timestamp
        }
        {
            VideoReader reader(*rx);
            rtptest::PacedSender sender;
            ASSERT_TRUE(sender.start(reader.port(), datagrams, c.period));
            sender.wait();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (reader.received() < sender.sent() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_EQ(reader.received(), sender.sent());
        }
        EXPECT_NEAR(record.receivedKbps, c.kbps, c.kbps * 0.02);
    }
}
