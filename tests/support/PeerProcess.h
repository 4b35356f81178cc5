// Helpers for tests that talk to real programs: start a peer, find a free
// port, wait until it listens, run a command and read its output.
#pragma once

#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/types.h>

namespace vexatest {

enum class Proto { Udp, Tcp };

// A program started in the background with its output in a file, in a
// process group of its own; stopped by PID. A test process that ends
// without stopping it (killed by a time-out, interrupted, crashed) takes
// the whole group with it: a small watcher process in the group kills it
// once the test process is gone.
class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Starts argv[0] (looked up on PATH) with stdout and stderr in logFile.
    bool start(const std::vector<std::string>& argv, const std::string& logFile);
    // SIGTERM, then SIGKILL after graceMs; returns the exit status (-1 if none).
    int stop(int graceMs = 3000);
    // Waits for the process to end by itself; -1 on time-out.
    int wait(int timeoutMs);
    // Sends SIGINT (a gst-launch-1.0 run with -e then ends its streams).
    void interrupt();
    // What the process and its waited-for children used, once it has been
    // reaped by wait or stop (zero before).
    const rusage& usage() const { return usage_; }
    bool running() const;
    // True once this process itself holds the port (bound UDP, listening
    // TCP); false on time-out or when the process has ended. Unlike
    // waitForPort, another program that took the port meanwhile does not count.
    bool waitUntilHolding(int port, Proto proto, int timeoutMs) const;
    pid_t pid() const { return pid_; }
    std::string log() const;

private:
    // Tells the watcher that the test is done with the peer (a byte, when
    // the peer has been reaped) and reaps it.
    void endWatch();

    pid_t pid_ = -1;
    pid_t watcher_ = -1;
    int watchEnd_ = -1;  // the test's end of the socket pair with the watcher
    std::string logFile_;
    rusage usage_{};
};

// True when no process of the group runs any more (one that has ended and
// waits to be reaped counts as ended).
bool processGroupEnded(pid_t group);

// A port on 127.0.0.1 that was free a moment ago.
int freePort(Proto proto);

// A TCP port on 127.0.0.1 that refuses connections for as long as this
// object lives: it is bound but never listens, so no other test or peer can
// take it in the meantime (a port that was merely free a moment ago may be
// listening by the time it is tried).
class ClosedTcpPort {
public:
    ClosedTcpPort();
    ~ClosedTcpPort();
    ClosedTcpPort(const ClosedTcpPort&) = delete;
    ClosedTcpPort& operator=(const ClosedTcpPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = -1;
};
// True once something listens on 127.0.0.1:port (TCP) or holds the UDP port.
bool waitForPort(int port, Proto proto, int timeoutMs);
// Runs a shell command; returns its exit code and, if wanted, its output.
int runCommand(const std::string& command, std::string* output = nullptr);
// True when the program is on PATH. Tests fail, never skip, when a peer is missing.
bool haveProgram(const std::string& name);
// A new empty folder under the system's temporary folder.
std::string makeTempDir(const std::string& prefix = "vexa");
// Root of the source tree and of the build tree (set by CTest).
std::string sourceDir();
std::string binaryDir();
std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& data);

}  // namespace vexatest
