// A stranger who sends the running stream's SSRC with the next sequence
// numbers from another port: what the headphones play stays the peer's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "AudioSystem.h"
#include "CodecId.h"
#include "ControllerFixture.h"
#include "G722ToneSender.h"
#include "StationProtocol.h"
#include "ToneAnalysis.h"
#include "VirtualAudioBackend.h"
#include "VirtualStudio.h"

using namespace ctltest;

TEST(ForgedStream, ForgerOnAnotherPortChangesNothingInTheOutput) {
    VirtualDeviceConfig d = vexatest::studioDevice();
    VirtualAudioBackend* backend = vexatest::installStudio(d);

    Peer peer;
    Peer forger;
    Controller c;
    c.lib.Input = studioChannels();
    c.lib.Output = studioChannels();
    const std::string text = "127.0.0.1:" + std::to_string(peer.port());
    StationProfile s = makeStation(text.c_str(), PROTOCOL_RTP, CODEC_G722);
    s.sampleRate = 16000;
    c.choose(s);
    ASSERT_EQ(c.lib.Connect(true), QString());
    c.lib.m_callButton = true;
    QString error;
    ASSERT_TRUE(c.lib.setAVOn(error, 0, 0)) << error.toStdString();
    const int local = c.localPort();

    constexpr uint32_t kSsrc = 0x5EC0DE;
    G722ToneSender real(1000.0, kSsrc);
    // The forgery arrives before the peer's next packet.
    G722ToneSender fake(3000.0, kSsrc, 1);
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < 200; ++n) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(kPacketMs * n));
        peer.sendTo(local, real.next());
        forger.sendTo(local, fake.next());
    }
    EXPECT_GE(c.lib.foreignDatagrams(), 150);

    int channels = 0;
    const std::vector<int32_t> out = backend->capturedOutput("Studio", &channels);
    ASSERT_GT(channels, 0);
    // Every window of the played output: the forged 3 kHz never shows (a
    // loaded machine may leave gaps, but never the stranger's tone), and
    // the peer's 1 kHz plays in most of them.
    const size_t frames = out.size() / static_cast<size_t>(channels);
    constexpr size_t kWindow = 4096;
    int windows = 0, playing = 0;
    for (size_t start = 0; start + kWindow <= frames; start += kWindow, ++windows) {
        std::vector<double> left;
        for (size_t f = start; f < start + kWindow; ++f) left.push_back(out[f * static_cast<size_t>(channels)]);
        const double peerTone = vexatest::fitSine(left, 48000, 1000.0).amplitude;
        const double forgedTone = vexatest::fitSine(left, 48000, 3000.0).amplitude;
        if (peerTone > 1e8) ++playing;
        EXPECT_LT(forgedTone, std::max(peerTone / 100, 1e7)) << "window at frame " << start;
    }
    EXPECT_GT(playing, windows / 2) << "the peer's tone plays";
    c.lib.AudioOff();
}
