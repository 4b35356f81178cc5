// The engine body and its send path: the sender is created once and kept,
// its stored options reach it in every set-up, and hanging up sends the
// stop packet.
#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "CodecId.h"
#include "DatagramCapture.h"
#include "LibOption.h"
#include "livelib.h"
#include "livemic.h"
#include "zuze2lib.h"

using sendtest::Captured;
using sendtest::ClearCaptured;
using sendtest::ParseRtp;

namespace {

struct Engine {
    initlive record{};
    livelib engine;
    Engine(int codec, int protocol) {
        record.codec = codec;
        record.protocol = protocol;
        record.networkRate = 48000;
        record.channels = 1;
        record.bitrate = 64000;
        record.inputRate = 48000;
        record.outputRate = 48000;
        record.outputDeviceChannels = 2;
        record.password = "secret";
        record.sendCallback = sendtest::CaptureDatagram;
        ClearCaptured();
    }
    livemic* sender() { return engine.body()->sendPath(); }
};

}  // namespace

TEST(EngineSendOptions, StoredOptionsReachTheSenderAtInit) {
    Engine e(CODEC_G711_U, 32);
    e.engine.setOption(OPTION_DUPLICATE_DELAY, 100);
    e.engine.setOption(OPTION_LP_FLAG, 1);
    e.engine.setOption(OPTION_ENCODER_FLAGS, 0x4);
    e.engine.setOption(OPTION_STATS_EXTENSION, 2);
    e.engine.setOption(OPTION_MPEG_TS, 1);  // not re-applied to a new sender
    e.engine.Init(&e.record);
    livemic* s = e.sender();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->duplicateDelayMs(), 100);
    EXPECT_EQ(s->duplicateDelayPackets(), 5);
    EXPECT_EQ(s->lpFlagValue(), 1);
    EXPECT_EQ(s->opusFlagsValue(), 0x4);
    EXPECT_EQ(s->statsModeValue(), 2);
    EXPECT_EQ(s->tsModeValue(), 0);
    EXPECT_EQ(e.record.blockFrames, 960);
    // Given while the sender exists, an option goes straight to it.
    e.engine.setOption(OPTION_MPEG_TS, 1);
    e.engine.setOption(OPTION_DUPLICATE_DELAY, 1000);
    EXPECT_EQ(s->tsModeValue(), 1);
    EXPECT_EQ(s->duplicateDelayPackets(), 50);
    // A second Init reuses the sender and keeps the option values.
    e.engine.Init(&e.record);
    EXPECT_EQ(e.sender(), s);
    EXPECT_EQ(s->tsModeValue(), 1);
    EXPECT_EQ(s->duplicateDelayPackets(), 50);
    e.engine.Exit();
    EXPECT_EQ(e.sender(), nullptr);
}

// Option 17 goes to the send path as 0 while SIP clear mode (19) is set;
// clearing 19 restores it only at the next set-up of the sender.
TEST(EngineSendOptions, StatisticsExtensionAndClearMode) {
    Engine e(CODEC_L16, 34);
    e.engine.Init(&e.record);
    livemic* s = e.sender();
    e.engine.setOption(OPTION_SIP_CLEAR_MODE, 1);
    e.engine.setOption(OPTION_STATS_EXTENSION, 2);
    EXPECT_EQ(s->statsModeValue(), 0);
    e.engine.setOption(OPTION_SIP_CLEAR_MODE, 0);
    EXPECT_EQ(s->statsModeValue(), 0);
    e.engine.RestartEncoder();
    EXPECT_EQ(s->statsModeValue(), 2);
    e.engine.setOption(OPTION_SIP_CLEAR_MODE, 1);
    EXPECT_EQ(s->statsModeValue(), 0);
    e.engine.ReInit();
    EXPECT_EQ(s->statsModeValue(), 0);
    EXPECT_EQ(e.engine.body()->storedOption(OPTION_STATS_EXTENSION), 2);
}

TEST(EngineSendOptions, RestartEncoderTakesTheNewCodec) {
    Engine e(CODEC_L16, 32);
    e.engine.Init(&e.record);
    EXPECT_EQ(e.record.blockFrames, 512);
    e.record.codec = CODEC_G722;
    e.engine.RestartEncoder();
    EXPECT_EQ(e.sender()->codec(), CODEC_G722);
    EXPECT_EQ(e.record.blockFrames, 960);
    std::vector<int32_t> block(960, 0);
    e.engine.ReceiveAudio(block.data(), 960);
    for (int i = 0; i < 200 && sendtest::CapturedCount() == 0; ++i) usleep(5000);  // through the worker
    ASSERT_EQ(sendtest::CapturedCount(), 1u);
    EXPECT_EQ(ParseRtp(Captured()[0]).payloadType, 9);
}

TEST(EngineSendOptions, ConnectOffSendsTheStopPacket) {
    Engine e(CODEC_VUZU, 32);
    e.engine.Init(&e.record);
    std::vector<int32_t> block(512, 0);
    EXPECT_GT(e.engine.ReceiveAudio(block.data(), 512), 0);  // VUZU encodes inline
    EXPECT_EQ(e.engine.ConnectOff(), 0);
    ASSERT_EQ(Captured().size(), 2u);
    EXPECT_EQ(Captured()[1].size(), 12u);
    EXPECT_EQ(ParseRtp(Captured()[1]).payloadType, 0);
    EXPECT_EQ(ParseRtp(Captured()[1]).seq, 1);

    for (int protocol : {42, 43}) {
        Engine other(CODEC_VUZU, protocol);
        other.engine.Init(&other.record);
        EXPECT_EQ(other.engine.ConnectOff(), protocol);
        EXPECT_TRUE(Captured().empty()) << protocol;
    }
    // A SIP station ends its session through the SIP agent (0: nothing
    // was started), without the RTP stop packet.
    Engine sip(CODEC_VUZU, 34);
    sip.engine.Init(&sip.record);
    EXPECT_EQ(sip.engine.ConnectOff(), 0);
    EXPECT_TRUE(Captured().empty());
}
