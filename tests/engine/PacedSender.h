// Sends a list of datagrams to a UDP port of 127.0.0.1 from a thread of its
// own, each at its due time on the steady clock (one every `period`
// seconds), the way a real-time sender or a steady intruder would. The
// thread runs from start until the list is out or stop is called; the
// destructor stops and joins it.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace rtptest {

class PacedSender {
public:
    PacedSender() = default;
    ~PacedSender();
    PacedSender(const PacedSender&) = delete;
    PacedSender& operator=(const PacedSender&) = delete;

    // Starts sending `datagrams` to `port`, the first after `delay` seconds.
    // False when no socket could be opened.
    bool start(int port, std::vector<std::vector<uint8_t>> datagrams, double period, double delay = 0);
    // Waits until every datagram has gone out (or `stop` was called).
    void wait();
    void stop();
    long long sent() const { return count.load(); }

private:
    void run(std::vector<std::vector<uint8_t>> datagrams, double period, double delay);
    int fd = -1;
    int to = 0;
    std::atomic<bool> stopping{false};
    std::atomic<long long> count{0};
    std::thread worker;
};

}  // namespace rtptest
