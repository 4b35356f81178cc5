// Layer II encoder steps against plain implementations of their written
// rules, value for value: the analysis filter bank, the scale-factor
// indices, the level sum, the quantiser, the greedy bit allocation, and the
// model's masker lists and global masking threshold on real frames. The
// encoder computes these by faster routes (vectors, tables, trees, lists
// relinked in place); any difference is a fault.
#include "Mp2Enc.h"
#include "Mp2EncAllocation.h"
#include "Mp2EncFilterBank.h"
#include "Mp2EncPsycho.h"
#include "Mp2EncState.h"
#include "Mp2EncTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

using namespace mp2enc;

namespace {

constexpr int kBlockSamples = 32;

// One encoder at 48 kHz, 256 kbit/s stereo (allocation table 0, 27 subbands).
struct Encoder {
    // The callback is null because the tests never call MPegConvert; they drive the single steps
    // through state(). A failed init is reported with EXPECT, since gtest's fatal assertions
    // cannot be used in a constructor.
    Encoder() { EXPECT_EQ(MPegInit(&enc, nullptr, MP2_RATE_48000, 11, MP2_TYPE_STEREO), MP2_OK); }
    ~Encoder() { MPegExit(&enc); }
    // A copy would hold the same state pointer, and both destructors would then call MPegExit on
    // it.
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    Mp2EncState* state() { return enc.state; }
    MP2Encoder enc{};
};

// The analysis filter bank as written: history with the newest sample at
// X[0], windowing, the 64 partial sums, the folding into 32 values and the
// matrix split into even and odd columns, all in 64 bits.
class ReferenceFilterBank {
public:
    void step(const int16_t* samples, int32_t* out) {
        // The shift runs from the top down so that x[i - 32] is read before it is overwritten.
        // Running upwards would repeat the newest 32 samples through the whole history.
        for (int i = kWindowTaps - 1; i >= kBlockSamples; --i) x[i] = x[i - kBlockSamples];
        for (int n = 0; n < kBlockSamples; ++n) x[kBlockSamples - 1 - n] = samples[n];
        const Tables& t = tables();
        int64_t y[64] = {};
        // Each partial sum takes 8 taps that lie 64 apart, so y[0] uses taps 0, 64, up to 448. The
        // sums stay in 64 bits, so full-scale input cannot overflow them.
        for (int i = 0; i < 64; ++i)
            for (int j = 0; j < 8; ++j) y[i] += int64_t{x[i + 64 * j]} * t.enwindowi[i + 64 * j];
        int64_t yp[32];
        // The cosine matrix is symmetric about column 16, which lets 64 sums fold into 32. For
        // example yp[16] = y[32] + y[0], yp[17] = y[33] - y[63] and yp[31] = y[47] - y[49]. y[48]
        // is left out because its cosine is zero in every row.
        yp[0] = y[16] >> 12;
        for (int i = 1; i <= 16; ++i) yp[i] = (y[16 + i] + y[16 - i]) >> 12;
        for (int i = 17; i < 32; ++i) yp[i] = (y[16 + i] - y[80 - i]) >> 12;
        // Rows i and 31 - i have equal even columns and odd columns of opposite sign. Sixteen rows
        // therefore give all 32 subbands, as the sum and the difference of the two halves.
        for (int i = 0; i < 16; ++i) {
            int64_t s0 = 0, s1 = 0;
            for (int k = 0; k < 32; k += 2) {
                // Each product is shifted before it is added. Shifting the finished sum instead
                // would round differently and break the exact comparison.
                s0 += (t.filteri[i][k] * yp[k]) >> 4;
                s1 += (t.filteri[i][k + 1] * yp[k + 1]) >> 4;
            }
            out[i] = static_cast<int32_t>((s0 + s1) >> 7);
            out[31 - i] = static_cast<int32_t>((s0 - s1) >> 7);
        }
    }

private:
    // The history lives on between calls to step(), so each channel needs its own object and the
    // blocks must arrive in order. It starts as silence.
    int16_t x[kWindowTaps] = {};
};

// Largest index whose factor covers m; 0 when even index 0's does not.
uint32_t referenceScaleFactor(uint32_t m) {
    const int32_t* sf = tables().scalefactori;
    if (m > static_cast<uint32_t>(sf[0])) return 0;
    uint32_t index = 0;
    for (int i = 0; i < kScaleFactors; ++i)
        if (static_cast<uint32_t>(sf[i]) >= m) index = static_cast<uint32_t>(i);
    return index;
}

// The level sum as written, in 0.01 dB.
int32_t referenceAddDb(int32_t a, int32_t b) {
    const int32_t* db = tables().dbtablei;
    const int32_t d = a - b;
    if (d > 9900) return a;
    if (d < -9900) return b;
    // Differences from -9 to -1 fall through to the last line, where d / 10 truncates to 0 and
    // db[0] is added to a, though b is larger. The sum thus depends on the order of its arguments,
    // and callers must keep that order.
    if (d < -9) return b + db[(-d) / 10];
    return a + db[d / 10];
}

// The quantiser as written, with the exact quotient the encoder uses for u.
uint32_t referenceQuantise(int32_t sample, int32_t factor, int q) {
    // The magnitude is taken in 64 bits, so INT32_MIN is handled, and then limited to 2^25.
    const int64_t magnitude = std::min<int64_t>(std::abs(int64_t{sample}), int64_t{1} << 25);
    // u is the sample as a fraction of its factor with 15 fractional bits: a sample equal to the
    // factor gives 32768. The division works on the magnitude and the sign follows, so it rounds
    // towards zero on both sides.
    int64_t u = magnitude * 32768 / factor;
    if (sample < 0) u = -u;
    // The class's linear map a * u + b is applied here; 0x4000 is half a unit of the 15-bit shift
    // and rounds to nearest.
    const int64_t v = ((u * ai[q] + 0x4000) >> 15) + bi[q];
    int64_t code;
    if (v >= 0)
        code = (v >> kClassShift[q]) + kClassSignBit[q];
    else
        code = (v + 0x8000) >> kClassShift[q];
    // A sample larger than its factor can land outside the class, so the code is held within 0 to
    // steps - 1.
    if (code > kClassSteps[q] - 1) code = kClassSteps[q] - 1;
    if (code < 0) code = 0;
    return static_cast<uint32_t>(code);
}

// The greedy allocation as written: the smallest ratio below 999999 among
// the subbands not full, channel 0 before 1 and the lower subband first.
int32_t referenceAllocation(const int32_t smr[kChannels][kSubbands], const uint32_t scfsi[kChannels][kSubbands],
                            uint32_t alloc[kChannels][kSubbands], int32_t adb, const frame_info* frame) {
    const int nch = frame->nch;
    const int sblimit = frame->sblimit;
    const al_table& table = *frame->alloc;
    // The header and the allocation fields are paid for first, because they are sent even for
    // subbands that get no bits.
    int32_t available = adb - kHeaderBits;
    for (int sb = 0; sb < sblimit; ++sb) available -= allocFieldWidth(frame->tab_num, sb) * nch;
    int32_t ratio[kChannels][kSubbands];
    bool full[kChannels][kSubbands];
    for (int ch = 0; ch < kChannels; ++ch)
        for (int sb = 0; sb < kSubbands; ++sb) {
            alloc[ch][sb] = 0;
            // The ratio is signal-to-noise minus signal-to-mask. With no bits allocated the first
            // term is 0, which leaves -smr. Entries outside the frame's channels and subbands
            // start as full and keep allocation 0.
            ratio[ch][sb] = ch < nch && sb < sblimit ? -smr[ch][sb] : 0;
            full[ch][sb] = !(ch < nch && sb < sblimit);
        }
    int32_t used = 0;
    for (;;) {
        // This is also the stop value: when no open subband has a ratio below it, minCh stays -1
        // and the loop ends.
        int32_t smallest = 999999;
        int minCh = -1, minSb = -1;
        for (int ch = 0; ch < nch; ++ch)
            for (int sb = 0; sb < sblimit; ++sb)
                if (!full[ch][sb] && ratio[ch][sb] < smallest) {
                    smallest = ratio[ch][sb];
                    minCh = ch;
                    minSb = sb;
                }
        if (minCh < 0) break;
        const int ba = static_cast<int>(alloc[minCh][minSb]);
        const sb_alloc& next = table[minSb][ba + 1];
        // The cost is the difference between two allocation steps. A subband has 12 groups of
        // samples per frame, so a step with group 3 and 4 bits takes 12 * 3 * 4 = 144 bits, less
        // what the present step already uses.
        int32_t cost = 12 * next.group * next.bits;
        if (ba > 0) cost -= 12 * table[minSb][ba].group * table[minSb][ba].bits;
        else cost += kSelectionBits + kScaleFactorBits * kFactorsPerSelection[scfsi[minCh][minSb]];
        // A step that does not fit closes its subband, but the search goes on, as a cheaper step
        // elsewhere may still fit. Every turn either raises an allocation or closes a subband, so
        // the loop ends.
        if (used + cost <= available) {
            alloc[minCh][minSb] = static_cast<uint32_t>(ba + 1);
            used += cost;
            ratio[minCh][minSb] = kSnrTable[next.quant] - smr[minCh][minSb];
            // A field of w bits can hold values up to 2^w - 1, so a 4-bit field closes at 15. This
            // also stops ba + 1 from going past the last step the field can express.
            if (ba + 1 >= (1 << allocFieldWidth(frame->tab_num, minSb)) - 1) full[minCh][minSb] = true;
        } else {
            full[minCh][minSb] = true;
        }
    }
    return available - used;
}

// A music-like frame of one channel: a few partials, a decaying note and noise.
void musicFrame(int16_t* out, int frame, int channel, std::mt19937& rng) {
    std::normal_distribution<double> noise(0.0, 600.0);
    const double partials[] = {196.0, 440.0, 1250.0, 3100.0, 7400.0, 12500.0};
    for (int i = 0; i < MP2_FRAME_SAMPLES; ++i) {
        // Time counts on from frame to frame, so the partials have no phase jump at frame borders.
        // The noise comes from the caller's generator, which makes each frame depend on the calls
        // before it.
        const double t = (frame * MP2_FRAME_SAMPLES + i) / 48000.0;
        double v = noise(rng);
        for (int p = 0; p < 6; ++p) v += 4000.0 / (p + 1) * std::sin(2 * M_PI * partials[p] * (1 + 0.003 * channel) * t + p);
        v *= 0.6 + 0.4 * std::sin(2 * M_PI * 3.0 * t);
        out[i] = static_cast<int16_t>(std::lrint(std::max(-32768.0, std::min(32767.0, v))));
    }
}

// A list's members in order, and the lines of that kind by a scan.
std::vector<int> listed(const psycho_1_mem* mem, int32_t head) {
    std::vector<int> lines;
    // The size limit ends the walk if the links form a loop. The result then has kHalfFft + 1
    // lines, more than any scan can return, so the comparison fails instead of hanging.
    for (int32_t k = head; k != kListEnd && lines.size() <= kHalfFft; k = mem->power[k].next) lines.push_back(k);
    return lines;
}
// The scan yields ascending lines without repeats, so equality with listed() proves membership,
// order and uniqueness at once.
std::vector<int> linesOfKind(const psycho_1_mem* mem, int32_t kind) {
    std::vector<int> lines;
    for (int k = 0; k < kHalfFft; ++k)
        if (mem->power[k].type == kind) lines.push_back(k);
    return lines;
}

}  // namespace

TEST(Mp2EncReference, FilterBankFollowsTheWrittenSteps) {
    Encoder e;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> any(-32768, 32767);
    ReferenceFilterBank reference[kChannels];
    // The three signals follow each other without a reset, so the histories also carry over the
    // change from one to the next. At 48 kHz the square waves are 500 Hz on channel 0 and 1500 Hz
    // on channel 1.
    for (int block = 0; block < 600; ++block) {
        for (int ch = 0; ch < kChannels; ++ch) {
            int16_t samples[kBlockSamples];
            for (int n = 0; n < kBlockSamples; ++n) {
                const int at = block * kBlockSamples + n;
                if (block < 200)  // full-scale square waves, the largest sums
                    samples[n] = (at / (ch ? 16 : 48)) % 2 ? 32767 : -32768;
                else if (block < 400)
                    samples[n] = static_cast<int16_t>(any(rng));
                else
                    samples[n] = static_cast<int16_t>(std::lrint(30000 * std::sin(2 * M_PI * 1000.5 * at / 48000)));
            }
            int32_t ours[kSubbands];
            int32_t expected[kSubbands];
            WindowFilterSubband(e.state(), samples, ch, ours);
            reference[ch].step(samples, expected);
            for (int sb = 0; sb < kSubbands; ++sb)
                ASSERT_EQ(ours[sb], expected[sb]) << "block " << block << ", channel " << ch << ", subband " << sb;
        }
    }
}

TEST(Mp2EncReference, ScaleFactorIndicesAreTheLargestCoveringFactor) {
    const Tables& t = tables();
    std::vector<int32_t> values = {0, 1, 7, 8, 9, (1 << 24), (1 << 24) + 1, INT32_MAX, INT32_MIN, -(1 << 24) - 1};
    // The index changes right at a factor: the factor itself is still covered, while one more
    // needs the next larger factor. Hence each factor is tried with both neighbours.
    for (int i = 0; i < kScaleFactors; ++i)
        for (int d : {-1, 0, 1}) values.push_back(t.scalefactori[i] + d);
    std::mt19937 rng(11);
    // The random values are shifted right by 0 to 23 bits, so that small peaks turn up as well as
    // large ones.
    std::uniform_int_distribution<int32_t> wide(-(1 << 25), 1 << 25);
    while (values.size() < 4000) values.push_back(wide(rng) >> (rng() % 24));

    // The struct is needed because std::make_unique does not accept an array type of fixed size.
    struct Block {
        subband_samples v;
    };
    auto block = std::make_unique<Block>();
    subband_samples& samples = block->v;
    uint32_t scalar[kChannels][kParts][kSubbands];
    size_t next = 0;
    // The last round wraps to the start of the list through the modulo, so that each block is
    // filled completely.
    while (next < values.size()) {
        // One value per subband and part is the peak; the others lie below it.
        std::vector<uint32_t> peaks;
        for (int ch = 0; ch < kChannels; ++ch)
            for (int part = 0; part < kParts; ++part)
                for (int sb = 0; sb < kSubbands; ++sb) {
                    const int32_t peak = values[next++ % values.size()];
                    const uint32_t magnitude = peak < 0 ? 0u - static_cast<uint32_t>(peak) : static_cast<uint32_t>(peak);
                    peaks.push_back(magnitude);
                    for (int b = 0; b < kBlocks; ++b)
                        samples[ch][part][b][sb] = b == static_cast<int>(rng() % kBlocks) ? peak : peak / 3;
                }
        scalefactor_calc_new(samples, scalar, kChannels, kSubbands);
        size_t k = 0;
        for (int ch = 0; ch < kChannels; ++ch)
            for (int part = 0; part < kParts; ++part)
                for (int sb = 0; sb < kSubbands; ++sb, ++k) {
                    // The peak is measured again from the stored samples, so the expected index
                    // fits what the block really holds; peaks[k] just labels a failure.
                    uint32_t m = 0;
                    for (int b = 0; b < kBlocks; ++b) {
                        const int32_t v = samples[ch][part][b][sb];
                        m = std::max(m, v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v));
                    }
                    ASSERT_EQ(scalar[ch][part][sb], referenceScaleFactor(m)) << "peak " << peaks[k];
                }
    }
}

TEST(Mp2EncReference, LevelSumFollowsTheWrittenRule) {
    for (int32_t a : {kFloor, -5000, 0, 3000, 9000}) {
        // The sweep passes both 99 dB cut-offs and the step between -9 and -10, where the rule
        // changes branch.
        for (int32_t d = -25000; d <= 25000; ++d) {
            const int32_t b = a - d;
            ASSERT_EQ(add_dbi(a, b), referenceAddDb(a, b)) << a << " and " << b;
        }
    }
}

TEST(Mp2EncReference, QuantiserFollowsTheWrittenRule) {
    const Tables& t = tables();
    std::mt19937 rng(5);
    for (int q = 1; q < kClasses; ++q) {
        for (int index = 0; index < kScaleFactors; ++index) {
            const int32_t f = t.scalefactori[index];
            // The range reaches an eighth beyond the factor on both sides, to exercise the limits
            // on the code.
            std::uniform_int_distribution<int32_t> within(-f - f / 8, f + f / 8);
            for (int n = 0; n < 200; ++n) {
                // The first four samples are fixed: the factor with either sign, zero, and -2^30,
                // which lies beyond the 2^25 limit on the magnitude.
                const int32_t sample = n < 4 ? std::vector<int32_t>{f, -f, 0, INT32_MIN / 2}[n] : within(rng);
                ASSERT_EQ(quantise_sample(sample, f, q), referenceQuantise(sample, f, q))
                    << "sample " << sample << ", factor " << index << ", class " << q;
            }
        }
    }
}

TEST(Mp2EncReference, AllocationFollowsTheWrittenGreedyRule) {
    Encoder e;
    const frame_info* frame = &e.state()->frame;
    std::mt19937 rng(17);
    // In every third trial the ratios are reduced to multiples of 100 from -300 to 600, ten values
    // at most, so many subbands tie.
    std::uniform_int_distribution<int32_t> ratio(-3000, 6000);
    std::uniform_int_distribution<int32_t> bits(200, 6200);
    for (int trial = 0; trial < 400; ++trial) {
        int32_t smr[kChannels][kSubbands];
        uint32_t scfsi[kChannels][kSubbands];
        for (int ch = 0; ch < kChannels; ++ch)
            for (int sb = 0; sb < kSubbands; ++sb) {
                // Repeated values make ties, which the order must break.
                smr[ch][sb] = trial % 3 == 0 ? 100 * (ratio(rng) / 1000) : ratio(rng);
                scfsi[ch][sb] = rng() % 4;
            }
        uint32_t ours[kChannels][kSubbands];
        uint32_t expected[kChannels][kSubbands];
        // Every fifth trial takes 200 to 6200 bits off the budget, so that it runs out early. If
        // nothing remains after the fixed fields, no step fits and both sides must report the same
        // remainder.
        int32_t adb = e.state()->adbx - (trial % 5 == 0 ? bits(rng) : 0);
        // The reference must run first: a_bit_allocation_new gets adb by pointer, and the value it
        // leaves there is compared with the reference's remainder.
        const int32_t expectedLeft = referenceAllocation(smr, scfsi, expected, adb, frame);
        a_bit_allocation_new(smr, scfsi, ours, &adb, frame);
        EXPECT_EQ(adb, expectedLeft) << "trial " << trial;
        for (int ch = 0; ch < kChannels; ++ch)
            for (int sb = 0; sb < kSubbands; ++sb)
                ASSERT_EQ(ours[ch][sb], expected[ch][sb]) << "trial " << trial << ", " << ch << "/" << sb;
    }
}

// On real frames: after each step of the model the lists hold exactly the
// maskers of their kind in ascending order, and the global threshold of
// each entry is the sum, in list order, of every masker within reach.
TEST(Mp2EncReference, MaskerListsAndThresholdOnMusicFrames) {
    Encoder e;
    psycho_1_mem* mem = &e.state()->psycho;
    std::mt19937 rng(23);
    // Half of the encoder's 256 kbit/s, as the model takes the rate of one channel.
    const int bitratePerChannel = 128;
    int tonesSeen = 0;
    for (int frame = 0; frame < 40; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        int16_t samples[MP2_FRAME_SAMPLES];
        musicFrame(samples, frame, 0, rng);
        psycho_1_hann_fft_pickmax(mem, 0, samples);
        psycho_1_tonal_label(mem);
        ASSERT_EQ(listed(mem, mem->tonelist), linesOfKind(mem, MASKER_TONE));
        psycho_1_noise_label(mem);
        ASSERT_EQ(listed(mem, mem->tonelist), linesOfKind(mem, MASKER_TONE));
        ASSERT_EQ(listed(mem, mem->noiselist), linesOfKind(mem, MASKER_NOISE));
        psycho_1_subsampling(mem);
        // These lists are taken after the last step that removes maskers, and the expected
        // thresholds below are built from them.
        const std::vector<int> tones = listed(mem, mem->tonelist);
        const std::vector<int> noises = listed(mem, mem->noiselist);
        ASSERT_EQ(tones, linesOfKind(mem, MASKER_TONE));
        ASSERT_EQ(noises, linesOfKind(mem, MASKER_NOISE));
        tonesSeen += static_cast<int>(tones.size());
        // Positions are in 0.01 Bark, so 50 is half a Bark. Checking neighbours is enough because
        // the list is in ascending order.
        for (size_t i = 1; i < tones.size(); ++i)
            EXPECT_GE(mem->ltg[mem->power[tones[i]].map].bark - mem->ltg[mem->power[tones[i - 1]].map].bark, 50)
                << "tonal maskers closer than 0.5 Bark";
        for (const std::vector<int>* list : {&tones, &noises})
            for (int k : *list) EXPECT_GE(mem->power[k].x, mem->ltg[mem->power[k].map].hear) << "line " << k;

        psycho_1_threshold(mem, bitratePerChannel);
        for (int i = 1; i <= mem->entries; ++i) {
            const int32_t zi = mem->ltg[i].bark;
            int32_t t = kFloor;
            // Tonal maskers are added before noise maskers. The level sum rounds at each addition,
            // so another order could give a slightly different total.
            for (int kind = 0; kind < 2; ++kind) {
                for (int k : kind == 0 ? tones : noises) {
                    const int32_t x = mem->power[k].x;
                    const int32_t z = mem->ltg[mem->power[k].map].bark;
                    const int32_t dz = zi - z;
                    // A masker reaches from 3 Bark below itself up to, but not including, 8 Bark
                    // above.
                    if (dz < -300 || dz >= 800) continue;
                    // The masking index grows with the masker's position and is larger for tones.
                    // At z = 1000 (10 Bark) a tone gets 274 + 603 = 877, or 8.77 dB, and noise 174
                    // + 203 = 377, or 3.77 dB.
                    const int32_t index = kind == 0 ? ((z * 9011) >> 15) + 603 : ((z * 5734) >> 15) + 203;
                    t = referenceAddDb(t, x + vf(x, dz) - index);
                }
            }
            // The threshold in quiet, lowered by 12 dB, joins last and as the first argument,
            // since the level sum is not symmetric for small differences.
            const int32_t expected = referenceAddDb(mem->ltg[i].hear - 1200, t);
            ASSERT_EQ(mem->ltg[i].x, expected) << "entry " << i;
        }
    }
    // Empty lists would satisfy the comparisons above without testing anything, so more than one
    // tone per frame on average is required.
    EXPECT_GT(tonesSeen, 40) << "the frames should hold tonal maskers";
}
