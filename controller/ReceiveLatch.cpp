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
    m_lastHeardMs = 0;
    m_stream.reset();
    m_superseded = false;
    m_before = Latched{};
}

void ReceiveLatch::expect(const QList<QHostAddress>& hosts, bool learn) {
    QList<Place> places;
    for (const QHostAddress& h : hosts) places.append(Place{h, 0});
    setPlaces(places, learn);
    forgetSource();
}

void ReceiveLatch::expectCall(const QList<Place>& places) {
    setPlaces(places, true);
    forgetSource();
}

void ReceiveLatch::moveCall(const QList<Place>& places) {
    // A learnt source was never a place the call named: the moved media
    // are learnt anew, as at the start of the call.
    const bool keep = m_latched && m_sourceExpected;
    setPlaces(places, true);
    if (!keep) {
        forgetSource();
        return;
    }
    m_superseded = !namedPlace(m_source);
    m_before = Latched{};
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

bool ReceiveLatch::namedPlace(const Endpoint& e) const {
    for (int i = 0; i < m_expectedCount; ++i)
        if (m_expected[i].port != 0 && sameEndpoint(m_expected[i], e)) return true;
    return false;
}

bool ReceiveLatch::learnt(const Endpoint& e, const RtpSourceFields& packet) {
    Candidate* c = nullptr;
    for (Candidate& k : m_candidates)
        if (k.packets > 0 && sameEndpoint(k.source, e)) c = &k;
    if (c && c->ssrc == packet.ssrc && packet.sequence == static_cast<uint16_t>(c->sequence + 1)) {
        ++c->packets;
    } else {
        if (!c) {
            // A new source takes the place of the one heard least recently.
            c = &m_candidates[m_nextCandidate];
            m_nextCandidate = (m_nextCandidate + 1) % kMaxCandidates;
            c->source = e;
        }
        c->packets = 1;
    }
    c->ssrc = packet.ssrc;
    c->sequence = packet.sequence;
    return c->packets >= kLearnPackets;
}

bool ReceiveLatch::adopts(const Endpoint& e, const RtpSourceFields& packet) {
    return m_learn && packet.media && packet.negotiated && learnt(e, packet);
}

ReceiveLatch::Verdict ReceiveLatch::latch(const Endpoint& e, bool expectedHost, const RtpSourceFields& packet,
                                          int64_t nowMs, const Timeouts& timeouts) {
    m_before = Latched{m_latched, m_sourceExpected, m_source, m_lastHeardMs, m_stream, m_superseded};
    heard(nowMs);
    m_source = e;
    m_latched = true;
    m_sourceExpected = expectedHost;
    m_superseded = false;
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
    m_sourceExpected = m_before.sourceExpected;
    m_source = m_before.source;
    m_lastHeardMs = m_before.lastHeardMs;
    m_stream = m_before.stream;
    m_superseded = m_before.superseded;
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
    const bool sourceSilent = !m_latched || nowMs - m_lastHeardMs >= timeouts.sourceMs;
    if (hostAllowed(e)) {
        // A host the call names starts the stream, or takes the place of
        // one of them that went silent (a NAT may have moved its port).
        // Once the call moved its media, the place it moved them to takes
        // over with its first datagram; another port of the same host only
        // as before, once the latched one is silent (it may be a stranger
        // who sends the running stream's SSRC and sequence numbers).
        if (!m_latched || (m_sourceExpected && (sourceSilent || (m_superseded && namedPlace(e)))))
            return latch(e, true, packet, nowMs, timeouts);
        // A learnt source gives way to it only on the evidence that adopted
        // the learnt one, and only while that one is silent (it stopped,
        // or the media moved back to where the call says). The evidence is
        // gathered meanwhile, so a stream that was there takes over once
        // the learnt source has been silent for a packet's time.
        if (!m_sourceExpected && adopts(e, packet) && nowMs - m_lastHeardMs >= kLearntSilenceMs)
            return latch(e, true, packet, nowMs, timeouts);
        return drop();
    }
    if (sourceSilent && adopts(e, packet)) return latch(e, false, packet, nowMs, timeouts);
    return drop();
}
