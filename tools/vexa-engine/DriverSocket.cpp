#include "DriverSocket.h"

#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {

constexpr int kMaxPort = 65535;

// The first UDP address of host:port; false with a reason.
bool resolve(const std::string& host, int port, sockaddr_storage& out, socklen_t& length, int& family,
             std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0 || !found) {
        error = "cannot resolve " + host + ": " + gai_strerror(rc);
        return false;
    }
    std::memcpy(&out, found->ai_addr, found->ai_addrlen);
    length = found->ai_addrlen;
    family = found->ai_family;
    freeaddrinfo(found);
    return true;
}

}  // namespace

bool SplitHostPort(const std::string& text, std::string& host, int& port) {
    size_t colon;
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        host = text.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = text.rfind(':');
        if (colon == std::string::npos) return false;
        host = text.substr(0, colon);
        if (host.find(':') != std::string::npos) return false;
    }
    std::string digits = text.substr(colon + 1);
    if (host.empty() || digits.empty() || digits.size() > 5) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    port = std::atoi(digits.c_str());
    return port > 0 && port <= kMaxPort;
}

DriverSocket::~DriverSocket() {
    if (socketFd >= 0) close(socketFd);
}

bool DriverSocket::open(const std::string& hostAndPort, std::string& error) {
    std::string host;
    int port = 0;
    if (!SplitHostPort(hostAndPort, host, port)) {
        error = "bad HOST:PORT: " + hostAndPort;
        return false;
    }
    int family = 0;
    if (!resolve(host, port, address, addressLength, family, error)) return false;
    socketFd = socket(family, SOCK_DGRAM, 0);
    if (socketFd < 0) {
        error = "cannot open a UDP socket";
        return false;
    }
    return true;
}

bool DriverSocket::bindLocal(const std::string& localAddress, int port, std::string& error) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, localAddress.empty() ? "0.0.0.0" : localAddress.c_str(), &local.sin_addr) != 1) {
        error = "bad local IPv4 address: " + localAddress;
        return false;
    }
    socketFd = socket(AF_INET, SOCK_DGRAM, 0);
    if (socketFd < 0 || bind(socketFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        error = "cannot bind UDP port " + std::to_string(port) + " on " + localAddress;
        return false;
    }
    return true;
}

bool DriverSocket::setPeer(const std::string& host, int port, std::string& error) {
    if (port <= 0 || port > kMaxPort) {
        error = "bad peer port " + std::to_string(port);
        return false;
    }
    int family = 0;
    sockaddr_storage peer{};
    socklen_t length = 0;
    if (!resolve(host, port, peer, length, family, error)) return false;
    if (family != AF_INET) {
        error = "the media socket speaks IPv4 only: " + host;
        return false;
    }
    address = peer;
    addressLength = length;
    return true;
}

int DriverSocket::localPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (socketFd < 0 || getsockname(socketFd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

bool DriverSocket::send(const uint8_t* datagram, int length) {
    if (socketFd < 0 || length <= 0 || addressLength == 0) return false;
    ssize_t n = sendto(socketFd, datagram, static_cast<size_t>(length), MSG_NOSIGNAL,
                       reinterpret_cast<const sockaddr*>(&address), addressLength);
    return n == length;
}
