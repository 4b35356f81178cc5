// The sockets of one context: listening UDP or TCP sockets on IPv4 and/or
// IPv6, and TCP connections (ours and accepted ones, reused in both
// directions). Used only under the context lock.
// Room for TCP connections: what a stranger opens never takes the room a
// caller, a call's peer or our own registration needs. An accepted
// connection must deliver a complete message soon after it opens, and any
// message once begun soon after its first bytes; one source (shareOf its
// address) holds a bounded share of the table; when the table is full, an
// idle connection of the source holding most gives way to a new one. The
// connections the layer uses (see ConnectionUse) never give way, nor close
// when long idle, and our own connections always find room.
// Lifetime: the context's; the use callback is the context's too.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <poll.h>

#include "SipTypes.h"

namespace sipstack {

// What the layer holds on TCP connections (a call's dialog, a
// registration, a pending transaction of ours or of a call): the
// destinations and sources it keeps. A connection one of them names (by
// its id, or by the peer's address and port) is in use.
struct ConnectionUse {
    std::vector<Endpoint> peers;
    bool names(int connectionId, const Endpoint& connectionPeer) const;
};

class SipTransport {
public:
    using Receiver = std::function<void(const char* data, size_t length, const Endpoint& from)>;
    // Asked when a connection has to give way or has long been idle.
    using UseOfConnections = std::function<ConnectionUse()>;

    SipTransport();
    ~SipTransport();
    SipTransport(const SipTransport&) = delete;
    SipTransport& operator=(const SipTransport&) = delete;

    // Opens a listening socket (port 0: a free one); 0 or an OSIP_ error.
    int listen(int proto, const std::string& address, int port, int family);
    bool listening() const { return !sockets_.empty(); }
    int proto() const { return proto_; }
    bool hasFamily(int family) const;
    // Port and bound address text of the listening socket of a family
    // (the first socket when family is 0).
    int localPort(int family = 0) const;
    std::string boundAddress(int family = 0) const;
    void setDscp(int dscp);

    // Tells which connections the layer uses (set once by the context).
    void setUse(UseOfConnections use) { use_ = std::move(use); }

    // Sends one message; for TCP it reuses or opens a connection and sets
    // to.connId. 0 on success, an OSIP_ error otherwise.
    int send(const std::string& data, Endpoint& to);

    // The descriptors to poll, taken under the lock; the poll itself runs
    // without it.
    void pollSet(std::vector<pollfd>& fds);
    // Reads what the poll found ready and hands each message to rx.
    void receive(const std::vector<pollfd>& fds, const Receiver& rx);
    // Closes the TCP connections whose message is overdue (cheap: at every
    // turn of the worker, so a connection is closed at its deadline).
    void closeOverdueConnections();
    // Closes those long idle that the layer does not use.
    void closeIdleConnections();
    void closeAll();
    // Wakes a thread blocked in poll on the set above.
    void wake();

private:
    struct ListenSocket {
        int fd = -1;
        int family = 0;
        int port = 0;
        std::string address;
    };
    struct Connection {
        int id = 0;
        int fd = -1;
        Endpoint peer;
        bool accepted = false;  // opened by the peer (else by us)
        std::string share;      // accepted: the source's share (shareOf)
        std::string in;
        std::string out;
        TimePoint lastUse;
        // Since when a message is awaited: an accepted connection's first
        // one, or the rest of one begun. Not set while none is.
        bool awaiting = false;
        TimePoint awaitingSince;
    };

    Connection* findConnection(const Endpoint& to);
    Connection* findConnection(int id);
    Connection* openConnection(const Endpoint& to);
    int flush(Connection& c);
    void readDatagrams(const ListenSocket& s, const Receiver& rx);
    void acceptConnections(const ListenSocket& s);
    // Whether a new connection (accepted from share, or ours when share is
    // empty) finds room, once a connection that gives way for it is closed.
    bool makeRoom(const std::string& share, bool ours);
    bool readStream(Connection& c, const Receiver& rx);
    void closeConnection(int id);
    void applyDscp(int fd, int family) const;
    void drainWake();

    int proto_ = 0;
    int dscp_ = 0;
    int nextConnectionId_ = 1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::vector<ListenSocket> sockets_;
    std::vector<Connection> connections_;
    std::vector<int> polled_;  // the connection of each descriptor of the last pollSet (0: none)
    std::vector<char> buffer_;
    UseOfConnections use_;
};

}  // namespace sipstack
