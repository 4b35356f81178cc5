// Decides from which sender the receive pass takes a stream. The expected
// peer hosts (the station's server, the SIP call's media addresses) are set
// at connect; with none set (server mode, multicast) any host may start a
// stream. The first datagram from an allowed host latches its address and
// port (a NAT may have rewritten the port); while that source keeps
// sending, datagrams from every other address or port are dropped and
// counted. A new source is taken only after the latched one has been silent
// for the time-out.
// Threads: expect()/reset() under the socket lock on the GUI thread,
// accept() on the receive thread under the same lock. No allocation.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <QHostAddress>
#include <sys/socket.h>

class ReceiveLatch {
public:
    // An address and port in one form for both families (IPv4 as mapped IPv6).
    struct Endpoint {
        uint8_t address[16]{};
        uint16_t port = 0;
    };

    // Forgets the latched source and the expected hosts.
    void reset();
    // Only these hosts may start a stream; an empty list allows any host.
    void expect(const QList<QHostAddress>& hosts);
    // True when a datagram from `from`, arriving at nowMs, belongs to the
    // stream; false (and counted) when it comes from another source.
    // `fresh` tells whether this datagram latched a new source.
    bool accept(const sockaddr_storage& from, int64_t nowMs, int timeoutMs, bool* fresh = nullptr);
    // Undoes a fresh latch whose datagram the engine did not take, so a
    // stray packet cannot hold the place of the real stream.
    void forget() { m_latched = false; }
    long long dropped() const { return m_dropped.load(std::memory_order_relaxed); }
    bool latched() const { return m_latched; }

    static Endpoint fromSockaddr(const sockaddr_storage& from);
    static Endpoint fromHost(const QHostAddress& host);

private:
    bool hostAllowed(const Endpoint& e) const;

    static constexpr int kMaxExpected = 8;
    Endpoint m_expected[kMaxExpected];
    int m_expectedCount = 0;
    bool m_latched = false;
    Endpoint m_source;
    int64_t m_lastHeardMs = 0;
    std::atomic<long long> m_dropped{0};
};
