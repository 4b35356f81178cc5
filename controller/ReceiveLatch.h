// Decides from which sender, and which of its streams, the receive pass
// takes. The expected peer hosts (the station's server) are set at connect;
// with none set (server mode, multicast) any host may start a stream. The
// first datagram from an allowed host latches its address and port; while
// that source keeps sending, datagrams from every other address or port
// are dropped and counted. A new source is taken only after the latched
// one has been silent for the time-out.
// A SIP call ranks the sources of its media, as media relays learn their
// endpoints: the place its SDP names (address and port) first; another
// port of that host, or the host its SIP messages come from (a NAT in front
// of a peer reached directly), next; any other address (a peer behind a NAT
// and a proxy, a multi-homed host) last. A source of a higher rank takes
// the stream from a lower one at once, whether or not that one still sends:
// the named place with its first datagram, the others on evidence (several
// in-sequence packets of a negotiated payload type with one SSRC). A lower
// or equal rank never takes it from a source that still sends. A source of
// the last rank is taken only once it has been the call's only stream for
// a settle time: until then the studio hears nothing of it and the return
// stream goes where the SDP says; while two such sources send, neither is
// taken. While the peer says it sends nothing (it holds the call), no
// source of the lower ranks is taken at all: whatever comes is a stranger.
// Within the latched source an SsrcGate keeps the running stream. An RTP
// header without payload is dropped and counted, whoever sends it.
// When a call moves its media (a re-INVITE), the place it names is the
// peer's media address from then on: its first datagram takes over, while
// what the old place still sends plays until then (many peers switch only
// once they have the answer). A learnt source is learnt anew at a move.
// While the peer holds the call, the filter also keeps the longest time in
// which it took nothing of the peer's stream: whether the stream stopped
// (the receive path starts over at the resume) or came on (music on hold).
// Threads: expect()/expectCall()/moveCall()/peerSends()/reset()/watchSilence()/longestSilenceMs()
// under the socket lock on the GUI thread, accept() on the receive thread under the same lock.
// No allocation.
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

    // In-sequence packets with one SSRC that a source of a call's lower
    // ranks sends before it may take the stream.
    static constexpr int kLearnPackets = 5;
    // How long a source of an address the call does not name must have
    // been the call's only stream before it is taken: long enough that a
    // peer whose media start a moment after the answer comes first, short
    // enough that a peer behind a NAT loses no more than the call's first
    // second.
    static constexpr int kSettleMs = 1000;
    // Sequence numbers a source's run of packets may skip (lost packets)
    // or fall back (late ones, which count for nothing) without starting
    // over.
    static constexpr int kRunSlack = 16;
    // A source silent this long starts its run over: a run is a stream
    // that goes on, not packets now and then.
    static constexpr int kRunBreakMs = 500;

    enum class Verdict {
        Drop,       // not the stream: dropped and counted
        Take,       // the running stream
        NewSource,  // the first datagram of a newly latched source
    };

    // How far a call trusts a source with its media; a higher rank takes
    // the stream from a lower one.
    enum class Rank : uint8_t {
        Other,       // an address the call does not name
        NamedHost,   // another port of a host the call names, or the host of its signalling
        NamedPlace,  // the address and port the call names (outside calls: an expected host)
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
    // Only these hosts may start a stream (any port); an empty list allows
    // any host. Nothing is learnt.
    void expect(const QList<QHostAddress>& hosts);
    // A call's media places and the host of its signalling (null when not
    // known): sources are ranked as above; the latched source is forgotten.
    void expectCall(const QList<Place>& places, const QHostAddress& signalHost = QHostAddress());
    // The call's media moved to these places: as expectCall (the host of
    // its signalling stays), but a place the call named keeps playing until
    // a source of a higher rank sends.
    void moveCall(const QList<Place>& places);
    // Whether the peer says it sends media (false while it holds the call).
    void peerSends(bool sends);
    // The verdict on one datagram from `from` arriving at nowMs.
    Verdict accept(const sockaddr_storage& from, const RtpSourceFields& packet, int64_t nowMs,
                   const Timeouts& timeouts);
    // Undoes a fresh latch whose datagram the engine did not take, so a
    // stray packet cannot hold the place of the real stream: the source
    // latched before it (if any) is the latched one again.
    void forget();
    long long dropped() const { return m_dropped.load(std::memory_order_relaxed); }
    bool latched() const { return m_latched; }
    // The latched source was learnt: it is not a place the call names, and
    // the return stream goes to it.
    bool sourceLearnt() const { return m_latched && m_sourceRank != Rank::NamedPlace; }
    // The SSRC of the running stream of the latched source, when one runs.
    bool streamRunning() const { return m_latched && m_stream.running(); }
    uint32_t streamSsrc() const { return m_stream.ssrc(); }
    // Starts measuring how long the peer's stream stays silent (while it
    // holds the call): from nowMs on, the longest time in which the filter
    // took nothing of it.
    void watchSilence(int64_t nowMs);
    // That longest silence since watchSilence, up to nowMs.
    int64_t longestSilenceMs(int64_t nowMs) const;
    // True when sources are ranked and learnt (a call): the verdict then
    // needs to know whether a packet's payload type was negotiated.
    bool learning() const { return m_learn; }

    static Endpoint fromSockaddr(const sockaddr_storage& from);
    static Endpoint fromHost(const QHostAddress& host);

private:
    // A source of a lower rank earning the stream: its run of in-sequence
    // packets, and since when it has been the only stream of the call.
    struct Candidate {
        Endpoint source;
        uint32_t ssrc = 0;
        uint16_t sequence = 0;
        int packets = 0;
        int64_t lastMs = 0;
        int64_t aloneSinceMs = 0;
    };

    // What a latch replaces, for forget().
    struct Latched {
        bool latched = false;
        Rank rank = Rank::Other;
        Endpoint source;
        int64_t lastHeardMs = 0;
        SsrcGate stream;
    };

    // A datagram of the stream was taken at nowMs.
    void heard(int64_t nowMs);
    // Since when the stream is silent, for the silence watch.
    int64_t silentSinceMs() const;
    bool hostAllowed(const Endpoint& e) const;
    Rank rankOf(const Endpoint& e) const;
    void setPlaces(const QList<Place>& places, bool learn);
    void forgetSource();
    // Counts a packet of the call's stream into the run of its source and
    // restarts the others' time alone; the source's candidate.
    const Candidate& run(const Endpoint& e, const RtpSourceFields& packet, int64_t nowMs);
    // True when a candidate of the lowest rank has been the call's only
    // stream for the settle time.
    bool settled(const Candidate& c, int64_t nowMs) const;
    Verdict latch(const Endpoint& e, Rank rank, const RtpSourceFields& packet, int64_t nowMs,
                  const Timeouts& timeouts);
    Verdict drop();

    static constexpr int kMaxExpected = 8;
    static constexpr int kMaxCandidates = 4;
    // Expected endpoints; a port of 0 stands for any port of the host.
    Endpoint m_expected[kMaxExpected];
    int m_expectedCount = 0;
    bool m_learn = false;
    // The host of the call's signalling.
    Endpoint m_signalHost;
    bool m_haveSignalHost = false;
    bool m_peerSends = true;
    Candidate m_candidates[kMaxCandidates];
    int m_nextCandidate = 0;
    bool m_latched = false;
    Rank m_sourceRank = Rank::Other;
    Endpoint m_source;
    int64_t m_lastHeardMs = 0;
    SsrcGate m_stream;
    Latched m_before;
    std::atomic<long long> m_dropped{0};
    // The silence watch: since when, and its longest silence so far.
    int64_t m_watchFromMs = 0;
    int64_t m_longestSilenceMs = 0;
};
