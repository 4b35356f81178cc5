// A stranger who sends the running stream's SSRC with the next sequence
// numbers from another port: what the headphones play stays the peer's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "AudioSystem.h"
#include "CodecId.h"
#include "ControllerFixture.h"
#include "G722Codec.h"
#include "StationProtocol.h"
#include "ToneAnalysis.h"
#include "VirtualAudioBackend.h"
#include "VirtualStudio.h"

using namespace ctltest;

namespace {
constexpr int kG722PayloadType = 9;
constexpr int kOctetsPerPacket = 160;  // 20 ms at 16 kHz
constexpr uint32_t kSsrc = 0x5EC0DE;

// A G.722 tone source that makes one RTP packet per call.
class ToneSender {
public:
    explicit ToneSender(double hz) : hz_(hz) { g722EncoderReset(&encoder_); }
    std::vector<uint8_t> packet(uint16_t sequence, uint32_t timestamp) {
        std::vector<uint8_t> p = rtpPacket(12 + kOctetsPerPacket, sequence, kSsrc, timestamp);
        p[1] = kG722PayloadType;
        for (int i = 0; i < kOctetsPerPacket; ++i) {
            const int32_t a = sample();
            const int32_t b = sample();
            p[static_cast<size_t>(12 + i)] = g722EncodePair(&encoder_, a, b);
        }
        return p;
    }

private:
    int32_t sample() {
        const double v = 12000.0 * std::sin(2.0 * M_PI * hz_ * static_cast<double>(n_++) / 16000.0);
        return static_cast<int32_t>(std::lround(v));
    }
    double hz_;
    long n_ = 0;
    g722_enc_t encoder_{};
};
}  // namespace

TEST(ForgedStream, ForgerOnAnotherPortChangesNothingInTheOutput) {
    VirtualDeviceConfig d = vexatest::studioDevice();
    VirtualAudioBackend* backend = vexatest::installStudio(d);

    Peer peer;
    Peer forger;
    Controller c;
    VexaAudioDevice studio;
    studio.name = QStringLiteral("Studio");
    studio.channels.append(AudioChannel{0, QStringLiteral("1")});
    studio.channels.append(AudioChannel{1, QStringLiteral("2")});
    c.lib.Input = studio;
    c.lib.Output = studio;
    const std::string text = "127.0.0.1:" + std::to_string(peer.port());
    StationProfile s = makeStation(text.c_str(), PROTOCOL_RTP, CODEC_G722);
    s.sampleRate = 16000;
    c.choose(s);
    ASSERT_EQ(c.lib.Connect(true), QString());
    c.lib.m_callButton = true;
    QString error;
    ASSERT_TRUE(c.lib.setAVOn(error, 0, 0)) << error.toStdString();
    const int local = c.localPort();

    ToneSender real(1000.0);
    ToneSender fake(3000.0);
    const auto start = std::chrono::steady_clock::now();
    for (uint16_t n = 0; n < 200; ++n) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * n));
        peer.sendTo(local, real.packet(n, 320u * n));
        // The forgery arrives before the peer's next packet.
        forger.sendTo(local, fake.packet(static_cast<uint16_t>(n + 1), 320u * (n + 1)));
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
