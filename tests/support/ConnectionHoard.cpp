#include "ConnectionHoard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace vexatest {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWatchMs = 20;
// Descriptors left to the rest of the process (the program under test, its
// peers' pipes) beside the hoard's sockets.
constexpr rlim_t kDescriptorsBeside = 1024;

enum class State { Closed, Connecting, Up };

bool raiseOpenFiles(rlim_t needed) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= needed) return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed) return false;
    limit.rlim_cur = needed;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace

struct ConnectionHoard::Slot {
    std::string address;
    int fd = -1;
    State state = State::Closed;
    bool tried = false;
};

std::vector<std::string> ConnectionHoard::loopbackAddresses(int first, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back("127.0.0." + std::to_string(first + i));
    return out;
}

std::vector<ConnectionHoard::Named> ConnectionHoard::strangersHoards() {
    return {
        {"1000 idle from one address", {{"127.0.0.3"}, 1000, Sends::Nothing}},
        {"1000 half requests from one address", {{"127.0.0.3"}, 1000, Sends::HalfARequest}},
        {"16 idle from each of 64 addresses", {loopbackAddresses(10, 64), 16, Sends::Nothing}},
    };
}

ConnectionHoard::ConnectionHoard(const std::string& host, int port, const Plan& plan)
    : host_(host), port_(port), plan_(plan) {
    const rlim_t sockets = static_cast<rlim_t>(plan.addresses.size()) * static_cast<rlim_t>(plan.perAddress);
    ok_ = raiseOpenFiles(sockets + kDescriptorsBeside);
    if (ok_) thread_ = std::thread([this] { run(); });
}

ConnectionHoard::~ConnectionHoard() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void ConnectionHoard::run() {
    // The addresses take turns, in the first connects as in the reopens.
    std::vector<Slot> slots;
    for (int i = 0; i < plan_.perAddress; ++i)
        for (const std::string& address : plan_.addresses) slots.push_back(Slot{address});
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port_));
    inet_pton(AF_INET, host_.c_str(), &to.sin_addr);
    // A request's start line and some of its headers, never the blank line.
    const std::string half = "INVITE sip:vexa@" + host_ + ":" + std::to_string(port_) + " SIP/2.0\r\n" +
                             "Via: SIP/2.0/TCP " + host_ + ";branch=z9hG4bKhoard\r\nMax-Forwards: 70\r\n";

    const auto closeSlot = [&](Slot& s) {
        if (s.state == State::Up) --open_;
        close(s.fd);
        s.fd = -1;
        s.state = State::Closed;
        ++closed_;
    };
    const auto connectSlot = [&](Slot& s) {
        s.tried = true;
        s.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in me{};
        me.sin_family = AF_INET;
        inet_pton(AF_INET, s.address.c_str(), &me.sin_addr);
        if (s.fd < 0) return;
        if (bind(s.fd, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0 ||
            (connect(s.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
            close(s.fd);
            s.fd = -1;
            ++closed_;
            return;
        }
        s.state = State::Connecting;
    };
    const auto becameUp = [&](Slot& s) {
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            closeSlot(s);
            return;
        }
        s.state = State::Up;
        ++open_;
        ++established_;
        if (plan_.sends == Sends::HalfARequest) send(s.fd, half.data(), half.size(), MSG_NOSIGNAL);
    };

    for (Slot& s : slots) connectSlot(s);
    double allowance = 0;
    Clock::time_point last = Clock::now();
    std::vector<pollfd> polls;
    std::vector<size_t> polled;
    char sink[4096];
    while (!stop_.load()) {
        polls.clear();
        polled.clear();
        bool connecting = false;
        for (size_t i = 0; i < slots.size(); ++i) {
            const Slot& s = slots[i];
            if (s.state == State::Closed) continue;
            connecting = connecting || s.state == State::Connecting;
            polls.push_back({s.fd, static_cast<short>(s.state == State::Connecting ? POLLOUT : POLLIN), 0});
            polled.push_back(i);
        }
        const bool allTried = std::all_of(slots.begin(), slots.end(), [](const Slot& s) { return s.tried; });
        settled_ = allTried && !connecting;
        poll(polls.data(), polls.size(), kWatchMs);
        for (size_t n = 0; n < polls.size(); ++n) {
            if (polls[n].revents == 0) continue;
            Slot& s = slots[polled[n]];
            if (s.state == State::Connecting) {
                becameUp(s);
                continue;
            }
            // Whatever the program says is dropped; an end or an error
            // closes the slot.
            const ssize_t got = recv(s.fd, sink, sizeof sink, 0);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) closeSlot(s);
        }
        const Clock::time_point now = Clock::now();
        allowance = std::min<double>(plan_.reopensPerSecond,
                                     allowance + std::chrono::duration<double>(now - last).count() *
                                                     plan_.reopensPerSecond);
        last = now;
        for (Slot& s : slots) {
            if (s.state != State::Closed || allowance < 1) continue;
            allowance -= 1;
            connectSlot(s);
        }
    }
    for (Slot& s : slots)
        if (s.fd >= 0) close(s.fd);
}

}  // namespace vexatest
