#include "OptionsStorm.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>

namespace vexatest {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kDatagramBytes = 65535;

int statusOf(const char* data, size_t length) {
    const std::string start(data, std::min<size_t>(length, 12));
    if (start.compare(0, 8, "SIP/2.0 ") != 0) return 0;
    return std::atoi(start.c_str() + 8);
}

}  // namespace

OptionsStorm::OptionsStorm(const std::string& host, int port, const Plan& plan)
    : host_(host), port_(port), plan_(plan) {
    for (int i = 0; i < std::max(plan.sourcePorts, 1); ++i) {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in me{};
        me.sin_family = AF_INET;
        inet_pton(AF_INET, plan.localIp.c_str(), &me.sin_addr);
        if (fd < 0) return;
        fds_.push_back(fd);
        if (bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0) return;
        socklen_t len = sizeof me;
        getsockname(fd, reinterpret_cast<sockaddr*>(&me), &len);
        localPorts_.push_back(ntohs(me.sin_port));
    }
    ok_ = true;
    thread_ = std::thread([this] { run(); });
}

OptionsStorm::~OptionsStorm() {
    stop();
    for (int fd : fds_) close(fd);
}

void OptionsStorm::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

int OptionsStorm::answered(int status) const {
    std::lock_guard<std::mutex> g(lock_);
    auto it = statuses_.find(status);
    return it == statuses_.end() ? 0 : it->second;
}

int OptionsStorm::answers() const {
    std::lock_guard<std::mutex> g(lock_);
    int n = 0;
    for (const auto& [status, count] : statuses_) n += count;
    return n;
}

bool OptionsStorm::settled(int quietMs) const {
    if (!done()) return false;
    if (answers() >= sent()) return true;
    std::lock_guard<std::mutex> g(lock_);
    return Clock::now() - lastHeard_ >= std::chrono::milliseconds(quietMs);
}

void OptionsStorm::readAnswers(int waitMs) {
    std::vector<pollfd> polls;
    for (int fd : fds_) polls.push_back(pollfd{fd, POLLIN, 0});
    if (poll(polls.data(), polls.size(), std::max(waitMs, 0)) <= 0) return;
    std::vector<char> buffer(kDatagramBytes);
    for (const pollfd& p : polls) {
        if ((p.revents & POLLIN) == 0) continue;
        for (;;) {
            const ssize_t n = recv(p.fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) break;
            const int status = statusOf(buffer.data(), static_cast<size_t>(n));
            if (status == 0) continue;
            std::lock_guard<std::mutex> g(lock_);
            ++statuses_[status];
            lastHeard_ = Clock::now();
        }
    }
}

void OptionsStorm::run() {
    std::mt19937_64 random(std::random_device{}());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    inet_pton(AF_INET, host_.c_str(), &to.sin_addr);
    to.sin_port = htons(static_cast<uint16_t>(port_));
    const std::string target = host_ + ":" + std::to_string(port_);
    const std::string scan = std::to_string(random() % 1000000);
    const Clock::time_point start = Clock::now();
    const auto interval = std::chrono::duration<double>(1.0 / std::max(plan_.perSecond, 1));
    for (int i = 0; i < plan_.count && !stop_.load(); ++i) {
        const Clock::time_point due = start + std::chrono::duration_cast<Clock::duration>(interval * i);
        while (!stop_.load()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
            if (left <= 0) break;
            readAnswers(static_cast<int>(left));
        }
        const size_t socket = static_cast<size_t>(i) % fds_.size();
        const std::string from = plan_.localIp + ":" + std::to_string(localPorts_[socket]);
        const std::string id = scan + "s" + std::to_string(i);
        const std::string text = "OPTIONS sip:100@" + target + " SIP/2.0\r\nVia: SIP/2.0/UDP " + from +
                                 ";branch=z9hG4bK" + id + ";rport\r\nFrom: \"scan\" <sip:100@" + from + ">;tag=" + id +
                                 "\r\nTo: \"scan\" <sip:100@" + target + ">\r\nCall-ID: " + id + "@" + plan_.localIp +
                                 "\r\nCSeq: 1 OPTIONS\r\nContact: <sip:100@" + from +
                                 ">\r\nMax-Forwards: 70\r\nAccept: application/sdp\r\nContent-Length: 0\r\n\r\n";
        sendto(fds_[socket], text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        {
            std::lock_guard<std::mutex> g(lock_);
            lastHeard_ = Clock::now();
        }
        ++sent_;
    }
    while (!stop_.load()) readAnswers(50);
}

}  // namespace vexatest
