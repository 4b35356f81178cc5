// Level meters on the 80-step scale and the connection quality records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ConnectionQuality.h"
#include "EngineMeters.h"
#include "LevelMeter.h"
#include "ToneAnalysis.h"
#include "initlive.h"

namespace {

struct Reading {
    int32_t peaks[METER_CHANNELS];
    int32_t levels[METER_CHANNELS];
};

Reading readMic(EngineMeters& m) {
    Reading r{};
    m.GetExtMicLevel(r.peaks, r.levels);
    return r;
}

std::vector<int32_t> constant(int frames, int32_t value, int channels = 1) {
    return std::vector<int32_t>(static_cast<size_t>(frames * channels), value);
}

}  // namespace

TEST(LevelMeter, ScaleTables) {
    const uint8_t* full = PixVUTable();
    const uint8_t* small = SmallPixVUTable();
    EXPECT_EQ(full[0], 79);
    EXPECT_EQ(full[511], 0);
    EXPECT_EQ(small[0], 79);
    for (int j = 249; j < 256; ++j) EXPECT_EQ(small[j], 65);
    EXPECT_EQ(small[248], 65);
    for (int i = 2; i < VU_TABLE_SIZE; ++i) ASSERT_LE(full[i], full[i - 1]);
    // The two slopes meet at 60 for -30 dB.
    EXPECT_EQ(VUPositionForDb(-30.0), 60);
    EXPECT_EQ(VUPositionForDb(-1.0), 2);
    EXPECT_EQ(VUPositionForDb(-40.0), 64);
    EXPECT_EQ(VUPositionForDb(-200.0), 79);
    EXPECT_EQ(CalcVUPix(40000), 0);
    EXPECT_EQ(CalcVUPix(32767), 0);
}

TEST(LevelMeter, PositionsOfKnownLevels) {
    struct Case {
        const char* what;
        int32_t level;
        int32_t position;
    };
    const Case cases[] = {
        {"-24 dBFS", 0x08000000, 48},
        {"-48 dBFS", 0x00800000, 67},
        {"silence", 0, 79},
        {"-6 dBFS", 0x40000000, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineMeters m;
        m.SetmicLevelTCs(48000, 0, 300);
        std::vector<int32_t> block = constant(480, c.level, 2);
        m.CalcMicLevel(block.data(), 2, 480);
        Reading r = readMic(m);
        EXPECT_EQ(r.levels[0], c.position);
        EXPECT_EQ(r.levels[1], c.position);
        EXPECT_EQ(r.peaks[0], c.position);
        EXPECT_EQ(r.levels[2], 79);  // channels not in the block stay silent
    }
}

TEST(LevelMeter, FullScaleSineReadsZeroWithClipOnTheInputMeter) {
    EngineMeters m;
    m.SetmicLevelTCs(48000, 0, 300);
    std::vector<double> s = vexatest::makeSine(4800, 48000, 1000.0, 2147483647.0);
    std::vector<int32_t> block(s.size());
    for (size_t i = 0; i < s.size(); ++i) block[i] = static_cast<int32_t>(std::lrint(s[i]));
    m.CalcMicLevel(block.data(), 1, 4800);
    m.CalcAuxLevel(block.data(), 1, 4800);
    m.CalcNetOutLevel(block.data(), 1, 4800);
    m.CalcUDPLevel(block.data(), 1, 4800);
    Reading mic = readMic(m), aux{}, net{}, udp{};
    m.GetExtAuxLevel(aux.peaks, aux.levels);
    const int32_t noClip[METER_CHANNELS] = {};
    int32_t clip[METER_CHANNELS] = {};
    clip[0] = 100;
    m.GetExtNetOutLevel(net.peaks, net.levels, noClip);
    m.GetExtUDPLevel(udp.peaks, udp.levels);
    EXPECT_EQ(mic.peaks[0], METER_CLIP_FLAG);
    EXPECT_EQ(aux.peaks[0], METER_CLIP_FLAG);
    EXPECT_EQ(mic.levels[0], 0);
    EXPECT_EQ(net.peaks[0], 0);  // the sent stream uses the send path's indicator
    m.GetExtNetOutLevel(net.peaks, net.levels, clip);
    EXPECT_EQ(net.peaks[0], METER_CLIP_FLAG);
    EXPECT_EQ(udp.peaks[0], 0);  // never on the received audio
    // Below about -0.56 dBFS no clip is shown on the input meter.
    EngineMeters quieter;
    quieter.SetmicLevelTCs(48000, 0, 300);
    std::vector<int32_t> below = constant(480, 0x78000000);
    quieter.CalcMicLevel(below.data(), 1, 480);
    EXPECT_EQ(readMic(quieter).peaks[0] & METER_CLIP_FLAG, 0);
}

TEST(LevelMeter, ReadingRestartsTheMaximum) {
    EngineMeters m;
    m.SetmicLevelTCs(48000, 0, 0);  // release at once: the level follows each block
    std::vector<int32_t> loud = constant(480, 0x40000000);
    std::vector<int32_t> quiet = constant(480, 0x08000000);
    m.CalcMicLevel(loud.data(), 1, 480);
    m.CalcMicLevel(quiet.data(), 1, 480);
    EXPECT_EQ(readMic(m).levels[0], 12);  // the maximum since the last reading
    EXPECT_EQ(readMic(m).levels[0], 12);  // no new block: the same again
    m.CalcMicLevel(quiet.data(), 1, 480);
    EXPECT_EQ(readMic(m).levels[0], 48);  // restarted from the new block alone
}

TEST(LevelMeter, PeakHoldsForOneSecondOfTheInputRate) {
    EngineMeters m;
    m.SetmicLevelTCs(48000, 0, 0);
    std::vector<int32_t> loud = constant(480, 0x40000000);
    std::vector<int32_t> quiet = constant(480, 0x08000000);
    m.CalcMicLevel(loud.data(), 1, 480);
    for (int i = 0; i < 99; ++i) m.CalcMicLevel(quiet.data(), 1, 480);
    EXPECT_EQ(readMic(m).peaks[0], 12);  // held: 47520 of 48000 frames gone
    m.CalcMicLevel(quiet.data(), 1, 480);
    m.CalcMicLevel(quiet.data(), 1, 480);
    EXPECT_EQ(readMic(m).peaks[0], 48);  // released to the current level
    m.resetmiclevels();
    EXPECT_EQ(readMic(m).peaks[0], 79);
}

TEST(ConnectionQuality, Records) {
    ReceiveStatistics stats{};
    stats.peakJitterUs = 25000;
    stats.latencyMs = 100;
    stats.seqErrors = 3;
    stats.dupLastWindow = 2;
    stats.packetRate = 50;
    stats.bufferedTotal = 7;
    stats.lostPackets = 4;
    stats.dynLatencyUs = 40000;
    stats.fixedJitterMs = 100;
    stats.peerByte = 0x21;
    stats.peerJitter = 250;
    stats.peerLost = 9;

    ConnectionQuality remote{}, local{};
    FillConnectionQuality(&stats, RECEIVE_FLOWING, 0, &remote, &local);
    EXPECT_EQ(local.jitterPercent, 25);
    EXPECT_EQ(local.sequenceErrors, 3);
    EXPECT_EQ(local.latencyMs, 100);
    EXPECT_EQ(local.duplicates, 2);
    EXPECT_EQ(local.packetRate, 50);
    EXPECT_EQ(local.bufferedPackets, 7);
    EXPECT_EQ(local.lostPackets, 4);
    EXPECT_EQ(local.jitterBufferMs, 140);
    EXPECT_EQ(local.peerByte, 0x21);
    EXPECT_EQ(remote.jitterPercent, 250);
    EXPECT_EQ(remote.sequenceErrors, 9);

    // Without data yet, or while buffering: no figures.
    for (int32_t status : {RECEIVE_RESET, RECEIVE_BUFFERING}) {
        FillConnectionQuality(&stats, status, 0, &remote, &local);
        EXPECT_EQ(local.jitterPercent, -1);
        EXPECT_EQ(remote.jitterPercent, -1);
        EXPECT_EQ(local.sequenceErrors, 0);
        EXPECT_EQ(local.duplicates, 0);
    }
    // Sending "No encoding": the peer's report is not shown.
    FillConnectionQuality(&stats, RECEIVE_FLOWING, 33, &remote, &local);
    EXPECT_EQ(remote.jitterPercent, -1);
    EXPECT_EQ(local.jitterPercent, 25);
    // No latency yet: 0 %.
    stats.latencyMs = 0;
    FillConnectionQuality(&stats, RECEIVE_FLOWING, 0, &remote, &local);
    EXPECT_EQ(local.jitterPercent, 0);
    FillConnectionQuality(nullptr, RECEIVE_FLOWING, 0, &remote, &local);
    EXPECT_EQ(local.jitterPercent, -1);
}
