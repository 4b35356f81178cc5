// Network interfaces and source addresses: the usable interfaces with their
// first IPv4 and global IPv6 addresses, the chosen source addresses, and
// the source table of the engine record.
#include <cstdio>

#include "CZuzeLib.h"
#include "LocalIpAddress.h"
#include "StationProtocol.h"

namespace {
constexpr int kDefaultRtpPort = 5004;
constexpr int kPortStep = 4;

// Global IPv6 addresses only: not reported as ineligible for DNS, and not
// link-local, unique-local or multicast (their text starts with "f").
bool usableIPv6(const QNetworkAddressEntry& entry) {
    if (entry.ip().protocol() != QAbstractSocket::IPv6Protocol) return false;
    if (entry.dnsEligibility() == QNetworkAddressEntry::DnsIneligible) return false;
    return !entry.ip().toString().startsWith(QLatin1Char('f'), Qt::CaseInsensitive);
}
}  // namespace

void CZuzeLib::SetNIC(int index, bool) {
    m_nicIndex = index;
    UpdateInterfaces();
}

void CZuzeLib::UpdateInterfaces() {
    if (m_fixedLocalAddress.isEmpty()) {
        UpdateInterfacesWith(netkit::myIpAddress());
        return;
    }
    // A fixed address is the one IPv4 source of SIP and media.
    UpdateInterfacesWith(m_fixedLocalAddress);
    m_ipv4Addresses = {SourceAddress{QHostAddress(m_fixedLocalAddress), QString()}};
}

void CZuzeLib::UpdateInterfacesWith(const QString& kitAddress) {
    m_anyIPv6 = QHostAddress(QHostAddress::AnyIPv6);
    m_anyIPv4 = QHostAddress(QHostAddress::AnyIPv4);
    m_localIPv4Text.clear();
    m_localIPv6Text.clear();
    if (!kitAddress.isEmpty()) {
        m_localIPv4Text = kitAddress.toLatin1();
        m_anyIPv4 = QHostAddress(kitAddress);
    }
    m_ipv4Addresses.clear();
    m_ipv6Addresses.clear();

    auto takeIPv6From = [this](const QNetworkInterface& iface) {
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            if (!usableIPv6(entry)) continue;
            m_anyIPv6 = entry.ip();
            m_localIPv6Text = entry.ip().toString().toLatin1();
        }
    };

    QHostAddress defaultAddress;
    QNetworkInterface defaultInterface;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (iface.addressEntries().isEmpty() || !(flags & QNetworkInterface::IsUp) ||
            !(flags & QNetworkInterface::IsRunning) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        bool haveIPv4 = false;
        bool haveIPv6 = false;
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (!haveIPv4 && ip.protocol() == QAbstractSocket::IPv4Protocol) {
                haveIPv4 = true;
                m_ipv4Addresses.append(SourceAddress{ip, iface.humanReadableName()});
                if (defaultAddress.isNull() || iface.type() == QNetworkInterface::Ethernet) {
                    defaultAddress = ip;
                    defaultInterface = iface;
                }
                if (ip == m_anyIPv4 || iface.index() == m_nicIndex) {
                    m_anyIPv4 = ip;
                    m_localIPv4Text = ip.toString().toLatin1();
                    m_nic = iface;
                    takeIPv6From(iface);
                }
            } else if (!haveIPv6 && usableIPv6(entry)) {
                haveIPv6 = true;
                m_ipv6Addresses.append(SourceAddress{ip, iface.humanReadableName()});
            }
        }
    }
    if (m_localIPv4Text.isEmpty() && defaultInterface.isValid()) {
        m_anyIPv4 = defaultAddress;
        m_localIPv4Text = defaultAddress.toString().toLatin1();
        m_nic = defaultInterface;
        takeIPv6From(defaultInterface);
    }
}

void CZuzeLib::FillSourceIPs(bool followCall) {
    const bool peerIPv6 = (m_init.receiverStatus & RECEIVER_REGISTERED_IPV6) != 0;
    const QList<SourceAddress>& addresses = peerIPv6 ? m_ipv6Addresses : m_ipv4Addresses;
    QHostAddress working = peerIPv6 ? m_anyIPv6 : m_anyIPv4;
    const int n = addresses.size();

    QList<LocalRtpPort> ports;
    for (const LocalRtpPort& p : m_localRtpPorts)
        if (!p.local.isEmpty()) ports.append(p);
    for (const LocalRtpPort& p : m_localRtpPorts)
        if (p.local.isEmpty()) ports.append(p);
    auto highestPort = [&ports]() {
        int highest = 0;
        for (const LocalRtpPort& p : ports) highest = qMax(highest, p.port);
        return highest;
    };

    const int protocol = m_init.station ? m_init.station->protocol : m_init.protocol;
    if ((protocol == PROTOCOL_SC_RTP || protocol == PROTOCOL_SC_AV_RTP || protocol == PROTOCOL_SC_SIP) &&
        ports.size() < 2 && n > 1) {
        int port = ports.size() == 1 ? ports.first().port + kPortStep : kDefaultRtpPort;
        for (int i = 1; i < n; ++i, port += kPortStep) ports.append(LocalRtpPort{port, QString()});
    }
    if (followCall) {
        int d = 0;
        while (d < SIPCALL_STREAMS && m_init.call.stream[d].port > 0) ++d;
        int port = highestPort() + kPortStep;
        while (ports.size() < d) {
            ports.append(LocalRtpPort{port, QString()});
            port += kPortStep;
        }
    }
    // The engine's table has a fixed number of entries.
    while (ports.size() > SIPCALL_STREAMS) ports.removeLast();

    for (int i = 0; i < ports.size(); ++i) {
        if (n > 0) {
            int match = -1;
            const QString& local = ports[i].local;
            for (int k = 0; k < n && !local.isEmpty(); ++k) {
                if (addresses[k].interfaceName.compare(local, Qt::CaseInsensitive) == 0 ||
                    addresses[k].address.toString().compare(local, Qt::CaseInsensitive) == 0) {
                    match = k;
                    break;
                }
            }
            working = addresses[match >= 0 ? match : i % n].address;
        }
        sipstream& entry = m_init.localCall.stream[i];
        entry.port = ports[i].port;
        std::snprintf(entry.address, sizeof entry.address, "%s", working.toString().toLatin1().constData());
    }
    if (ports.size() < SIPCALL_STREAMS) m_init.localCall.stream[ports.size()].port = 0;
}
