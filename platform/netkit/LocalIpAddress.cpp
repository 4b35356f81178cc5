#include "LocalIpAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// An address of the documentation range (RFC 5737): connecting a UDP socket
// to it only asks the routing table for the source address; no packet leaves.
constexpr const char* kRouteProbeAddress = "192.0.2.1";
constexpr uint16_t kRouteProbePort = 9;

QString text(const in_addr& a) {
    char buffer[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &a, buffer, sizeof buffer) ? QString::fromLatin1(buffer) : QString();
}

QString routedSource() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return QString();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kRouteProbePort);
    inet_pton(AF_INET, kRouteProbeAddress, &to.sin_addr);
    QString result;
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_addr.s_addr != 0)
            result = text(local.sin_addr);
    }
    close(fd);
    return result;
}

QString firstInterfaceAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return QString();
    QString result;
    for (ifaddrs* i = list; i && result.isEmpty(); i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        const unsigned flags = i->ifa_flags;
        if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & IFF_LOOPBACK)) continue;
        result = text(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr);
    }
    freeifaddrs(list);
    return result;
}
}  // namespace

namespace netkit {

QString myIpAddress() {
    const QString routed = routedSource();
    return routed.isEmpty() ? firstInterfaceAddress() : routed;
}

}  // namespace netkit
