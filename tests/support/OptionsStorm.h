// A SIP scanner for tests and benchmarks: a storm of OPTIONS requests, each
// a new request of its own (its own Call-ID, tag and branch), sent at a
// paced rate to a SIP agent from one UDP socket or from many source ports
// of one local address, as a scanner on the Internet sends them to any
// public address. It reads and counts the answers by status.
// Threads: sends and reads on a thread of its own from construction until
// it is stopped (or destroyed); the counts may be read from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexatest {

class OptionsStorm {
public:
    struct Plan {
        int count = 600;           // requests in all
        int perSecond = 500;       // the pace
        int sourcePorts = 1;       // sockets the requests go out from in turn
        std::string localIp = "127.0.0.1";
    };

    // Starts the storm to host:port at once.
    OptionsStorm(const std::string& host, int port, const Plan& plan);
    ~OptionsStorm();
    OptionsStorm(const OptionsStorm&) = delete;
    OptionsStorm& operator=(const OptionsStorm&) = delete;

    // False when a socket could not be bound; the storm does not run then.
    bool ok() const { return ok_; }
    // Requests sent so far.
    int sent() const { return sent_.load(); }
    // True once every request went.
    bool done() const { return sent_.load() >= plan_.count; }
    // Answers of that status so far.
    int answered(int status) const;
    // Answers of any status so far.
    int answers() const;
    // True once every request went and either each was answered or nothing
    // came back for quietMs: UDP may lose a request or its answer on a
    // loaded machine, and a scanner does not send it again.
    bool settled(int quietMs) const;
    // Stops sending and reading.
    void stop();

private:
    void run();
    void readAnswers(int waitMs);

    std::string host_;
    int port_ = 0;
    Plan plan_;
    bool ok_ = false;
    std::vector<int> fds_;
    std::vector<int> localPorts_;
    std::atomic<int> sent_{0};
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::map<int, int> statuses_;
    std::chrono::steady_clock::time_point lastHeard_;  // the last send or answer
    std::thread thread_;
};

}  // namespace vexatest
