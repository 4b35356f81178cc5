// A stranger who hoards TCP connections to a SIP port, for tests and
// benchmarks: from each of several local addresses, a number of connections
// that send nothing, or half a request (its start line and a few headers,
// never the blank line that ends them), as one who wants to take the
// program's room for connections. What the program closes is opened again
// at a bounded pace, so the hoard stays as large as the program lets it be.
// Raises the process's soft limit of open files to hold its sockets (they
// share the process with the program under test).
// Threads: connects and watches on a thread of its own from construction
// until destruction; the counts may be read from any thread.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vexatest {

class ConnectionHoard {
public:
    enum class Sends { Nothing, HalfARequest };
    struct Plan {
        std::vector<std::string> addresses;  // local IPv4 addresses the connections come from
        int perAddress = 1000;
        Sends sends = Sends::Nothing;
        int reopensPerSecond = 200;          // 0: what the program closes stays closed
    };

    struct Named {
        const char* name;
        Plan plan;
    };

    // The loopback addresses 127.0.0.first, 127.0.0.(first + 1), ...
    static std::vector<std::string> loopbackAddresses(int first, int count);
    // The hoards a program's room for connections must withstand: one
    // address (127.0.0.3) with 1000 idle connections or 1000 half
    // requests, and 64 addresses (127.0.0.10 to .73) with 16 idle ones each.
    static std::vector<Named> strangersHoards();

    // Starts connecting to host:port at once.
    ConnectionHoard(const std::string& host, int port, const Plan& plan);
    ~ConnectionHoard();
    ConnectionHoard(const ConnectionHoard&) = delete;
    ConnectionHoard& operator=(const ConnectionHoard&) = delete;

    // False when the soft limit of open files could not be raised far
    // enough for the hoard; it does not run then.
    bool ok() const { return ok_; }
    // Connections up (connected, not closed by the program) right now.
    int open() const { return open_.load(); }
    // Connections that were up once, reopened ones included.
    int established() const { return established_.load(); }
    // Connections the program closed or refused.
    int closedByProgram() const { return closed_.load(); }
    // True once every connection was tried at least once and none is still
    // connecting.
    bool settled() const { return settled_.load(); }

private:
    struct Slot;
    void run();

    std::string host_;
    int port_ = 0;
    Plan plan_;
    bool ok_ = false;
    std::atomic<int> open_{0};
    std::atomic<int> established_{0};
    std::atomic<int> closed_{0};
    std::atomic<bool> settled_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vexatest
