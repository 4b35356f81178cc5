// Delay lines: whole frames of delay at any block length, up to the ring's
// size, and the unchanged block without delay.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DelayLine.h"

namespace {

// Pushes `input` through a delay line of `delaySamples` in blocks.
std::vector<int32_t> delayed(const std::vector<int32_t>& input, int64_t delaySamples, int channels, int blockSamples) {
    std::vector<int32_t> ring(DELAY_RING_SAMPLES, 0);
    int32_t write = 0;
    std::vector<int32_t> out = input;
    for (size_t at = 0; at < out.size(); at += blockSamples) {
        int64_t n = static_cast<int64_t>(out.size() - at) < blockSamples ? static_cast<int64_t>(out.size() - at) : blockSamples;
        DelayRing(ring.data(), write, out.data() + at, n, delaySamples, channels);
    }
    return out;
}

std::vector<int32_t> numbered(size_t n) {
    std::vector<int32_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<int32_t>(i + 1);
    return v;
}

}  // namespace

TEST(DelayLine, DelaysByWholeFrames) {
    struct Case {
        int64_t delay;
        int channels;
        int block;
        int64_t wantShift;  // samples
    };
    const Case cases[] = {
        {0, 2, 512, 0},          {2, 2, 512, 2},           {3, 2, 512, 2},  // whole frames only
        {96000, 2, 512, 96000},  {96000, 2, 100000, 96000},  // a block longer than the delay
        {131071, 1, 4096, 131071}, {131071, 2, 4096, 131070}, {500000, 2, 4096, 131070},
        {-5, 2, 512, 0},
    };
    const std::vector<int32_t> input = numbered(300000);
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "delay " << k.delay << " channels " << k.channels << " block " << k.block);
        std::vector<int32_t> out = delayed(input, k.delay, k.channels, k.block);
        for (size_t i = 0; i < out.size(); ++i) {
            int32_t want = static_cast<int64_t>(i) < k.wantShift ? 0 : input[i - k.wantShift];
            ASSERT_EQ(out[i], want) << i;
        }
    }
}

TEST(DelayLine, StdDelayAudioCountsFrames) {
    std::vector<int32_t> ring(DELAY_RING_SAMPLES, 0);
    delayconf d{ring.data(), 3, 0, 9600};
    std::vector<int32_t> input = numbered(3 * 20000);
    std::vector<int32_t> out = input;
    for (int at = 0; at < 20000; at += 333) {
        int n = 20000 - at < 333 ? 20000 - at : 333;
        StdDelayAudio(out.data() + 3 * at, n, &d);
    }
    for (int i = 0; i < 3 * 20000; ++i) ASSERT_EQ(out[i], i < 3 * 9600 ? 0 : input[i - 3 * 9600]) << i;
    EXPECT_EQ(d.writePos, (3 * 20000) % DELAY_RING_SAMPLES);
    // Sixteen channels of 9600 frames exceed the ring: cut to what it holds.
    std::vector<int32_t> wideRing(DELAY_RING_SAMPLES, 0);
    delayconf w{wideRing.data(), 16, 0, 9600};
    std::vector<int32_t> block = numbered(16 * 10000);
    std::vector<int32_t> copy = block;
    StdDelayAudio(copy.data(), 10000, &w);
    const int64_t shift = (DELAY_RING_SAMPLES - 1) / 16 * 16;
    EXPECT_EQ(copy[shift], block[0]);
    EXPECT_EQ(copy[shift - 1], 0);
}

// Whatever delay each block has, a sample comes back as the input written
// that many samples before it: the ring keeps the input while the delay is
// 0, so a delay set later plays the audio of that moment, never silence
// or stale audio.
TEST(DelayLine, ChangedDelayPlaysTheInputOfThatMoment) {
    struct Step {
        int64_t delay;  // samples, whole frames of 2 channels
        int64_t block;
        int blocks;
    };
    const std::vector<std::vector<Step>> runs = {
        {{0, 512, 40}, {4800, 512, 40}, {0, 512, 10}, {96, 512, 30}, {2, 512, 5}, {130000, 4096, 40}},
        {{0, 200000, 1}, {64, 100, 50}, {0, 7, 300}, {128, 1000, 20}, {62, 1000, 3}, {131000, 5000, 30}},
        {{100000, 333, 400}, {0, 131072, 2}, {131070, 65536, 3}},
    };
    for (size_t r = 0; r < runs.size(); ++r) {
        std::vector<int32_t> ring(DELAY_RING_SAMPLES, 0);
        int32_t write = 0;
        int64_t total = 0;
        for (const Step& s : runs[r]) total += s.block * s.blocks;
        const std::vector<int32_t> input = numbered(static_cast<size_t>(total));
        std::vector<int32_t> out = input;
        int64_t at = 0;
        for (const Step& s : runs[r]) {
            for (int b = 0; b < s.blocks; ++b) {
                DelayRing(ring.data(), write, out.data() + at, s.block, s.delay, 2);
                for (int64_t i = at; i < at + s.block; ++i) {
                    const int32_t want = i < s.delay ? 0 : input[static_cast<size_t>(i - s.delay)];
                    ASSERT_EQ(out[static_cast<size_t>(i)], want) << "run " << r << " delay " << s.delay << " at " << i;
                }
                at += s.block;
            }
        }
        EXPECT_EQ(write, total % DELAY_RING_SAMPLES) << "run " << r;
    }
}
