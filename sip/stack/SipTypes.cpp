#include "SipTypes.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstring>

namespace sipstack {

namespace {

std::atomic<Clock::rep> clockOffset{0};

}  // namespace

Clock::time_point Clock::now() noexcept {
    const duration monotonic = std::chrono::steady_clock::now().time_since_epoch();
    return time_point(monotonic + duration(clockOffset.load(std::memory_order_relaxed)));
}

void Clock::advanceForTesting(duration amount) noexcept {
    clockOffset.fetch_add(amount.count(), std::memory_order_relaxed);
}

std::string endpointHost(const Endpoint& ep) {
    char text[INET6_ADDRSTRLEN] = {0};
    if (ep.addr.ss_family == AF_INET) {
        auto* a = reinterpret_cast<const sockaddr_in*>(&ep.addr);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    } else if (ep.addr.ss_family == AF_INET6) {
        auto* a = reinterpret_cast<const sockaddr_in6*>(&ep.addr);
        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    }
    return text;
}

int endpointPort(const Endpoint& ep) {
    if (ep.addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&ep.addr)->sin_port);
    if (ep.addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&ep.addr)->sin6_port);
    return 0;
}

bool sameAddress(const Endpoint& a, const Endpoint& b) {
    if (a.addr.ss_family != b.addr.ss_family) return false;
    if (a.addr.ss_family == AF_INET) {
        auto* x = reinterpret_cast<const sockaddr_in*>(&a.addr);
        auto* y = reinterpret_cast<const sockaddr_in*>(&b.addr);
        return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
    }
    if (a.addr.ss_family == AF_INET6) {
        auto* x = reinterpret_cast<const sockaddr_in6*>(&a.addr);
        auto* y = reinterpret_cast<const sockaddr_in6*>(&b.addr);
        return x->sin6_port == y->sin6_port && std::memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) == 0;
    }
    return false;
}

bool endpointFromNumeric(const std::string& hostIn, int port, int proto, Endpoint& ep) {
    std::string host = hostIn;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (port <= 0 || port > kMaxPort) return false;
    Endpoint out;
    out.proto = proto;
    auto* a4 = reinterpret_cast<sockaddr_in*>(&out.addr);
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&out.addr);
    if (inet_pton(AF_INET, host.c_str(), &a4->sin_addr) == 1) {
        a4->sin_family = AF_INET;
        a4->sin_port = htons(static_cast<uint16_t>(port));
        out.len = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, host.c_str(), &a6->sin6_addr) == 1) {
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(static_cast<uint16_t>(port));
        out.len = sizeof(sockaddr_in6);
    } else {
        return false;
    }
    ep = out;
    return true;
}

MessagePtr cloneMessage(const osip_message_t* m) {
    if (m == nullptr) return nullptr;
    osip_message_t* copy = nullptr;
    if (osip_message_clone(m, &copy) != 0) return nullptr;
    return MessagePtr(copy);
}

}  // namespace sipstack
