// The engine body's levels, processing, meters, worker and quality as the
// controller reaches them through the facade.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "CodecId.h"
#include "GainWords.h"
#include "livelib.h"
#include "zuze2lib.h"

namespace {

struct Engine {
    initlive record{};
    livelib engine;
    Engine(int codec = CODEC_MP2, int channels = 2) {
        record.codec = codec;
        record.channels = channels;
        record.networkRate = 48000;
        record.inputRate = 48000;
        record.outputRate = 48000;
        record.outputDeviceChannels = 2;
        record.inputDeviceChannels = 2;
        record.jitterBuffer = 100 | (300 << 16);
        record.levelTc2Ms = 300;
        engine.Init(&record);
    }
    zuze2lib& body() { return *engine.body(); }
};

}  // namespace

TEST(EngineMixState, LevelsAfterInitAndSetters) {
    Engine e;
    const MixLevels& levels = e.body().mixLevels();
    EXPECT_EQ(levels.hp(0), GAIN_UNITY);
    EXPECT_EQ(levels.cue(), GAIN_UNITY);
    EXPECT_EQ(levels.mode(), PLAYFILE_REPLACE);
    EXPECT_TRUE(levels.pflEmpty());

    e.engine.SetCUELevel(-206.0);
    EXPECT_EQ(levels.cue(), -GainWord(-6.0));
    e.engine.SetCUELevel(-100.0);
    EXPECT_EQ(levels.cue(), 0);
    e.engine.SetCUELevel(-6.0);
    EXPECT_EQ(levels.cue(), GainWord(-6.0));
    e.engine.SetHPLevel(-6.0, -12.0);
    EXPECT_EQ(levels.hp(0), 8408526);
    EXPECT_EQ(levels.hp(1), GainWord(-12.0));
    e.engine.SetRecordLevel(0.0, -120.0);
    EXPECT_EQ(levels.record(1), 0);
    e.engine.SetPlayLevel(-3.0, -3.0, PLAYFILE_NOT_IN_HEADPHONES);
    EXPECT_EQ(levels.mode(), PLAYFILE_NOT_IN_HEADPHONES);
    EXPECT_EQ(levels.play(0), GainWord(-3.0));
    e.engine.SetProcessing(XTALK_ON, 0.0, 0.0, OutputProcessing{});
    EXPECT_EQ(levels.crossTalk(), 1);

    // Init puts every level back to unity.
    e.engine.Init(&e.record);
    EXPECT_EQ(levels.hp(0), GAIN_UNITY);
    EXPECT_EQ(levels.cue(), GAIN_UNITY);
    EXPECT_EQ(levels.mode(), PLAYFILE_REPLACE);
}

TEST(EngineMixState, PflList) {
    Engine e;
    const MixLevels& levels = e.body().mixLevels();
    int32_t sixteen[17];
    for (int i = 0; i < 16; ++i) sixteen[i] = 512 + i;
    sixteen[16] = 999;  // beyond the 16th code: never read
    e.engine.SetPFLs(sixteen, -6.0);
    EXPECT_EQ(levels.pfl(), GainWord(-6.0));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(levels.pflCode(i), 512 + i);
    EXPECT_EQ(levels.pflCode(16), 0);

    int32_t two[] = {256, 513, 0, 777};
    e.engine.SetPFLs(two, 0.0);
    EXPECT_EQ(levels.pflCode(0), 256);
    EXPECT_EQ(levels.pflCode(1), 513);
    EXPECT_EQ(levels.pflCode(2), 0);
    e.engine.SetPFLs(nullptr, 0.0);
    EXPECT_TRUE(levels.pflEmpty());
}

TEST(EngineMixState, TalkbackCountersAndMicMute) {
    Engine e;
    EXPECT_EQ(e.body().talkbackFrames(), -1);
    e.engine.SetTalkback(0);
    // (100 ms fixed jitter + 250 ms) at 48 kHz, whatever the dynamic part.
    EXPECT_EQ(e.body().talkbackFrames(), 1);
    EXPECT_EQ(e.body().talkbackLimit(), 16800);
    EXPECT_EQ(e.body().inputProcessing().inputGain(0), 0);

    // The muted microphone sends silence even with the filters bypassed.
    std::vector<int32_t> block(512, 0x10000000);
    e.body().PreProcess(block.data(), 256, block.data());
    for (int32_t v : block) ASSERT_EQ(v, 0);

    e.engine.SetTalkback(1);
    EXPECT_EQ(e.body().talkbackFrames(), 0);
    EXPECT_EQ(e.body().talkbackLimit(), 1);
    EXPECT_EQ(e.body().inputProcessing().inputGain(0), INPUT_GAIN_UNITY);
    e.engine.SetTalkback(-1);
    EXPECT_EQ(e.body().talkbackFrames(), -1);
    EXPECT_EQ(e.body().talkbackLimit(), -1);
    e.engine.SetInputGain(-6.0, -6.0);
    EXPECT_EQ(e.body().inputProcessing().inputGain(1), 513);
    // A restart of the encoder sets the processing up afresh at 0 dB.
    e.engine.RestartEncoder();
    EXPECT_EQ(e.body().inputProcessing().inputGain(1), INPUT_GAIN_UNITY);
}

TEST(EngineMixState, MetersThroughTheFacade) {
    Engine e;
    int32_t peaks[8], levels[8];
    e.engine.GetMicLevel(peaks, levels);
    for (int c = 0; c < 8; ++c) EXPECT_EQ(levels[c], 79);

    std::vector<int32_t> loud(480 * 2, 0x08000000);
    e.body().engineMeters().CalcMicLevel(loud.data(), 2, 480);
    e.body().CalcUDPLevel(loud.data(), 480);
    e.engine.GetMicLevel(peaks, levels);
    EXPECT_EQ(levels[0], 48);
    EXPECT_EQ(peaks[1], 48);
    e.engine.GetNetLevel(nullptr, levels);
    EXPECT_EQ(levels[1], 48);

    // The sent-stream meter shows the send path's clip indicator.
    std::vector<int32_t> hot(480 * 2, 0x7FFFFFFF);
    OutputProcessing p{};
    p.processingOn = 1;
    e.engine.SetProcessing(XTALK_OFF, 0.0, 0.0, p);
    e.body().PreProcess(hot.data(), 480, hot.data());
    e.body().engineMeters().CalcNetOutLevel(hot.data(), 2, 480);
    e.engine.GetNetOutLevel(peaks, levels);
    EXPECT_NE(peaks[0] & METER_CLIP_FLAG, 0);
    EXPECT_NE(peaks[1] & METER_CLIP_FLAG, 0);
    EXPECT_EQ(peaks[2] & METER_CLIP_FLAG, 0);

    e.engine.RestartDecoder();
    e.engine.GetNetLevel(peaks, levels);
    EXPECT_EQ(levels[0], 79);
    EXPECT_EQ(peaks[0], 79);
}

TEST(EngineMixState, QualityBeforeAnyData) {
    Engine e;
    ConnectionQuality remote{}, local{};
    remote.sequenceErrors = 5;
    e.engine.GetConnectionQuality(&remote, &local);
    EXPECT_EQ(remote.jitterPercent, -1);
    EXPECT_EQ(local.jitterPercent, -1);
    EXPECT_EQ(remote.sequenceErrors, 0);
    EXPECT_EQ(local.duplicates, 0);
}

TEST(EngineMixState, WorkerFollowsTheCodecAndStopsAtExit) {
    Engine e(0);
    EXPECT_TRUE(e.body().encoderWorker().isActive());
    EXPECT_EQ(e.engine.RestartEncoder(), 1);
    e.record.codec = CODEC_VUZU;
    EXPECT_EQ(e.engine.RestartEncoder(), 0);
    EXPECT_FALSE(e.body().encoderWorker().isActive());
    e.record.codec = CODEC_MP2;
    e.engine.ReInit();
    EXPECT_TRUE(e.body().encoderWorker().isActive());
    e.engine.Exit();
    EXPECT_FALSE(e.body().encoderWorker().isActive());
    // No send path yet: capture frames are taken without effect.
    std::vector<int32_t> block(512, 1);
    EXPECT_EQ(e.engine.ReceiveAudio(block.data(), 256), 0);
}
