// The output entry on devices whose period is longer than one engine block
// (the decode-ahead length, 960 frames at 48 kHz): every period is played
// whole, sample by sample, with no gap between the engine blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "AudioSystem.h"
#include "AudioUnits.h"
#include "CZuzeLib.h"
#include "StudioChannels.h"
#include "VirtualAudioBackend.h"
#include "livelib.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kPacketFrames = 960;
constexpr int kPayloadTypeOwn = 22;
constexpr uint8_t kL16Stereo48k = 0xC9;  // own payload header: L16, 48 kHz, 2 channels
constexpr int kCounterWrap = 30000;
constexpr int kPlaySeconds = 1;          // below the two seconds the drift correction waits
constexpr int kLeadPackets = 8;          // fed ahead of what the device has played

// A stepped device "Studio" whose period is `frames` frames and nothing else.
VirtualAudioBackend& installDevice(int frames) {
    VirtualDeviceConfig d;
    d.name = "Studio";
    d.inputBuffers = {kChannels};
    d.outputBuffers = {kChannels};
    d.defaultInput = d.defaultOutput = true;
    d.frameSizes = {static_cast<double>(frames), static_cast<double>(frames)};
    d.frameSize = static_cast<uint32_t>(frames);
    d.captureFrames = kRate * (kPlaySeconds + 1);
    VirtualAudioConfig config;
    config.stepped = true;
    config.devices = {d};
    auto backend = std::make_unique<VirtualAudioBackend>(config);
    VirtualAudioBackend& installed = *backend;
    InstallAudioBackend(std::move(backend));
    return installed;
}

// The 16-bit value of stream frame n: a counter from 1, the right channel negated.
int16_t counterAt(int64_t n, int channel) {
    const int v = static_cast<int>(n % kCounterWrap) + 1;
    return static_cast<int16_t>(channel == 0 ? v : -v);
}

// One L16 packet of the counter stream, sequence `seq`.
std::vector<uint8_t> counterPacket(int seq) {
    std::vector<uint8_t> d = {0x80, kPayloadTypeOwn, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
                              0, 0, 0, 0, 1, 2, 3, 4, kL16Stereo48k};
    for (int f = 0; f < kPacketFrames; ++f)
        for (int c = 0; c < kChannels; ++c) {
            const int16_t v = counterAt(static_cast<int64_t>(seq) * kPacketFrames + f, c);
            d.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
            d.push_back(static_cast<uint8_t>(v));
        }
    return d;
}

}  // namespace

TEST(WholePeriod, LongDevicePeriodsPlayTheStreamWithoutGaps) {
    for (const int period : {1024, 4096}) {
        SCOPED_TRACE(testing::Message() << period << "-frame device");
        VirtualAudioBackend& backend = installDevice(period);
        CZuzeLib lib;
        lib.Input = vexatest::studioChannels();
        lib.Output = vexatest::studioChannels();
        lib.m_engine = new livelib();
        lib.m_engine->Init(&lib.m_init);
        ASSERT_EQ(lib.AudioOn(), AUDIO_ON_OK);
        ASSERT_EQ(backend.counters("Studio", false).lastFramesPerBuffer, period) << "the device's only period";

        // The stream arrives as the device plays it, a few packets ahead.
        int seq = 0;
        int64_t played = 0;
        while (played < int64_t{kPlaySeconds} * kRate) {
            while (int64_t{seq} * kPacketFrames < played + period + int64_t{kLeadPackets} * kPacketFrames) {
                std::vector<uint8_t> packet = counterPacket(seq++);
                lib.m_engine->ReceiveUDP(packet.data(), static_cast<int>(packet.size()));
            }
            ASSERT_EQ(backend.step("Studio", false, 1), 1);
            played += period;
        }
        lib.AudioOff();

        int channels = 0;
        const std::vector<int32_t> out = backend.capturedOutput("Studio", &channels);
        ASSERT_EQ(channels, kChannels);
        size_t first = 0;
        while (first < out.size() && out[first] == 0) first += kChannels;
        ASSERT_LT(first, out.size()) << "nothing played";
        const int64_t start = (out[first] >> 16) - 1;  // the stream frame the device began with
        const size_t frames = (out.size() - first) / kChannels;
        ASSERT_GT(frames, static_cast<size_t>(kRate / 2)) << "too little played";
        for (size_t f = 0; f < frames; ++f)
            for (int c = 0; c < kChannels; ++c)
                ASSERT_EQ(out[first + f * kChannels + c], int32_t{counterAt(start + int64_t(f), c)} * 65536)
                    << "device frame " << first / kChannels + f << ", channel " << c << ", "
                    << (first / kChannels + f) % period << " frames into its period";
    }
}
