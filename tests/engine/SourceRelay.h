// A TCP relay in front of a streaming server, as a proxy or a firewall in
// the path would be: it relays connections both ways to the server on
// 127.0.0.1, and can be told to relay one connection only (later ones are
// taken and held, never read nor answered), to stop forwarding what the
// client sends (the server then ends the source by its own time-out, and
// its close reaches the client as through a transparent relay), or to take
// nothing more from the client (a server that stops taking the stream; the
// relay's connections keep a fixed receive buffer of kReceiveBuffer, which
// the kernel does not grow, so it fills within seconds). Threads of its
// own; everything stops with the object.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace shouttest {

class SourceRelay {
public:
    enum class Mode { Forward, OneConnection };
    static constexpr int kReceiveBuffer = 32768;

    // Listens on 127.0.0.1 at a free port, or on `listenSocket`, a bound
    // TCP socket it takes over (one made in a network namespace, say).
    SourceRelay(int serverPort, Mode mode, int listenSocket = -1);
    ~SourceRelay();
    SourceRelay(const SourceRelay&) = delete;
    SourceRelay& operator=(const SourceRelay&) = delete;

    bool listening() const { return listener >= 0; }
    int port() const { return listenPort; }
    // From now on the clients' data is read and dropped.
    void stopForwarding() { forwarding = false; }
    // From now on nothing more is read from the clients.
    void stopReading() { reading = false; }
    // Connections taken, relayed or held.
    int accepted() const { return acceptedCount.load(); }
    // When the server closed a relayed connection (steady clock); the
    // epoch while none was closed.
    std::chrono::steady_clock::time_point serverClosedAt() const;

private:
    struct Link;
    void acceptLoop();
    void relay(Link* link);

    int serverPort;
    Mode mode;
    int listener = -1;
    int listenPort = 0;
    std::atomic<bool> running{true};
    std::atomic<bool> forwarding{true};
    std::atomic<bool> reading{true};
    std::atomic<int> acceptedCount{0};
    mutable std::mutex lock;
    std::chrono::steady_clock::time_point closedAt{};
    std::vector<std::unique_ptr<Link>> links;
    std::vector<int> held;
    std::thread acceptor;
};

}  // namespace shouttest
