// RTP server mode against ffmpeg as the sender, the stop message for a
// second sender, and the DSCP marks of the sockets as tshark sees them.
#include <gtest/gtest.h>

#include "AudioSystem.h"
#include "CodecId.h"
#include "ControllerFixture.h"
#include "PacketCapture.h"
#include "StationProtocol.h"
#include "StudioChannels.h"
#include "VirtualAudioBackend.h"
#include "VirtualStudio.h"

using namespace ctltest;
using vexatest::PacketCapture;
using vexatest::PeerProcess;
using vexatest::Proto;

namespace {
void useStudio() {
    vexatest::installStudio();
}
}  // namespace

TEST(ServerMode, AdoptsTheFirstSenderAndTurnsAwayAnother) {
    useStudio();
    const int port = vexatest::freePort(Proto::Udp);
    int senderPort = vexatest::freePort(Proto::Udp);
    if (senderPort % 2) ++senderPort;  // ffmpeg also takes the port above for RTCP
    Controller c;
    ControlZuzeLib = &c.lib;
    c.lib.Input = vexatest::studioChannels();
    c.lib.Output = vexatest::studioChannels();
    const std::string text = ":" + std::to_string(port);
    c.choose(makeStation(text.c_str(), PROTOCOL_RTP, CODEC_G722));
    ASSERT_EQ(c.lib.Connect(true), QString());
    EXPECT_TRUE(c.lib.m_serverMode.load());
    EXPECT_EQ(c.lib.m_callState.load(), CALL_WAITING_FOR_PEER);
    EXPECT_TRUE(AudioIsOn.load());
    ASSERT_EQ(c.localPort(), port);

    const std::string dir = vexatest::makeTempDir("vexa-ctl-ffmpeg");
    PeerProcess ffmpeg;
    ASSERT_TRUE(ffmpeg.start({"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                              "sine=frequency=1000:duration=60", "-ac", "1", "-ar", "16000", "-c:a", "g722", "-f",
                              "rtp", "-payload_type", "9",
                              "rtp://127.0.0.1:" + std::to_string(port) + "?localport=" + std::to_string(senderPort)},
                             dir + "/ffmpeg.log"));
    ASSERT_TRUE(waitFor([&] { return c.lib.m_callState.load() == CALL_CONNECTED; }, 30000)) << ffmpeg.log();
    EXPECT_TRUE(c.sawCall(QStringLiteral("127.0.0.1"), CALLCODE_SENDER_ADOPTED));
    EXPECT_EQ(c.lib.getLastConnected(), QStringLiteral("127.0.0.1:%1").arg(senderPort));
    ASSERT_EQ(c.lib.m_audioSockets[0].destinations.size(), 1u);
    EXPECT_EQ(c.lib.m_audioSockets[0].destinations[0].port, senderPort);

    // The return stream goes back to the sender's port.
    PacketCapture capture;
    ASSERT_TRUE(capture.start("udp and src port " + std::to_string(port) + " and dst port " +
                              std::to_string(senderPort)))
        << capture.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // about 75 packets of 20 ms
    const auto back = capture.stop();
    EXPECT_GT(back.size(), 5u) << "return stream datagrams";

    // Another sender (another SSRC, another port) gets one stop message and
    // is neither decoded nor added.
    Peer other;
    other.sendTo(port, rtpPacket(100, 1, 0x0BADF00D));
    const auto stop = other.receive(5000);
    ASSERT_EQ(stop.size(), 12u);
    EXPECT_EQ(stop[0], 0x80);
    for (size_t i = 1; i < stop.size(); ++i) EXPECT_EQ(stop[i], 0);
    EXPECT_TRUE(other.receive(500).empty()) << "one stop message only";
    EXPECT_EQ(c.lib.m_audioSockets[0].destinations.size(), 1u);
    ffmpeg.stop();
}

TEST(DscpMarks, QosValuesGiveTheirTypeOfService) {
    struct Case {
        int qos;
        bool v6;
        int expected;
    };
    const Case cases[] = {{0, false, 0}, {46, false, 0xB8}, {64, false, 0xA0}, {128, false, 0xB8}, {46, true, 0xB8}};
    std::vector<std::unique_ptr<Peer>> peers;
    std::string filter;
    for (const Case& k : cases) {
        peers.push_back(std::make_unique<Peer>(k.v6));
        filter += (filter.empty() ? "" : " or ") + std::string("dst port ") + std::to_string(peers.back()->port());
    }
    PacketCapture capture;
    ASSERT_TRUE(capture.start("udp and (" + filter + ")")) << capture.log();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].qos);
        Controller c;
        const std::string text = (cases[i].v6 ? "[::1]:" : "127.0.0.1:") + std::to_string(peers[i]->port());
        StationProfile s = makeStation(text.c_str(), PROTOCOL_RTP);
        s.qos = static_cast<uint8_t>(cases[i].qos);
        c.choose(s);
        ASSERT_EQ(c.lib.Connect(true), QString());
        uint8_t data[40] = {0x80};
        c.lib.SendUDP(data, sizeof data);
        ASSERT_EQ(peers[i]->receive(5000).size(), sizeof data);
    }
    const auto seen = capture.stop();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].qos);
        bool found = false;
        for (const auto& d : seen) {
            if (d.destinationPort != peers[i]->port()) continue;
            found = true;
            EXPECT_EQ(d.trafficClass, cases[i].expected);
        }
        EXPECT_TRUE(found);
    }
}

// Each new sender is taken only after the one before has been silent for
// the time-out; the return stream goes to at most 8 of them.
TEST(ServerMode, ServesAtMostEightSendersPerSocket) {
    useStudio();
    const int port = vexatest::freePort(Proto::Udp);
    Controller c;
    c.lib.Input = vexatest::studioChannels();
    c.lib.Output = vexatest::studioChannels();
    const std::string text = "0.0.0.0:" + std::to_string(port);
    c.choose(makeStation(text.c_str(), PROTOCOL_RTP, CODEC_G722));
    ASSERT_EQ(c.lib.Connect(true), QString());
    ASSERT_TRUE(c.lib.m_serverMode.load());
    std::vector<std::unique_ptr<Peer>> senders;
    for (int i = 0; i < 10; ++i) {
        senders.push_back(std::make_unique<Peer>());
        for (uint16_t n = 0; n < 3; ++n) senders.back()->sendTo(port, rtpPacket(172, n, 0x77, 160u * n));
        const size_t want = static_cast<size_t>(std::min(i + 1, kMaxDestinationsPerSocket));
        ASSERT_TRUE(waitFor([&] { return c.lib.m_audioSockets[0].destinations.size() == want; }, 10000))
            << "sender " << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    }
    EXPECT_EQ(c.lib.m_audioSockets[0].destinations.size(), static_cast<size_t>(kMaxDestinationsPerSocket));
    EXPECT_EQ(c.lib.m_audioSockets[0].destinations[0].port, senders[0]->port());
}

// A server-mode station whose sender stops: the return stream stops, the
// station waits for the next sender and the call button hears of it.
TEST(ServerMode, ALostSenderStopsTheReturnStream) {
    useStudio();
    const int port = vexatest::freePort(Proto::Udp);
    int senderPort = vexatest::freePort(Proto::Udp);
    if (senderPort % 2) ++senderPort;
    Controller c;
    c.lib.Input = vexatest::studioChannels();
    c.lib.Output = vexatest::studioChannels();
    const std::string text = ":" + std::to_string(port);
    StationProfile s = makeStation(text.c_str(), PROTOCOL_RTP, CODEC_G722);
    c.lib.NewProfile(&s);
    c.lib.InitTimer(100);
    ASSERT_EQ(c.lib.Mic(true), QString());
    ASSERT_EQ(c.lib.Connect(true), QString());
    ASSERT_TRUE(c.lib.m_serverMode.load());

    const std::string dir = vexatest::makeTempDir("vexa-ctl-ffmpeg");
    PeerProcess ffmpeg;
    ASSERT_TRUE(ffmpeg.start({"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                              "sine=frequency=1000:duration=2", "-ac", "1", "-ar", "16000", "-c:a", "g722", "-f",
                              "rtp", "-payload_type", "9",
                              "rtp://127.0.0.1:" + std::to_string(port) + "?localport=" + std::to_string(senderPort)},
                             dir + "/ffmpeg.log"));
    auto pollUntil = [&](const std::function<bool()>& done, int timeoutMs) {
        return waitFor(
            [&] {
                c.lib.ConnectionTimer();
                return done();
            },
            timeoutMs);
    };
    ASSERT_TRUE(pollUntil([&] { return c.lib.m_callState.load() == CALL_CONNECTED; }, 30000)) << ffmpeg.log();
    ASSERT_TRUE(pollUntil([&] { return c.sawCall(QString(), CALLCODE_SOCKETS_CLOSED); }, 30000));
    EXPECT_EQ(c.lib.m_callState.load(), CALL_WAITING_FOR_PEER);
    ASSERT_FALSE(c.lib.m_audioSockets.empty());
    EXPECT_TRUE(c.lib.m_audioSockets[0].destinations.empty());
    EXPECT_TRUE(c.sawCall(QString(), CALLCODE_ENDED));
    EXPECT_FALSE(c.sawCall(QString(), CALLCODE_RECEIVE_TIMEOUT));
    ffmpeg.stop();
    c.lib.m_callButton = false;
}
