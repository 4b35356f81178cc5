// The send path on its own: set-up per codec, SSRC rules, keep-alive,
// resampling, the SIP forms and the codecs whose payload is checked here
// rather than by an external peer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <opus/opus.h>

#include "CodecId.h"
#include "Crc32.h"
#include "DatagramCapture.h"
#include "ToneAnalysis.h"
#include "ZEZOZ.h"
#include "livemic.h"
#include "srcconv.h"

using sendtest::Captured;
using sendtest::ClearCaptured;
using sendtest::ParseRtp;
using sendtest::RtpView;

namespace {

struct SendPath {
    initlive record{};
    std::unique_ptr<livemic> mic{new livemic()};
    std::vector<int32_t> block;

    SendPath(int codec, int protocol, int rate, int channels, int bitrate = 64000, int inputRate = 0) {
        ConvertSRCTables();
        record.codec = codec;
        record.protocol = protocol;
        record.networkRate = rate;
        record.channels = channels;
        record.bitrate = bitrate;
        record.inputRate = inputRate ? inputRate : rate;
        record.password = "secret";
        record.sendCallback = sendtest::CaptureDatagram;
        record.codecConfigText = configText;
        block.assign(16384, 0);
        ClearCaptured();
    }
    void init() { mic->Init(&record); }
    // One capture block of a sine on every channel (blockFrames frames).
    int feedTone(double frequency, double amplitude, long long& phase) {
        int frames = record.blockFrames;
        int channels = record.channels;
        for (int f = 0; f < frames; ++f, ++phase) {
            int32_t s = static_cast<int32_t>(amplitude * 2147483647.0 *
                                             std::sin(2 * M_PI * frequency * static_cast<double>(phase) / record.inputRate));
            for (int c = 0; c < channels; ++c) block[static_cast<size_t>(f * channels + c)] = s;
        }
        return mic->ReceiveAudio(block.data());
    }
    char configText[CODEC_CONFIG_TEXT] = {};
};

uint32_t crcOf(const char* text) { return crc(reinterpret_cast<const uint8_t*>(text), static_cast<int>(std::strlen(text))); }

// Big-endian 16-bit samples of the packets' payloads (after `skip` bytes).
std::vector<int32_t> l16Samples(size_t first, size_t skip) {
    std::vector<int32_t> out;
    for (size_t i = first; i < Captured().size(); ++i) {
        const auto& d = Captured()[i];
        for (size_t o = 12 + skip; o + 1 < d.size(); o += 2)
            out.push_back(static_cast<int32_t>(static_cast<int16_t>((d[o] << 8) | d[o + 1])) * 65536);
    }
    return out;
}

}  // namespace

TEST(SendPath, SsrcFromThePasswordOnPlainRtp) {
    for (int protocol : {32, 35, 36, 38, 40, 41}) {
        SendPath a(CODEC_L16, protocol, 48000, 2), b(CODEC_L16, protocol, 48000, 2);
        a.init();
        b.init();
        EXPECT_EQ(a.mic->ssrcValue(), crcOf("secret")) << protocol;
        EXPECT_EQ(a.mic->ssrcValue(), b.mic->ssrcValue());
        EXPECT_EQ(a.mic->passwordCrcValue(), 0u);
    }
    // Other transports, an empty password or a stream key: a random SSRC
    // without zero bytes; with a stream key the password's CRC is kept for "LK".
    SendPath sip(CODEC_L16, 34, 48000, 2);
    sip.init();
    SendPath empty(CODEC_L16, 32, 48000, 2);
    empty.record.password = "";
    empty.init();
    SendPath keyed(CODEC_L16, 32, 48000, 2);
    keyed.record.streamKeyB = "";
    keyed.init();
    for (SendPath* p : {&sip, &empty, &keyed}) {
        uint32_t s = p->mic->ssrcValue();
        EXPECT_NE(s, crcOf("secret"));
        for (int i = 0; i < 4; ++i) EXPECT_NE((s >> (8 * i)) & 0xFF, 0u);
    }
    EXPECT_EQ(keyed.mic->passwordCrcValue(), crcOf("secret"));
    EXPECT_EQ(empty.mic->passwordCrcValue(), 0u);
}

TEST(SendPath, FirstPacketsAfterInit) {
    SendPath p(CODEC_L16, 32, 48000, 2);
    p.init();
    EXPECT_EQ(p.record.blockFrames, 256);
    long long phase = 0;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.feedTone(1000, 0.5, phase), 1024);
    ASSERT_EQ(Captured().size(), 3u);
    EXPECT_EQ(ParseRtp(Captured()[0]).seq, 0);
    EXPECT_EQ(ParseRtp(Captured()[0]).timestamp, 0u);
    EXPECT_FALSE(ParseRtp(Captured()[0]).marker);
    EXPECT_TRUE(ParseRtp(Captured()[1]).marker);
    // A restart begins again at 0.
    p.init();
    p.feedTone(1000, 0.5, phase);
    EXPECT_EQ(ParseRtp(Captured()[3]).seq, 0);
    // L16 truncates: -1 (just below zero) is sent as 0xFFFF.
    std::fill(p.block.begin(), p.block.end(), -1);
    p.mic->ReceiveAudio(p.block.data());
    EXPECT_EQ(Captured().back()[13], 0xFF);
}

TEST(SendPath, KeepAliveSchedule) {
    SendPath p(CODEC_KEEP_ALIVE, 32, 48000, 1);
    p.init();
    EXPECT_EQ(p.record.blockFrames, 4096);
    std::vector<int> bytes;
    for (int i = 0; i < 23; ++i) bytes.push_back(p.mic->ReceiveAudio(p.block.data()));
    for (int i = 0; i < 23; ++i) EXPECT_EQ(bytes[static_cast<size_t>(i)], i % 11 == 0 ? 4 : 0) << i;
    ASSERT_EQ(Captured().size(), 3u);
    EXPECT_EQ(Captured()[0].size(), 16u);
    EXPECT_EQ(ParseRtp(Captured()[0]).payloadType, 97);
}

// 48 kHz capture into a 44.1 kHz stream: most blocks give one network
// block, about one in twelve none; the tone keeps its frequency and level.
TEST(SendPath, ResamplingDownKeepsToneAndLevel) {
    SendPath p(CODEC_L16, 32, 44100, 1, 705600, 48000);
    p.init();
    ASSERT_TRUE(p.mic->resampling());
    EXPECT_GE(p.mic->estimateFramesValue(), 48000 * 512 / 44100 + 16);
    long long phase = 0;
    int none = 0, calls = 1200;
    for (int i = 0; i < calls; ++i) none += p.feedTone(1000, 0.5, phase) == 0;
    EXPECT_NEAR(none, calls / 12.3, 12);
    std::vector<int32_t> s = l16Samples(20, 0);
    ASSERT_GT(s.size(), 44100u);
    EXPECT_EQ(vexatest::DominantTone(s.data(), 44100, 1, {900, 1000, 1088, 1100}, 44100), 1000);
    EXPECT_NEAR(20 * std::log10(vexatest::ToneAmplitude(s.data(), 44100, 1, 1000, 44100) / 0.5), 0, 0.1);
}

// 48 kHz capture into a 16 kHz stream: the taps read 48 frames ahead, three
// times the 16 frames the send path used to keep. The margin follows the tap
// count, so no stale input reaches the filter and the tone stays clean.
TEST(SendPath, ResamplingMarginCoversTheTaps) {
    SendPath p(CODEC_L16, 32, 16000, 1, 256000, 48000);
    p.init();
    ASSERT_TRUE(p.mic->resampling());
    auto probe = std::make_unique<srcconvinst>();
    InitSRCUni(probe.get(), 48000, 16000);
    const int blockFrames = p.record.blockFrames;
    EXPECT_GE(p.mic->estimateFramesValue(), 48000 * blockFrames / 16000 + SRCLookAhead(probe.get()));
    long long phase = 0;
    for (int i = 0; i < 400; ++i) p.feedTone(1000, 0.5, phase);
    std::vector<int32_t> s = l16Samples(20, 1);  // after the PT 22 header byte
    ASSERT_GT(s.size(), 32768u);
    std::vector<double> tail(32768);
    for (size_t i = 0; i < tail.size(); ++i) tail[i] = s[s.size() - tail.size() + i] / 2147483648.0;
    vexatest::ToneMeasurement m = vexatest::analyseTone(tail, 16000, vexatest::Window::BlackmanHarris);
    EXPECT_NEAR(m.frequency, 1000.0, 0.5);
    EXPECT_NEAR(20 * std::log10(m.amplitude / 0.5), 0, 0.1);
    EXPECT_LT(m.thdnDb, -70.0);  // 16-bit samples; stale taps would leave clicks far above this
}

// 44.1 kHz capture into a 48 kHz stream: about one call in eleven encodes two blocks.
TEST(SendPath, ResamplingUpSometimesEncodesTwoBlocks) {
    SendPath p(CODEC_L16, 32, 48000, 2, 1536000, 44100);
    p.init();
    long long phase = 0;
    int two = 0, calls = 1100;
    for (int i = 0; i < calls; ++i) two += p.feedTone(1000, 0.5, phase) == 2 * 1024;
    EXPECT_NEAR(two, calls / 11.5, 12);
    std::vector<int32_t> s = l16Samples(20, 1);  // after the PT 22 header byte
    ASSERT_GT(s.size(), 96000u);
    EXPECT_EQ(vexatest::DominantTone(s.data(), 48000, 2, {918.75, 1000, 1088}, 48000), 1000);
    EXPECT_NEAR(20 * std::log10(vexatest::ToneAmplitude(s.data() + 1, 48000, 2, 1000, 48000) / 0.5), 0, 0.1);
}

TEST(SendPath, NetworkRateZeroTakesTheCaptureRate) {
    SendPath p(CODEC_L16, 32, 0, 2, 1536000, 44100);
    p.init();
    EXPECT_EQ(p.record.networkRate, 44100);
    EXPECT_FALSE(p.mic->resampling());
}

// Surround VUZU-24 with a channel count it has no grouping for is not
// encodable: a block length is still set, nothing is sent, nothing hangs.
TEST(SendPath, SurroundVuzuWithOtherChannelCountsSendsNothing) {
    for (int channels : {1, 2, 4, 7}) {
        SendPath p(CODEC_VUZU24_SURR, 32, 48000, channels);
        p.init();
        EXPECT_GT(p.record.blockFrames, 0);
        EXPECT_EQ(p.mic->ReceiveAudio(p.block.data()), 0);
        EXPECT_TRUE(Captured().empty());
    }
    SendPath six(CODEC_VUZU24_SURR, 32, 48000, 6);
    six.init();
    EXPECT_EQ(six.record.blockFrames, 256);
    long long phase = 0;
    EXPECT_EQ(six.feedTone(1000, 0.5, phase), 360 + 184 + 184 + 360);
    EXPECT_EQ(Captured()[0][12], 0x4C);
    SendPath eight(CODEC_VUZU24_SURR, 32, 48000, 8);
    eight.init();
    EXPECT_EQ(eight.record.blockFrames, 224);
    EXPECT_EQ(eight.feedTone(1000, 0.5, phase), 315 + 161 + 161 + 315 + 315);
}

TEST(SendPath, Vuzu24PerChannelAboveTwoChannels) {
    SendPath p(CODEC_VUZU24, 32, 48000, 4);
    p.init();
    EXPECT_EQ(p.record.blockFrames, 256);
    long long phase = 0;
    EXPECT_EQ(p.feedTone(1000, 0.5, phase), 4 * 8 * 23);
}

// AAC on SIP: each payload starts with its AU-header section; ELD writes
// its AudioSpecificConfig as hex for the SDP offer.
TEST(SendPath, AacOnSip) {
    SendPath p(CODEC_AAC_LC, 34, 48000, 2, 128000);
    p.init();
    long long phase = 0;
    for (int i = 0; i < 20; ++i) p.feedTone(1000, 0.5, phase);
    ASSERT_FALSE(Captured().empty());
    for (const auto& d : Captured()) {
        RtpView v = ParseRtp(d);
        EXPECT_TRUE(v.marker);
        // Without a negotiated type the codec's own (14) with its MPEG header.
        EXPECT_EQ(v.payloadType, 14);
        size_t o = 16;
        ASSERT_GT(d.size(), o + 4);
        EXPECT_EQ(d[o], 0x00);
        EXPECT_EQ(d[o + 1], 0x10);
        EXPECT_EQ(static_cast<size_t>(((d[o + 2] << 8) | d[o + 3]) >> 3), d.size() - o - 4);
    }
    EXPECT_STREQ(p.configText, "");

    SendPath eld(CODEC_AAC_ELD, 34, 48000, 2, 96000);
    eld.init();
    EXPECT_EQ(eld.record.blockFrames, 480);
    std::string hex = eld.configText;
    ASSERT_GE(hex.size(), 4u);
    EXPECT_EQ(hex.size() % 2, 0u);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(hex.substr(0, 2), "F8");  // audio object type 39 (escape)
}

// Opus: PT 21 with the bitrate byte; the packets decode to the tone.
TEST(SendPath, OpusPacketsDecode) {
    SendPath p(CODEC_OPUS_AUDIO, 32, 48000, 2, 128000);
    p.record.ptime = 15;  // not an Opus frame: the nearest, 10 ms
    p.init();
    EXPECT_EQ(p.record.blockFrames, 480);
    long long phase = 0;
    for (int i = 0; i < 200; ++i) p.feedTone(1000, 0.5, phase);
    ASSERT_EQ(Captured().size(), 200u);
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, 2, &error);
    ASSERT_EQ(error, OPUS_OK);
    std::vector<int32_t> decoded;
    std::vector<int16_t> pcm(5760 * 2);
    for (const auto& d : Captured()) {
        RtpView v = ParseRtp(d);
        ASSERT_EQ(v.payloadType, 21);
        EXPECT_EQ(d[12], 32);  // 128000 / 4000
        int n = opus_decode(decoder, d.data() + 13, static_cast<int>(d.size() - 13), pcm.data(), 5760, 0);
        ASSERT_EQ(n, 480);
        for (int i = 0; i < 2 * n; ++i) decoded.push_back(static_cast<int32_t>(pcm[static_cast<size_t>(i)]) * 65536);
    }
    opus_decoder_destroy(decoder);
    const int32_t* tail = decoded.data() + decoded.size() - 2 * 48000;
    EXPECT_EQ(vexatest::DominantTone(tail, 48000, 2, {500, 1000, 2000}, 48000), 1000);
    EXPECT_NEAR(20 * std::log10(vexatest::ToneAmplitude(tail, 48000, 2, 1000, 48000) / 0.5), 0, 1.0);
}

TEST(SendPath, StreamingProtocolsBuildNoRtp) {
    SendPath p(CODEC_MP2, 0, 48000, 2, 256000);
    p.init();
    long long phase = 0;
    int bytes = 0;
    for (int i = 0; i < 5; ++i) bytes += p.feedTone(1000, 0.5, phase);
    EXPECT_GT(bytes, 0);
    EXPECT_TRUE(Captured().empty());
}

TEST(SendPath, NotInitialisedEncodesNothing) {
    livemic mic;
    std::vector<int32_t> block(16384, 1);
    EXPECT_EQ(mic.ReceiveAudio(block.data()), 0);
    EXPECT_EQ(mic.Convert(block.data()), 0);
    EXPECT_EQ(mic.codec(), CODEC_NO_ENCODING);
    mic.SendRTPStopMsg();
}

// On the SIP transports the packets carry the payload type the SIP agent
// negotiated, once it has chosen a payload; before that the codec's own.
TEST(SendPath, SipSendsTheNegotiatedPayloadType) {
    SendPath p(CODEC_L16, 34, 48000, 2, 1536000);
    ZEZOZ agent(&p.record);
    p.mic->setSipAgent(&agent);
    p.init();
    long long phase = 0;
    p.feedTone(1000, 0.5, phase);
    EXPECT_EQ(ParseRtp(Captured().back()).payloadType, 97);
    // The peer's own choice is not what decides: the number the call's SDP
    // gave the sent payload is.
    agent.remoteMedia.payloadType = 96;
    std::strcpy(agent.remoteMedia.encodingName, "opus");
    p.feedTone(1000, 0.5, phase);
    EXPECT_EQ(ParseRtp(Captured().back()).payloadType, 97);
    agent.sendMedia.payloadType = 101;
    std::strcpy(agent.sendMedia.encodingName, "L16");
    p.feedTone(1000, 0.5, phase);
    EXPECT_EQ(ParseRtp(Captured().back()).payloadType, 101);
    EXPECT_EQ(Captured().back().size(), 12u + 1024);  // no payload header
    p.mic->setSipAgent(nullptr);
}

// The RTP clock of every codec the send path encodes advances with the
// audio: after T seconds of capture the next packet's timestamp is T times
// the payload format's clock, less at most the encoder's delay.
TEST(SendPath, TimestampsFollowTheAudioForEveryCodec) {
    struct Case {
        int codec;
        int channels;
        int bitrate;
        int clock;  // timestamp ticks per second of audio
    } cases[] = {
        {CODEC_MP2, 2, 256000, 90000},          {CODEC_MP2_DUAL_MONO, 2, 256000, 90000},
        {CODEC_AAC_HE, 2, 64000, 90000},        {CODEC_AAC_HEV2, 2, 32000, 90000},
        {CODEC_AAC_LC, 2, 128000, 90000},       {CODEC_AAC_LD, 2, 128000, 90000},
        {CODEC_AAC_LD_SURR, 2, 128000, 90000},  {CODEC_AAC_ELD, 2, 96000, 90000},
        {CODEC_AAC_ELD, 1, 64000, 90000},       {CODEC_AAC_ELD_SURR, 2, 128000, 90000},
        {CODEC_AAC_ELDV2, 2, 64000, 90000},     {CODEC_G711_A, 1, 64000, 8000},
        {CODEC_G711_U, 1, 64000, 8000},         {CODEC_G722, 1, 64000, 8000},
        {CODEC_L16, 2, 1536000, 48000},         {CODEC_L16_SURR, 6, 4608000, 48000},
        {CODEC_L24, 4, 4608000, 48000},         {CODEC_L24_SURR, 6, 6912000, 48000},
        {CODEC_VUZU, 2, 492000, 48000},         {CODEC_VUZU24, 4, 1104000, 48000},
        {CODEC_VUZU24_SURR, 8, 2172000, 48000}, {CODEC_VUZU_SPEECH, 1, 51200, 9600},
        {CODEC_OPUS_LOW_DELAY, 1, 64000, 48000}, {CODEC_OPUS_VOICE, 1, 32000, 48000},
        {CODEC_OPUS_AUDIO, 2, 128000, 48000},
    };
    const double seconds = 3.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        SendPath p(c.codec, 32, 48000, c.channels, c.bitrate);
        p.init();
        long long phase = 0;
        while (phase < static_cast<long long>(seconds * 48000)) p.feedTone(1000, 0.5, phase);
        ASSERT_GT(Captured().size(), 10u);
        RtpView last = ParseRtp(Captured().back());
        RtpView before = ParseRtp(Captured()[Captured().size() - 2]);
        double next = static_cast<double>(last.timestamp) + (last.timestamp - before.timestamp);
        double fed = static_cast<double>(phase) / 48000 * c.clock;
        EXPECT_LE(next, fed + 1);
        EXPECT_GE(next, fed - 0.1 * c.clock) << "timestamps advance " << next / fed << " times the audio";
    }
}
