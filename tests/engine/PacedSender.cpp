#include "PacedSender.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace rtptest {

PacedSender::~PacedSender() {
    stop();
    wait();
    if (fd >= 0) close(fd);
}

bool PacedSender::start(int port, std::vector<std::vector<uint8_t>> datagrams, double period, double delay) {
    if (worker.joinable()) return false;
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    to = port;
    worker = std::thread([this, list = std::move(datagrams), period, delay]() mutable { run(std::move(list), period, delay); });
    return true;
}

void PacedSender::wait() {
    if (worker.joinable()) worker.join();
}

void PacedSender::stop() { stopping = true; }

void PacedSender::run(std::vector<std::vector<uint8_t>> datagrams, double period, double delay) {
    using Clock = std::chrono::steady_clock;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(to));
    const Clock::time_point begin = Clock::now();
    for (size_t k = 0; k < datagrams.size() && !stopping.load(); ++k) {
        std::this_thread::sleep_until(begin + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(delay + static_cast<double>(k) * period)));
        const std::vector<uint8_t>& d = datagrams[k];
        if (sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) > 0) ++count;
    }
}

}  // namespace rtptest
