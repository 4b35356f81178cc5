#include "SipTransport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <map>

#include "SipAdmission.h"
#include "SipStreamFramer.h"

namespace sipstack {

namespace {

// Connections the kernel completes before we accept them: a burst of
// strangers' connections waits there, not the next caller's handshake.
constexpr int kListenBacklog = 128;
// The connection table. Strangers' connections that wait for nothing of
// ours give way to new ones when it is full.
constexpr size_t kMaxConnections = 64;
// Connections one source (shareOf its address) holds at once: a caller, a
// call's peer or a proxy needs one or two; a source that opens more sees
// its own least recently used one give way to the next.
constexpr size_t kMaxConnectionsPerSource = 8;
// Our own connections beyond the table, when every connection in it is in
// use: what the layer opens is bounded by its calls, subscriptions and
// registrations (64 of each at most), not by what strangers send.
constexpr size_t kMaxOwnConnectionsBeyond = 128;
// How long a connection may keep a message waiting: an accepted one its
// first message from the moment it opens, any one the rest of a message
// from its first bytes. A peer that opens a connection to send a request
// sends it at once, and a message of the largest size crosses a slow link
// in a moment; a stranger's idle or half-sent connection is closed after
// this instead of holding room (Asterisk gives 30 s to a session not yet
// authenticated, for a login: a message needs less).
constexpr auto kMessageWait = std::chrono::seconds(10);
constexpr size_t kMaxPendingOutput = 1 << 20;
constexpr int kConnectTimeoutMs = 2000;
// A connection idle this long is closed unless the layer uses it.
constexpr auto kIdleConnection = std::chrono::minutes(10);
constexpr size_t kReceiveBuffer = 65536;
constexpr int kMaxDatagramsPerPoll = 64;

bool setNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Fills a socket address for binding; an empty or wildcard address binds all.
bool bindAddress(const std::string& address, int port, int family, sockaddr_storage& ss, socklen_t& len) {
    std::memset(&ss, 0, sizeof ss);
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_port = htons(static_cast<uint16_t>(port));
        if (address.empty()) a->sin_addr.s_addr = htonl(INADDR_ANY);
        else if (inet_pton(AF_INET, address.c_str(), &a->sin_addr) != 1) return false;
        len = sizeof(sockaddr_in);
        return true;
    }
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    std::string host = address;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) a->sin6_addr = in6addr_any;
    else if (inet_pton(AF_INET6, host.c_str(), &a->sin6_addr) != 1) return false;
    len = sizeof(sockaddr_in6);
    return true;
}

int boundPort(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
    Endpoint ep;
    ep.addr = ss;
    ep.len = len;
    return endpointPort(ep);
}

}  // namespace

bool ConnectionUse::names(int connectionId, const Endpoint& connectionPeer) const {
    for (const auto& p : peers)
        if ((p.connId != 0 && p.connId == connectionId) || sameAddress(p, connectionPeer)) return true;
    return false;
}

SipTransport::SipTransport() : buffer_(kReceiveBuffer) {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
}

SipTransport::~SipTransport() {
    closeAll();
    if (wakeRead_ >= 0) close(wakeRead_);
    if (wakeWrite_ >= 0) close(wakeWrite_);
}

int SipTransport::listen(int proto, const std::string& address, int port, int family) {
    if (proto != kProtoUdp && proto != kProtoTcp) return OSIP_BADPARAMETER;
    if (family != AF_INET && family != AF_INET6) return OSIP_BADPARAMETER;
    if (proto_ != 0 && proto_ != proto) return OSIP_WRONG_STATE;
    if (hasFamily(family)) return OSIP_WRONG_STATE;
    sockaddr_storage ss;
    socklen_t len = 0;
    if (!bindAddress(address, port, family, ss, len)) return OSIP_BADPARAMETER;
    const int type = proto == kProtoUdp ? SOCK_DGRAM : SOCK_STREAM;
    const int fd = socket(family, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return OSIP_NO_NETWORK;
    const int one = 1;
    if (family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    if (proto == kProtoTcp) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
        const int err = errno;
        close(fd);
        return err == EADDRINUSE ? OSIP_PORT_BUSY : OSIP_NO_NETWORK;
    }
    if ((proto == kProtoTcp && ::listen(fd, kListenBacklog) != 0) || !setNonBlocking(fd)) {
        close(fd);
        return OSIP_NO_NETWORK;
    }
    applyDscp(fd, family);
    ListenSocket s;
    s.fd = fd;
    s.family = family;
    s.port = boundPort(fd);
    s.address = address;
    sockets_.push_back(s);
    proto_ = proto;
    return OSIP_SUCCESS;
}

bool SipTransport::hasFamily(int family) const {
    for (const auto& s : sockets_)
        if (s.family == family) return true;
    return false;
}

int SipTransport::localPort(int family) const {
    for (const auto& s : sockets_)
        if (family == 0 || s.family == family) return s.port;
    return 0;
}

std::string SipTransport::boundAddress(int family) const {
    for (const auto& s : sockets_)
        if (family == 0 || s.family == family) return s.address;
    return {};
}

void SipTransport::setDscp(int dscp) {
    dscp_ = dscp;
    for (const auto& s : sockets_) applyDscp(s.fd, s.family);
    for (const auto& c : connections_) applyDscp(c.fd, c.peer.family());
}

void SipTransport::applyDscp(int fd, int family) const {
    if (dscp_ <= 0) return;
    const int tos = (dscp_ & 0x3f) << 2;
    if (family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos);
    else setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
}

int SipTransport::send(const std::string& data, Endpoint& to) {
    if (!to.valid()) return OSIP_BADPARAMETER;
    if (to.proto == kProtoUdp) {
        for (const auto& s : sockets_) {
            if (s.family != to.family() || proto_ != kProtoUdp) continue;
            const ssize_t n = sendto(s.fd, data.data(), data.size(), MSG_NOSIGNAL,
                                     reinterpret_cast<const sockaddr*>(&to.addr), to.len);
            return n == static_cast<ssize_t>(data.size()) ? OSIP_SUCCESS : OSIP_NO_NETWORK;
        }
        return OSIP_NO_NETWORK;
    }
    Connection* c = findConnection(to);
    if (c == nullptr) c = openConnection(to);
    if (c == nullptr) return OSIP_NO_NETWORK;
    if (c->out.size() + data.size() > kMaxPendingOutput) return OSIP_NO_NETWORK;
    to.connId = c->id;
    c->out += data;
    c->lastUse = Clock::now();
    return flush(*c);
}

SipTransport::Connection* SipTransport::findConnection(const Endpoint& to) {
    if (Connection* c = findConnection(to.connId)) return c;
    for (auto& c : connections_)
        if (sameAddress(c.peer, to)) return &c;
    return nullptr;
}

SipTransport::Connection* SipTransport::findConnection(int id) {
    if (id == 0) return nullptr;
    for (auto& c : connections_)
        if (c.id == id) return &c;
    return nullptr;
}

bool SipTransport::makeRoom(const std::string& share, bool ours) {
    size_t fromSource = 0;
    std::map<std::string, size_t> bySource;
    for (const auto& c : connections_)
        if (c.accepted) {
            ++bySource[c.share];
            if (!ours && c.share == share) ++fromSource;
        }
    const bool sourceFull = fromSource >= kMaxConnectionsPerSource;
    if (!sourceFull && connections_.size() < kMaxConnections) return true;
    // The connection that gives way: the source's own when it holds its
    // share, else one of the source that holds most (ours last of all);
    // of those the least recently used. Never one the layer uses.
    const ConnectionUse use = use_ ? use_() : ConnectionUse{};
    const Connection* victim = nullptr;
    size_t victimSourceCount = 0;
    for (const auto& c : connections_) {
        if (sourceFull && (!c.accepted || c.share != share)) continue;
        const size_t count = c.accepted ? bySource[c.share] : 0;
        const bool better = victim == nullptr || count > victimSourceCount ||
                            (count == victimSourceCount && c.lastUse < victim->lastUse);
        if (!better) continue;
        if (use.names(c.id, c.peer)) continue;
        victim = &c;
        victimSourceCount = count;
    }
    if (victim != nullptr) {
        closeConnection(victim->id);
        return true;
    }
    return ours && !sourceFull && connections_.size() < kMaxConnections + kMaxOwnConnectionsBeyond;
}

SipTransport::Connection* SipTransport::openConnection(const Endpoint& to) {
    if (proto_ != kProtoTcp || !hasFamily(to.family()) || !makeRoom(std::string(), true)) return nullptr;
    const int fd = socket(to.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return nullptr;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    applyDscp(fd, to.family());
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to.addr), to.len) != 0) {
        if (errno != EINPROGRESS) {
            close(fd);
            return nullptr;
        }
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        if (poll(&p, 1, kConnectTimeoutMs) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            close(fd);
            return nullptr;
        }
    }
    Connection c;
    c.id = nextConnectionId_++;
    c.fd = fd;
    c.peer = to;
    c.peer.connId = c.id;
    c.lastUse = Clock::now();
    connections_.push_back(std::move(c));
    wake();
    return &connections_.back();
}

int SipTransport::flush(Connection& c) {
    while (!c.out.empty()) {
        const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            c.out.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wake();
            return OSIP_SUCCESS;
        }
        return OSIP_NO_NETWORK;
    }
    return OSIP_SUCCESS;
}

void SipTransport::pollSet(std::vector<pollfd>& fds) {
    fds.clear();
    polled_.clear();
    if (wakeRead_ >= 0) fds.push_back({wakeRead_, POLLIN, 0});
    for (const auto& s : sockets_) fds.push_back({s.fd, POLLIN, 0});
    polled_.resize(fds.size(), 0);
    for (const auto& c : connections_) {
        fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
        polled_.push_back(c.id);
    }
}

void SipTransport::receive(const std::vector<pollfd>& fds, const Receiver& rx) {
    for (size_t n = 0; n < fds.size(); ++n) {
        const pollfd& p = fds[n];
        if (p.revents == 0) continue;
        if (p.fd == wakeRead_) {
            drainWake();
            continue;
        }
        // A connection by its id: one closed since the poll (its descriptor
        // perhaps given to a new one already) is passed over.
        const int id = n < polled_.size() ? polled_[n] : 0;
        if (id != 0) {
            Connection* c = findConnection(id);
            if (c == nullptr || c->fd != p.fd) continue;
            bool keep = true;
            if (p.revents & POLLOUT) keep = flush(*c) == OSIP_SUCCESS;
            if (keep && (p.revents & (POLLIN | POLLHUP | POLLERR))) keep = readStream(*c, rx);
            if (!keep) closeConnection(id);
            continue;
        }
        for (size_t i = 0; i < sockets_.size(); ++i) {
            if (sockets_[i].fd != p.fd) continue;
            const ListenSocket s = sockets_[i];
            if (proto_ == kProtoUdp) readDatagrams(s, rx);
            else acceptConnections(s);
            break;
        }
    }
}

void SipTransport::readDatagrams(const ListenSocket& s, const Receiver& rx) {
    for (int i = 0; i < kMaxDatagramsPerPoll; ++i) {
        Endpoint from;
        from.proto = kProtoUdp;
        from.len = sizeof from.addr;
        const ssize_t n = recvfrom(s.fd, buffer_.data(), buffer_.size(), 0, reinterpret_cast<sockaddr*>(&from.addr),
                                   &from.len);
        if (n < 0) return;
        if (n == 0 || static_cast<size_t>(n) > kMaxSipMessage) continue;
        rx(buffer_.data(), static_cast<size_t>(n), from);
    }
}

void SipTransport::acceptConnections(const ListenSocket& s) {
    for (;;) {
        Endpoint peer;
        peer.proto = kProtoTcp;
        peer.len = sizeof peer.addr;
        const int fd = accept4(s.fd, reinterpret_cast<sockaddr*>(&peer.addr), &peer.len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        const std::string share = shareOf(peer);
        if (!makeRoom(share, false)) {
            close(fd);
            continue;
        }
        applyDscp(fd, s.family);
        Connection c;
        c.id = nextConnectionId_++;
        c.fd = fd;
        c.peer = peer;
        c.peer.connId = c.id;
        c.accepted = true;
        c.share = share;
        c.lastUse = Clock::now();
        c.awaiting = true;
        c.awaitingSince = c.lastUse;
        connections_.push_back(std::move(c));
    }
}

bool SipTransport::readStream(Connection& c, const Receiver& rx) {
    const ssize_t n = recv(c.fd, buffer_.data(), buffer_.size(), 0);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    const TimePoint now = Clock::now();
    c.lastUse = now;
    c.in.append(buffer_.data(), static_cast<size_t>(n));
    const int id = c.id;
    for (;;) {
        std::string message;
        // Look the connection up again: rx may open others (and so move
        // the table or close one that gives way).
        Connection* current = findConnection(id);
        if (current == nullptr) return true;
        const FrameResult r = extractFrame(current->in, message);
        if (r == FrameResult::Invalid) return false;
        if (r == FrameResult::NeedMore) {
            // A message begun waits for its rest from its first bytes on;
            // what was awaited already (an accepted connection's first
            // message, or this one) keeps its time.
            if (!current->in.empty() && !current->awaiting) {
                current->awaiting = true;
                current->awaitingSince = now;
            }
            return true;
        }
        current->awaiting = false;
        const Endpoint from = current->peer;
        rx(message.data(), message.size(), from);
    }
}

void SipTransport::closeConnection(int id) {
    for (size_t i = 0; i < connections_.size(); ++i) {
        if (connections_[i].id != id) continue;
        close(connections_[i].fd);
        connections_.erase(connections_.begin() + static_cast<long>(i));
        return;
    }
}

void SipTransport::closeOverdueConnections() {
    const TimePoint now = Clock::now();
    std::vector<int> overdue;
    for (const auto& c : connections_)
        if (c.awaiting && now - c.awaitingSince >= kMessageWait) overdue.push_back(c.id);
    for (int id : overdue) closeConnection(id);
}

void SipTransport::closeIdleConnections() {
    const TimePoint now = Clock::now();
    std::vector<int> idle;
    for (const auto& c : connections_)
        if (now - c.lastUse > kIdleConnection) idle.push_back(c.id);
    if (idle.empty()) return;
    const ConnectionUse use = use_ ? use_() : ConnectionUse{};
    for (int id : idle) {
        const Connection* c = findConnection(id);
        if (c != nullptr && !use.names(c->id, c->peer)) closeConnection(id);
    }
}

void SipTransport::closeAll() {
    for (auto& c : connections_) close(c.fd);
    connections_.clear();
    for (auto& s : sockets_) close(s.fd);
    sockets_.clear();
    proto_ = 0;
}

void SipTransport::wake() {
    if (wakeWrite_ < 0) return;
    const char b = 1;
    ssize_t ignored = write(wakeWrite_, &b, 1);
    (void)ignored;
}

void SipTransport::drainWake() {
    char b[64];
    while (read(wakeRead_, b, sizeof b) > 0) {
    }
}

}  // namespace sipstack
