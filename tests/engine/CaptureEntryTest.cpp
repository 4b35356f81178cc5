// The capture entry: how device channels become the stream (arrangement,
// mono input mode, routing table), the send delay, the recording block by
// record mode, the watchdogs and blocks larger than the working buffers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "EntryRecord.h"
#include "Limiter.h"
#include "livelib.h"
#include "zuze2lib.h"
#include "ToneAnalysis.h"

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 256;

struct Capture {
    initlive record;
    livelib engine;
    Capture(int deviceChannels, int streamChannels, int monoMode = 0)
        : record(entrytest::EntryRecord(deviceChannels, streamChannels)) {
        record.monoInputMode = monoMode;
        engine.Init(&record);
    }
    // Runs `device` (deviceChannels per frame) through the capture entry in
    // blocks and returns the recording blocks joined.
    std::vector<int32_t> run(std::vector<int32_t> device, bool send = false, int block = kBlock) {
        std::vector<int32_t> recorded;
        const int dc = record.inputDeviceChannels;
        const int frames = static_cast<int>(device.size()) / dc;
        for (int at = 0; at < frames; at += block) {
            int n = frames - at < block ? frames - at : block;
            RecordBlock* r = engine.ASIOAudioIn(device.data() + static_cast<size_t>(at) * dc, n, send);
            EXPECT_EQ(r->frames, n);
            recorded.insert(recorded.end(), r->data, r->data + static_cast<size_t>(r->frames) * r->channels);
            lastChannels = r->channels;
        }
        return recorded;
    }
    int lastChannels = 0;
};

double deviceTone(int channel) { return 500.0 + 375.0 * channel; }

// `frames` frames of `channels` channels, each carrying its own tone at a
// quarter of full scale.
std::vector<int32_t> tonesPerChannel(int frames, int channels) {
    std::vector<int32_t> out(static_cast<size_t>(frames) * channels);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out[static_cast<size_t>(f) * channels + c] =
                static_cast<int32_t>(0.25 * 2147483647.0 * std::sin(2 * M_PI * deviceTone(c) * f / kRate));
    return out;
}

// The device channels whose tone is heard in stream channel `c`.
std::set<int> heardIn(const std::vector<int32_t>& stream, int channels, int c, int deviceChannels) {
    std::set<int> heard;
    const int frames = 8192;
    const int skip = 2048;  // past the DC blocker's start
    for (int d = 0; d < deviceChannels; ++d)
        if (vexatest::ToneAmplitude(stream.data() + static_cast<size_t>(skip) * channels + c, frames, channels,
                                    deviceTone(d), kRate) > 0.05)
            heard.insert(d);
    return heard;
}

}  // namespace

TEST(CaptureEntry, DeviceChannelsArrangedIntoTheStream) {
    struct Case {
        int device, stream, monoMode;
        std::vector<std::set<int>> want;  // per stream channel
    };
    const Case cases[] = {
        {1, 1, 0, {{0}}},
        {1, 2, 0, {{0}, {0}}},
        {1, 4, 0, {{0}, {0}, {}, {}}},
        {2, 1, 0, {{0}}},
        {2, 1, 1, {{0}}},
        {2, 1, 2, {{1}}},
        {2, 1, 3, {{0, 1}}},
        {2, 2, 3, {{0}, {1}}},
        {2, 4, 0, {{0}, {1}, {}, {}}},
        {3, 2, 0, {{0}, {1}}},
        {4, 1, 0, {{0}}},
        {4, 4, 0, {{0}, {1}, {2}, {3}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.device << " -> " << k.stream << " mode " << k.monoMode);
        Capture c(k.device, k.stream, k.monoMode);
        std::vector<int32_t> stream = c.run(tonesPerChannel(12288, k.device));
        ASSERT_EQ(c.lastChannels, k.stream);
        for (int ch = 0; ch < k.stream; ++ch) EXPECT_EQ(heardIn(stream, k.stream, ch, k.device), k.want[ch]) << ch;
    }
}

TEST(CaptureEntry, RoutingTablePicksSourcesPerStreamChannel) {
    Capture c(2, 2);
    const int32_t table[] = {(2 << 24) | (1 << 16) | 3, (2 << 24) | (9 << 16) | 1, (1 << 24) | (0 << 16) | 1, 0};
    c.engine.SetInputRouting(table);
    std::vector<int32_t> stream = c.run(tonesPerChannel(12288, 2));
    EXPECT_EQ(heardIn(stream, 2, 0, 2), std::set<int>{1});
    EXPECT_EQ(heardIn(stream, 2, 1, 2), std::set<int>{1});
    // Routing a source at 24-bit precision gives it back bit for bit.
    std::vector<int32_t> device = tonesPerChannel(1024, 2);
    std::vector<int32_t> again = c.run(device);
    for (int f = 0; f < 1024; ++f) ASSERT_EQ(again[2 * f], device[2 * f + 1] & ~0xFF) << f;

    // Two full-scale sources on one channel are limited, not wrapped.
    const int32_t both[] = {(2 << 24) | (0 << 16) | 1, (2 << 24) | (1 << 16) | 1, 0};
    c.engine.SetInputRouting(both);
    std::vector<int32_t> loud(2 * 4096, INT32_MAX);
    std::vector<int32_t> limited = c.run(loud);
    for (int f = 0; f < 4096; ++f) {
        ASSERT_GT(limited[2 * f], 0);
        ASSERT_LE(limited[2 * f], LIMIT_CEILING << MIX_SHIFT);
        ASSERT_EQ(limited[2 * f + 1], 0);
    }
    // Back to the fixed arrangement.
    c.engine.SetInputRouting(nullptr);
    std::vector<int32_t> plain = c.run(tonesPerChannel(12288, 2));
    EXPECT_EQ(heardIn(plain, 2, 0, 2), std::set<int>{0});
}

TEST(CaptureEntry, SendDelayDelaysOnlyWhileSending) {
    Capture c(2, 2);
    c.engine.setOption(OPTION_SEND_DELAY, 96000);
    std::vector<int32_t> device(2 * 60000, 0);
    device[2 * 1000] = 0x10000000;
    device[2 * 1000 + 1] = -0x10000000;
    // Not sending: the recording carries the block undelayed.
    std::vector<int32_t> quiet = c.run(device, false);
    EXPECT_EQ(quiet[2 * 1000], 0x10000000);
    // Sending: 96000 samples of a stereo stream are 48000 frames, and the
    // channels keep their places.
    std::vector<int32_t> sent = c.run(device, true);
    EXPECT_EQ(sent[2 * 1000], 0);
    EXPECT_EQ(sent[2 * 49000], 0x10000000);
    EXPECT_EQ(sent[2 * 49000 + 1], -0x10000000);
    // An odd delay still moves whole frames.
    c.engine.setOption(OPTION_SEND_DELAY, 3);
    std::vector<int32_t> odd = c.run(std::vector<int32_t>(2 * 60000, 0), true);
    odd = c.run(device, true);
    EXPECT_EQ(odd[2 * 1001], 0x10000000);
    EXPECT_EQ(odd[2 * 1001 + 1], -0x10000000);
}

namespace {
std::atomic<int> sentDatagrams{0};
bool CountDatagram(uint8_t*, int) {
    sentDatagrams.fetch_add(1);
    return true;
}
}  // namespace

// A station that encodes nothing ("No encoding", a receive-only station)
// sends nothing and collects no encoder blocks while its capture runs; an
// encoding one sends its packets.
TEST(CaptureEntry, NoEncodingCollectsNothingForTheEncoder) {
    for (int codec : {CODEC_L16, CODEC_NO_ENCODING}) {
        SCOPED_TRACE(codec);
        initlive record = entrytest::EntryRecord(2, 2);
        record.codec = codec;
        record.sendCallback = CountDatagram;
        livelib engine;
        engine.Init(&record);
        engine.Connect();
        sentDatagrams = 0;
        std::vector<int32_t> device = tonesPerChannel(20 * kBlock, 2);
        for (int at = 0; at < 20 * kBlock; at += kBlock) engine.ASIOAudioIn(device.data() + 2 * at, kBlock, true);
        const EncoderFeed& feed = engine.body()->encoderFeed();
        if (codec == CODEC_NO_ENCODING) {
            EXPECT_EQ(feed.blockSamples(), 0);
            EXPECT_EQ(feed.blockFill(), 0);
            EXPECT_EQ(sentDatagrams.load(), 0);
        } else {
            EXPECT_GT(feed.blockSamples(), 0);
            // The encoder worker sends them on its own thread.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (sentDatagrams.load() == 0 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_GT(sentDatagrams.load(), 0);
        }
        engine.ConnectOff();
    }
}

TEST(CaptureEntry, ADelaySetWhileSendingStartsFromTheAudioJustSent) {
    // Sent without delay, in blocks whose length does not divide the ring,
    // so that the ring wraps inside a block; then a delay of 1000 frames
    // gives back the last 1000 frames sent before it, in order.
    for (int block : {kBlock, 4000, 333}) {
        SCOPED_TRACE(block);
        Capture c(2, 2);
        c.engine.setOption(OPTION_SEND_DELAY, 1);  // less than a frame: none
        std::vector<int32_t> device(2 * 70001);
        for (size_t i = 0; i < device.size(); ++i) device[i] = static_cast<int32_t>((i + 1) << 12);
        std::vector<int32_t> sent = c.run(device, true, block);
        ASSERT_EQ(sent.size(), device.size());
        c.engine.setOption(OPTION_SEND_DELAY, 2000);
        std::vector<int32_t> delayed = c.run(std::vector<int32_t>(2 * 1500, 0), true, block);
        for (int f = 0; f < 1000; ++f) {
            ASSERT_EQ(delayed[2 * f], sent[sent.size() - 2 * 1000 + 2 * f]) << f;
            ASSERT_EQ(delayed[2 * f + 1], sent[sent.size() - 2 * 1000 + 2 * f + 1]) << f;
        }
    }
}

TEST(CaptureEntry, DtmfGoesIntoTheSentBlockOnly) {
    Capture c(2, 2);
    c.engine.StartDTMFTone(5, 100);
    std::vector<int32_t> quiet = c.run(std::vector<int32_t>(2 * 9600, 0), false);
    for (int32_t v : quiet) ASSERT_EQ(v, 0);
    std::vector<int32_t> sent = c.run(std::vector<int32_t>(2 * 9600, 0), true);
    int lastTone = -1;
    for (int f = 0; f < 9600; ++f)
        if (sent[2 * f] != 0) lastTone = f;
    EXPECT_EQ(lastTone, 4799);
    EXPECT_EQ(vexatest::DominantTone(sent.data(), 4096, 2, {697, 770, 852, 941}, kRate), 770);
}

TEST(CaptureEntry, RecordModesGiveTheirLayouts) {
    struct Case {
        int mode, device, stream, wantChannels;
    };
    const Case cases[] = {
        {0, 2, 1, 1}, {1, 2, 2, 2}, {2, 2, 2, 2}, {3, 1, 1, 1}, {4, 2, 1, 2},
        {4, 1, 2, 2}, {5, 2, 2, 2}, {6, 4, 2, 4}, {7, 1, 2, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode);
        Capture c(k.device, k.stream);
        c.engine.setOption(OPTION_RECORD_MODE, k.mode);
        std::vector<int32_t> device = tonesPerChannel(12288, k.device);
        std::vector<int32_t> rec = c.run(device);
        ASSERT_EQ(c.lastChannels, k.wantChannels);
        ASSERT_EQ(rec.size(), static_cast<size_t>(12288) * k.wantChannels);
        if (k.mode == 6 || k.mode == 7) {
            EXPECT_EQ(rec, device);  // the device block as it came in
        } else if (k.mode == 2) {
            for (int32_t v : rec) ASSERT_EQ(v, 0);  // nothing received yet
        } else if (k.mode == 4) {
            // Sent on the left; the right stays silent until audio arrives.
            EXPECT_FALSE(heardIn(rec, 2, 0, k.device).empty());
            EXPECT_TRUE(heardIn(rec, 2, 1, k.device).empty());
        } else {
            // The sent block (at half level in the mixed modes).
            EXPECT_FALSE(heardIn(rec, k.wantChannels, 0, k.device).empty());
        }
    }
}

TEST(CaptureEntry, RecordModesWithTheAuxiliaryInput) {
    for (int mode : {6, 7}) {
        SCOPED_TRACE(mode);
        Capture c(2, 2);
        c.record.auxMode = 2;
        c.record.auxChannels = 2;
        c.engine.setOption(OPTION_RECORD_MODE, mode);
        std::vector<int16_t> aux(2 * 8192);
        for (int f = 0; f < 8192; ++f) {
            aux[2 * f] = 1000;
            aux[2 * f + 1] = -1000;
        }
        c.engine.ASIOAuxAudioIn(aux.data(), 8192);
        std::vector<int32_t> device(2 * 1024, 7 << 20);
        std::vector<int32_t> rec = c.run(device);
        ASSERT_EQ(c.lastChannels, 4);
        const int auxAt = mode == 6 ? 2 : 0;
        const int deviceAt = mode == 6 ? 0 : 2;
        // The device input comes out of its 9600-frame delay line: silence
        // first. The auxiliary channels carry their samples.
        EXPECT_EQ(rec[4 * 100 + deviceAt], 0);
        EXPECT_EQ(rec[4 * 100 + auxAt], 1000 << 16);
        EXPECT_EQ(rec[4 * 100 + auxAt + 1], -1000 * 65536);
    }
}

TEST(CaptureEntry, WatchdogsCountInputFramesWhileSending) {
    Capture c(2, 2);
    c.engine.setOption(OPTION_NO_AUDIO_TIMEOUT, 10);
    c.engine.setOption(OPTION_ALERT_TIMEOUT, 5);
    // Not sending: nothing counts.
    c.run(std::vector<int32_t>(2 * 48000, 0), false);
    EXPECT_EQ(c.engine.body()->noAudioFrames(), 0);
    EXPECT_FALSE(c.engine.body()->toneState().localSounding());
    // 240000 frames are not yet more than 5 s.
    c.run(std::vector<int32_t>(2 * 240000, 0), true, 4800);
    EXPECT_EQ(c.engine.body()->noAudioFrames(), 240000);
    EXPECT_EQ(c.engine.body()->alertFrames(), 240000);
    EXPECT_FALSE(c.engine.body()->toneState().localSounding());
    c.run(std::vector<int32_t>(2 * 4800, 0), true, 4800);
    EXPECT_TRUE(c.engine.body()->toneState().localSounding());
    EXPECT_EQ(c.engine.body()->toneState().localFrames(), 48000);
    // Sending stops: the counters start again.
    c.run(std::vector<int32_t>(2 * 256, 0), false);
    EXPECT_EQ(c.engine.body()->noAudioFrames(), 0);
    EXPECT_EQ(c.engine.body()->alertFrames(), 0);
}

TEST(CaptureEntry, ANoAudioTimeOutClearedByItsReaderNeedsAWholeNewTimeOut) {
    Capture c(2, 2);
    c.engine.setOption(OPTION_NO_AUDIO_TIMEOUT, 1);
    const int block = 4800;
    auto status = [&] { return __atomic_load_n(&c.record.receiveStatus, __ATOMIC_RELAXED) & 7; };
    // One second and a block of silence while sending: the time-out.
    c.run(std::vector<int32_t>(2 * (kRate + block), 0), true, block);
    ASSERT_EQ(status(), RECEIVE_NO_AUDIO);
    // Its reader starts the wait again before the next block is captured:
    // the next blocks do not report it at once ...
    __atomic_store_n(&c.record.receiveStatus, RECEIVE_RESET, __ATOMIC_RELAXED);
    c.run(std::vector<int32_t>(2 * block, 0), true, block);
    EXPECT_EQ(status(), RECEIVE_RESET);
    EXPECT_EQ(c.engine.body()->noAudioFrames(), block);
    c.run(std::vector<int32_t>(2 * (kRate - 2 * block), 0), true, block);
    EXPECT_EQ(status(), RECEIVE_RESET);
    // ... only after a whole second more.
    c.run(std::vector<int32_t>(2 * 2 * block, 0), true, block);
    EXPECT_EQ(status(), RECEIVE_NO_AUDIO);
}

TEST(CaptureEntry, BlocksLargerThanTheWorkingBuffers) {
    // A one-channel device block of 131072 frames for a 16-channel stream
    // is 16 times the stream buffer.
    Capture c(1, 16);
    std::vector<int32_t> device(131072);
    for (size_t i = 0; i < device.size(); ++i) device[i] = static_cast<int32_t>(i) << 8;
    c.engine.setOption(OPTION_RECORD_MODE, 6);
    std::vector<int32_t> rec = c.run(device, true, 131072);
    EXPECT_EQ(rec, device);
    // The same block in the default mode: 16 channels of it, channels 1 and
    // 2 carrying the input.
    c.engine.setOption(OPTION_RECORD_MODE, 0);
    std::vector<int32_t> tone = tonesPerChannel(131072, 1);
    std::vector<int32_t> stream = c.run(tone, true, 131072);
    ASSERT_EQ(stream.size(), static_cast<size_t>(131072) * 16);
    EXPECT_GT(vexatest::ToneAmplitude(stream.data() + 16 * 120000, 8192, 16, deviceTone(0), kRate), 0.2);
    EXPECT_GT(vexatest::ToneAmplitude(stream.data() + 16 * 120000 + 1, 8192, 16, deviceTone(0), kRate), 0.2);
    EXPECT_LT(vexatest::ToneAmplitude(stream.data() + 16 * 120000 + 2, 8192, 16, deviceTone(0), kRate), 1e-6);
}

TEST(CaptureEntry, NothingBeforeInit) {
    livelib engine;
    int32_t block[512] = {};
    RecordBlock* r = engine.ASIOAudioIn(block, 256, true);
    EXPECT_EQ(r->frames, 0);
}
