// A UDP socket on 127.0.0.1 (or ::1, or another loopback address) playing
// a network peer of the program (the far end of a call's media, a stranger
// who sends to its ports): it sends datagrams where it is told and reads
// what comes, one at a time. Header only; one thread sends and one reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexatest {

class UdpPeer {
public:
    explicit UdpPeer(bool v6 = false, int port = 0) : v6_(v6) {
        fd_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
        if (v6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            a.sin6_port = htons(static_cast<uint16_t>(port));
            bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(port));
            bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
    }
    // A peer on another loopback address (such as 127.0.0.2): a second host
    // of the same machine.
    UdpPeer(const char* ipv4, int port) : v6_(false) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, ipv4, &a.sin_addr);
        a.sin_port = htons(static_cast<uint16_t>(port));
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~UdpPeer() { close(fd_); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    int port() const {
        sockaddr_storage a{};
        socklen_t n = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        return v6_ ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                   : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    }
    int fd() const { return fd_; }
    void sendTo(int port, const std::vector<uint8_t>& data) const {
        if (v6_) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            a.sin6_port = htons(static_cast<uint16_t>(port));
            sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(port));
            sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
    }
    // To an IPv4 address of this machine.
    void sendTo(const std::string& ipv4, int port, const std::vector<uint8_t>& data) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, ipv4.c_str(), &a.sin_addr);
        a.sin_port = htons(static_cast<uint16_t>(port));
        sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // The next datagram with its sender's port, or an empty one on time-out.
    std::vector<uint8_t> receive(int timeoutMs, int* fromPort = nullptr) const {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return {};
        std::vector<uint8_t> data(70000);
        sockaddr_storage from{};
        socklen_t n = sizeof from;
        ssize_t got = recvfrom(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&from), &n);
        if (got < 0) return {};
        data.resize(static_cast<size_t>(got));
        if (fromPort)
            *fromPort = from.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&from)->sin6_port)
                                                   : ntohs(reinterpret_cast<sockaddr_in*>(&from)->sin_port);
        return data;
    }

private:
    bool v6_;
    int fd_ = -1;
};

}  // namespace vexatest
