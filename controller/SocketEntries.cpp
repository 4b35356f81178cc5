#include "SocketEntries.h"

#include <cstring>

#include <netinet/in.h>

UdpDestination MakeUdpDestination(const QHostAddress& address, int port, int socketFamily) {
    UdpDestination d;
    d.address = address;
    d.port = port;
    const quint16 p = htons(static_cast<quint16>(port));
    bool ok4 = false;
    const quint32 v4 = address.toIPv4Address(&ok4);
    if (socketFamily == QAbstractSocket::IPv4Protocol) {
        auto* sa = reinterpret_cast<sockaddr_in*>(&d.native.storage);
        sa->sin_family = AF_INET;
        sa->sin_port = p;
        sa->sin_addr.s_addr = htonl(v4);
        d.native.length = ok4 ? sizeof(sockaddr_in) : 0;
        return d;
    }
    // No address is not the unspecified one: sent to "::", a datagram
    // would reach this host.
    if (!ok4 && address.protocol() != QAbstractSocket::IPv6Protocol) return d;
    auto* sa = reinterpret_cast<sockaddr_in6*>(&d.native.storage);
    sa->sin6_family = AF_INET6;
    sa->sin6_port = p;
    const Q_IPV6ADDR v6 = ok4 ? QHostAddress(QStringLiteral("::ffff:") + address.toString()).toIPv6Address()
                              : address.toIPv6Address();
    std::memcpy(&sa->sin6_addr, &v6, sizeof v6);
    if (!ok4) sa->sin6_scope_id = address.scopeId().toUInt();
    d.native.length = sizeof(sockaddr_in6);
    return d;
}

QHostAddress SlotSenderAddress(const ReceiveSlot& slot) {
    QHostAddress a(reinterpret_cast<const sockaddr*>(&slot.sender));
    bool ok4 = false;
    const quint32 v4 = a.toIPv4Address(&ok4);
    return ok4 ? QHostAddress(v4) : a;
}

int SlotSenderPort(const ReceiveSlot& slot) {
    if (slot.sender.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&slot.sender)->sin_port);
    if (slot.sender.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&slot.sender)->sin6_port);
    return 0;
}
