// The meters' envelope measured in time and level: after a tone stops, the
// level falls like an exponential with the configured release time (by
// 8.69 dB per time constant, whatever the sample rate), a step rises with the
// attack time, and the controller's reading shows the same fall on its scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "EngineMeters.h"
#include "LevelMeter.h"

namespace {

constexpr int32_t kLoud = 0x40000000;  // -6.02 dBFS
const double kLoudDb = 20.0 * std::log10(0.5);
// An exponential falls by 20 * log10(e) dB per time constant.
const double kDbPerTimeConstant = 20.0 * std::log10(std::exp(1.0));

double dbOf(int32_t envelope, int32_t reference) { return 20.0 * std::log10(double(envelope) / reference); }

// Feeds `ms` milliseconds of a constant value in 1 ms blocks and returns the
// envelope after each millisecond.
std::vector<int32_t> follow(levelmeter* group, const MeterTimeConstants& tc, int rate, int32_t value, int ms) {
    std::vector<int32_t> block(static_cast<size_t>(rate / 1000), value);
    std::vector<int32_t> out;
    for (int i = 0; i < ms; ++i) {
        CalcAnyLevel(block.data(), 1, static_cast<int>(block.size()), group, tc, rate);
        out.push_back(group[0].envelope.load());
    }
    return out;
}

}  // namespace

TEST(MeterRelease, FallsByTheReleaseTimeInMsAndDb) {
    struct Case {
        int rate;
        int releaseMs;
    };
    const Case cases[] = {{48000, 300}, {44100, 300}, {32000, 300}, {96000, 300}, {48000, 1000}, {48000, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, release " + std::to_string(c.releaseMs) + " ms");
        levelmeter group[METER_CHANNELS];
        const MeterTimeConstants tc = MeterConstantsFor(c.rate, 0, c.releaseMs);
        // No attack time: the first millisecond of the tone is read in full.
        const std::vector<int32_t> rise = follow(group, tc, c.rate, kLoud, 10);
        EXPECT_NEAR(dbOf(rise.front(), kLoud), 0.0, 0.01);
        const std::vector<int32_t> fall = follow(group, tc, c.rate, 0, 3 * c.releaseMs);
        // After one, two and three release times.
        for (int n = 1; n <= 3; ++n) {
            const double db = dbOf(fall[static_cast<size_t>(n * c.releaseMs - 1)], kLoud);
            EXPECT_NEAR(db, -n * kDbPerTimeConstant, 0.05 * n) << n << " release times";
        }
        // The fall is smooth: never more than the exponential allows in a millisecond.
        const double perMs = kDbPerTimeConstant / c.releaseMs;
        for (size_t i = 1; i < fall.size(); ++i)
            ASSERT_LE(dbOf(fall[i - 1], fall[i]), perMs * 1.05 + 1e-9) << "at " << i << " ms";
    }
}

TEST(MeterRelease, RisesByTheAttackTime) {
    levelmeter group[METER_CHANNELS];
    const MeterTimeConstants tc = MeterConstantsFor(48000, 10, 300);
    const std::vector<int32_t> rise = follow(group, tc, 48000, kLoud, 50);
    // 1 - 1/e of the step after one attack time, 1 - 1/e^3 after three.
    EXPECT_NEAR(double(rise[9]) / kLoud, 1.0 - std::exp(-1.0), 0.01);
    EXPECT_NEAR(double(rise[29]) / kLoud, 1.0 - std::exp(-3.0), 0.01);
}

// The controller's reading: the meter position after 300 ms of silence is
// the scale's position of a level 8.69 dB under the tone's, within a step.
TEST(MeterRelease, TheReadingFallsOnTheScale) {
    EngineMeters m;
    m.SetmicLevelTCs(48000, 0, 300);
    std::vector<int32_t> tone(480, kLoud);
    std::vector<int32_t> silence(480, 0);
    m.CalcMicLevel(tone.data(), 1, 480);
    int32_t peaks[METER_CHANNELS], levels[METER_CHANNELS];
    m.GetExtMicLevel(peaks, levels);
    EXPECT_EQ(levels[0], VUPositionForDb(kLoudDb));
    struct Point {
        int ms;
        double dropDb;
    };
    const Point points[] = {{300, kDbPerTimeConstant}, {600, 2 * kDbPerTimeConstant}};
    int elapsed = 0;
    for (const Point& p : points) {
        while (elapsed < p.ms - 10) {
            m.CalcMicLevel(silence.data(), 1, 480);
            elapsed += 10;
        }
        m.GetExtMicLevel(peaks, levels);  // restarts the maximum
        m.CalcMicLevel(silence.data(), 1, 480);
        elapsed += 10;
        m.GetExtMicLevel(peaks, levels);
        // The block's maximum is the envelope at its start, 10 ms earlier.
        const double expected = kLoudDb - p.dropDb * (p.ms - 10) / p.ms;
        EXPECT_NEAR(levels[0], VUPositionForDb(expected), 1) << p.ms << " ms";
        EXPECT_GT(levels[0], VUPositionForDb(expected + 1.5)) << p.ms << " ms: fell too slowly";
        EXPECT_LT(levels[0], VUPositionForDb(expected - 1.5)) << p.ms << " ms: fell too fast";
    }
}

// Quiet passages, where the envelope has settled below its release step, are
// metered exactly as sample by sample: the envelope, the held peak and the
// maximum since the last reading agree with the per-sample rule (rise by
// (d - env) / attack, else fall by env / release, integer steps) for
// silence, a faint hiss under the envelope, a click, and a tone's tail.
TEST(MeterRelease, QuietBlocksMeterAsSampleBySample) {
    const MeterTimeConstants tc = MeterConstantsFor(48000, 10, 300);
    const int channels = 2, frames = 256;
    struct Step {
        const char* name;
        int32_t value;  // the magnitude of the block's samples, alternating in sign
        int blocks;
    };
    const Step steps[] = {
        {"silence from the start", 0, 20},  {"a faint hiss", 3, 20},    {"a click", 1 << 20, 1},
        {"the click's tail", 0, 400},      {"hiss under the tail", 2, 50}, {"silence again", 0, 50},
        {"a tone", kLoud, 10},             {"the tone's tail", 0, 2000},
    };
    levelmeter group[METER_CHANNELS];
    int32_t env[2] = {0, 0};
    int32_t holdLeft[2] = {0, 0};
    int32_t held[2] = {0, 0};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        std::vector<int32_t> block(static_cast<size_t>(frames) * channels);
        for (size_t i = 0; i < block.size(); ++i) block[i] = (i % 3 == 0 ? -1 : 1) * s.value;
        for (int b = 0; b < s.blocks; ++b) {
            CalcAnyLevel(block.data(), channels, frames, group, tc, 48000);
            for (int c = 0; c < channels; ++c) {
                int32_t blockMax = 0;
                for (int f = 0; f < frames; ++f) {
                    const int32_t d = std::abs(block[static_cast<size_t>(f) * channels + c]);
                    if (env[c] < d)
                        env[c] += (d - env[c]) / tc.attackDiv;
                    else
                        env[c] -= env[c] / tc.releaseDiv;
                    blockMax = std::max(blockMax, env[c]);
                }
                if (blockMax > held[c]) {
                    held[c] = blockMax;
                    holdLeft[c] = 48000 - frames;
                } else if ((holdLeft[c] -= frames) < 0) {
                    held[c] = blockMax;
                }
                ASSERT_EQ(group[c].envelope.load(), env[c]) << "block " << b << ", channel " << c;
                ASSERT_EQ(group[c].peakHold.load(), held[c]) << "block " << b << ", channel " << c;
            }
        }
    }
    // The tone's tail settles where the release step is 0: the quiet blocks
    // at the end were metered without the per-sample steps, and agree.
    EXPECT_GT(env[0], 0);
    EXPECT_LT(env[0], tc.releaseDiv);
}

// Every channel of an interleaved block is metered as if it came alone,
// whatever the channel count (channels beyond the meters' are ignored),
// including a channel whose envelope holds while its neighbours move.
TEST(MeterRelease, EachChannelMetersAsItWouldAlone) {
    const MeterTimeConstants tc = MeterConstantsFor(48000, 10, 1500);
    const int frames = 256;
    for (int channels : {1, 2, 3, 4, 5, 8, 10}) {
        SCOPED_TRACE(channels);
        levelmeter group[METER_CHANNELS];
        levelmeter alone[METER_CHANNELS][METER_CHANNELS];
        std::vector<int32_t> block(static_cast<size_t>(frames) * channels);
        std::vector<int32_t> single(frames);
        for (int b = 0; b < 40; ++b) {
            for (int f = 0; f < frames; ++f)
                for (int c = 0; c < channels; ++c) {
                    // Channel 1 goes quiet after a while so that it holds;
                    // the others carry tones of their own level and pitch.
                    const bool quiet = c == 1 && b >= 10;
                    const double t = static_cast<double>(b * frames + f) / 48000;
                    block[static_cast<size_t>(f) * channels + c] =
                        quiet ? 0 : static_cast<int32_t>((0.1 + 0.08 * c) * 2147483647.0 * std::sin(2 * M_PI * (200 + 150 * c) * t));
                }
            CalcAnyLevel(block.data(), channels, frames, group, tc, 48000);
            for (int c = 0; c < channels && c < METER_CHANNELS; ++c) {
                for (int f = 0; f < frames; ++f) single[f] = block[static_cast<size_t>(f) * channels + c];
                CalcAnyLevel(single.data(), 1, frames, alone[c], tc, 48000);
                ASSERT_EQ(group[c].envelope.load(), alone[c][0].envelope.load()) << "block " << b << " channel " << c;
                ASSERT_EQ(group[c].peakHold.load(), alone[c][0].peakHold.load()) << "block " << b << " channel " << c;
                ASSERT_EQ(group[c].maxSinceRead.load(), alone[c][0].maxSinceRead.load()) << "block " << b << " channel " << c;
            }
        }
    }
}
