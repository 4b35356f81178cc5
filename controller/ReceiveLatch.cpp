#include "ReceiveLatch.h"

#include <cstring>

#include <netinet/in.h>

namespace {
bool sameHost(const ReceiveLatch::Endpoint& a, const ReceiveLatch::Endpoint& b) {
    return std::memcmp(a.address, b.address, sizeof a.address) == 0;
}
void mapIPv4(uint8_t* out, const void* v4) {
    std::memset(out, 0, 10);
    out[10] = 0xFF;
    out[11] = 0xFF;
    std::memcpy(out + 12, v4, 4);
}
}  // namespace

void ReceiveLatch::reset() {
    m_expectedCount = 0;
    m_latched = false;
    m_lastHeardMs = 0;
}

void ReceiveLatch::expect(const QList<QHostAddress>& hosts) {
    m_expectedCount = 0;
    m_latched = false;
    for (const QHostAddress& h : hosts) {
        if (h.isNull() || m_expectedCount == kMaxExpected) continue;
        m_expected[m_expectedCount++] = fromHost(h);
    }
}

ReceiveLatch::Endpoint ReceiveLatch::fromSockaddr(const sockaddr_storage& from) {
    Endpoint e;
    if (from.ss_family == AF_INET) {
        const auto* sa = reinterpret_cast<const sockaddr_in*>(&from);
        mapIPv4(e.address, &sa->sin_addr);
        e.port = ntohs(sa->sin_port);
    } else if (from.ss_family == AF_INET6) {
        const auto* sa = reinterpret_cast<const sockaddr_in6*>(&from);
        std::memcpy(e.address, &sa->sin6_addr, 16);
        e.port = ntohs(sa->sin6_port);
    }
    return e;
}

ReceiveLatch::Endpoint ReceiveLatch::fromHost(const QHostAddress& host) {
    Endpoint e;
    bool ok4 = false;
    const quint32 v4 = host.toIPv4Address(&ok4);
    if (ok4) {
        const uint32_t n = htonl(v4);
        mapIPv4(e.address, &n);
    } else {
        const Q_IPV6ADDR v6 = host.toIPv6Address();
        std::memcpy(e.address, &v6, 16);
    }
    return e;
}

bool ReceiveLatch::hostAllowed(const Endpoint& e) const {
    if (m_expectedCount == 0) return true;
    for (int i = 0; i < m_expectedCount; ++i)
        if (sameHost(m_expected[i], e)) return true;
    return false;
}

bool ReceiveLatch::accept(const sockaddr_storage& from, int64_t nowMs, int timeoutMs, bool* fresh) {
    if (fresh) *fresh = false;
    const Endpoint e = fromSockaddr(from);
    if (m_latched && sameHost(e, m_source) && e.port == m_source.port) {
        m_lastHeardMs = nowMs;
        return true;
    }
    const bool sourceSilent = !m_latched || nowMs - m_lastHeardMs >= timeoutMs;
    if (sourceSilent && hostAllowed(e)) {
        m_source = e;
        m_latched = true;
        if (fresh) *fresh = true;
        m_lastHeardMs = nowMs;
        return true;
    }
    m_dropped.fetch_add(1, std::memory_order_relaxed);
    return false;
}
