// The controller's socket records: a destination with its ready-made
// socket address, one bound UDP socket with the destinations it sends to,
// and one slot of the receive ring.
// Threads: entries are built and changed on the GUI thread (adoption on the
// receive thread) under the socket lock with the send gate closed; the send
// path reads them through the gate. Lifetime: an entry owns its socket.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QUdpSocket>
#include <memory>
#include <vector>

#include <sys/socket.h>

// A socket address ready for sendto, matching the sending socket's family
// (IPv4 destinations of an IPv6 socket are written as mapped addresses).
struct NativeAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

struct UdpDestination {
    QHostAddress address;
    int port = 0;
    NativeAddress native;

    bool sameAs(const QHostAddress& a, int p) const { return port == p && address.isEqual(a, QHostAddress::TolerantConversion); }
};

// A destination for a socket of the given family (QAbstractSocket::IPv4Protocol
// or IPv6Protocol). One the socket cannot send to (an IPv6 address for an
// IPv4 socket, or no address at all: a host name a peer's SDP named) has no
// native address (length 0), and nothing is sent to it.
UdpDestination MakeUdpDestination(const QHostAddress& address, int port, int socketFamily);

// Senders one socket serves at most (server mode adds them as they come).
constexpr int kMaxDestinationsPerSocket = 8;

struct UdpSocketEntry {
    std::unique_ptr<QUdpSocket> socket;
    int descriptor = -1;
    int family = 0;
    std::vector<UdpDestination> destinations;
    // A call's peer learnt from where its media come (symmetric RTP, for a
    // peer behind NAT whose SDP names an address nobody reaches): while set
    // the socket sends there instead of to its destinations.
    UdpDestination learntSource;
    // The receive buffer the kernel granted the socket (bytes, -1 unknown).
    int receiveBufferBytes = -1;
};

// Payload bytes of one ring slot; datagrams of this size or more are not
// handed to the engine.
constexpr int kReceiveSlotBytes = 16384;
constexpr int kReceiveRingSlots = 32;

struct ReceiveSlot {
    int socketIndex = 0;
    char data[kReceiveSlotBytes];
    int size = 0;
    sockaddr_storage sender{};
    socklen_t senderLength = 0;
};

// The sender of a received datagram as a Qt address and port.
QHostAddress SlotSenderAddress(const ReceiveSlot& slot);
int SlotSenderPort(const ReceiveSlot& slot);
