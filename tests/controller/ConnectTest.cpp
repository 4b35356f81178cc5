// Connection set-up: server texts, socket binding with port steps, IPv6
// peers, audio/video sockets, exhausted ports, hang-up, and every error text.
#include <gtest/gtest.h>

#include <QVariant>

#include <chrono>
#include <thread>

#include "AudioSystem.h"
#include "CallUpdateCodes.h"
#include "CodecId.h"
#include "ControllerFixture.h"
#include "ScriptedServer.h"
#include "StationProtocol.h"
#include "StudioChannels.h"
#include "VirtualAudioBackend.h"
#include "VirtualStudio.h"

using namespace ctltest;
using vexatest::PeerProcess;
using vexatest::Proto;

namespace {

VirtualAudioBackend& useStudio() {
    VirtualAudioConfig config;
    config.stepped = false;
    VirtualDeviceConfig d = vexatest::studioDevice();
    VirtualAudioBackend* raw = vexatest::installStudio(d);
    return *raw;
}

std::string server(const char* host, int port) { return std::string(host) + ":" + std::to_string(port); }

}  // namespace

TEST(Connect, ServerTexts) {
    struct Case {
        const char* text;
        const char* address;
        const char* address6;
        int port;
    };
    const Case cases[] = {
        {"127.0.0.1:6000", "127.0.0.1", "", 6000},
        {"127.0.0.1", "127.0.0.1", "", 5004},
        {"[::1]:5006", "", "::1", 5006},
        {"[::1]", "", "::1", 5004},
        {"::1", "", "::1", 5004},
        {"2001:db8::1", "", "2001:db8::1", 5004},
        {"127.0.0.1:abc", "127.0.0.1", "", 0},
        {"[::1]:x", "", "::1", 0},
        // Two colons that are no IPv6 address: the host before the first.
        {"127.0.0.1:5004:x", "127.0.0.1", "", 5004},
        {"2001:db8::1:6000", "", "2001:db8::1:6000", 5004},
    };
    Controller c;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        const RTPDestinationAddress r = c.lib.GetIPAndPort(QString::fromLatin1(k.text));
        EXPECT_EQ(r.address.toString(), QString::fromLatin1(k.address));
        EXPECT_EQ(r.address6.toString(), QString::fromLatin1(k.address6));
        EXPECT_EQ(r.port, k.port);
    }
}

TEST(Connect, BadPortsAreAParameterError) {
    Controller c;
    for (const char* text : {"127.0.0.1:0", "127.0.0.1:abc", "[::1]:0", "127.0.0.1:70000"}) {
        SCOPED_TRACE(text);
        c.choose(makeStation(text, PROTOCOL_RTP));
        EXPECT_EQ(c.lib.Connect(true), QStringLiteral("Wrong parameter in server settings."));
        EXPECT_TRUE(c.lib.m_audioSockets.empty());
        c.lib.Connect(false);
    }
}

TEST(Connect, BindsThePeersPortOrStepsByFour) {
    const int port = vexatest::freePort(Proto::Udp);
    {
        Controller c;
        c.choose(makeStation(server("127.0.0.1", port).c_str(), PROTOCOL_RTP));
        ASSERT_EQ(c.lib.Connect(true), QString());
        ASSERT_EQ(c.lib.m_audioSockets.size(), 1u);
        EXPECT_EQ(c.localPort(), port);
        ASSERT_EQ(c.lib.m_audioSockets[0].destinations.size(), 1u);
        EXPECT_EQ(c.lib.m_audioSockets[0].destinations[0].port, port);
        EXPECT_TRUE(c.sawCall(QString(), CALLCODE_STREAM_UP));
        EXPECT_TRUE(c.sawCall(QString(), CALLCODE_CONNECTING));
        EXPECT_EQ(c.lib.Connect(false), QString());
        EXPECT_TRUE(c.lib.m_audioSockets.empty());
        EXPECT_EQ(c.lib.m_callState.load(), CALL_IDLE);
        EXPECT_EQ(c.lib.m_engine, nullptr) << "nothing needs the engine after the hang-up";
    }
    // socat holds the port: the controller binds 4 above and sends from there.
    const std::string dir = vexatest::makeTempDir("vexa-ctl-socat");
    PeerProcess socat;
    ASSERT_TRUE(socat.start({"socat", "-u", "UDP4-RECVFROM:" + std::to_string(port) + ",bind=127.0.0.1,fork",
                             "SYSTEM:echo $SOCAT_PEERPORT >> " + dir + "/peers"},
                            dir + "/socat.log"));
    ASSERT_TRUE(socat.waitUntilHolding(port, Proto::Udp, 10000)) << socat.log();
    Controller c;
    c.choose(makeStation(server("127.0.0.1", port).c_str(), PROTOCOL_RTP));
    ASSERT_EQ(c.lib.Connect(true), QString());
    EXPECT_EQ(c.localPort(), port + 4);
    uint8_t data[32] = {0x80};
    ASSERT_TRUE(waitFor(
        [&] {
            c.lib.SendUDP(data, sizeof data);
            return vexatest::readFile(dir + "/peers").find(std::to_string(port + 4)) != std::string::npos;
        },
        10000))
        << vexatest::readFile(dir + "/peers");
}

TEST(Connect, IPv6PeerGetsAnIPv6Socket) {
    Peer peer(true);
    Controller c;
    const std::string text = "[::1]:" + std::to_string(peer.port());
    c.choose(makeStation(text.c_str(), PROTOCOL_RTP));
    ASSERT_EQ(c.lib.Connect(true), QString());
    ASSERT_EQ(c.lib.m_audioSockets.size(), 1u);
    EXPECT_EQ(c.lib.m_audioSockets[0].socket->localAddress().protocol(), QAbstractSocket::IPv6Protocol);
    uint8_t data[32] = {0x80};
    c.lib.SendUDP(data, sizeof data);
    int from = 0;
    EXPECT_EQ(peer.receive(5000, &from).size(), sizeof data);
    EXPECT_EQ(from, c.localPort());
    EXPECT_EQ(c.lib.m_audioSockets[0].destinations[0].port, peer.port());
}

TEST(Connect, AudioVideoStationGetsVideoSocketsTwoAbove) {
    const int port = vexatest::freePort(Proto::Udp);
    Controller c;
    c.choose(makeStation(server("127.0.0.1", port).c_str(), PROTOCOL_AV_RTP));
    ASSERT_EQ(c.lib.Connect(true), QString());
    ASSERT_EQ(c.lib.m_audioSockets.size(), 1u);
    ASSERT_EQ(c.lib.m_videoSockets.size(), 1u);
    EXPECT_EQ(c.lib.m_audioSockets[0].destinations[0].port, port);
    EXPECT_EQ(c.lib.m_videoSockets[0].destinations[0].port, port + 2);
    EXPECT_EQ(c.lib.m_videoSockets[0].socket->localPort(), port + 2);
    EXPECT_GE(c.lib.m_videoSockets[0].socket->socketOption(QAbstractSocket::SendBufferSizeSocketOption).toInt(),
              131072);
    c.lib.Connect(false);
    EXPECT_TRUE(c.lib.m_videoSockets.empty());
}

TEST(Connect, NoFreePortUpTo65535IsAnError) {
    Peer holder(false, 65535);
    Controller c;
    c.choose(makeStation("127.0.0.1:65535", PROTOCOL_RTP));
    EXPECT_EQ(c.lib.Connect(true), QStringLiteral("Connect error: -12"));
    EXPECT_TRUE(c.lib.m_audioSockets.empty());
    EXPECT_TRUE(c.lib.m_videoSockets.empty());
}

TEST(Connect, MissingServerText) {
    Controller c;
    const QString text =
        QStringLiteral("No server address filled in.\nPlease fill in the URL or ip-address at the server field.");
    EXPECT_EQ(c.lib.Connect(true), text) << "no station and no fallback server configured";
    c.lib.Connect(false);
    c.choose(makeStation("", PROTOCOL_RTP));
    EXPECT_EQ(c.lib.Connect(true), text);
    EXPECT_TRUE(c.lib.m_audioSockets.empty());
}

// Compatibility mode 3: the call button mutes a call instead of ending it.
// A hang-up while muted switches the button off as the button does: the
// mute, the audio and the engine go with the call (what the next call then
// sends: CallStatePoll.AHangUpWhileMutedEndsTheCallAndTheMute).
TEST(Connect, HangUpWithMutedInputSwitchesTheButtonOff) {
    useStudio();
    Controller c;
    c.lib.Input = vexatest::studioChannels();
    c.lib.Output = vexatest::studioChannels();
    Peer peer;
    StationProfile station = makeStation(server("127.0.0.1", peer.port()).c_str(), PROTOCOL_RTP);
    station.compMode = 3;
    c.choose(station);
    ASSERT_EQ(c.lib.Connect(true), QString());
    ASSERT_EQ(c.lib.Mic(true), QString());
    ASSERT_EQ(c.lib.Mic(false), QString());
    ASSERT_TRUE(c.lib.m_inputMuted) << "the button mutes the call";
    ASSERT_TRUE(c.lib.m_callButton.load());
    EXPECT_EQ(c.lib.Connect(false), QString());
    EXPECT_FALSE(c.lib.m_callButton.load());
    EXPECT_FALSE(c.lib.m_inputMuted) << "the next call would start muted";
    EXPECT_FALSE(AudioIsOn.load());
    EXPECT_EQ(c.lib.m_engine, nullptr);
    EXPECT_FALSE(c.lib.m_receiveAlways.load());
}

TEST(Connect, ErrorTexts) {
    struct Case {
        int protocol;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {PROTOCOL_RTP, -23, "Anonymous user not supported"},
        {PROTOCOL_RTP, -22, "SilentOff"},
        {PROTOCOL_SIP, -21, "No Codec format set.\nIt's set at \"Follow Caller\""},
        {PROTOCOL_RTP, -20, "You can not call yourself"},
        {PROTOCOL_RTP, -11, "Wrong parameter in server settings."},
        {PROTOCOL_SIP, -8, "Codec busy."},
        {PROTOCOL_SIP, -7, "Codec refused."},
        {PROTOCOL_RTP, -6, "No response from server: Studio B"},
        {PROTOCOL_SIP, -5, "Can not Register to SIP server.\nUsername or password wrong ?"},
        {PROTOCOL_SIP, -4, "No answer."},
        {PROTOCOL_RTP, -99, "Connect error: -99"},
        {PROTOCOL_RTP, -19, "Connect error: -19"},
        {PROTOCOL_ICECAST, -19, "Unsupported settings."},
        {PROTOCOL_ICECAST, -16, "Error in metadata."},
        {PROTOCOL_SHOUTCAST, -15, "Not enough memory."},
        {PROTOCOL_ICECAST, -14, "Can not logon to: Studio B\nError nr:-14"},
        {PROTOCOL_SHOUTCAST, -13, "Can not logon to: Studio B\nError nr:-13"},
        {PROTOCOL_ICECAST, -11, "Wrong parameter in server settings."},
        {PROTOCOL_ICECAST, -6, "Connect error: -6"},
        {PROTOCOL_SHOUTCAST, -4, "Connect error: -4"},
    };
    Controller c;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        c.choose(makeStation("127.0.0.1", k.protocol));
        EXPECT_EQ(c.lib.GetLibConnectError(k.code, QStringLiteral("Studio B")), QString::fromUtf8(k.text));
    }
}

// An Icecast or Shoutcast station whose codec its server's feed cannot
// carry (only MPEG audio and ADTS AAC go out) is refused at Connect with
// the streaming table's text: no engine, no audio, no connection to the
// server's port or the one above it (Shoutcast's login), nothing shown as
// connecting. A station of the same codec on another transport is not.
TEST(Connect, AStreamingStationOfACodecItsFeedCannotCarryIsRefused) {
    const int refused[] = {CODEC_G711_A,       CODEC_G711_U,     CODEC_G722,      CODEC_L16,       CODEC_VUZU,
                           CODEC_VUZU24,       CODEC_VUZU_SPEECH, CODEC_OPUS_LOW_DELAY, CODEC_OPUS_VOICE,
                           CODEC_OPUS_AUDIO,   CODEC_L24,        CODEC_AAC_LD,    CODEC_AAC_ELD,   CODEC_AAC_ELDV2,
                           CODEC_FOLLOW_CALLER, CODEC_NO_ENCODING, CODEC_KEEP_ALIVE, CODEC_AAC_OLD};
    const int port = shouttest::freePortPair();
    ASSERT_GT(port, 0);
    shouttest::ScriptedServer http(shouttest::Script{{"HTTP/1.0 200 OK\r\n\r\n"}}, port);
    shouttest::ScriptedServer icy(shouttest::Script{{"OK2\r\nicy-caps:11\r\n\r\n"}}, port + 1);
    ASSERT_TRUE(http.listening());
    ASSERT_TRUE(icy.listening());
    useStudio();
    Controller c;
    c.lib.Input = vexatest::studioChannels();
    c.lib.Output = vexatest::studioChannels();
    for (int protocol : {PROTOCOL_ICECAST, PROTOCOL_SHOUTCAST}) {
        for (int codec : refused) {
            SCOPED_TRACE(std::to_string(protocol) + " codec " + std::to_string(codec));
            StationProfile s = makeStation(server("127.0.0.1", port).c_str(), protocol, codec);
            s.channels = 2;
            c.lib.NewProfile(&s);
            EXPECT_EQ(c.lib.Connect(true), QStringLiteral("Unsupported settings."));
            EXPECT_EQ(c.lib.m_engine, nullptr);
            EXPECT_FALSE(AudioIsOn.load());
            EXPECT_EQ(c.lib.m_callState.load(), CALL_IDLE);
            EXPECT_FALSE(c.sawCall(QString(), CALLCODE_CONNECTING));
            c.lib.Connect(false);
        }
    }
    // A connection made in the loop would have been accepted by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(http.connections(), 0u);
    EXPECT_EQ(icy.connections(), 0u);

    // The same codec on plain RTP connects.
    Peer peer;
    StationProfile rtp = makeStation(server("127.0.0.1", peer.port()).c_str(), PROTOCOL_RTP, CODEC_OPUS_AUDIO);
    c.lib.NewProfile(&rtp);
    EXPECT_EQ(c.lib.Connect(true), QString());
}

TEST(Connect, AudioFailuresGiveTheirTextAndLeaveNoEngine) {
    struct Case {
        const char* what;
        VirtualDirection direction;
        const char* text;
    };
    const Case cases[] = {
        {"input", VirtualDirection::Input,
         "Can not start audio Input. Maybe busy?\nPlease check also the sample-rate or connections.\nInput: Studio"},
        {"output", VirtualDirection::Output,
         "Can not start audio Output. Maybe busy?\nPlease check also the sample-rate or connections.\nOutput: "
         "Studio"},
        {"both", VirtualDirection::Any,
         "Can not start audio Input. Maybe busy?\nPlease check also the sample-rate or connections.\nInput: Studio"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        VirtualAudioBackend& backend = useStudio();
        backend.injectFault(VirtualFault::Open, "", k.direction);
        std::vector<bool> active;
        Controller c;
        c.lib.Input = vexatest::studioChannels();
        c.lib.Output = vexatest::studioChannels();
        QObject::connect(&c.lib, &CZuzeLib::ZuzeActive, &c.lib, [&](bool on) { active.push_back(on); },
                         Qt::DirectConnection);
        c.choose(makeStation("127.0.0.1", PROTOCOL_RTP));
        c.lib.Startlivelib(CZuzeLib::ENGINE_START);
        ASSERT_NE(c.lib.m_engine, nullptr);
        QString error;
        EXPECT_FALSE(c.lib.setAVOn(error, 0, 0));
        EXPECT_EQ(error, QString::fromUtf8(k.text));
        EXPECT_EQ(c.lib.m_engine, nullptr);
        EXPECT_FALSE(AudioIsOn.load());
        EXPECT_EQ(active, (std::vector<bool>{true, false}));
        backend.clearFaults();
        EXPECT_TRUE(c.lib.setAVOn(error, 0, 0));
        c.lib.AudioOff();
    }
}
