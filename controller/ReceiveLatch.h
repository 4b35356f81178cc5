// Decides from which sender, and which of its streams, the receive pass
// takes. The expected peer hosts (the station's server, the SIP call's
// media addresses) are set at connect and when a call moves its media; with
// none set (server mode, multicast) any host may start a stream. The first
// datagram from an allowed host latches its address and port (a NAT may
// have rewritten the port); while that source keeps sending, datagrams from
// every other address or port are dropped and counted. A new source is
// taken only after the latched one has been silent for the time-out.
// A call whose peer sends from another address than its SDP names (a
// multi-homed host, a NAT) is learnt as symmetric RTP does it: while
// nothing else is heard, a source that sends several in-sequence packets
// of a negotiated payload type with one SSRC is adopted. A host the call
// names takes a learnt source over only on the same evidence, and only
// while the learnt source is silent: behind a NAT the SDP names a private
// address that any device of our own network may have, and one of its
// datagrams must not end the call. Within the latched source an SsrcGate
// keeps the running stream. An RTP header without payload is dropped and
// counted, whoever sends it.
// When a call moves its media (a re-INVITE), the place it names is the
// peer's media address from then on: its first datagram takes over, while
// what the old place still sends plays until then (many peers switch only
// once they have the answer). A learnt source is learnt anew at a move; any
// third address still needs the evidence above.
// While the peer holds the call, the filter also keeps the longest time in
// which it took nothing of the peer's stream: whether the stream stopped
// (the receive path starts over at the resume) or came on (music on hold).
// Threads: expect()/expectCall()/moveCall()/reset()/watchSilence()/longestSilenceMs() under the
// socket lock on the GUI thread, accept() on the receive thread under the same lock. No allocation.
#pragma once

#include <atomic>
#include <cstdint>

#include <QHostAddress>
#include <QList>
#include <sys/socket.h>

#include "RtpSourceFields.h"
#include "SsrcGate.h"

class ReceiveLatch {
public:
    // An address and port in one form for both families (IPv4 as mapped IPv6).
    struct Endpoint {
        uint8_t address[16]{};
        uint16_t port = 0;
    };

    // In-sequence packets with one SSRC that adopt a source of another
    // address than the expected hosts (or an expected host in place of a
    // learnt source).
    static constexpr int kLearnPackets = 5;
    // How long a learnt source must have sent nothing before a host the
    // call names may take over: longer than any packet's time, so that the
    // running peer, however its packets are bunched, is never replaced.
    static constexpr int kLearntSilenceMs = SsrcGate::kProbationSilenceMs;

    enum class Verdict {
        Drop,       // not the stream: dropped and counted
        Take,       // the running stream
        NewSource,  // the first datagram of a newly latched source
    };

    // How long the filters wait before another source or stream may take over.
    struct Timeouts {
        int sourceMs = 0;  // a latched source that is silent this long is free
        int streamMs = 0;  // a running SSRC that is silent this long has stopped
    };

    // Where a call says its peer's media come from.
    struct Place {
        QHostAddress host;
        uint16_t port = 0;
    };

    // Forgets the latched source and the expected hosts.
    void reset();
    // Only these hosts may start a stream; an empty list allows any host.
    // With `learn`, a source of another address is adopted by its packets
    // while nothing else is heard (see above).
    void expect(const QList<QHostAddress>& hosts, bool learn = false);
    // A call's media places: their hosts are expected and sources are
    // learnt; the latched source is forgotten.
    void expectCall(const QList<Place>& places);
    // The call's media moved to these places: as expectCall, but a source
    // of a host the call named keeps playing until a new place sends.
    void moveCall(const QList<Place>& places);
    // The verdict on one datagram from `from` arriving at nowMs.
    Verdict accept(const sockaddr_storage& from, const RtpSourceFields& packet, int64_t nowMs,
                   const Timeouts& timeouts);
    // Undoes a fresh latch whose datagram the engine did not take, so a
    // stray packet cannot hold the place of the real stream: the source
    // latched before it (if any) is the latched one again.
    void forget();
    long long dropped() const { return m_dropped.load(std::memory_order_relaxed); }
    bool latched() const { return m_latched; }
    // The latched source was learnt: it is none of the hosts the call names.
    bool sourceLearnt() const { return m_latched && !m_sourceExpected; }
    // The SSRC of the running stream of the latched source, when one runs.
    bool streamRunning() const { return m_latched && m_stream.running(); }
    uint32_t streamSsrc() const { return m_stream.ssrc(); }
    // Starts measuring how long the peer's stream stays silent (while it
    // holds the call): from nowMs on, the longest time in which the filter
    // took nothing of it.
    void watchSilence(int64_t nowMs);
    // That longest silence since watchSilence, up to nowMs.
    int64_t longestSilenceMs(int64_t nowMs) const;
    // True when sources are learnt by their packets (a call): the verdict
    // then needs to know whether a packet's payload type was negotiated.
    bool learning() const { return m_learn; }

    static Endpoint fromSockaddr(const sockaddr_storage& from);
    static Endpoint fromHost(const QHostAddress& host);

private:
    // A source of another address on probation.
    struct Candidate {
        Endpoint source;
        uint32_t ssrc = 0;
        uint16_t sequence = 0;
        int packets = 0;
    };

    // What a latch replaces, for forget().
    struct Latched {
        bool latched = false;
        bool sourceExpected = false;
        Endpoint source;
        int64_t lastHeardMs = 0;
        SsrcGate stream;
        bool superseded = false;
    };

    // A datagram of the stream was taken at nowMs.
    void heard(int64_t nowMs);
    // Since when the stream is silent, for the silence watch.
    int64_t silentSinceMs() const;
    bool hostAllowed(const Endpoint& e) const;
    // The endpoint is one the call named with its port.
    bool namedPlace(const Endpoint& e) const;
    void setPlaces(const QList<Place>& places, bool learn);
    void forgetSource();
    // True when the packet completes the evidence that adopts its source.
    bool adopts(const Endpoint& e, const RtpSourceFields& packet);
    // True once the candidate for `e` has sent enough in a row.
    bool learnt(const Endpoint& e, const RtpSourceFields& packet);
    Verdict latch(const Endpoint& e, bool expectedHost, const RtpSourceFields& packet, int64_t nowMs,
                  const Timeouts& timeouts);
    Verdict drop();

    static constexpr int kMaxExpected = 8;
    static constexpr int kMaxCandidates = 4;
    // Expected endpoints; a port of 0 stands for any port of the host.
    Endpoint m_expected[kMaxExpected];
    int m_expectedCount = 0;
    bool m_learn = false;
    Candidate m_candidates[kMaxCandidates];
    int m_nextCandidate = 0;
    bool m_latched = false;
    // The latched source is an expected host (not a learnt one).
    bool m_sourceExpected = false;
    Endpoint m_source;
    int64_t m_lastHeardMs = 0;
    SsrcGate m_stream;
    // The call moved its media away from the latched source.
    bool m_superseded = false;
    Latched m_before;
    std::atomic<long long> m_dropped{0};
    // The silence watch: since when, and its longest silence so far.
    int64_t m_watchFromMs = 0;
    int64_t m_longestSilenceMs = 0;
};
