// The receive pass with its 32-slot ring, what reaches the engine, the send
// path's state rule and the one-source latch, against real sockets on the
// loopback interface.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include "ControllerFixture.h"
#include "SsrcGate.h"
#include "ThreadWakeUps.h"
#include "StationProtocol.h"

using namespace ctltest;

namespace {

// What the receive pass handed to the engine.
struct Handed {
    std::mutex lock;
    std::vector<std::pair<int, uint16_t>> packets;  // size, sequence

    CZuzeLib* observed = nullptr;

    void attach(CZuzeLib& lib) {
        observed = &lib;
        lib.setReceiveObserver([this](const uint8_t* data, int size, int) {
            std::lock_guard<std::mutex> g(lock);
            packets.emplace_back(size, sequenceOf(data, size));
        });
    }
    ~Handed() {
        if (observed) observed->setReceiveObserver(nullptr);
    }
    size_t count() {
        std::lock_guard<std::mutex> g(lock);
        return packets.size();
    }
    std::vector<std::pair<int, uint16_t>> copy() {
        std::lock_guard<std::mutex> g(lock);
        return packets;
    }
};

// Connects an RTP station to the peer's port; the controller binds the
// next free port 4 above (the peer holds its own).
void connectTo(Controller& c, const Peer& peer) {
    const std::string server = "127.0.0.1:" + std::to_string(peer.port());
    c.choose(makeStation(server.c_str(), PROTOCOL_RTP));
    ASSERT_EQ(c.lib.Connect(true), QString());
    ASSERT_EQ(c.lib.m_callState.load(), CALL_CONNECTED);
    ASSERT_EQ(c.lib.m_audioSockets.size(), 1u);
}

// How often the receive ticker was scheduled over `ms`.
long long tickerWakeUpsOver(int ms) {
    const long long before = ThreadWakeUps("workerPending");
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return ThreadWakeUps("workerPending") - before;
}

// After these datagrams a marker sent to the peer itself came back: the
// loopback interface has delivered everything sent before it.
void settle(const Peer& from, const Peer& marker) {
    from.sendTo(marker.port(), {1, 2, 3});
    ASSERT_FALSE(marker.receive(5000).empty());
}

}  // namespace

TEST(DatagramLayer, OnePassKeepsTheNewest32OldestFirst) {
    Controller c;
    Peer peer;
    connectTo(c, peer);
    c.lib.setWorkerPendingThread(false);  // the test runs the one pass itself
    Handed handed;
    handed.attach(c.lib);
    c.lib.m_callButton = true;
    const int local = c.localPort();
    for (int i = 0; i < 40; ++i) peer.sendTo(local, rtpPacket(100, static_cast<uint16_t>(1000 + i), 0x1234));
    Peer marker;
    settle(peer, marker);

    c.lib.readPendingDatagrams();
    const auto got = handed.copy();
    ASSERT_EQ(got.size(), 32u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, 100);
        EXPECT_EQ(got[i].second, 1008 + i) << "slot " << i;
    }
    EXPECT_EQ(c.lib.m_ringIndex, 40 % 32) << "the write index ends where the pass started reading";
}

// A receive budget limits what one pass takes; the rest wait in the socket,
// oldest first, for the next pass.
TEST(DatagramLayer, ABudgetLeavesTheRestInTheSocket) {
    Controller c;
    Peer peer;
    connectTo(c, peer);
    c.lib.setWorkerPendingThread(false);  // the test runs the passes itself
    Handed handed;
    handed.attach(c.lib);
    std::atomic<int> budget{5};
    std::atomic<int> asked{0};
    c.lib.setReceiveBudget([&](livelib&) {
        asked.fetch_add(1);
        return budget.load();
    });
    c.lib.m_callButton = true;
    const int local = c.localPort();
    for (int i = 0; i < 40; ++i) peer.sendTo(local, rtpPacket(100, static_cast<uint16_t>(2000 + i), 0x1234));
    Peer marker;
    settle(peer, marker);

    c.lib.readPendingDatagrams();
    EXPECT_EQ(handed.count(), 5u);
    budget = 0;
    c.lib.readPendingDatagrams();
    EXPECT_EQ(handed.count(), 5u) << "no budget, nothing taken";
    budget = 100;  // at most a ring's worth
    c.lib.readPendingDatagrams();
    c.lib.readPendingDatagrams();
    c.lib.setReceiveBudget(nullptr);
    const auto got = handed.copy();
    ASSERT_EQ(got.size(), 40u);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].second, 2000 + i) << i;
    EXPECT_EQ(asked.load(), 4);
}

TEST(DatagramLayer, WithTheButtonOffOnlyShortDatagramsReachTheEngine) {
    Controller c;
    Peer peer;
    connectTo(c, peer);
    c.lib.setWorkerPendingThread(false);
    Handed handed;
    handed.attach(c.lib);
    c.lib.m_callButton = false;
    const int local = c.localPort();
    peer.sendTo(local, rtpPacket(20, 7, 0x55));
    peer.sendTo(local, rtpPacket(200, 8, 0x55));
    Peer marker;
    settle(peer, marker);
    c.lib.readPendingDatagrams();
    const auto got = handed.copy();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, 20);

    // With the button on both go, and over-long or empty datagrams never do.
    c.lib.m_callButton = true;
    peer.sendTo(local, rtpPacket(200, 9, 0x55));
    peer.sendTo(local, std::vector<uint8_t>(16384, 0x80));
    peer.sendTo(local, {});
    peer.sendTo(local, rtpPacket(16383, 10, 0x55));
    settle(peer, marker);
    c.lib.readPendingDatagrams();
    const auto all = handed.copy();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].first, 200);
    EXPECT_EQ(all[2].first, 16383);
}

TEST(DatagramLayer, SendsOnlyWhenConnected) {
    Controller c;
    Peer peer;
    connectTo(c, peer);
    // The send observer sees exactly what went to a socket.
    std::atomic<int> observed{0};
    std::atomic<int> observedBytes{0};
    c.lib.setSendObserver([&](const uint8_t*, int size) {
        ++observed;
        observedBytes = size;
    });
    uint8_t data[40] = {0x80, 96};
    c.lib.m_callState = CALL_WAITING_FOR_PEER;
    c.lib.SendUDP(data, sizeof data);
    EXPECT_TRUE(peer.receive(300).empty()) << "nothing is sent while waiting";
    EXPECT_EQ(observed.load(), 0);
    c.lib.m_callState = CALL_CONNECTED;
    c.lib.SendUDP(data, sizeof data);
    int from = 0;
    EXPECT_EQ(peer.receive(5000, &from).size(), sizeof data);
    EXPECT_EQ(from, c.localPort());
    EXPECT_EQ(observed.load(), 1);
    EXPECT_EQ(observedBytes.load(), static_cast<int>(sizeof data));
    c.lib.setSendObserver(nullptr);

    // Sending while the lists are rebuilt on another thread never crashes.
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        while (!stop.load()) c.lib.SendUDP(data, sizeof data);
    });
    for (int i = 0; i < 200; ++i) {
        c.lib.clearSockets();
        RTPDestinationAddress d;
        d.address = QHostAddress(QHostAddress::LocalHost);
        d.port = peer.port();
        ASSERT_TRUE(c.lib.BindforRTP(d));
    }
    stop = true;
    sender.join();
}

TEST(DatagramLayer, AForgerOnAnotherPortChangesNothing) {
    Controller c;
    Peer peer;
    connectTo(c, peer);
    Handed handed;
    handed.attach(c.lib);
    c.lib.m_callButton = true;
    const int local = c.localPort();
    Peer forger;
    // The peer's stream runs; the forger sends the same SSRC with the next
    // sequence numbers from another port of the same host.
    uint16_t seq = 100;
    for (int i = 0; i < 20; ++i) {
        peer.sendTo(local, rtpPacket(172, seq, 0xCAFE, 160u * seq));
        forger.sendTo(local, rtpPacket(172, static_cast<uint16_t>(seq + 1), 0xCAFE, 160u * (seq + 1)));
        forger.sendTo(local, rtpPacket(16, 0, 0));  // a forged stop message
        ++seq;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(waitFor([&] { return handed.count() == 20 && c.lib.foreignDatagrams() == 40; }, 10000))
        << handed.count() << " handed, " << c.lib.foreignDatagrams() << " dropped";
    for (const auto& p : handed.copy()) EXPECT_EQ(p.first, 172) << "only the peer's packets";

    // Once the peer has been silent for the time-out, a sender of the
    // expected host is taken (a NAT may have moved the peer's port).
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    forger.sendTo(local, rtpPacket(172, 500, 0xBEEF));
    ASSERT_TRUE(waitFor([&] { return handed.count() == 21; }, 10000));
    peer.sendTo(local, rtpPacket(172, seq, 0xCAFE));
    waitFor([&] { return c.lib.foreignDatagrams() == 41; }, 10000);
    EXPECT_EQ(c.lib.foreignDatagrams(), 41) << "the old source is now the stranger";
    EXPECT_EQ(handed.count(), 21u);
}

// A receive pass that runs late (its thread waited for a processor on a
// loaded machine) judges each datagram by when it came. A burst of another
// SSRC from the peer's own address, long enough for a probation, that came
// right after the running stream's packet must not find the stream silent
// only because the pass read it long after.
TEST(DatagramLayer, ALatePassJudgesEachDatagramByWhenItCame) {
    constexpr int kStreamBytes = 172;
    constexpr int kBurstBytes = 92;
    constexpr uint32_t kStreamSsrc = 0xCAFE;
    constexpr uint32_t kBurstSsrc = 0xBEEF;
    constexpr int kLatePassMs = 3 * SsrcGate::kProbationSilenceMs;
    // The burst must come well within the probation silence of the
    // stream's packet: an attempt in which this thread was held longer
    // than that between the two is made again.
    constexpr auto kQuickSends = std::chrono::milliseconds(SsrcGate::kProbationSilenceMs / 2);
    constexpr int kAttempts = 10;

    // What the engine got, or nothing when the attempt was not quick.
    auto attempt = [=]() -> std::optional<std::vector<std::pair<int, uint16_t>>> {
        Controller c;
        Peer peer;
        connectTo(c, peer);
        c.lib.setWorkerPendingThread(false);  // the test runs the passes itself
        Handed handed;
        handed.attach(c.lib);
        c.lib.m_callButton = true;
        const int local = c.localPort();
        Peer marker;
        const uint16_t seq = 100;
        const auto start = std::chrono::steady_clock::now();
        peer.sendTo(local, rtpPacket(kStreamBytes, seq, kStreamSsrc));
        settle(peer, marker);
        c.lib.readPendingDatagrams();  // the stream runs
        for (int i = 0; i <= SsrcGate::kProbationPackets; ++i)
            peer.sendTo(local, rtpPacket(kBurstBytes, static_cast<uint16_t>(seq + 2 + i), kBurstSsrc));
        const bool quick = std::chrono::steady_clock::now() - start < kQuickSends;
        settle(peer, marker);
        std::this_thread::sleep_for(std::chrono::milliseconds(kLatePassMs));
        c.lib.readPendingDatagrams();  // late
        peer.sendTo(local, rtpPacket(kStreamBytes, static_cast<uint16_t>(seq + 1), kStreamSsrc));
        settle(peer, marker);
        c.lib.readPendingDatagrams();
        if (!quick) return std::nullopt;
        return handed.copy();
    };
    std::optional<std::vector<std::pair<int, uint16_t>>> got;
    for (int i = 0; i < kAttempts && !got; ++i) got = attempt();
    ASSERT_TRUE(got) << "no attempt sent its burst within " << kQuickSends.count() << " ms";
    const std::vector<std::pair<int, uint16_t>> expected = {{kStreamBytes, 100}, {kStreamBytes, 101}};
    EXPECT_EQ(*got, expected) << "only the running stream reaches the engine";
}

TEST(DatagramLayer, OtherHostsNeverStartAStream) {
    Controller c;
    Peer peer;
    connectTo(c, peer);
    Handed handed;
    handed.attach(c.lib);
    c.lib.m_callButton = true;
    // 127.0.0.2 is this machine too, but not the station's server.
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(c.localPort()));
    const auto packet = rtpPacket(172, 1, 0xCAFE);
    for (int i = 0; i < 5; ++i) sendto(s, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(s);
    ASSERT_TRUE(waitFor([&] { return c.lib.foreignDatagrams() == 5; }, 10000));
    EXPECT_EQ(handed.count(), 0u);
    peer.sendTo(c.localPort(), rtpPacket(172, 2, 0xCAFE));
    EXPECT_TRUE(waitFor([&] { return handed.count() == 1; }, 10000));
}

TEST(DatagramLayer, AStrayPacketTheEngineRefusesHoldsNoPlace) {
    Controller c;
    Peer peer;
    connectTo(c, peer);
    Handed handed;
    handed.attach(c.lib);
    c.lib.m_callButton = true;
    Peer stray;
    std::vector<uint8_t> garbage(60, 0);  // RTP version 0: the engine refuses it
    stray.sendTo(c.localPort(), garbage);
    ASSERT_TRUE(waitFor([&] { return handed.count() == 1; }, 10000));
    for (uint16_t n = 0; n < 5; ++n) peer.sendTo(c.localPort(), rtpPacket(172, n, 0xCAFE, 160u * n));
    EXPECT_TRUE(waitFor([&] { return handed.count() == 6; }, 10000)) << handed.count();
    EXPECT_EQ(c.lib.foreignDatagrams(), 0);
    stray.sendTo(c.localPort(), rtpPacket(172, 9, 0xCAFE, 160u * 9));
    EXPECT_TRUE(waitFor([&] { return c.lib.foreignDatagrams() == 1; }, 10000)) << "the peer holds the stream";
}

// The receive ticker sleeps while nothing arrives: without a connection,
// and within one between datagrams. One that arrives while it sleeps is
// handled, and the one-source latch still frees its source after the
// time-out of silence.
TEST(DatagramLayer, TheTickerSleepsUntilADatagramComes) {
    Controller c;
    ASSERT_TRUE(waitFor([] { return ThreadWakeUps("workerPending") >= 0; }, 5000))
        << "the ticker runs from construction";
    EXPECT_LE(tickerWakeUpsOver(1000), 10) << "no connection: a 10 ms ticker would wake about 100 times";

    Peer peer;
    connectTo(c, peer);
    Handed handed;
    handed.attach(c.lib);
    c.lib.m_callButton = true;
    EXPECT_LE(tickerWakeUpsOver(1000), 10) << "connected, nothing arrives";

    const int local = c.localPort();
    peer.sendTo(local, rtpPacket(100, 1, 0x1234));
    ASSERT_TRUE(waitFor([&] { return handed.count() == 1; }, 5000)) << "handed to the engine while it slept";
    // The first sender's last datagram: its silence counts from its coming,
    // which is no sooner than its sending.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point lastOfFirst = Clock::now();
    peer.sendTo(local, rtpPacket(100, 2, 0x1234));
    ASSERT_TRUE(waitFor([&] { return handed.count() == 2; }, 5000));

    // Another sender is dropped while the first is latched (the pass saw
    // it: it is counted), and taken once the first has been silent for the
    // latch's 2 s, not before.
    const long long foreign = c.lib.foreignDatagrams();
    Peer other;
    other.sendTo(local, rtpPacket(100, 50, 0x5678));
    ASSERT_TRUE(waitFor([&] { return c.lib.foreignDatagrams() == foreign + 1; }, 5000)) << "the pass saw it";
    EXPECT_EQ(handed.count(), 2u) << "the latched source holds";
    uint16_t sequence = 51;
    Clock::time_point sent = Clock::now();
    ASSERT_TRUE(waitFor(
        [&] {
            if (handed.count() == 3) return true;
            if (Clock::now() - sent >= std::chrono::milliseconds(50)) {
                other.sendTo(local, rtpPacket(100, sequence++, 0x5678));
                sent = Clock::now();
            }
            return false;
        },
        10000))
        << "the silent source was let go";
    EXPECT_GE(Clock::now() - lastOfFirst, std::chrono::milliseconds(2000))
        << "only after the time-out";

    ASSERT_EQ(c.lib.Connect(false), QString());
    EXPECT_LE(tickerWakeUpsOver(1000), 10) << "after the hang-up the ticker sleeps again";
}

// What a socket of each family is given to send to. An address it cannot
// reach, or none (a peer's SDP named a host name), gives no destination:
// written as "::" it would have sent the call's stream to this host.
TEST(DatagramLayer, ADestinationIsOnlyWhatTheSocketCanReach) {
    constexpr int v4 = QAbstractSocket::IPv4Protocol;
    constexpr int v6 = QAbstractSocket::IPv6Protocol;
    struct Case {
        const char* address;
        int family;
        socklen_t length;
        const char* written;  // as the socket sends to it
    };
    const Case cases[] = {
        {"192.0.2.7", v4, sizeof(sockaddr_in), "192.0.2.7"},
        {"192.0.2.7", v6, sizeof(sockaddr_in6), "::ffff:192.0.2.7"},
        {"2001:db8::7", v6, sizeof(sockaddr_in6), "2001:db8::7"},
        {"2001:db8::7", v4, 0, nullptr},
        {"studio.example", v4, 0, nullptr},
        {"studio.example", v6, 0, nullptr},
        {"", v6, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + (c.family == v4 ? " for IPv4" : " for IPv6"));
        const UdpDestination d = MakeUdpDestination(QHostAddress(QString::fromLatin1(c.address)), 5004, c.family);
        EXPECT_EQ(d.native.length, c.length);
        if (c.written == nullptr || d.native.length == 0) continue;
        const QHostAddress sentTo(reinterpret_cast<const sockaddr*>(&d.native.storage));
        EXPECT_EQ(sentTo.toString(), QString::fromLatin1(c.written));
        EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in*>(&d.native.storage)->sin_port), 5004);
    }
}
