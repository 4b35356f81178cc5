// DTMF and alert tones: coefficients, durations in frames, the frequencies
// that come out, levels and the silent tail of the alert cycle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "DtmfTones.h"
#include "ToneAnalysis.h"

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 256;

// Runs the tone over `frames` frames of a block filled with `fill`, block by
// block, and returns the result.
std::vector<int32_t> render(DtmfTones& tones, int mode, int frames, int channels, int32_t fill = 0,
                            int left = TONE_LEVEL_UNITY, int right = TONE_LEVEL_UNITY) {
    std::vector<int32_t> out(static_cast<size_t>(frames) * channels, fill);
    for (int at = 0; at < frames; at += kBlock) {
        int n = frames - at < kBlock ? frames - at : kBlock;
        tones.AddDTMF(out.data() + static_cast<size_t>(at) * channels, n, mode, channels, left, right);
    }
    return out;
}

// Frames in which channel `c` differs from `fill`.
int changedFrames(const std::vector<int32_t>& v, int channels, int c, int32_t fill = 0) {
    int n = 0;
    for (size_t f = 0; f < v.size() / channels; ++f) n += v[f * channels + c] != fill;
    return n;
}

// The last frame in which channel `c` differs from `fill`, -1 when none.
int lastChanged(const std::vector<int32_t>& v, int channels, int c, int32_t fill = 0) {
    int last = -1;
    for (size_t f = 0; f < v.size() / channels; ++f)
        if (v[f * channels + c] != fill) last = static_cast<int>(f);
    return last;
}

}  // namespace

TEST(DtmfTones, CoefficientsOfTheKeyPairs) {
    DtmfTones tones;
    tones.StartDTMFTone(5, 100, kRate);
    EXPECT_EQ(tones.rowCoefficient(), 6605);
    EXPECT_EQ(tones.columnCoefficient(), 11461);
    // A key outside 1..12 repeats the previous pair.
    tones.StartDTMFTone(0, 100, kRate);
    EXPECT_EQ(tones.rowCoefficient(), 6605);
    EXPECT_EQ(tones.columnCoefficient(), 11461);
    tones.StartDTMFTone(12, 100, kRate);
    EXPECT_EQ(tones.rowCoefficient(), ToneCoefficient(941, kRate));
    EXPECT_EQ(tones.columnCoefficient(), ToneCoefficient(1477, kRate));
    EXPECT_EQ(ToneCoefficient(480, kRate), 4117);
    EXPECT_EQ(ToneCoefficient(480, 0), 0);
}

TEST(DtmfTones, SentAndLocalToneLastTheirFrames) {
    DtmfTones tones;
    tones.StartDTMFTone(5, 100, kRate);
    EXPECT_EQ(tones.sentFrames(), 4800);
    EXPECT_EQ(tones.localFrames(), 4800);
    std::vector<int32_t> sent = render(tones, TONE_MODE_SENT, 9600, 2);
    std::vector<int32_t> local = render(tones, TONE_MODE_LOCAL, 9600, 2);
    EXPECT_EQ(lastChanged(sent, 2, 0), 4799);
    EXPECT_EQ(lastChanged(sent, 2, 1), 4799);
    EXPECT_EQ(lastChanged(local, 2, 0), 4799);
    EXPECT_EQ(lastChanged(local, 2, 1), 4799);
    EXPECT_EQ(tones.sentFrames(), 0);
    EXPECT_EQ(tones.localFrames(), 0);
}

TEST(DtmfTones, EveryKeySoundsItsPair) {
    const int rows[] = {697, 697, 697, 770, 770, 770, 852, 852, 852, 941, 941, 941};
    const int columns[] = {1209, 1336, 1477, 1209, 1336, 1477, 1209, 1336, 1477, 1209, 1336, 1477};
    const std::vector<double> rowSet = {697, 770, 852, 941};
    const std::vector<double> columnSet = {1209, 1336, 1477};
    for (int key = 1; key <= DTMF_KEYS; ++key) {
        SCOPED_TRACE(key);
        DtmfTones tones;
        tones.StartDTMFTone(key, 200, kRate);
        std::vector<int32_t> sent = render(tones, TONE_MODE_SENT, 8192, 1);
        EXPECT_EQ(vexatest::DominantTone(sent.data(), 8192, 1, rowSet, kRate), rows[key - 1]);
        EXPECT_EQ(vexatest::DominantTone(sent.data(), 8192, 1, columnSet, kRate), columns[key - 1]);
        // Both tones near a quarter of full scale each (the oscillators run
        // a little off the nominal frequency, which a fixed-frequency
        // measurement over 8192 frames sees as a lower level).
        EXPECT_GT(vexatest::ToneAmplitude(sent.data(), 8192, 1, rows[key - 1], kRate), 0.17);
        EXPECT_GT(vexatest::ToneAmplitude(sent.data(), 8192, 1, columns[key - 1], kRate), 0.17);
    }
}

TEST(DtmfTones, SentToneHalvesTheBlockAndNeverWraps) {
    DtmfTones tones;
    tones.StartDTMFTone(3, 100, kRate);
    std::vector<int32_t> loud = render(tones, TONE_MODE_SENT, 4800, 2, INT32_MAX);
    for (int32_t v : loud) ASSERT_GT(v, 0) << "the tone wrapped round";
    tones.StartDTMFTone(3, 100, kRate);
    std::vector<int32_t> low = render(tones, TONE_MODE_SENT, 4800, 2, INT32_MIN);
    for (int32_t v : low) ASSERT_LT(v, 0) << "the tone wrapped round";
}

TEST(DtmfTones, LocalToneFollowsTheLevels) {
    DtmfTones tones;
    tones.StartDTMFTone(1, 200, kRate);
    // Left at unity, right at half; channel 3 is left alone.
    std::vector<int32_t> out = render(tones, TONE_MODE_LOCAL, 8192, 3, 0, TONE_LEVEL_UNITY, TONE_LEVEL_UNITY / 2);
    double left = vexatest::ToneAmplitude(out.data(), 8192, 3, 697, kRate);
    double right = vexatest::ToneAmplitude(out.data() + 1, 8192, 3, 697, kRate);
    EXPECT_NEAR(right / left, 0.5, 0.01);
    EXPECT_EQ(changedFrames(out, 3, 2), 0);
    // Levels above unity count as unity.
    tones.StartDTMFTone(1, 200, kRate);
    std::vector<int32_t> loud = render(tones, TONE_MODE_LOCAL, 8192, 1, 0, 4 * TONE_LEVEL_UNITY, 0);
    EXPECT_NEAR(vexatest::ToneAmplitude(loud.data(), 8192, 1, 697, kRate), left, 1e-6);
    // Muted received audio (talkback) mutes the local tone; the sent tone
    // is still produced.
    tones.StartDTMFTone(1, 100, kRate);
    std::vector<int32_t> muted = render(tones, TONE_MODE_LOCAL, 4800, 2, 0, 0, 0);
    EXPECT_EQ(changedFrames(muted, 2, 0), 0);
    std::vector<int32_t> sent = render(tones, TONE_MODE_SENT, 4800, 2);
    EXPECT_EQ(changedFrames(sent, 2, 0), 4800);
}

TEST(DtmfTones, AlertCycleSoundsThenRests) {
    DtmfTones tones;
    tones.AlertTone(1000, 500, kRate);
    EXPECT_EQ(tones.sentFrames(), 0);
    const int32_t fill = 1 << 20;
    std::vector<int32_t> out = render(tones, TONE_MODE_LOCAL, 60000, 2, fill);
    EXPECT_EQ(lastChanged(out, 2, 0, fill), 23999);
    EXPECT_EQ(changedFrames(out, 2, 0, fill), 24000);
    EXPECT_FALSE(tones.localSounding());
    EXPECT_EQ(vexatest::DominantTone(out.data(), 16384, 2, {400, 480, 697, 1209}, kRate), 480);
    // The alert has no second frequency and adds no offset.
    double mean = 0;
    for (int f = 0; f < 24000; ++f) mean += out[2 * f] - fill / 2;
    EXPECT_LT(std::fabs(mean / 24000), 2e-3 * 2147483647.0);
}

TEST(DtmfTones, AlertEndsASentTone) {
    DtmfTones tones;
    tones.StartDTMFTone(9, 1000, kRate);
    tones.AlertTone(1000, 500, kRate);
    std::vector<int32_t> sent = render(tones, TONE_MODE_SENT, 1024, 1);
    EXPECT_EQ(changedFrames(sent, 1, 0), 0);
}

TEST(DtmfTones, KeyAfterTheAlertAddsNoOffset) {
    DtmfTones tones;
    tones.AlertTone(1000, 500, kRate);
    // Key 0 repeats the alert's single frequency; its missing partner adds
    // nothing instead of a constant.
    tones.StartDTMFTone(0, 200, kRate);
    std::vector<int32_t> sent = render(tones, TONE_MODE_SENT, 9600, 1);
    double mean = 0;
    for (int32_t v : sent) mean += v;
    EXPECT_LT(std::fabs(mean / sent.size()), 2e-3 * 2147483647.0);
}

TEST(DtmfTones, OtherModesAndEmptyBlocksDoNothing) {
    DtmfTones tones;
    tones.StartDTMFTone(5, 100, kRate);
    std::vector<int32_t> out = render(tones, 2, 1024, 2);
    EXPECT_EQ(changedFrames(out, 2, 0), 0);
    tones.AddDTMF(nullptr, 256, TONE_MODE_SENT, 2, 0, 0);
    tones.AddDTMF(out.data(), 0, TONE_MODE_SENT, 2, 0, 0);
    EXPECT_EQ(tones.sentFrames(), 4800);
}
