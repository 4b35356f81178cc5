#include "ReceiveLatch.h"

#include <algorithm>
#include <cstring>

#include <netinet/in.h>

namespace {
bool sameHost(const ReceiveLatch::Endpoint& a, const ReceiveLatch::Endpoint& b) {
    return std::memcmp(a.address, b.address, sizeof a.address) == 0;
}
bool sameEndpoint(const ReceiveLatch::Endpoint& a, const ReceiveLatch::Endpoint& b) {
    return sameHost(a, b) && a.port == b.port;
}
void mapIPv4(uint8_t* out, const void* v4) {
    std::memset(out, 0, 10);
    out[10] = 0xFF;
    out[11] = 0xFF;
    std::memcpy(out + 12, v4, 4);
}
}  // namespace

void ReceiveLatch::reset() { expect({}); }

void ReceiveLatch::setPlaces(const QList<Place>& places, bool learn) {
    m_expectedCount = 0;
    for (const Place& p : places) {
        if (p.host.isNull() || m_expectedCount == kMaxExpected) continue;
        m_expected[m_expectedCount] = fromHost(p.host);
        m_expected[m_expectedCount].port = p.port;
        ++m_expectedCount;
    }
    m_learn = learn && m_expectedCount > 0;
    for (Candidate& c : m_candidates) c.packets = 0;
}

void ReceiveLatch::forgetSource() {
    m_latched = false;
    m_sourceRank = Rank::Other;
    m_lastHeardMs = 0;
    m_stream.reset();
    m_before = Latched{};
}

void ReceiveLatch::expect(const QList<QHostAddress>& hosts) {
    QList<Place> places;
    for (const QHostAddress& h : hosts) places.append(Place{h, 0});
    setPlaces(places, false);
    m_haveSignalHost = false;
    m_peerSends = true;
    forgetSource();
}

void ReceiveLatch::expectCall(const QList<Place>& places, const QHostAddress& signalHost) {
    setPlaces(places, true);
    m_haveSignalHost = !signalHost.isNull();
    m_signalHost = m_haveSignalHost ? fromHost(signalHost) : Endpoint{};
    m_peerSends = true;
    forgetSource();
}

void ReceiveLatch::moveCall(const QList<Place>& places) {
    // A learnt source was never a place the call named: the moved media
    // are learnt anew, as at the start of the call.
    const bool keep = m_latched && m_sourceRank == Rank::NamedPlace;
    setPlaces(places, true);
    if (!keep) {
        forgetSource();
        return;
    }
    // The old place plays on, at the rank it has now, until one of a
    // higher rank (the new place) sends.
    m_sourceRank = rankOf(m_source);
    m_before = Latched{};
}

void ReceiveLatch::peerSends(bool sends) { m_peerSends = sends; }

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

ReceiveLatch::Rank ReceiveLatch::rankOf(const Endpoint& e) const {
    Rank rank = Rank::Other;
    for (int i = 0; i < m_expectedCount; ++i) {
        if (!sameHost(m_expected[i], e)) continue;
        if (m_expected[i].port == 0 || m_expected[i].port == e.port) return Rank::NamedPlace;
        rank = Rank::NamedHost;
    }
    if (m_haveSignalHost && sameHost(m_signalHost, e)) rank = Rank::NamedHost;
    return rank;
}

const ReceiveLatch::Candidate& ReceiveLatch::run(const Endpoint& e, const RtpSourceFields& packet, int64_t nowMs) {
    Candidate* c = nullptr;
    for (Candidate& k : m_candidates) {
        if (k.packets == 0) continue;
        if (sameEndpoint(k.source, e))
            c = &k;
        else
            k.aloneSinceMs = nowMs;  // another stream of the call is heard
    }
    if (!c) {
        // A new source takes the place of the one that came least recently.
        c = &m_candidates[m_nextCandidate];
        m_nextCandidate = (m_nextCandidate + 1) % kMaxCandidates;
        c->source = e;
        c->packets = 0;
    }
    const int step = static_cast<int16_t>(static_cast<uint16_t>(packet.sequence - c->sequence));
    const bool sameRun = c->packets > 0 && c->ssrc == packet.ssrc && nowMs - c->lastMs < kRunBreakMs;
    if (sameRun && step <= 0 && step > -kRunSlack) return *c;  // late or repeated
    if (sameRun && step >= 1 && step <= kRunSlack) {
        ++c->packets;
    } else {
        c->packets = 1;
        c->ssrc = packet.ssrc;
        c->aloneSinceMs = nowMs;
    }
    c->sequence = packet.sequence;
    c->lastMs = nowMs;
    return *c;
}

bool ReceiveLatch::settled(const Candidate& c, int64_t nowMs) const {
    const int64_t alone = m_latched ? std::max(c.aloneSinceMs, m_lastHeardMs) : c.aloneSinceMs;
    return nowMs - alone >= kSettleMs;
}

ReceiveLatch::Verdict ReceiveLatch::latch(const Endpoint& e, Rank rank, const RtpSourceFields& packet, int64_t nowMs,
                                          const Timeouts& timeouts) {
    m_before = Latched{m_latched, m_sourceRank, m_source, m_lastHeardMs, m_stream};
    heard(nowMs);
    m_source = e;
    m_latched = true;
    m_sourceRank = rank;
    for (Candidate& c : m_candidates) c.packets = 0;
    m_stream.reset();
    m_stream.accept(packet, nowMs, timeouts.streamMs);
    return Verdict::NewSource;
}

int64_t ReceiveLatch::silentSinceMs() const {
    return m_latched ? std::max(m_lastHeardMs, m_watchFromMs) : m_watchFromMs;
}

void ReceiveLatch::heard(int64_t nowMs) {
    m_longestSilenceMs = std::max(m_longestSilenceMs, nowMs - silentSinceMs());
    m_lastHeardMs = nowMs;
}

void ReceiveLatch::watchSilence(int64_t nowMs) {
    m_watchFromMs = nowMs;
    m_longestSilenceMs = 0;
}

int64_t ReceiveLatch::longestSilenceMs(int64_t nowMs) const {
    return std::max(m_longestSilenceMs, nowMs - silentSinceMs());
}

ReceiveLatch::Verdict ReceiveLatch::drop() {
    m_dropped.fetch_add(1, std::memory_order_relaxed);
    return Verdict::Drop;
}

void ReceiveLatch::forget() {
    m_latched = m_before.latched;
    m_sourceRank = m_before.rank;
    m_source = m_before.source;
    m_lastHeardMs = m_before.lastHeardMs;
    m_stream = m_before.stream;
    m_before = Latched{};
}

ReceiveLatch::Verdict ReceiveLatch::accept(const sockaddr_storage& from, const RtpSourceFields& packet,
                                           int64_t nowMs, const Timeouts& timeouts) {
    // An RTP header without payload carries nothing to play: it never
    // reaches the engine, where it would take a sequence number of the
    // running stream, and it neither starts nor moves a source or stream.
    if (packet.media && !packet.payload) return drop();
    const Endpoint e = fromSockaddr(from);
    if (m_latched && sameEndpoint(e, m_source)) {
        if (!m_stream.accept(packet, nowMs, timeouts.streamMs)) return drop();
        heard(nowMs);
        return Verdict::Take;
    }
    const bool free = !m_latched || nowMs - m_lastHeardMs >= timeouts.sourceMs;
    if (!m_learn) {
        // An expected host starts the stream, or takes the place of one
        // that went silent (a NAT may have moved its port).
        if (free && hostAllowed(e)) return latch(e, Rank::NamedPlace, packet, nowMs, timeouts);
        return drop();
    }
    const Rank rank = rankOf(e);
    const bool outranks = free || rank > m_sourceRank;
    // The place the call names takes over with its first datagram.
    if (rank == Rank::NamedPlace) return outranks ? latch(e, rank, packet, nowMs, timeouts) : drop();
    // Any other source earns the stream by its packets of the call's
    // stream, counted also while it may not take over; while the peer says
    // it sends nothing, none is taken.
    if (!m_peerSends || !packet.media || !packet.negotiated) return drop();
    const Candidate& c = run(e, packet, nowMs);
    if (!outranks || c.packets < kLearnPackets) return drop();
    if (rank == Rank::Other && !settled(c, nowMs)) return drop();
    return latch(e, rank, packet, nowMs, timeouts);
}
