// The auxiliary 16-bit input: the reserve and backlog rules, silence when
// the ring cannot give a block, and the in-place mixes into a device block.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "AuxInput.h"

namespace {

std::vector<int16_t> stereoRamp(int frames, int start = 1) {
    std::vector<int16_t> v(static_cast<size_t>(frames) * 2);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>(start + static_cast<int>(i));
    return v;
}

int32_t wide(int16_t s) { return static_cast<int32_t>(s) * 65536; }

}  // namespace

TEST(AuxInput, NothingBeforeTheFirstBlockIsSilence) {
    auto aux = std::make_unique<AuxInput>();
    std::vector<int32_t> out(512, 12345);
    aux->GetAuxAudio(out.data(), 256, 2);
    for (int32_t v : out) ASSERT_EQ(v, 0);
    EXPECT_FALSE(aux->started());
}

TEST(AuxInput, ReserveKeepsTheReaderBehind) {
    auto aux = std::make_unique<AuxInput>();
    std::vector<int16_t> in = stereoRamp(960);  // exactly the reserve
    aux->ASIOAuxAudioIn(in.data(), 960);
    EXPECT_EQ(aux->available(), 1920);
    std::vector<int32_t> out(512, 777);
    aux->GetAuxAudio(out.data(), 256, 2);
    // Short: silence instead of the previous contents.
    for (int32_t v : out) ASSERT_EQ(v, 0);
    EXPECT_EQ(aux->available(), 1920);
    std::vector<int16_t> more = stereoRamp(1, 1921);
    aux->ASIOAuxAudioIn(more.data(), 1);
    aux->GetAuxAudio(out.data(), 256, 2);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(out[i], wide(static_cast<int16_t>(1 + i))) << i;
    EXPECT_EQ(aux->available(), 1922 - 512);
}

TEST(AuxInput, BacklogSkipsAheadByTheReserve) {
    auto aux = std::make_unique<AuxInput>();
    std::vector<int16_t> in = stereoRamp(3000);  // 6000 samples > 5760
    aux->ASIOAuxAudioIn(in.data(), 3000);
    std::vector<int32_t> out(256);
    aux->GetAuxAudio(out.data(), 256, 1);  // one channel: consecutive samples
    EXPECT_EQ(out[0], wide(static_cast<int16_t>(1 + 1920)));
    EXPECT_EQ(out[255], wide(static_cast<int16_t>(1 + 1920 + 255)));
}

TEST(AuxInput, FewerSamplesThanAskedLeaveSilenceAtTheEnd) {
    auto aux = std::make_unique<AuxInput>();
    std::vector<int16_t> in = stereoRamp(1000);  // 2000 samples
    aux->ASIOAuxAudioIn(in.data(), 1000);
    std::vector<int32_t> out(2 * 1500, 9);
    aux->GetAuxAudio(out.data(), 1500, 2);
    EXPECT_EQ(out[1999], wide(2000));
    for (size_t i = 2000; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
    // Other channel counts take nothing.
    aux->ASIOAuxAudioIn(in.data(), 1000);
    std::vector<int32_t> three(3 * 16, 5);
    aux->GetAuxAudio(three.data(), 16, 3);
    for (int32_t v : three) ASSERT_EQ(v, 0);
}

TEST(AuxInput, RingWrapsAtItsSize) {
    auto aux = std::make_unique<AuxInput>();
    std::vector<int32_t> out(2 * 256);
    std::vector<int32_t> all;
    int16_t next = 0;
    for (int round = 0; round < 300; ++round) {  // 153600 samples: the ring wraps twice
        std::vector<int16_t> block(2 * 256);
        for (int16_t& s : block) s = next++;
        aux->ASIOAuxAudioIn(block.data(), 256);
        aux->GetAuxAudio(out.data(), 256, 2);
        if (round >= 4) all.insert(all.end(), out.begin(), out.end());
    }
    // Once the reserve has built up every block is read whole, in order.
    for (size_t i = 1; i < all.size(); ++i)
        ASSERT_EQ(static_cast<int16_t>(all[i] / 65536), static_cast<int16_t>(all[i - 1] / 65536 + 1)) << i;
}

TEST(AuxInput, MixIntoDeviceBlocks) {
    struct Case {
        int mode, deviceChannels;
        std::vector<int32_t> device;
        int16_t left, right;
        std::vector<int32_t> want;
        int result;
    };
    const int32_t d = 0x20000000;
    const Case cases[] = {
        // Mode 2, mono: device/2 + (L + R) 2^14, doubled.
        {2, 1, {d}, 1000, 3000, {static_cast<int32_t>(2 * (d / 2 + 4000 * 16384))}, 1},
        // Mode 2, stereo: per side, doubled; saturated at 0x7C000000.
        {2, 2, {d, -d}, 32767, -32768, {2080374784, -2080374784}, 2},
        {2, 2, {d, d}, 100, -100, {2 * (d / 2 + 100 * 32768), 2 * (d / 2 - 100 * 32768)}, 2},
        // Mode 3, mono: device/2 + L 2^14 + R 2^14, not doubled.
        {3, 1, {d}, 1000, 3000, {d / 2 + 4000 * 16384}, 1},
        // Mode 3, stereo: aux sum on the left, device average on the right.
        {3, 2, {d, -d}, 1000, 3000, {4000 * 32768, 0}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " device " << k.deviceChannels);
        auto aux = std::make_unique<AuxInput>();
        std::vector<int16_t> in(2 * 2000);
        for (int f = 0; f < 2000; ++f) {
            in[2 * f] = k.left;
            in[2 * f + 1] = k.right;
        }
        aux->ASIOAuxAudioIn(in.data(), 2000);
        std::vector<int32_t> block = k.device;
        EXPECT_EQ(aux->GetAuxAudioMix(block.data(), 1, k.mode, k.deviceChannels), k.result);
        EXPECT_EQ(block, k.want);
    }
}

TEST(AuxInput, MixWithoutAuxiliaryAudio) {
    auto aux = std::make_unique<AuxInput>();
    std::vector<int32_t> block(4, 55);
    // Mode 1 before any auxiliary audio silences the block.
    EXPECT_EQ(aux->GetAuxAudioMix(block.data(), 2, 1, 2), 0);
    EXPECT_EQ(block, std::vector<int32_t>(4, 0));
    std::vector<int32_t> kept(4, 55);
    EXPECT_EQ(aux->GetAuxAudioMix(kept.data(), 2, 2, 2), 2);
    EXPECT_EQ(kept, std::vector<int32_t>(4, 55));
    // Not more than the reserve: the block stays as it is.
    std::vector<int16_t> in(2 * 100, 1000);
    aux->ASIOAuxAudioIn(in.data(), 100);
    EXPECT_EQ(aux->GetAuxAudioMix(kept.data(), 2, 3, 2), 2);
    EXPECT_EQ(kept, std::vector<int32_t>(4, 55));
}
