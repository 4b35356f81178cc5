// Keep Alive: a station with the Keep Alive codec sends to its peer while
// the call button is off; a station with another codec keeps quiet then.
#include <gtest/gtest.h>

#include "AudioSystem.h"
#include "CodecId.h"
#include "ControllerFixture.h"
#include "StationProtocol.h"
#include "VirtualAudioBackend.h"
#include "VirtualStudio.h"
#include "StudioChannels.h"

using namespace ctltest;

namespace {

// Datagrams the peer gets within `ms` milliseconds.
int datagramsWithin(const Peer& peer, int ms) {
    int count = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!peer.receive(20).empty()) ++count;
    }
    return count;
}

}  // namespace

TEST(KeepAlive, SendsWithTheCallButtonOffOtherCodecsDoNot) {
    struct Case {
        const char* what;
        int codec;
        int sampleRate;
        bool sends;
    };
    const Case cases[] = {
        {"Keep Alive", CODEC_KEEP_ALIVE, 48000, true},
        {"G.722", CODEC_G722, 16000, false},
        {"L16", CODEC_L16, 48000, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        VirtualDeviceConfig d = vexatest::studioDevice();
        // Clocked devices: the entries run as they would with real hardware.
        vexatest::installStudio(d);

        Peer peer;
        Controller c;
        ControlZuzeLib = &c.lib;  // the engine's datagrams leave through the controller
        c.lib.Input = vexatest::studioChannels();
        c.lib.Output = vexatest::studioChannels();
        const std::string text = "127.0.0.1:" + std::to_string(peer.port());
        StationProfile s = makeStation(text.c_str(), PROTOCOL_RTP, k.codec);
        s.sampleRate = k.sampleRate;
        c.choose(s);
        ASSERT_EQ(c.lib.Connect(true), QString());
        c.lib.m_callButton = false;
        QString error;
        ASSERT_TRUE(c.lib.setAVOn(error, 0, 0)) << error.toStdString();
        ASSERT_FALSE(c.lib.m_callButton.load());

        if (k.sends) {
            int from = 0;
            std::vector<uint8_t> first;
            ASSERT_TRUE(waitFor(
                [&] {
                    first = peer.receive(20, &from);
                    return !first.empty();
                },
                10000))
                << "nothing reached the peer";
            EXPECT_EQ(from, c.localPort()) << "sent from the station's socket";
            EXPECT_EQ(first[0] & 0xC0, 0x80) << "an RTP datagram";
            // It keeps sending, not just once.
            EXPECT_TRUE(waitFor([&] { return !peer.receive(20).empty(); }, 5000));
            EXPECT_FALSE(c.lib.m_callButton.load());
        } else {
            // The devices run (the output entry is reached) and still nothing goes out.
            EXPECT_EQ(datagramsWithin(peer, 1500), 0);
            // The same station does send once the button is on: the silence above is the button's.
            c.lib.m_callButton = true;
            EXPECT_TRUE(waitFor([&] { return !peer.receive(20).empty(); }, 10000)) << "button on: sends";
        }
        c.lib.AudioOff();
        c.lib.Connect(false);
    }
}
