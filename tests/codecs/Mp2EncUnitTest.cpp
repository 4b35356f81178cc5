// Layer II encoder: the model's arithmetic, the tables, the frame header,
// frame sizes, the memory bit stream, quantisation and allocation.
#include "Mp2Enc.h"
#include "Mp2EncAllocation.h"
#include "Mp2EncFilterBank.h"
#include "Mp2EncFrame.h"
#include "Mp2EncPsycho.h"
#include "Mp2EncState.h"
#include "Mp2EncTables.h"
#include "Mp2EncTestUtil.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace mp2enc;

namespace {

// Collects every frame the encoder hands out, one entry per callback.
struct Collector {
    Collector() { enc.user = this; }
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;
    MP2Encoder enc{};
    std::vector<std::vector<uint8_t>> frames;
};

void collect(MP2Encoder* e) {
    auto* c = static_cast<Collector*>(e->user);
    c->frames.emplace_back(e->mpegSendBuf, e->mpegSendBuf + e->mpegSendNRB);
}

void fillTone(MP2Encoder& e, double hz, double rate, long start, double amplitude = 0.5) {
    for (int i = 0; i < MP2_FRAME_SAMPLES; ++i) {
        auto v = static_cast<int16_t>(std::lrint(amplitude * 32767.0 * std::sin(2.0 * M_PI * hz * (start + i) / rate)));
        e.mpegCVinBuffers[0][i] = v;
        e.mpegCVinBuffers[1][i] = static_cast<int16_t>(-v / 2);
    }
}

}  // namespace

TEST(Mp2EncArithmetic, LogarithmWorkedValues) {
    EXPECT_EQ(plog10i(0), kFloor);
    EXPECT_EQ(plog10i(1), kFloor);
    EXPECT_EQ(plog10i(2), 301);
    EXPECT_EQ(plog10i(3), 451);
    EXPECT_EQ(plog10i(1024), 3010);
    EXPECT_EQ(plog10i(uint64_t{1} << 30), 9030);
    // Energies beyond 31 bits stay on the same scale.
    EXPECT_EQ(plog10i(uint64_t{1} << 40), 301 * 40);
}

TEST(Mp2EncArithmetic, LevelSumAndMaskingFunction) {
    EXPECT_EQ(add_dbi(6000, 6000), 6301);
    EXPECT_EQ(add_dbi(6000, 0), 6000);
    EXPECT_EQ(add_dbi(0, 6000), 6000);
    EXPECT_EQ(add_dbi(kFloor, 1234), 1234);
    EXPECT_EQ(vf(6000, 50), -850);
    EXPECT_EQ(vf(6000, -50), -1499);
    EXPECT_EQ(vf(6000, 300), -3302);
}

TEST(Mp2EncTables, DerivedTablesMatchTheirDefinitions) {
    const Tables& t = tables();
    uint16_t peak = 0;
    for (uint16_t w : t.window) peak = w > peak ? w : peak;
    EXPECT_EQ(peak, 26754);
    EXPECT_EQ(t.window[512], 26754);
    EXPECT_EQ(t.enwindowi[255], -18747);
    EXPECT_EQ(t.enwindowi[256], 18759);
    EXPECT_EQ(t.filteri[0][0], 4096);
    EXPECT_EQ(t.filteri[0][1], 4091);
    EXPECT_EQ(t.filteri[0][2], 4076);
    EXPECT_EQ(t.filteri[0][3], 4051);
    const int32_t sf[] = {16777216, 13316085, 10568983, 8388608, 6658042};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t.scalefactori[i], sf[i]) << i;
    EXPECT_EQ(t.scalefactori[62], 10);
    EXPECT_EQ(t.scalefactori[63], 8);
    EXPECT_EQ(t.multiplei[0], 8632);
    EXPECT_EQ(t.multiplei[1], 8432);
    EXPECT_EQ(t.multiplei[2], 8231);
    EXPECT_EQ(t.multiplei[62], -3809);
    EXPECT_EQ(t.multiplei[63], -31969);
    EXPECT_EQ(t.dbtablei[0], 301);
    EXPECT_EQ(t.dbtablei[1], 296);
    EXPECT_EQ(t.dbtablei[2], 291);
    EXPECT_EQ(t.powtable[0], 32768);
    EXPECT_EQ(t.powtable[1], 32022);
    EXPECT_EQ(t.powtable[2], 31293);
    EXPECT_EQ(t.integertables[0][0], 15136);
    EXPECT_EQ(t.integertables[0][1], 6269);
    EXPECT_EQ(t.integertables[0][2], 11585);
    EXPECT_EQ(t.integertables[0][3], 11585);
    EXPECT_EQ(ai[1], 24576);
    EXPECT_EQ(bi[1], -8191);
    EXPECT_EQ(bi[2], -12287);
}

TEST(Mp2EncTables, PsychoacousticFrequencyTables) {
    const Tables& t = tables();
    const int entries[kPsychoSlots] = {130, 126, 132, 0, 132, 132, 132};
    for (int s = 0; s < kPsychoSlots; ++s) EXPECT_EQ(t.psycho[s].entries, entries[s]) << s;
    // 44.1 kHz starts with line 1 at 0.425 Bark and 45.05 dB.
    EXPECT_EQ(t.psycho[0].freq[1].line, 1);
    EXPECT_EQ(t.psycho[0].freq[1].bark, 42);
    EXPECT_EQ(t.psycho[0].freq[1].hear, 4505);
    EXPECT_EQ(t.psycho[0].freq[130].line, 464);
    EXPECT_EQ(t.psycho[1].freq[126].line, 432);
    // The lower rates run from line 1 (68 dB) to line 480.
    const int firstBark[3] = {21, 23, 15};
    const int lastBark[3] = {2257, 2294, 2091};
    const int lastHear[3] = {1197, 1654, 389};
    for (int i = 0; i < 3; ++i) {
        const PsychoSlot& s = t.psycho[4 + i];
        EXPECT_EQ(s.freq[1].bark, firstBark[i]) << i;
        EXPECT_EQ(s.freq[1].hear, 6800) << i;
        EXPECT_EQ(s.freq[132].line, 480) << i;
        EXPECT_EQ(s.freq[132].bark, lastBark[i]) << i;
        EXPECT_EQ(s.freq[132].hear, lastHear[i]) << i;
    }
    // Line 2 at 22.05 kHz repeats line 1 of 44.1 kHz.
    EXPECT_EQ(t.psycho[4].freq[2].bark, t.psycho[0].freq[1].bark);
    EXPECT_EQ(t.psycho[4].freq[2].hear, t.psycho[0].freq[1].hear);
    EXPECT_EQ(t.psycho[0].bounds, 27);
    EXPECT_EQ(t.psycho[1].bounds, 27);
    EXPECT_EQ(t.psycho[4].bounds, 24);
    EXPECT_EQ(t.psycho[5].bounds, 24);
    EXPECT_EQ(t.psycho[6].bounds, 22);
    for (int s : {0, 1, 2, 4, 5, 6}) {
        const PsychoSlot& slot = t.psycho[s];
        for (int i = 1; i < slot.bounds; ++i) EXPECT_LT(slot.cbound[i - 1], slot.cbound[i]) << s;
        EXPECT_EQ(slot.cbound[slot.bounds - 1], slot.freq[slot.entries].line) << s;
    }
}

TEST(Mp2EncTables, AllocationTableChoice) {
    struct Case {
        int rateIndex, bitrateArg, type, table, sblimit;
    } cases[] = {
        {MP2_RATE_48000, 11, MP2_TYPE_STEREO, 0, 27},  // 256 kbit/s stereo
        {MP2_RATE_48000, 5, MP2_TYPE_STEREO, 2, 8},    // 96 kbit/s stereo
        {MP2_RATE_32000, 5, MP2_TYPE_STEREO, 3, 12},   // 96 kbit/s stereo
        {MP2_RATE_44100, 9, MP2_TYPE_SINGLE, 1, 30},   // 192 kbit/s mono
        {MP2_RATE_44100, 3, MP2_TYPE_SINGLE, 0, 27},   // 64 kbit/s mono
        {MP2_RATE_44100, 1, MP2_TYPE_SINGLE, 2, 8},    // 48 kbit/s mono
        {MP2_RATE_32000, 1, MP2_TYPE_SINGLE, 3, 12},   // 48 kbit/s mono
        {MP2_RATE_24000, 7, MP2_TYPE_SINGLE, 4, 30},
        {MP2_RATE_16000, 0, MP2_TYPE_SINGLE, 4, 30},
    };
    for (const Case& c : cases) {
        MP2Encoder enc{};
        ASSERT_EQ(MPegInit(&enc, nullptr, c.rateIndex, c.bitrateArg, c.type), MP2_OK);
        EXPECT_EQ(enc.state->frame.tab_num, c.table) << c.rateIndex << "/" << c.bitrateArg;
        EXPECT_EQ(enc.state->frame.sblimit, c.sblimit) << c.rateIndex << "/" << c.bitrateArg;
        EXPECT_EQ(enc.state->frame.jsbound, c.sblimit);
        MPegExit(&enc);
    }
}

TEST(Mp2EncStream, HeaderBytesAndFrameSizes) {
    struct Case {
        int rateIndex, bitrateArg, type, framesize;
        uint8_t header[4];
    } cases[] = {
        {MP2_RATE_48000, 11, MP2_TYPE_STEREO, 768, {0xFF, 0xFD, 0xC4, 0x00}},
        {MP2_RATE_48000, 11, MP2_TYPE_SINGLE, 768, {0xFF, 0xFD, 0xC4, 0xC0}},
        {MP2_RATE_48000, 11, MP2_TYPE_DUAL_CHANNEL, 768, {0xFF, 0xFD, 0xC4, 0x80}},
        {MP2_RATE_44100, 7, MP2_TYPE_STEREO, 417, {0xFF, 0xFD, 0x80, 0x00}},
        {MP2_RATE_16000, 0, MP2_TYPE_SINGLE, 72, {0xFF, 0xF5, 0x18, 0xC0}},
        {MP2_RATE_22050, 13, MP2_TYPE_SINGLE, 1044, {0xFF, 0xF5, 0xE0, 0xC0}},
    };
    for (const Case& c : cases) {
        Collector col;
        ASSERT_EQ(MPegInit(&col.enc, collect, c.rateIndex, c.bitrateArg, c.type), MP2_OK);
        EXPECT_EQ(col.enc.framesize, c.framesize);
        for (int f = 0; f < 4; ++f) {
            fillTone(col.enc, 1000.0, 32000.0, f * MP2_FRAME_SAMPLES);
            ASSERT_EQ(MPegConvert(&col.enc), MP2_OK);
        }
        MPegExit(&col.enc);
        ASSERT_EQ(col.frames.size(), 4u);
        for (const auto& frame : col.frames) {
            ASSERT_EQ(static_cast<int>(frame.size()), c.framesize);
            EXPECT_EQ(0, std::memcmp(frame.data(), c.header, 4)) << c.rateIndex << "/" << c.bitrateArg;
        }
    }
}

TEST(Mp2EncStream, AvailableBitsAt44100NeverPad) {
    MP2Encoder enc{};
    ASSERT_EQ(MPegInit(&enc, nullptr, MP2_RATE_44100, 7, MP2_TYPE_STEREO), MP2_OK);
    EXPECT_EQ(enc.framesize, 417);
    EXPECT_EQ(enc.state->adbx, 3336);
    MPegExit(&enc);
}

// Every index combination gives whole frames of exactly framesize bytes.
TEST(Mp2EncStream, EveryRateBitrateAndModeFillsItsFrames) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-20000, 20000);
    for (int rate = 0; rate < 6; ++rate) {
        for (int bitrate = 0; bitrate < 14; ++bitrate) {
            for (int type : {MP2_TYPE_SINGLE, MP2_TYPE_STEREO, MP2_TYPE_DUAL_CHANNEL}) {
                Collector col;
                ASSERT_EQ(MPegInit(&col.enc, collect, rate, bitrate, type), MP2_OK);
                for (int f = 0; f < 3; ++f) {
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < MP2_FRAME_SAMPLES; ++i)
                            col.enc.mpegCVinBuffers[ch][i] = static_cast<int16_t>(noise(rng));
                    ASSERT_EQ(MPegConvert(&col.enc), MP2_OK);
                    EXPECT_GE(col.enc.state->adb, 0);
                    EXPECT_EQ(col.enc.state->frameBits, col.enc.framesize * 8);
                }
                MPegExit(&col.enc);
                ASSERT_EQ(col.frames.size(), 3u);
                for (const auto& frame : col.frames) {
                    EXPECT_EQ(static_cast<int>(frame.size()), col.enc.framesize);
                    EXPECT_EQ(frame[0], 0xFF);
                }
            }
        }
    }
}

TEST(Mp2EncStream, FramesAreHandedOutOneBehind) {
    Collector col;
    ASSERT_EQ(MPegInit(&col.enc, collect, MP2_RATE_48000, 11, MP2_TYPE_STEREO), MP2_OK);
    ASSERT_EQ(MPegConvert(&col.enc), MP2_OK);
    EXPECT_TRUE(col.frames.empty());
    for (int f = 1; f <= 5; ++f) {
        ASSERT_EQ(MPegConvert(&col.enc), MP2_OK);
        ASSERT_EQ(static_cast<int>(col.frames.size()), f);
        EXPECT_EQ(static_cast<int>(col.frames.back().size()), 768);
    }
    MPegExit(&col.enc);
    ASSERT_EQ(col.frames.size(), 6u);
    EXPECT_EQ(col.frames.back().size(), 768u);
    EXPECT_EQ(col.enc.bMPisinit, 0);
    EXPECT_EQ(col.enc.state, nullptr);
}

// Starting a running encoder again closes it first: the frame it still held
// goes to the callback it was started with, the same bytes MPegExit would
// have handed out; the new callback sees only the new stream. Settings that
// are refused still close the old stream and leave the encoder uninitialised.
namespace {

// Frames of the restarted stream go to `after`; the first stream's, through
// collect, to `frames`.
struct Restart : Collector {
    std::vector<std::vector<uint8_t>> after;
};

void collectAfter(MP2Encoder* e) {
    auto* r = static_cast<Restart*>(static_cast<Collector*>(e->user));
    r->after.emplace_back(e->mpegSendBuf, e->mpegSendBuf + e->mpegSendNRB);
}

}  // namespace

TEST(Mp2EncStream, InitOnARunningEncoderHandsItsLastFrameToTheOldCallback) {
    constexpr int kFrames = 4;
    const auto encodeTone = [](MP2Encoder& e) {
        for (int f = 0; f < kFrames; ++f) {
            fillTone(e, 1000.0, 48000.0, f * MP2_FRAME_SAMPLES, 0.8);
            ASSERT_EQ(MPegConvert(&e), MP2_OK);
        }
    };
    Collector reference;
    ASSERT_EQ(MPegInit(&reference.enc, collect, MP2_RATE_48000, 11, MP2_TYPE_STEREO), MP2_OK);
    encodeTone(reference.enc);
    MPegExit(&reference.enc);
    ASSERT_EQ(reference.frames.size(), static_cast<size_t>(kFrames));

    struct Case {
        const char* name;
        int rateIndex, bitrateArg, type, result;
    } cases[] = {
        {"new settings", MP2_RATE_44100, 7, MP2_TYPE_SINGLE, MP2_OK},
        {"refused rate", 9, 7, MP2_TYPE_SINGLE, MP2_ERR_RATE},
        {"refused bitrate", MP2_RATE_44100, 14, MP2_TYPE_SINGLE, MP2_ERR_BITRATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart r;
        ASSERT_EQ(MPegInit(&r.enc, collect, MP2_RATE_48000, 11, MP2_TYPE_STEREO), MP2_OK);
        encodeTone(r.enc);
        ASSERT_EQ(r.frames.size(), static_cast<size_t>(kFrames - 1));

        ASSERT_EQ(MPegInit(&r.enc, collectAfter, c.rateIndex, c.bitrateArg, c.type), c.result);
        EXPECT_EQ(r.frames, reference.frames);
        EXPECT_TRUE(r.after.empty());
        if (c.result != MP2_OK) {
            EXPECT_EQ(r.enc.bMPisinit, 0);
            EXPECT_EQ(r.enc.state, nullptr);
            EXPECT_EQ(MPegConvert(&r.enc), MP2_ERR_NOT_INIT);
            continue;
        }
        // The new stream starts afresh: one frame behind, in the new format.
        ASSERT_EQ(r.enc.framesize, 417);
        for (int f = 0; f < 3; ++f) ASSERT_EQ(MPegConvert(&r.enc), MP2_OK);
        MPegExit(&r.enc);
        EXPECT_EQ(r.frames.size(), static_cast<size_t>(kFrames));
        ASSERT_EQ(r.after.size(), 3u);
        for (const auto& frame : r.after) {
            ASSERT_EQ(frame.size(), 417u);
            const uint8_t header[4] = {0xFF, 0xFD, 0x80, 0xC0};
            EXPECT_EQ(0, std::memcmp(frame.data(), header, 4));
        }
    }
}

// The send path primes the encoder with one silent frame whose output is
// dropped; a render of K blocks then yields exactly K frames, the primed
// silence first, and the frame still held when the encoder closes with
// outputBuffer null is dropped.
TEST(Mp2EncStream, PrimingFrameAndRenderedFrameCount) {
    MP2Encoder enc{};
    ASSERT_EQ(MPegInit(&enc, MP2Write, MP2_RATE_48000, 7, MP2_TYPE_STEREO), MP2_OK);
    const int framesize = enc.framesize;
    ASSERT_EQ(framesize, 384);
    enc.outputBuffer = nullptr;
    ASSERT_EQ(MPegConvert(&enc), MP2_OK);  // priming
    std::vector<uint8_t> file;
    std::vector<uint8_t> block(16384);
    const int blocks = 7;
    for (int b = 0; b < blocks; ++b) {
        enc.outputBuffer = block.data();
        enc.outputCapacity = static_cast<int32_t>(block.size());
        enc.obp = 0;
        fillTone(enc, 1000.0, 48000.0, b * MP2_FRAME_SAMPLES, 0.8);
        ASSERT_EQ(MPegConvert(&enc), MP2_OK);
        ASSERT_EQ(enc.obp, framesize);
        file.insert(file.end(), block.begin(), block.begin() + enc.obp);
    }
    enc.outputBuffer = nullptr;
    MPegExit(&enc);
    ASSERT_EQ(file.size(), static_cast<size_t>(blocks) * framesize);

    mp2enctest::MadResult decoded = mp2enctest::decodeWithMad(file);
    EXPECT_EQ(decoded.errors, 0);
    ASSERT_EQ(decoded.frames, blocks);
    double firstPeak = 0;
    double secondPeak = 0;
    for (int i = 0; i < MP2_FRAME_SAMPLES; ++i) {
        firstPeak = std::max(firstPeak, std::fabs(decoded.left[i]));
        secondPeak = std::max(secondPeak, std::fabs(decoded.left[MP2_FRAME_SAMPLES + i]));
    }
    EXPECT_LT(firstPeak, 1e-4);  // the primed silence
    EXPECT_GT(secondPeak, 0.3);  // the first block of the tone
}

TEST(Mp2EncStream, WriteCallbackRespectsOutputBuffer) {
    MP2Encoder enc{};
    ASSERT_EQ(MPegInit(&enc, MP2Write, MP2_RATE_48000, 11, MP2_TYPE_STEREO), MP2_OK);
    std::vector<uint8_t> out(1000, 0xAA);
    enc.outputBuffer = nullptr;  // encoded and dropped
    ASSERT_EQ(MPegConvert(&enc), MP2_OK);
    ASSERT_EQ(MPegConvert(&enc), MP2_OK);
    EXPECT_EQ(enc.obp, 0);
    enc.outputBuffer = out.data();
    enc.outputCapacity = 1000;
    ASSERT_EQ(MPegConvert(&enc), MP2_OK);
    EXPECT_EQ(enc.obp, 768);
    ASSERT_EQ(MPegConvert(&enc), MP2_OK);  // no room for a second frame
    EXPECT_EQ(enc.obp, 768);
    EXPECT_EQ(out[768], 0xAA);
    enc.outputBuffer = nullptr;
    MPegExit(&enc);
}

TEST(Mp2EncInterface, RefusesIllegalIndices) {
    MP2Encoder enc{};
    EXPECT_EQ(MPegInit(&enc, nullptr, -1, 0, 1), MP2_ERR_RATE);
    EXPECT_EQ(MPegInit(&enc, nullptr, 6, 0, 1), MP2_ERR_RATE);
    EXPECT_EQ(MPegInit(&enc, nullptr, 0, -1, 1), MP2_ERR_BITRATE);
    EXPECT_EQ(MPegInit(&enc, nullptr, 0, 14, 1), MP2_ERR_BITRATE);
    EXPECT_EQ(enc.bMPisinit, 0);
    EXPECT_EQ(MPegConvert(&enc), MP2_ERR_NOT_INIT);
    MPegExit(&enc);
    EXPECT_EQ(MPegInit(nullptr, nullptr, 0, 0, 1), MP2_ERR_ARGUMENT);
    EXPECT_EQ(MPegConvert(nullptr), MP2_ERR_NOT_INIT);
    MPegExit(nullptr);
    // A refused restart leaves no half-running encoder behind.
    ASSERT_EQ(MPegInit(&enc, nullptr, 1, 11, 1), MP2_OK);
    EXPECT_EQ(MPegInit(&enc, nullptr, 1, 20, 1), MP2_ERR_BITRATE);
    EXPECT_EQ(enc.bMPisinit, 0);
    EXPECT_EQ(MPegConvert(&enc), MP2_ERR_NOT_INIT);
}

// Two encoders share nothing: interleaving them changes no byte.
TEST(Mp2EncInterface, InstancesAreIndependent) {
    auto run = [](Collector& c, int f) {
        fillTone(c.enc, 440.0 + 100 * (f % 3), 48000.0, f * MP2_FRAME_SAMPLES);
        ASSERT_EQ(MPegConvert(&c.enc), MP2_OK);
    };
    Collector alone;
    ASSERT_EQ(MPegInit(&alone.enc, collect, MP2_RATE_48000, 11, MP2_TYPE_STEREO), MP2_OK);
    for (int f = 0; f < 6; ++f) run(alone, f);
    MPegExit(&alone.enc);

    Collector a;
    Collector b;
    ASSERT_EQ(MPegInit(&a.enc, collect, MP2_RATE_48000, 11, MP2_TYPE_STEREO), MP2_OK);
    ASSERT_EQ(MPegInit(&b.enc, collect, MP2_RATE_32000, 3, MP2_TYPE_SINGLE), MP2_OK);
    for (int f = 0; f < 6; ++f) {
        run(a, f);
        run(b, 5 - f);
    }
    MPegExit(&a.enc);
    MPegExit(&b.enc);
    EXPECT_EQ(a.frames, alone.frames);
}

TEST(Mp2EncQuantiser, FullScaleSamplesStayInTheirClass) {
    const Tables& t = tables();
    for (int q = 1; q < kClasses; ++q) {
        for (int index : {0, 3, 20, 40, 63}) {
            const int32_t f = t.scalefactori[index];
            EXPECT_EQ(quantise_sample(f, f, q), static_cast<uint32_t>(kClassSteps[q] - 1)) << q << "/" << index;
            // The finest class rounds its coefficients: -1.0 lands on code 1 there.
            EXPECT_EQ(quantise_sample(-f, f, q), q == 17 ? 1u : 0u) << q << "/" << index;
            EXPECT_NEAR(quantise_sample(0, f, q), kClassSteps[q] / 2, 1) << q << "/" << index;
            // Half scale lands half way up the upper half, whatever the factor.
            const double half = 0.75 * (kClassSteps[q] - 1);
            EXPECT_NEAR(quantise_sample(f / 2, f, q), half, 1.0 + kClassSteps[q] / 64.0) << q << "/" << index;
        }
    }
    const int32_t f = t.scalefactori[3];
    EXPECT_EQ(quantise_sample(static_cast<int32_t>(0.99 * f), f, 1), 2u);
    EXPECT_EQ(quantise_sample(static_cast<int32_t>(-0.99 * f), f, 1), 0u);
}

TEST(Mp2EncAllocation, ExactTieServesChannelZeroSubbandZeroFirst) {
    MP2Encoder enc{};
    ASSERT_EQ(MPegInit(&enc, nullptr, MP2_RATE_48000, 11, MP2_TYPE_STEREO), MP2_OK);
    const frame_info* frame = &enc.state->frame;
    int32_t smr[kChannels][kSubbands] = {};
    uint32_t scfsi[kChannels][kSubbands] = {};
    uint32_t alloc[kChannels][kSubbands];
    int fixed = kHeaderBits;
    for (int sb = 0; sb < frame->sblimit; ++sb) fixed += 2 * allocFieldWidth(frame->tab_num, sb);
    // Room for exactly one step: 3 steps grouped (60 bits), selection and 3 factors.
    const int oneStep = 12 * 5 + kSelectionBits + 3 * kScaleFactorBits;
    int32_t adb = fixed + oneStep;
    a_bit_allocation_new(smr, scfsi, alloc, &adb, frame);
    EXPECT_EQ(adb, 0);
    for (int ch = 0; ch < 2; ++ch)
        for (int sb = 0; sb < kSubbands; ++sb) EXPECT_EQ(alloc[ch][sb], ch == 0 && sb == 0 ? 1u : 0u) << ch << "/" << sb;
    MPegExit(&enc);
}

TEST(Mp2EncModel, SilenceGivesScaleFactorIndex63) {
    MP2Encoder enc{};
    ASSERT_EQ(MPegInit(&enc, nullptr, MP2_RATE_48000, 11, MP2_TYPE_STEREO), MP2_OK);
    ASSERT_EQ(MPegConvert(&enc), MP2_OK);
    const Mp2EncState* s = enc.state;
    for (int ch = 0; ch < 2; ++ch) {
        for (int sb = 0; sb < s->frame.sblimit; ++sb) {
            for (int part = 0; part < kParts; ++part) EXPECT_EQ(s->scalar[ch][part][sb], 63u);
            EXPECT_EQ(s->max_sc[ch][sb], 63u);
        }
        for (int sb = s->frame.sblimit; sb < kSubbands; ++sb) EXPECT_EQ(s->max_sc[ch][sb], kNoScaleFactor);
    }
    for (int sb = 0; sb < s->frame.sblimit; ++sb) {
        EXPECT_EQ(s->psycho.sublevel[sb], kFloor);
        EXPECT_EQ(s->smr[1][sb], kFloor - s->psycho.minthr[sb]);
    }
    EXPECT_EQ(s->psycho.tonelist, kListEnd);
    MPegExit(&enc);
}

TEST(Mp2EncModel, SilentLinesAndTheFirstAnalysedBlock) {
    MP2Encoder enc{};
    ASSERT_EQ(MPegInit(&enc, nullptr, MP2_RATE_44100, 9, MP2_TYPE_SINGLE), MP2_OK);
    psycho_1_mem* mem = &enc.state->psycho;
    const int16_t silence[MP2_FRAME_SAMPLES] = {};
    psycho_1_hann_fft_pickmax(mem, 0, silence);
    for (int k = 0; k < kHalfFft; ++k) ASSERT_EQ(mem->power[k].x, kSilentLine) << k;
    psycho_1_tonal_label(mem);
    EXPECT_EQ(mem->tonelist, kListEnd);
    MPegExit(&enc);

    // The first frame's analysed block holds 192 zeros, then the frame's first 832 samples.
    ASSERT_EQ(MPegInit(&enc, nullptr, MP2_RATE_44100, 9, MP2_TYPE_SINGLE), MP2_OK);
    mem = &enc.state->psycho;
    int16_t ramp[MP2_FRAME_SAMPLES];
    for (int i = 0; i < MP2_FRAME_SAMPLES; ++i) ramp[i] = static_cast<int16_t>(i + 1);
    psycho_1_hann_fft_pickmax(mem, 0, ramp);
    for (int i = 0; i < 192; ++i) ASSERT_EQ(mem->analysed[i], 0) << i;
    for (int i = 0; i < 832; ++i) ASSERT_EQ(mem->analysed[192 + i], i + 1) << i;
    MPegExit(&enc);
}

// The model's subband levels against the power spectrum of the same block in
// double precision: within 1 dB where the spectrum holds something, and no
// more than the smallest level the integer sum can show (L(2), 3 dB) where it
// holds nothing. Empty subbands that read louder take bits from the signal.
TEST(Mp2EncModel, SubbandLevelsFollowTheSpectrumOfTheBlock) {
    struct Case {
        const char* name;
        double hz[2];
        double amplitude[2];
        bool square;  // the sign of the first tone, shifted by an eighth period, at full scale
    };
    const Case cases[] = {
        {"12 kHz at -8 dBFS", {12000, 0}, {0.4, 0}, false},
        {"16 kHz at -8 dBFS", {16000, 0}, {0.4, 0}, false},
        {"440 Hz near full scale", {440, 0}, {0.95, 0}, false},
        {"1 kHz and 7 kHz at -60 dBFS", {1000, 7000}, {0.001, 0.001}, false},
        {"3 kHz and 19 kHz, loud and quiet", {3000, 19000}, {0.5, 0.0003}, false},
        // The largest transform values a block can give: no overflow anywhere.
        {"full-scale square wave on line 32", {1500, 0}, {1.0, 0}, true},
    };
    constexpr double kRate = 48000.0;
    const Tables& t = tables();
    std::vector<double> cas(kFftSize);
    for (int i = 0; i < kFftSize; ++i) cas[i] = std::cos(2.0 * M_PI * i / kFftSize) + std::sin(2.0 * M_PI * i / kFftSize);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MP2Encoder enc{};
        ASSERT_EQ(MPegInit(&enc, nullptr, MP2_RATE_48000, 11, MP2_TYPE_SINGLE), MP2_OK);
        psycho_1_mem* mem = &enc.state->psycho;
        int16_t frame[MP2_FRAME_SAMPLES];
        for (int f = 0; f < 2; ++f) {  // the second frame's block holds no leading zeros
            for (int i = 0; i < MP2_FRAME_SAMPLES; ++i) {
                const double n = f * MP2_FRAME_SAMPLES + i;
                double v = 0;
                for (int j = 0; j < 2; ++j) v += c.amplitude[j] * std::sin(2.0 * M_PI * c.hz[j] * n / kRate);
                if (c.square) v = std::sin(2.0 * M_PI * c.hz[0] * n / kRate + M_PI / 4) >= 0 ? 1.0 : -1.0;
                frame[i] = static_cast<int16_t>(std::lrint(32767.0 * v));
            }
            psycho_1_hann_fft_pickmax(mem, 0, frame);
        }
        // The reference: the same windowed block, (H / 32)^2 per line as the model scales it.
        std::vector<double> s(kFftSize);
        for (int i = 0; i < kFftSize; ++i) s[i] = mem->analysed[i] * static_cast<double>(t.window[i]) / (1 << 19);
        std::vector<double> h(kFftSize, 0.0);
        for (int k = 0; k < kFftSize; ++k)
            for (int i = 0; i < kFftSize; ++i) h[k] += s[i] * cas[(static_cast<long>(i) * k) % kFftSize];
        for (int sb = 0; sb < kSubbands; ++sb) {
            double sum = 0;
            for (int k = 16 * sb; k < 16 * sb + 16; ++k)
                sum += (k == 0 ? h[0] * h[0] : (h[k] * h[k] + h[kFftSize - k] * h[kFftSize - k]) / 2.0) / 1024.0;
            const double reference = 1000.0 * std::log10(1.0 + sum);
            const int32_t ours = mem->sublevel[sb];
            if (reference >= 1000.0) {
                EXPECT_NEAR(ours, reference, 100.0) << "subband " << sb;
            } else if (sum < 0.5) {
                EXPECT_LE(ours, 301) << "subband " << sb << ", reference " << reference;
            }
        }
        MPegExit(&enc);
    }
}

// The integer Hartley transform against the direct sum of its definition.
TEST(Mp2EncModel, HartleyTransformMatchesDefinition) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> value(-2000, 2000);
    std::vector<int32_t> x(kFftSize);
    for (auto& v : x) v = value(rng);
    std::vector<int32_t> h = x;
    fhti(h.data());
    double worst = 0;
    double scale = 0;
    for (int k = 0; k < kFftSize; ++k) {
        double sum = 0;
        for (int n = 0; n < kFftSize; ++n) {
            double a = 2.0 * M_PI * n * k / kFftSize;
            sum += x[n] * (std::cos(a) + std::sin(a));
        }
        worst = std::max(worst, std::fabs(sum - h[k]));
        scale = std::max(scale, std::fabs(sum));
    }
    EXPECT_LT(worst, scale * 2e-3);
}

TEST(Mp2EncFrameHelpers, IndicesAndNames) {
    int version = -1;
    EXPECT_EQ(SmpFrqIndex(48000, &version), 1);
    EXPECT_EQ(version, 1);
    EXPECT_EQ(SmpFrqIndex(16000, &version), 2);
    EXPECT_EQ(version, 0);
    EXPECT_EQ(SmpFrqIndex(11025, &version), -1);
    EXPECT_EQ(BitrateIndex(256, 1), 12);
    EXPECT_EQ(BitrateIndex(8, 0), 1);
    EXPECT_EQ(BitrateIndex(100, 1), -1);
    EXPECT_EQ(js_bound(0), 4);
    EXPECT_EQ(js_bound(3), 16);
    char out[32];
    ASSERT_TRUE(new_ext("take.wav", ".mp2", out, sizeof out));
    EXPECT_STREQ(out, "take.mp2");
    ASSERT_TRUE(new_ext("dir.d/take", ".mp2", out, sizeof out));
    EXPECT_STREQ(out, "dir.d/take.mp2");
    EXPECT_FALSE(new_ext("a-rather-long-name.wav", ".mp2", out, 8));
}

namespace {

std::vector<std::string> folderEntries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    return names;
}

}  // namespace

// The encoder touches no file: rebuilding the add-in-dB table and encoding
// leave the current folder empty. The model's table errors go to the trace
// hook, never to standard output.
TEST(Mp2EncModel, NoFileAccessAndNothingOnStandardOutput) {
    char pattern[] = "/tmp/vexa-mp2enc-cwdXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    testing::internal::CaptureStdout();

    std::vector<int32_t> db(kDbTableSize);
    psycho_1_init_add_db(db.data());
    auto mem = std::make_unique<psycho_1_mem>();
    const bool unusedSlot = psycho_1_read_cbound(mem.get(), kUnusedPsychoSlot);
    const bool unusedFreq = psycho_1_read_freq_band(mem.get(), kUnusedPsychoSlot);
    const bool outside = psycho_1_read_cbound(mem.get(), kPsychoSlots);
    MP2Encoder enc{};
    const bool started = MPegInit(&enc, nullptr, MP2_RATE_44100, 7, MP2_TYPE_STEREO) == MP2_OK;
    for (int f = 0; started && f < 3; ++f) {
        fillTone(enc, 1000.0, 44100.0, f * MP2_FRAME_SAMPLES);
        MPegConvert(&enc);
    }
    MPegExit(&enc);

    const std::string printed = testing::internal::GetCapturedStdout();
    const std::vector<std::string> left = folderEntries(dir);
    ASSERT_EQ(chdir(previous), 0);
    rmdir(dir.c_str());
    EXPECT_TRUE(started);
    EXPECT_FALSE(unusedSlot);
    EXPECT_FALSE(unusedFreq);
    EXPECT_FALSE(outside);
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_EQ(0, std::memcmp(db.data(), tables().dbtablei, sizeof(int32_t) * kDbTableSize));
}
