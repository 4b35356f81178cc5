#include "PeerProcess.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <signal.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vexatest {

namespace {

constexpr unsigned kLastDescriptor = ~0U;
constexpr int kFirstAfterStandard = 3;

// Closes the descriptors from first to last in a fork: it holds all of the
// test's sockets and pipes, which must close when the test closes them (a
// port the test gave up, a death test's pipe).
void closeRange(unsigned first, unsigned last) {
    if (first > last || close_range(first, last, 0) == 0) return;
    rlimit most{};
    getrlimit(RLIMIT_NOFILE, &most);
    for (rlim_t fd = first; fd <= last && fd < most.rlim_cur; ++fd) close(static_cast<int>(fd));
}

// The watch over a peer's process group, from inside that group (so that
// what ends the test's own group, an interrupt say, leaves it be): it reads
// its end of a socket pair whose other end only the test process holds. A
// byte means the test is done with the peer; the end of the stream without
// one means the test process ended without stopping it (killed by a
// time-out, interrupted, crashed), and the whole group is killed, the
// watcher with it. A fork of a process that may run threads:
// async-signal-safe calls only.
[[noreturn]] void watchOver(int watchEnd, pid_t group) {
    if (watchEnd > 0) closeRange(0, static_cast<unsigned>(watchEnd - 1));
    closeRange(static_cast<unsigned>(watchEnd + 1), kLastDescriptor);
    setpgid(0, group);
    // What the peer sends its own group as it ends leaves the watch be.
    for (int ended : {SIGINT, SIGTERM, SIGHUP}) signal(ended, SIG_IGN);
    char done = 0;
    ssize_t n;
    while ((n = read(watchEnd, &done, 1)) < 0 && errno == EINTR) {
    }
    if (n <= 0) kill(-group, SIGKILL);
    _exit(0);
}

}  // namespace

PeerProcess::~PeerProcess() {
    stop(1000);
    endWatch();
}

bool PeerProcess::start(const std::vector<std::string>& argv, const std::string& logFile) {
    if (argv.empty() || pid_ > 0) return false;
    endWatch();
    logFile_ = logFile;
    int watch[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, watch) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) {
        close(watch[0]);
        close(watch[1]);
        return false;
    }
    if (pid == 0) {
        int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        closeRange(kFirstAfterStandard, kLastDescriptor);
        setpgid(0, 0);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    pid_ = pid;
    // The group exists before the watcher could kill it (the child makes it too).
    setpgid(pid, pid);
    watcher_ = fork();
    if (watcher_ == 0) watchOver(watch[0], pid);
    close(watch[0]);
    watchEnd_ = watch[1];
    if (watcher_ < 0) endWatch();
    return true;
}

void PeerProcess::endWatch() {
    if (watchEnd_ >= 0) {
        // The peer reaped: the watcher leaves its group alone. (A watcher
        // killed with the group reads nothing: no signal for that.)
        if (pid_ <= 0) {
            const char done = 1;
            while (send(watchEnd_, &done, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
            }
        }
        close(watchEnd_);
        watchEnd_ = -1;
    }
    if (watcher_ > 0) {
        while (waitpid(watcher_, nullptr, 0) < 0 && errno == EINTR) {
        }
        watcher_ = -1;
    }
}

bool PeerProcess::running() const { return pid_ > 0 && kill(pid_, 0) == 0; }

int PeerProcess::wait(int timeoutMs) {
    if (pid_ <= 0) return -1;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        pid_t r = wait4(pid_, &status, WNOHANG, &usage_);
        if (r == pid_) {
            pid_ = -1;
            endWatch();
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (r < 0) {
            pid_ = -1;
            endWatch();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

void PeerProcess::interrupt() {
    if (pid_ > 0) kill(pid_, SIGINT);
}

int PeerProcess::stop(int graceMs) {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = wait(graceMs);
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        status = wait(5000);
    }
    return status;
}

std::string PeerProcess::log() const { return readFile(logFile_); }

static int bindAny(Proto proto) {
    int s = socket(AF_INET, proto == Proto::Udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

int freePort(Proto proto) {
    // Ask for an ephemeral port that is free for both protocols, so a peer
    // that listens on UDP and TCP at once can use it.
    for (int i = 0; i < 50; ++i) {
        int p = bindAny(proto);
        if (p <= 0) continue;
        int s = socket(AF_INET, proto == Proto::Udp ? SOCK_STREAM : SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(p));
        bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        if (ok) return p;
    }
    return -1;
}

ClosedTcpPort::ClosedTcpPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port_ = ntohs(a.sin_port);
}

ClosedTcpPort::~ClosedTcpPort() {
    if (fd_ >= 0) close(fd_);
}

static bool portInUse(int port, Proto proto) {
    int s = socket(AF_INET, proto == Proto::Udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool used;
    if (proto == Proto::Tcp) {
        used = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    } else {
        used = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EADDRINUSE;
    }
    close(s);
    return used;
}

namespace {

constexpr const char* kTcpListen = "0A";

// Inodes of the sockets bound to `port` (listening ones for TCP), from the
// kernel's socket tables of both address families.
std::vector<std::string> socketInodes(int port, Proto proto) {
    std::vector<std::string> inodes;
    const char* tables[] = {proto == Proto::Udp ? "/proc/net/udp" : "/proc/net/tcp",
                            proto == Proto::Udp ? "/proc/net/udp6" : "/proc/net/tcp6"};
    for (const char* table : tables) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // column names
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
                continue;
            size_t colon = local.rfind(':');
            if (colon == std::string::npos || std::strtol(local.c_str() + colon + 1, nullptr, 16) != port) continue;
            if (proto == Proto::Tcp && state != kTcpListen) continue;
            inodes.push_back(inode);
        }
    }
    return inodes;
}

bool holdsSocket(pid_t pid, const std::vector<std::string>& inodes) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        char target[64];
        ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        for (const std::string& inode : inodes)
            if (std::string(target) == "socket:[" + inode + "]") found = true;
    }
    closedir(d);
    return found;
}

// Gone, or a zombie waiting to be reaped.
bool hasEnded(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    if (!(in >> pidText >> name >> state)) return true;
    return state == "Z" || state == "X";
}

}  // namespace

bool processGroupEnded(pid_t group) {
    DIR* d = opendir("/proc");
    if (!d) return false;
    bool ended = true;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        // The name in parentheses may hold anything: the fields follow its last ')'.
        const std::string stat = readFile(std::string("/proc/") + e->d_name + "/stat");
        const size_t name = stat.rfind(')');
        if (name == std::string::npos) continue;
        std::istringstream fields(stat.substr(name + 1));
        std::string state;
        long parent = 0, processGroup = 0;
        if (fields >> state >> parent >> processGroup && processGroup == group && state != "Z" && state != "X")
            ended = false;
    }
    closedir(d);
    return ended;
}

bool PeerProcess::waitUntilHolding(int port, Proto proto, int timeoutMs) const {
    if (pid_ <= 0) return false;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (holdsSocket(pid_, socketInodes(port, proto))) return true;
        if (hasEnded(pid_)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool waitForPort(int port, Proto proto, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (portInUse(port, proto)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int runCommand(const std::string& command, std::string* output) {
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    if (output) *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveProgram(const std::string& name) {
    return runCommand("command -v '" + name + "' >/dev/null") == 0;
}

std::string makeTempDir(const std::string& prefix) {
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    const char* made = mkdtemp(buf.data());
    return made ? std::string(made) : std::string();
}

static std::string envOr(const char* name, const char* fallback) {
    const char* v = getenv(name);
    return v && *v ? std::string(v) : std::string(fallback);
}

std::string sourceDir() { return envOr("VEXA_SOURCE_DIR", "."); }
std::string binaryDir() { return envOr("VEXA_BINARY_DIR", "."); }

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool writeFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(f);
}

}  // namespace vexatest
