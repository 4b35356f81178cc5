// A small UDP server for tests that play a network peer themselves (a DNS
// server, a registrar): bound to 127.0.0.1 on a port of its own, it hands
// each datagram to a handler on a thread of its own and sends the handler's
// answer, if any, back to the sender. The thread runs from construction to
// destruction; the handler must stay valid that long (declare the server
// after what the handler uses, so that it stops first).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace vexatest {

class LoopbackUdpServer {
public:
    // Takes one datagram, returns the answer; an empty answer sends nothing.
    using Handler = std::function<std::string(const std::string& datagram)>;

    explicit LoopbackUdpServer(Handler handler);
    ~LoopbackUdpServer();
    LoopbackUdpServer(const LoopbackUdpServer&) = delete;
    LoopbackUdpServer& operator=(const LoopbackUdpServer&) = delete;

    // 0 when no socket could be bound.
    int port() const { return port_; }

private:
    void serve();

    Handler handler_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vexatest
