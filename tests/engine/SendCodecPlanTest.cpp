// The per-codec set-up of the send path, and its sample conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "CodecId.h"
#include "PcmRound.h"
#include "SendCodecPlan.h"
#include "SendSampleFormat.h"
#include "StationProtocol.h"

namespace {

initlive record(int codec, int protocol, int rate, int channels, int bitrate = 64000) {
    initlive r{};
    r.codec = codec;
    r.protocol = protocol;
    r.networkRate = rate;
    r.channels = channels;
    r.bitrate = bitrate;
    return r;
}

}  // namespace

TEST(SendCodecPlan, BlockFramesAndEncoders) {
    struct Case {
        int codec, protocol, channels, frames, ptime, ts;
        SendEncoderKind kind;
        int blockFrames;
        bool mpegTs;
    } cases[] = {
        {CODEC_L16, 32, 2, 0, 0, 0, SEND_ENC_L16, 256, false},
        {CODEC_L16, 32, 1, 0, 0, 0, SEND_ENC_L16, 512, false},
        {CODEC_L16, 32, 4, 0, 0, 0, SEND_ENC_L16, 128, false},
        {CODEC_L24, 32, 2, 0, 0, 0, SEND_ENC_L24, 192, false},
        {CODEC_L24, 32, 1, 0, 0, 0, SEND_ENC_L24, 384, false},
        {CODEC_VUZU, 32, 2, 4, 0, 0, SEND_ENC_VUZU, 64, false},
        {CODEC_VUZU, 32, 2, 3, 0, 0, SEND_ENC_VUZU, 96, false},
        {CODEC_VUZU, 32, 2, 2, 0, 0, SEND_ENC_VUZU, 192, false},
        {CODEC_VUZU, 32, 2, 1, 0, 0, SEND_ENC_VUZU, 512, false},
        {CODEC_VUZU, 32, 2, 0, 0, 0, SEND_ENC_VUZU, 512, false},
        {CODEC_VUZU, 32, 2, 200, 0, 0, SEND_ENC_VUZU, 512, false},
        {CODEC_VUZU24, 32, 2, 0, 0, 0, SEND_ENC_VUZU24, 512, false},
        {CODEC_VUZU24, 32, 4, 0, 0, 0, SEND_ENC_VUZU24, 256, false},
        {CODEC_VUZU24, 32, 8, 0, 0, 0, SEND_ENC_VUZU24, 224, false},
        {CODEC_VUZU24_SURR, 32, 6, 0, 0, 0, SEND_ENC_VUZU24_SURROUND, 256, false},
        {CODEC_VUZU24_SURR, 32, 8, 0, 0, 0, SEND_ENC_VUZU24_SURROUND, 224, false},
        {CODEC_VUZU24_SURR, 32, 2, 0, 0, 0, SEND_ENC_NONE, 1024, false},  // not encodable
        {CODEC_VUZU24_SURR, 32, 7, 0, 0, 0, SEND_ENC_NONE, 1024, false},
        {CODEC_VUZU_SPEECH, 32, 1, 0, 0, 0, SEND_ENC_VUZU_SPEECH, 960, false},
        {CODEC_G711_A, 32, 1, 0, 0, 0, SEND_ENC_G711, 960, false},
        {CODEC_G722, 34, 1, 0, 0, 0, SEND_ENC_G722, 960, false},
        {CODEC_OPUS_AUDIO, 32, 2, 0, 0, 0, SEND_ENC_OPUS, 960, false},
        {CODEC_OPUS_AUDIO, 32, 2, 0, 10, 0, SEND_ENC_OPUS, 480, false},
        {CODEC_OPUS_VOICE, 32, 1, 0, 0, 0, SEND_ENC_OPUS, 480, false},
        {CODEC_OPUS_LOW_DELAY, 32, 1, 0, 5, 0, SEND_ENC_OPUS, 240, false},
        {CODEC_OPUS_LOW_DELAY, 32, 1, 0, 3, 0, SEND_ENC_OPUS, 120, false},  // nearest 2.5 ms
        {CODEC_OPUS_LOW_DELAY, 32, 1, 0, 15, 0, SEND_ENC_OPUS, 480, false}, // 10 and 20 tie: the shorter
        {CODEC_OPUS_AUDIO, 32, 2, 0, 33, 0, SEND_ENC_OPUS, 1920, false},
        {CODEC_OPUS_AUDIO, 32, 2, 0, 120, 0, SEND_ENC_OPUS, 2880, false},
        {CODEC_MP2, 32, 2, 0, 0, 0, SEND_ENC_MP2, 1152, true},
        {CODEC_MP2_DUAL_MONO, 32, 2, 0, 0, 0, SEND_ENC_MP2, 1152, true},
        {CODEC_AAC_LC, 32, 2, 0, 0, 0, SEND_ENC_AAC, 1024, true},
        {CODEC_AAC_HE, 32, 2, 0, 0, 0, SEND_ENC_AAC, 2048, true},
        {CODEC_AAC_HEV2, 34, 2, 0, 0, 0, SEND_ENC_AAC, 2048, true},
        {CODEC_AAC_LD, 32, 2, 0, 0, 0, SEND_ENC_AAC, 512, false},
        {CODEC_AAC_LD, 32, 2, 0, 0, 1, SEND_ENC_AAC, 480, true},
        {CODEC_AAC_LD, 34, 2, 0, 0, 0, SEND_ENC_AAC, 480, false},
        {CODEC_AAC_ELD, 34, 2, 0, 0, 0, SEND_ENC_AAC, 480, false},
        {CODEC_AAC_ELD, 32, 2, 0, 0, 1, SEND_ENC_AAC, 512, false},
        {CODEC_AAC_ELDV2, 44, 2, 0, 0, 0, SEND_ENC_AAC, 512, false},
        {CODEC_KEEP_ALIVE, 32, 1, 0, 0, 0, SEND_ENC_KEEP_ALIVE, 4096, false},
        {CODEC_FLAC, 32, 2, 0, 0, 0, SEND_ENC_NONE, 1024, false},
        {CODEC_FOLLOW_CALLER, 32, 2, 0, 0, 0, SEND_ENC_NONE, 1024, false},
        {CODEC_NO_ENCODING, 32, 2, 0, 0, 0, SEND_ENC_NONE, 1024, false},
    };
    for (const Case& c : cases) {
        initlive r = record(c.codec, c.protocol, 48000, c.channels);
        r.frames = static_cast<uint8_t>(c.frames);
        r.ptime = c.ptime;
        SendCodecPlan p = PlanSendCodec(r, c.ts, 0);
        EXPECT_EQ(p.kind, c.kind) << "codec " << c.codec << " channels " << c.channels;
        EXPECT_EQ(p.blockFrames, c.blockFrames) << "codec " << c.codec << " channels " << c.channels << " ptime " << c.ptime;
        EXPECT_EQ(p.mpegTs, c.mpegTs) << "codec " << c.codec;
    }
}

TEST(SendCodecPlan, IdsWithoutEncoderForce48k) {
    initlive r = record(CODEC_FLAC, 32, 44100, 2);
    EXPECT_TRUE(PlanSendCodec(r, 0, 0).forceNetworkRate);
    r.codec = CODEC_L16;
    EXPECT_FALSE(PlanSendCodec(r, 0, 0).forceNetworkRate);
}

TEST(SendCodecPlan, AacSettings) {
    initlive r = record(CODEC_AAC_LC, 34, 48000, 2);
    SendCodecPlan p = PlanSendCodec(r, 0, 0);
    EXPECT_EQ(p.aacKind, 0);
    EXPECT_EQ(p.aacTransport, 1);
    EXPECT_EQ(p.aacFrameLength, 0);
    r.protocol = PROTOCOL_RTP;
    EXPECT_EQ(PlanSendCodec(r, 0, 0).aacTransport, 4);
    r.codec = CODEC_AAC_HEV2;
    r.channels = 1;
    p = PlanSendCodec(r, 0, 0);
    EXPECT_EQ(p.aacKind, 3);
    EXPECT_EQ(p.aacChannels, 2);
    r.codec = CODEC_AAC_LD;
    r.protocol = PROTOCOL_AV_SIP;
    r.blockFrames = 512;
    p = PlanSendCodec(r, 0, 0);
    EXPECT_EQ(p.blockFrames, 512);  // kept on SIP
    EXPECT_EQ(p.aacFrameLength, 512);
    EXPECT_EQ(p.aacTransport, 1);
    r.blockFrames = 1024;
    EXPECT_EQ(PlanSendCodec(r, 0, 0).blockFrames, 480);
    r.protocol = PROTOCOL_RTP;
    EXPECT_EQ(PlanSendCodec(r, 0, 0).aacTransport, 2);
    r.codec = CODEC_AAC_ELD;
    r.protocol = PROTOCOL_SIP;
    p = PlanSendCodec(r, 0, 0);
    EXPECT_TRUE(p.aacConfigText);
    EXPECT_EQ(p.aacKind, 4);
    r.protocol = PROTOCOL_RTP;
    EXPECT_FALSE(PlanSendCodec(r, 0, 0).aacConfigText);
    r.codec = CODEC_AAC_ELDV2;
    r.protocol = PROTOCOL_SC_SIP;
    p = PlanSendCodec(r, 0, 0);
    EXPECT_EQ(p.aacKind, 5);
    EXPECT_TRUE(p.aacConfigText);
}

TEST(SendCodecPlan, Mp2Indices) {
    EXPECT_EQ(Mp2BitrateIndex(48000, 200000), 10);  // 224000
    EXPECT_EQ(Mp2BitrateIndex(24000, 64000), 7);
    EXPECT_EQ(Mp2BitrateIndex(48000, 32000), 0);
    EXPECT_EQ(Mp2BitrateIndex(48000, 384000), 13);
    EXPECT_EQ(Mp2BitrateIndex(48000, 500000), 13);  // above the list: the last entry
    EXPECT_EQ(Mp2BitrateIndex(16000, 999999), 13);
    EXPECT_EQ(Mp2RateIndex(44100), 0);
    EXPECT_EQ(Mp2RateIndex(48000), 1);
    EXPECT_EQ(Mp2RateIndex(32000), 2);
    EXPECT_EQ(Mp2RateIndex(22050), 3);
    EXPECT_EQ(Mp2RateIndex(24000), 4);
    EXPECT_EQ(Mp2RateIndex(16000), 5);
    initlive r = record(CODEC_MP2, 32, 48000, 1);
    EXPECT_EQ(PlanSendCodec(r, 0, 0).mp2Mode, 0);
    r.channels = 2;
    EXPECT_EQ(PlanSendCodec(r, 0, 0).mp2Mode, 1);
    r.codec = CODEC_MP2_DUAL_MONO;
    EXPECT_EQ(PlanSendCodec(r, 0, 0).mp2Mode, 2);
}

TEST(SendCodecPlan, OpusFlags) {
    initlive r = record(CODEC_OPUS_VOICE, 32, 48000, 1);
    EXPECT_EQ(PlanSendCodec(r, 0, 0x4).opusFlags, 0x4 | 1);
    r.codec = CODEC_OPUS_AUDIO;
    r.opusCbr = 1;
    EXPECT_EQ(PlanSendCodec(r, 0, 0).opusFlags, 2 | 1024);
    r.codec = CODEC_OPUS_LOW_DELAY;
    r.opusCbr = 0;
    EXPECT_EQ(PlanSendCodec(r, 0, 0).opusFlags, 0);
}

TEST(SendSampleFormat, PcmPackingTruncates) {
    std::vector<int32_t> s = {0x7FFFFFFF, static_cast<int32_t>(0x80000000), 0x1234FFFF, -1, 0x00008000};
    std::vector<uint8_t> out(15);
    EXPECT_EQ(PackL16(s.data(), 5, out.data()), 10);
    const uint8_t l16[10] = {0x7F, 0xFF, 0x80, 0x00, 0x12, 0x34, 0xFF, 0xFF, 0x00, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 10), std::vector<uint8_t>(l16, l16 + 10));
    EXPECT_EQ(PackL24(s.data(), 5, out.data()), 15);
    const uint8_t l24[15] = {0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80};
    EXPECT_EQ(out, std::vector<uint8_t>(l24, l24 + 15));
    // In place.
    std::vector<int32_t> inPlace = s;
    PackL24(inPlace.data(), 5, reinterpret_cast<uint8_t*>(inPlace.data()));
    EXPECT_EQ(std::memcmp(inPlace.data(), l24, 15), 0);
}

// The dither never wraps near full scale.
TEST(SendSampleFormat, DitherSaturates) {
    DitherSource dither;
    std::vector<int32_t> s(4096, 0x7FFFFFFF);
    std::vector<int16_t> out(4096);
    DitherTo16(s.data(), 4096, out.data(), dither);
    for (int16_t v : out) ASSERT_EQ(v, 32767);
    std::fill(s.begin(), s.end(), static_cast<int32_t>(0x80000000));
    DitherTo16(s.data(), 4096, out.data(), dither);
    // Full scale below: the dither of up to two steps lifts it, but it never
    // wraps round to the top.
    for (int16_t v : out) {
        ASSERT_GE(v, -32768);
        ASSERT_LE(v, -32766);
    }
    EXPECT_NE(std::count(out.begin(), out.end(), int16_t{-32768}), 0);
    std::fill(s.begin(), s.end(), 0x10000 * 100);
    DitherTo16(s.data(), 4096, out.data(), dither);
    int counts[3] = {};
    for (int16_t v : out) {
        ASSERT_GE(v, 100);
        ASSERT_LE(v, 102);
        ++counts[v - 100];
    }
    // One-sided dither of 0 to just under two steps: a quarter, half, quarter.
    EXPECT_NEAR(counts[0], 1024, 200);
    EXPECT_NEAR(counts[1], 2048, 250);
    EXPECT_NEAR(counts[2], 1024, 200);
}

// Rounding to 16 bits (VUZU, and the G.711 and G.722 decimators) holds the
// topmost half step below full scale at 32767 instead of wrapping.
TEST(SendSampleFormat, RoundingSaturates) {
    EXPECT_EQ(PcmRound16(INT32_MAX), 32767);
    EXPECT_EQ(PcmRound16(INT32_MAX - 32767), 32767);
    EXPECT_EQ(PcmRound16(INT32_MIN), -32768);
    EXPECT_EQ(PcmRound16(0x00018000), 2);
    EXPECT_EQ(PcmRound16(0x00017FFF), 1);
    EXPECT_EQ(PcmRound16(-0x00008000), 0);
}
