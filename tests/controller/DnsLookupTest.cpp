// Names in server texts against dnsmasq as the only name server: an SRV
// record, a name that does not exist, and a Connect started while a lookup
// waits. The lookups run in a child of this test program whose
// /etc/resolv.conf (in a mount namespace of its own) names the dnsmasq.
#include <gtest/gtest.h>

#include <QTimer>
#include <fstream>

#include "ControllerFixture.h"
#include "StationProtocol.h"

using namespace ctltest;
using vexatest::PeerProcess;
using vexatest::Proto;

namespace {
constexpr const char* kChildFlag = "VEXA_CTL_DNS_CHILD";
}

TEST(DnsLookup, SrvRecordsAndMissingNames) {
    const std::string dir = vexatest::makeTempDir("vexa-ctl-dns");
    const std::string server = "127.0.53." + std::to_string(10 + getpid() % 200);
    PeerProcess dnsmasq;
    ASSERT_TRUE(dnsmasq.start({"dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv",
                               "--no-hosts", "--pid-file=", "--listen-address=" + server, "--bind-interfaces",
                               "--port=53", "--local=/studio.test/", "--log-facility=-",
                               "--srv-host=_rtp._udp.studio.test,t.studio.test,7000",
                               "--host-record=t.studio.test,127.0.0.1"},
                              dir + "/dnsmasq.log"));
    ASSERT_TRUE(dnsmasq.waitUntilHolding(53, Proto::Udp, 20000)) << dnsmasq.log();
    ASSERT_TRUE(vexatest::writeFile(dir + "/resolv.conf", "nameserver " + server + "\noptions timeout:2 attempts:2\n"));

    std::string out;
    const std::string command = std::string(kChildFlag) + "=1 unshare -m sh -c 'mount --bind " + dir +
                                "/resolv.conf /etc/resolv.conf && exec /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_filter=DnsLookupChild.*' 2>&1";
    const int status = vexatest::runCommand(command, &out);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_EQ(out.find("not started by"), std::string::npos) << out;
    dnsmasq.stop();
}

// Runs only as the child of the test above.
TEST(DnsLookupChild, InsideTheTestResolver) {
    if (!getenv(kChildFlag)) {
        std::puts("DnsLookupChild: nothing to do when not started by DnsLookup");
        return;
    }
    Controller c;
    const RTPDestinationAddress srv = c.lib.GetIPAndPort(QStringLiteral("SRV:_rtp._udp.studio.test"));
    EXPECT_EQ(srv.address, QHostAddress(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(srv.port, 7000);

    c.choose(makeStation("SRV:_rtp._udp.studio.test", PROTOCOL_RTP));
    ASSERT_EQ(c.lib.Connect(true), QString());
    ASSERT_EQ(c.lib.m_audioSockets.size(), 1u);
    EXPECT_EQ(c.lib.m_audioSockets[0].destinations[0].address, QHostAddress(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(c.lib.m_audioSockets[0].destinations[0].port, 7000);
    c.lib.Connect(false);

    for (const char* text : {"SRV:_none._udp.studio.test", "nosuch.studio.test:5004", "nosuch.studio.test"}) {
        SCOPED_TRACE(text);
        c.choose(makeStation(text, PROTOCOL_RTP));
        EXPECT_EQ(c.lib.Connect(true), QStringLiteral("Can not find server: Studio B"));
        EXPECT_TRUE(c.lib.m_audioSockets.empty());
        c.lib.Connect(false);
    }

    // A Connect reached from an event processed while the lookup waits
    // fails without a message and leaves the outer one alone.
    QString nested = QStringLiteral("not run");
    QTimer::singleShot(0, &c.lib, [&] { nested = c.lib.Connect(true); });
    c.choose(makeStation("SRV:_rtp._udp.studio.test", PROTOCOL_RTP));
    EXPECT_EQ(c.lib.Connect(true), QString());
    EXPECT_EQ(nested, QStringLiteral("SilentOff"));
    EXPECT_EQ(c.lib.m_audioSockets.size(), 1u);

    c.lib.Connect(false);

    // A hang-up during the lookup: the connect gives up without a message.
    QString hangUp = QStringLiteral("not run");
    QTimer::singleShot(0, &c.lib, [&] { hangUp = c.lib.Connect(false); });
    EXPECT_EQ(c.lib.Connect(true), QStringLiteral("SilentOff"));
    EXPECT_EQ(hangUp, QStringLiteral("SilentOff"));
    EXPECT_TRUE(c.lib.m_audioSockets.empty());
    EXPECT_EQ(c.lib.m_callState.load(), CALL_IDLE);
}
