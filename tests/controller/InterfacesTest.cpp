// Interfaces and source addresses in a network namespace of their own with
// virtual Ethernet links, so the test knows exactly which links exist.
#include <gtest/gtest.h>

#include "ControllerFixture.h"
#include "LocalIpAddress.h"
#include "NetNamespace.h"
#include "StationProtocol.h"

using namespace ctltest;

namespace {

// Waits until the links are up and running as Qt sees them.
bool linksRunning(int count) {
    // Polls for up to 10 s, because a new link takes a moment to come up. It counts running
    // interfaces except loopback and accepts more than asked for. It has to be called inside
    // ns.run to see the namespace's links. Callers pass two per link, as both ends of a virtual
    // Ethernet pair count: two links make 4.
    return waitFor(
        [&] {
            int running = 0;
            for (const QNetworkInterface& i : QNetworkInterface::allInterfaces())
                if ((i.flags() & QNetworkInterface::IsRunning) && !(i.flags() & QNetworkInterface::IsLoopBack))
                    ++running;
            return running >= count;
        },
        10000);
}

}  // namespace

TEST(Interfaces, LastEthernetLinkIsTheDefaultSource) {
    NetNamespace ns;
    ASSERT_TRUE(ns.ok());
    // The order of creation matters: a0 comes first and b0 last, and the test expects the last one
    // as the default.
    ASSERT_TRUE(ns.link("a0", {"10.77.1.1/24"}));
    ASSERT_TRUE(ns.link("b0", {"10.77.2.1/24"}));
    Controller c;
    // The lambda runs inside the namespace. A failed ASSERT in it leaves only the lambda, so the
    // lines after ns.run are still executed.
    ns.run([&] {
        ASSERT_TRUE(linksRunning(4));
        c.lib.UpdateInterfacesWith(QString());
        EXPECT_EQ(c.lib.m_localIPv4Text, QByteArray("10.77.2.1"));
        EXPECT_EQ(c.lib.m_anyIPv4, QHostAddress(QStringLiteral("10.77.2.1")));
        EXPECT_EQ(c.lib.m_nic.name(), QStringLiteral("b0"));
        // Both links are listed although only one is the default. The far ends of the pairs were
        // given no address and do not appear.
        ASSERT_EQ(c.lib.m_ipv4Addresses.size(), 2);
        EXPECT_EQ(c.lib.m_ipv4Addresses[0].interfaceName, QStringLiteral("a0"));
        EXPECT_TRUE(c.lib.m_localIPv6Text.isEmpty());

        // The kit's address, or a chosen interface, wins over the default.
        c.lib.UpdateInterfacesWith(QStringLiteral("10.77.1.1"));
        EXPECT_EQ(c.lib.m_nic.name(), QStringLiteral("a0"));
        // The text is empty again, which gave b0 in the first call, so a0 can now only come from
        // the chosen index.
        c.lib.m_nicIndex = ns.index("a0");
        c.lib.UpdateInterfacesWith(QString());
        EXPECT_EQ(c.lib.m_localIPv4Text, QByteArray("10.77.1.1"));
        // Takes the choice of interface back; -1 stands for none chosen.
        c.lib.m_nicIndex = -1;

        // The kit: without a route the first address of a running link,
        // with a default route the source address the route picks.
        EXPECT_EQ(netkit::myIpAddress(), QStringLiteral("10.77.1.1"));
    });
    ASSERT_TRUE(ns.ip("route add default via 10.77.2.2 dev b0"));
    ns.run([&] { EXPECT_EQ(netkit::myIpAddress(), QStringLiteral("10.77.2.1")); });
}

TEST(Interfaces, OnlyGlobalIPv6AddressesAreSources) {
    NetNamespace ns;
    ASSERT_TRUE(ns.ok());
    // One link carries an IPv4 address, a link-local IPv6 address and a global one. Only the last
    // may end up in the IPv6 list, hence the size of 1 below.
    ASSERT_TRUE(ns.link("c0", {"10.77.3.1/24", "fe80::1/64", "2001:db8::5/64"}));
    Controller c;
    ns.run([&] {
        ASSERT_TRUE(linksRunning(2));
        c.lib.UpdateInterfacesWith(QString());
        ASSERT_EQ(c.lib.m_ipv6Addresses.size(), 1);
        EXPECT_EQ(c.lib.m_ipv6Addresses[0].address, QHostAddress(QStringLiteral("2001:db8::5")));
        EXPECT_EQ(c.lib.m_localIPv6Text, QByteArray("2001:db8::5"));
        EXPECT_EQ(c.lib.m_anyIPv6, QHostAddress(QStringLiteral("2001:db8::5")));
    });
}

TEST(Interfaces, SourceTableGetsOnePortPerLink) {
    NetNamespace ns;
    ASSERT_TRUE(ns.ok());
    ASSERT_TRUE(ns.link("d0", {"10.77.4.1/24"}));
    ASSERT_TRUE(ns.link("e0", {"10.77.5.1/24"}));
    ASSERT_TRUE(ns.link("f0", {"10.77.6.1/24"}));
    Controller c;
    c.choose(makeStation("studio@sip.test", PROTOCOL_SC_SIP));
    ns.run([&] {
        ASSERT_TRUE(linksRunning(6));
        c.lib.UpdateInterfacesWith(QString());
        ASSERT_EQ(c.lib.m_ipv4Addresses.size(), 3);
        // A single port without an "@" part is spread over the links in steps of four: 6000 for
        // the first, 6004 for the second and 6008 for the third.
        c.lib.SetSIPDefaults(QStringLiteral("6000"), QString(), 0, 0, 0, 0, {}, 3, 20, false);
        c.lib.FillSourceIPs(false);
        // A reference, so the checks after the second FillSourceIPs read the refilled table and
        // not a copy of the first one.
        const sipcall& table = c.lib.m_init.localCall;
        const int ports[] = {6000, 6004, 6008};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(table.stream[i].port, ports[i]);
            EXPECT_EQ(QString::fromLatin1(table.stream[i].address), c.lib.m_ipv4Addresses[i].address.toString());
        }
        // The entry after the last link has port 0, which marks it as unused.
        EXPECT_EQ(table.stream[3].port, 0);

        // An entry naming an interface in other letters, or one of its
        // addresses, takes that interface's address.
        c.lib.SetSIPDefaults(QStringLiteral("7000;6000@E0;6100@10.77.6.1"), QString(), 0, 0, 0, 0, {}, 3, 20,
                             false);
        ASSERT_EQ(c.lib.m_localRtpPorts.size(), 3);
        c.lib.FillSourceIPs(false);
        // Entries tied to an interface come first in the table, in the order they were written:
        // 6000 on e0, then 6100 on f0. The plain 7000, though written first, moves to the end. It
        // is not spread over further links, so the fourth entry stays at 0.
        EXPECT_EQ(table.stream[0].port, 6000);
        EXPECT_STREQ(table.stream[0].address, "10.77.5.1");
        EXPECT_EQ(table.stream[1].port, 6100);
        EXPECT_STREQ(table.stream[1].address, "10.77.6.1");
        EXPECT_EQ(table.stream[2].port, 7000);
        EXPECT_EQ(table.stream[3].port, 0);
    });
}

TEST(Interfaces, LocalPortListFromTheOptions) {
    Controller c;
    struct Case {
        const char* text;
        std::vector<std::pair<int, const char*>> entries;
    };
    // Entries are separated by semicolons, with an optional "@" and an address or interface name
    // that is kept as written. Entries without a usable port are dropped, such as "x", "abc" and
    // 0. If nothing remains, as with "" or "0;abc", the list falls back to port 5004 with no local
    // part.
    const Case cases[] = {
        {"", {{5004, ""}}},
        {"5004;5010@192.168.1.5;x", {{5004, ""}, {5010, "192.168.1.5"}}},
        {"0;abc", {{5004, ""}}},
        {"6000@eth0", {{6000, "eth0"}}},
    };
    // All cases share one controller, so every call has to replace the list; appending would break
    // the size check from the second case on.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        c.lib.SetSIPDefaults(QString::fromLatin1(k.text), QStringLiteral("sip.test"), 1, 46, 90, 0, {}, 3, 30, true);
        ASSERT_EQ(c.lib.m_localRtpPorts.size(), static_cast<int>(k.entries.size()));
        for (size_t i = 0; i < k.entries.size(); ++i) {
            EXPECT_EQ(c.lib.m_localRtpPorts[static_cast<int>(i)].port, k.entries[i].first);
            EXPECT_EQ(c.lib.m_localRtpPorts[static_cast<int>(i)].local, QString::fromLatin1(k.entries[i].second));
        }
    }
    // The time-out is passed as 30 seconds and kept in milliseconds.
    EXPECT_EQ(c.lib.m_answerTimeout, 30000);
    EXPECT_EQ(c.lib.m_defaultSipServer, QByteArray("sip.test"));
    EXPECT_TRUE(c.lib.m_userAsCallerName);
}

// A fixed local address (a tool's 127.0.0.1) is the only IPv4 source, even
// with other links present and for a kind that spreads ports over links.
TEST(Interfaces, FixedLocalAddressIsTheOnlySource) {
    NetNamespace ns;
    ASSERT_TRUE(ns.ok());
    // Two links are present so that the single entry checked below comes from the fixed address
    // and not from a lack of links.
    ASSERT_TRUE(ns.link("g0", {"10.77.7.1/24"}));
    ASSERT_TRUE(ns.link("h0", {"10.77.8.1/24"}));
    Controller c;
    c.choose(makeStation("studio@sip.test", PROTOCOL_SC_SIP));
    ns.run([&] {
        ASSERT_TRUE(linksRunning(4));
        // The fixed address shows in the source list once UpdateInterfaces has run, so the two
        // calls belong together, here and when it is removed again.
        c.lib.setLocalAddress(QStringLiteral("127.0.0.1"));
        c.lib.UpdateInterfaces();
        EXPECT_EQ(c.lib.m_localIPv4Text, QByteArray("127.0.0.1"));
        EXPECT_EQ(c.lib.m_anyIPv4, QHostAddress(QHostAddress::LocalHost));
        ASSERT_EQ(c.lib.m_ipv4Addresses.size(), 1);
        c.lib.SetSIPDefaults(QStringLiteral("6000"), QString(), 0, 0, 0, 0, {}, 3, 20, false);
        c.lib.FillSourceIPs(false);
        const sipcall& table = c.lib.m_init.localCall;
        // Port and address come from the one remaining source, so the port stays at its base value
        // of 6000.
        EXPECT_EQ(table.stream[0].port, 6000);
        EXPECT_STREQ(table.stream[0].address, "127.0.0.1");

        // Without it the links are the sources again.
        c.lib.setLocalAddress(QString());
        c.lib.UpdateInterfaces();
        // An empty address lifts the restriction, and both links' addresses are listed again.
        EXPECT_EQ(c.lib.m_ipv4Addresses.size(), 2);
        EXPECT_NE(c.lib.m_localIPv4Text, QByteArray("127.0.0.1"));
    });
}
