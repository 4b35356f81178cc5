// The datagram layer: the send callback, the receive ticker with its ring,
// the server mode that adopts a sender, the stop message, the socket
// teardown and the DSCP marking.
#include <QElapsedTimer>
#include <QMutexLocker>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include "CZuzeLib.h"
#include "LibOption.h"
#include "ReceiveBuffer.h"
#include "StationProtocol.h"
#include "livelib.h"

namespace {
// Results of livelib::ReceiveUDP that the receive pass acts on (the
// receive path's header cannot be included next to Qt's keywords).
constexpr int UDP_RESULT_STORED = 0;
constexpr int UDP_RESULT_TRUNCATED = 2;
constexpr int UDP_RESULT_FILTERED = 5;
constexpr int kTickMs = 10;
// Datagrams shorter than this (control packets such as the stop message)
// reach the engine even when nothing else would.
constexpr int kControlDatagramBytes = 24;
constexpr int kStopMessageBytes = 12;
constexpr uint8_t kRtpVersion2 = 0x80;
// After a stop message, refused senders get no further one until this many
// other datagrams were handled.
constexpr int kRefusalPause = 5;
// DSCP values with their own type-of-service byte; all others are shifted.
constexpr int kDscpCs2 = 64;
constexpr int kDscpCs4 = 128;
constexpr int kTosForCs2 = 0xA0;
constexpr int kTosForEf = 0xB8;
constexpr int kDscpShift = 4;
// The engine's no-audio time-out for the non-SIP kinds, which the latch
// also waits before it takes a new source.
constexpr int kDefaultLatchTimeoutMs = 2000;
constexpr int kMsPerSecond = 1000;
// The fixed part of the engine's jitter setting (ms), and the shortest
// silence after which a running SSRC counts as stopped.
constexpr int kJitterFixedMask = 0xFFFF;
constexpr int kMinStreamStopMs = 100;
// A peer's stream that sent nothing for this long while it held the call
// has stopped, rather than come late over a busy network or to a busy
// machine.
constexpr int kStreamStoppedMs = 500;

// One process-wide countdown shared by all connections.
int refusalCountdown = -1;

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNsPerSecond = 1000000000;
// A kernel time stamp older than this (the wall clock was set back or far
// ahead meanwhile) is not believed: the datagram counts as just read.
constexpr int64_t kLongestBelievedAgeMs = 10000;

int64_t wallClockNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

// Reads one datagram into the slot, with the kernel's time of its arrival
// (wall clock, ns; 0 where the socket gave none). Returns what recvfrom
// with MSG_TRUNC returns: the datagram's whole size, or -1.
ssize_t receiveStamped(int fd, ReceiveSlot& slot, int64_t& arrivedNs) {
    iovec payload{slot.data, kReceiveSlotBytes};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_name = &slot.sender;
    message.msg_namelen = sizeof slot.sender;
    message.msg_iov = &payload;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd, &message, MSG_DONTWAIT | MSG_TRUNC);
    arrivedNs = 0;
    if (n < 0) return n;
    slot.senderLength = message.msg_namelen;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
        timespec at{};
        std::memcpy(&at, CMSG_DATA(c), sizeof at);
        arrivedNs = int64_t(at.tv_sec) * kNsPerSecond + at.tv_nsec;
    }
    return n;
}

// When a datagram came, on the steady clock the receive filter keeps its
// times in: a pass that runs late (the thread waited for a processor) must
// not make a running stream look silent to the packets queued behind it.
int64_t arrivalMs(int64_t arrivedNs, int64_t nowMs, int64_t nowWallNs) {
    if (arrivedNs == 0) return nowMs;
    const int64_t ageMs = (nowWallNs - arrivedNs) / kNsPerMs;
    if (ageMs < 0 || ageMs > kLongestBelievedAgeMs) return nowMs;
    return nowMs - ageMs;
}

bool isSrt(int protocol) { return protocol == PROTOCOL_SRT_TX || protocol == PROTOCOL_SRT_RX; }

}  // namespace

QRecursiveMutex* CZuzeLib::socketLock() const { return m_workerPending ? m_workerPending->mutex() : nullptr; }

void CZuzeLib::setWorkerPendingThread(bool on) {
    if (on) {
        if (m_workerPending) return;
        m_workerPending = std::make_unique<TimerThread>();
        m_workerPending->setObjectName(QStringLiteral("workerPending"));
        connect(m_workerPending.get(), &TimerThread::timeout, this, &CZuzeLib::readPendingDatagrams,
                Qt::DirectConnection);
        updateTickerWake();
        m_workerPending->start(kTickMs, QThread::HighPriority);
        return;
    }
    if (!m_workerPending) return;
    // The loop ends after its current sleep. A pass already running reads
    // m_workerPending (the socket lock): it ends before the ticker goes.
    m_workerPending->stop();
    m_workerPending->wait();
    m_workerPending.reset();
}

void CZuzeLib::updateTickerWake() {
    if (!m_workerPending) return;
    // An SRT connection is read through the engine, which has no descriptor
    // to wait on: its passes come periodically while it is up.
    if (isSrt(m_receiveProtocol.load(std::memory_order_relaxed)) && m_callState.load() != CALL_IDLE) {
        m_workerPending->tickPeriodically();
        return;
    }
    // Otherwise a pass only reads the audio sockets: the ticker sleeps until
    // one of them holds a datagram, and without sockets it does not run.
    std::vector<int> descriptors;
    descriptors.reserve(m_audioSockets.size());
    for (const UdpSocketEntry& entry : m_audioSockets)
        if (entry.descriptor >= 0) descriptors.push_back(entry.descriptor);
    m_workerPending->waitForDescriptors(std::move(descriptors));
}

bool CZuzeLib::SendUDP(uchar* buf, int len) {
    if (m_callState.load(std::memory_order_relaxed) != CALL_CONNECTED) return false;
    // A peer that holds the call takes no media.
    if (!m_peerHold.peerReceives()) return false;
    EngineGate::Pass pass(m_sendGate);
    if (!pass.open()) return false;
    bool sent = false;
    auto sendTo = [&](int descriptor, const UdpDestination& to) {
        if (!to.native.length ||
            sendto(descriptor, buf, static_cast<size_t>(len), MSG_DONTWAIT,
                   reinterpret_cast<const sockaddr*>(&to.native.storage), to.native.length) != len)
            return;
        sent = true;
        if (m_sendObserver) m_sendObserver(buf, len);
    };
    for (const UdpSocketEntry& entry : m_audioSockets) {
        if (entry.learntSource.native.length) {
            sendTo(entry.descriptor, entry.learntSource);
            continue;
        }
        for (const UdpDestination& to : entry.destinations) sendTo(entry.descriptor, to);
    }
    return sent;
}

void CZuzeLib::SendStop(QHostAddress address, int port) {
    const uint8_t stop[kStopMessageBytes] = {kRtpVersion2};
    for (const UdpSocketEntry& entry : m_audioSockets) {
        const UdpDestination to = MakeUdpDestination(address, port, entry.family);
        if (!to.native.length) continue;
        for (size_t i = 0; i < entry.destinations.size(); ++i)
            sendto(entry.descriptor, stop, sizeof stop, MSG_DONTWAIT,
                   reinterpret_cast<const sockaddr*>(&to.native.storage), to.native.length);
    }
}

void CZuzeLib::setReceiveObserver(ReceiveObserver observer) {
    QRecursiveMutex* lock = socketLock();
    if (lock) lock->lock();
    m_receiveObserver = std::move(observer);
    if (lock) lock->unlock();
}

void CZuzeLib::setReceiveBudget(ReceiveBudget budget) {
    QRecursiveMutex* lock = socketLock();
    if (lock) lock->lock();
    m_receiveBudget = std::move(budget);
    if (lock) lock->unlock();
}

int CZuzeLib::latchTimeoutMs() const {
    const int protocol = m_receiveProtocol.load(std::memory_order_relaxed);
    if (StationProtocolIsSip(protocol) && m_rtpTimeout > 0) return m_rtpTimeout * kMsPerSecond;
    return kDefaultLatchTimeoutMs;
}

ReceiveLatch::Verdict CZuzeLib::filterDatagram(livelib& engine, const ReceiveSlot& slot, RtpSourceFields fields,
                                               int64_t nowMs) {
    // Only a call, whose sources are learnt, needs its payload types.
    if (fields.media && m_latch.learning()) fields.negotiated = engine.TakesPayloadType(fields.payloadType);
    ReceiveLatch::Timeouts timeouts;
    timeouts.sourceMs = latchTimeoutMs();
    // A running stream has stopped once nothing came for longer than the
    // jitter buffer holds (and never sooner than a few packets' time).
    timeouts.streamMs = std::max(engine.GetCurrentJitterBuffer() & kJitterFixedMask, kMinStreamStopMs);
    return m_latch.accept(slot.sender, fields, nowMs, timeouts);
}

int CZuzeLib::receiveBufferBytes() const {
    QMutexLocker<QRecursiveMutex> hold(socketLock());
    int smallest = -1;
    for (const UdpSocketEntry& entry : m_audioSockets)
        if (entry.receiveBufferBytes >= 0 && (smallest < 0 || entry.receiveBufferBytes < smallest))
            smallest = entry.receiveBufferBytes;
    return smallest;
}

void CZuzeLib::watchPeerSilence() {
    QMutexLocker<QRecursiveMutex> hold(socketLock());
    m_latch.watchSilence(steadyMs());
}

bool CZuzeLib::peerStreamStopped() {
    QMutexLocker<QRecursiveMutex> hold(socketLock());
    return m_latch.longestSilenceMs(steadyMs()) >= kStreamStoppedMs;
}

void CZuzeLib::readPendingDatagrams() {
    QRecursiveMutex* lock = socketLock();
    if (lock) lock->lock();

    if (isSrt(m_receiveProtocol.load(std::memory_order_relaxed))) {
        int result = 0;
        bool restart = false;
        {
            EngineGate::Pass pass(m_busy);
            if (pass.open() && m_engine && m_callState.load() != CALL_IDLE) {
                do {
                    result = m_engine->ReceiveUDP(reinterpret_cast<uint8_t*>(m_receiveBuffers[0].get()), 0);
                } while (result == 0);
                restart = result == UDP_RESULT_TRUNCATED;
            }
        }
        if (restart) Startlivelib(ENGINE_RESTART_RECEIVE);
        if (lock) lock->unlock();
        return;
    }

    m_ringIndex = 0;
    for (int i = 0; i < kReceiveRingSlots; ++i) m_ring[i].size = 0;
    int budget = INT_MAX;
    if (m_receiveBudget) {
        EngineGate::Pass pass(m_busy);
        if (pass.open() && m_engine) budget = std::min(m_receiveBudget(*m_engine), kReceiveRingSlots);
    }
    // Each slot's arrival (wall clock), for this pass only.
    int64_t arrivedNs[kReceiveRingSlots] = {};
    for (size_t s = 0; s < m_audioSockets.size(); ++s) {
        const int fd = m_audioSockets[s].descriptor;
        for (; budget > 0; --budget) {
            ReceiveSlot& slot = m_ring[m_ringIndex];
            const ssize_t n = receiveStamped(fd, slot, arrivedNs[m_ringIndex]);
            if (n < 0) break;
            slot.size = static_cast<int>(n);
            slot.socketIndex = static_cast<int>(s);
            m_ringIndex = (m_ringIndex + 1) % kReceiveRingSlots;
        }
    }

    const int64_t now = steadyMs();
    const int64_t nowWallNs = wallClockNs();
    for (int k = 0; k < kReceiveRingSlots; ++k) {
        const int index = (m_ringIndex + k) % kReceiveRingSlots;
        ReceiveSlot& slot = m_ring[index];
        if (slot.size <= 0 || slot.size >= kReceiveSlotBytes) continue;
        EngineGate::Pass pass(m_busy);
        livelib* engine = m_engine;
        if (!pass.open() || !engine) continue;
        const bool server = m_serverMode.load();
        const bool wanted = slot.size < kControlDatagramBytes || m_callButton.load() || m_playing.load() || server ||
                            m_receiveAlways.load();
        if (!wanted) continue;
        const RtpSourceFields fields = ReadRtpSourceFields(reinterpret_cast<const uint8_t*>(slot.data), slot.size);
        const ReceiveLatch::Verdict verdict =
            filterDatagram(*engine, slot, fields, arrivalMs(arrivedNs[index], now, nowWallNs));
        if (verdict == ReceiveLatch::Verdict::Drop) {
            // Another source or stream while the stream runs: never decoded;
            // in server mode it is turned away like a sender the engine refused.
            if (server) handleServerMode(UDP_RESULT_FILTERED, slot);
            continue;
        }
        const int result = server ? receiveServerStream(*engine, slot)
                                  : engine->ReceiveUDP(reinterpret_cast<uint8_t*>(slot.data), slot.size);
        if (verdict == ReceiveLatch::Verdict::NewSource) {
            if (result == UDP_RESULT_STORED)
                returnToLatchedSource(slot);
            else
                m_latch.forget();
        }
        if (result == UDP_RESULT_STORED && slot.size >= kControlDatagramBytes) m_returnHeard = true;
        if (m_receiveObserver) m_receiveObserver(reinterpret_cast<const uint8_t*>(slot.data), slot.size, result);
        if (server) handleServerMode(result, slot);
    }
    if (lock) lock->unlock();
}

void CZuzeLib::returnToLatchedSource(const ReceiveSlot& slot) {
    if (!StationProtocolIsSip(m_receiveProtocol.load(std::memory_order_relaxed))) return;
    if (slot.socketIndex < 0 || static_cast<size_t>(slot.socketIndex) >= m_audioSockets.size()) return;
    UdpSocketEntry& entry = m_audioSockets[slot.socketIndex];
    const UdpDestination to = m_latch.sourceLearnt()
                                  ? MakeUdpDestination(SlotSenderAddress(slot), SlotSenderPort(slot), entry.family)
                                  : UdpDestination{};
    m_sendGate.close();
    entry.learntSource = to;
    m_sendGate.open();
}

// The engine's SSRC filter keeps the adopted sender's stream; which stream
// runs is the receive filter's choice (a new SSRC takes over only once the
// running one has stopped, or after a probation while it is silent). When it
// has followed a new one (the sender restarted, or a sender that came after
// a lost one), the engine's lock moves to it with the datagram that starts it.
int CZuzeLib::receiveServerStream(livelib& engine, ReceiveSlot& slot) {
    auto* data = reinterpret_cast<uint8_t*>(slot.data);
    const RtpSourceFields fields = ReadRtpSourceFields(data, slot.size);
    const bool followed = m_engineSsrcLocked && fields.media && m_latch.streamRunning() &&
                          fields.ssrc == m_latch.streamSsrc() && fields.ssrc != m_engineSsrc;
    if (!followed) return engine.ReceiveUDP(data, slot.size);
    engine.setOption(OPTION_SSRC_FILTER, 0);
    const int result = engine.ReceiveUDP(data, slot.size);
    engine.setOption(OPTION_SSRC_FILTER, 1);
    if (result == UDP_RESULT_STORED) m_engineSsrc = fields.ssrc;
    return result;
}

void CZuzeLib::handleServerMode(int result, const ReceiveSlot& slot) {
    if (result == UDP_RESULT_FILTERED) {
        if (refusalCountdown < 0) {
            SendStop(SlotSenderAddress(slot), SlotSenderPort(slot));
            refusalCountdown = kRefusalPause;
        }
        return;
    }
    if (refusalCountdown >= 0) --refusalCountdown;
    if (result != UDP_RESULT_STORED) return;
    if (slot.socketIndex < 0 || static_cast<size_t>(slot.socketIndex) >= m_audioSockets.size()) return;
    UdpSocketEntry& entry = m_audioSockets[slot.socketIndex];
    const QHostAddress sender = SlotSenderAddress(slot);
    const int port = SlotSenderPort(slot);
    if (entry.destinations.empty()) {
        if (m_engine) {
            m_engine->setOption(OPTION_SSRC_FILTER, 1);
            m_engineSsrcLocked = true;
            m_engineSsrc = ReadRtpSourceFields(reinterpret_cast<const uint8_t*>(slot.data), slot.size).ssrc;
        }
        m_sendGate.close();
        entry.destinations.push_back(MakeUdpDestination(sender, port, entry.family));
        m_sendGate.open();
        m_lastConnected = QStringLiteral("%1:%2").arg(sender.toString()).arg(port);
        m_errorCount = 0;
        m_connectedTime = 0;
        if (!m_callButton.load()) emit UpdateCall(sender.toString(), CALLCODE_SENDER_ADOPTED);
        m_callState = CALL_CONNECTED;
        return;
    }
    for (const UdpDestination& d : entry.destinations)
        if (d.sameAs(sender, port)) return;
    if (static_cast<int>(entry.destinations.size()) >= kMaxDestinationsPerSocket) return;
    m_sendGate.close();
    entry.destinations.push_back(MakeUdpDestination(sender, port, entry.family));
    m_sendGate.open();
}

void CZuzeLib::appendSocket(std::vector<UdpSocketEntry>& list, std::unique_ptr<QUdpSocket> socket,
                            const UdpDestination& to) {
    connect(socket.get(), &QUdpSocket::errorOccurred, this, &CZuzeLib::udperror, Qt::DirectConnection);
    UdpSocketEntry entry;
    entry.descriptor = static_cast<int>(socket->socketDescriptor());
    // The receive pass reads each datagram's arrival time with it; without
    // it (the call failed) a datagram counts as arrived when it is read.
    const int stamped = 1;
    setsockopt(entry.descriptor, SOL_SOCKET, SO_TIMESTAMPNS, &stamped, sizeof stamped);
    entry.receiveBufferBytes = EnlargeReceiveBuffer(entry.descriptor);
    entry.family = socket->localAddress().protocol() == QAbstractSocket::IPv6Protocol
                       ? QAbstractSocket::IPv6Protocol
                       : QAbstractSocket::IPv4Protocol;
    entry.socket = std::move(socket);
    if (to.port > 0) entry.destinations.push_back(MakeUdpDestination(to.address, to.port, entry.family));
    m_sendGate.close();
    list.push_back(std::move(entry));
    m_sendGate.open();
    updateTickerWake();
}

void CZuzeLib::clearSockets() {
    QRecursiveMutex* lock = socketLock();
    if (lock) lock->lock();
    std::vector<UdpSocketEntry> audio;
    std::vector<UdpSocketEntry> video;
    m_sendGate.close();
    audio.swap(m_audioSockets);
    video.swap(m_videoSockets);
    m_sendGate.open();
    // The ticker lets go of the descriptors before their sockets close.
    updateTickerWake();
    m_latch.reset();
    m_engineSsrcLocked = false;
    const bool multicast = (m_init.station ? m_init.station->protocol : m_init.protocol) ==
                           PROTOCOL_MULTICAST_RECEIVER;
    for (UdpSocketEntry& entry : audio) {
        if (multicast && !entry.destinations.empty()) {
            if (m_nic.isValid())
                entry.socket->leaveMulticastGroup(entry.destinations.front().address, m_nic);
            else
                entry.socket->leaveMulticastGroup(entry.destinations.front().address);
        }
    }
    audio.clear();
    video.clear();
    if (lock) lock->unlock();
}

void CZuzeLib::SetQOS(QUdpSocket* socket, QHostAddress) {
    const int dscp = m_init.qos;
    if (dscp == 0 || !socket) return;
    int tos = dscp * kDscpShift;
    if (dscp == kDscpCs2) tos = kTosForCs2;
    if (dscp == kDscpCs4) tos = kTosForEf;
    tos &= 0xFF;
    const int fd = static_cast<int>(socket->socketDescriptor());
    setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    if (socket->localAddress().protocol() == QAbstractSocket::IPv6Protocol)
        setsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos);
}

void CZuzeLib::StopQOS() {}
