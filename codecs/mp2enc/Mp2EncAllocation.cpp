#include "Mp2EncAllocation.h"

#include "Mp2EncBitStream.h"
#include "Mp2EncDivision.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace mp2enc {

namespace {

constexpr int kBlocksPerGroup = 3;
constexpr int kGroups = kBlocks / kBlocksPerGroup;
constexpr int32_t kNoSmallest = 999999;
constexpr int32_t kRoundHalf = 0x4000;
constexpr int32_t kOne15 = 0x8000;

// Class of a scale-factor index difference: 0 (<= -3), 1 (-2, -1), 2 (0), 3 (1, 2), 4 (>= 3).
int differenceClass(int d) {
    if (d <= -3) return 0;
    if (d < 0) return 1;
    if (d == 0) return 2;
    if (d < 3) return 3;
    return 4;
}

int sampleCost(int quantClass) { return 12 * kClassGroup[quantClass] * kClassBits[quantClass]; }

// The slot with the smallest noise-to-mask ratio, the lowest slot among
// equals, kept in a tournament tree over the slots: changing one slot's
// ratio replays only its path to the root. Each node holds its winner as
// one key, the ratio above the slot, so that a match is a single minimum
// and the lower slot wins a tie by itself.
template <int Slots>
class SmallestSlot {
public:
    explicit SmallestSlot(const int32_t* ratios) : ratios_(ratios) {
        for (int i = 0; i < Slots; ++i) keys_[Slots + i] = key(i);
        for (int n = Slots - 1; n > 0; --n) keys_[n] = std::min(keys_[2 * n], keys_[2 * n + 1]);
    }
    int slot() const { return static_cast<int>(keys_[1] & kSlotMask); }
    void changed(int slot) {
        int n = Slots + slot;
        uint64_t winner = keys_[n] = key(slot);
        for (; n > 1; n /= 2) {
            winner = std::min(winner, keys_[n ^ 1]);
            keys_[n / 2] = winner;
        }
    }

private:
    static constexpr uint64_t kSlotMask = 0xFFFFFFFFu;
    // The ratio with its sign bit flipped orders as an unsigned number.
    uint64_t key(int slot) const {
        return (static_cast<uint64_t>(static_cast<uint32_t>(ratios_[slot]) ^ 0x80000000u) << 32) |
               static_cast<uint32_t>(slot);
    }

    const int32_t* ratios_;
    uint64_t keys_[2 * Slots];
};

}  // namespace

int allocTableFor(const frame_header* header, int nch) {
    if (header->version == 0) return kLsfAllocTable;
    int b = kBitrateTable[1][header->bitrate_index] / (nch > 0 ? nch : 1);
    int r = kSampleRateTable[1][header->sampling_frequency] / 1000;
    if ((r == 48 && b >= 56) || (b >= 56 && b <= 80)) return 0;
    if (r != 48 && b >= 96) return 1;
    if (r != 32 && b <= 48) return 2;
    return 3;
}

int read_bit_alloc(int table, al_table* dest) {
    std::memset(dest, 0, sizeof(al_table));
    int limit = allocTableLimit(table);
    for (int sb = 0; sb < limit; ++sb) {
        int entries = 1 << allocFieldWidth(table, sb);
        for (int ba = 0; ba < entries; ++ba) {
            int q = allocClass(table, sb, ba);
            (*dest)[sb][ba] = sb_alloc{kClassSteps[q], kClassBits[q], kClassGroup[q], q};
        }
    }
    return limit;
}

int pick_table(frame_info* frame) {
    int table = allocTableFor(frame->header, frame->nch);
    if (table != frame->tab_num) {
        read_bit_alloc(table, frame->alloc);
        frame->tab_num = table;
    }
    return allocTableLimit(table);
}

int encode_init(const frame_info* frame) { return frame->tab_num; }

void Initencode_new(Mp2EncState* s) {
    std::memset(s->bit_alloc, 0, sizeof s->bit_alloc);
    std::memset(s->scfsi, 0, sizeof s->scfsi);
}

void sf_transmission_pattern(uint32_t scalar[kChannels][kParts][kSubbands], uint32_t scfsi[kChannels][kSubbands],
                             const frame_info* frame) {
    for (int ch = 0; ch < frame->nch; ++ch) {
        for (int sb = 0; sb < frame->sblimit; ++sb) {
            uint32_t& s0 = scalar[ch][0][sb];
            uint32_t& s1 = scalar[ch][1][sb];
            uint32_t& s2 = scalar[ch][2][sb];
            int c1 = differenceClass(static_cast<int>(s0) - static_cast<int>(s1));
            int c2 = differenceClass(static_cast<int>(s1) - static_cast<int>(s2));
            switch (kSelectionPattern[c1][c2]) {
                case 0x123:
                    scfsi[ch][sb] = 0;
                    break;
                case 0x122:
                    scfsi[ch][sb] = 3;
                    s2 = s1;
                    break;
                case 0x133:
                    scfsi[ch][sb] = 3;
                    s1 = s2;
                    break;
                case 0x113:
                    scfsi[ch][sb] = 1;
                    s1 = s0;
                    break;
                case 0x111:
                    scfsi[ch][sb] = 2;
                    s1 = s2 = s0;
                    break;
                case 0x222:
                    scfsi[ch][sb] = 2;
                    s0 = s2 = s1;
                    break;
                case 0x333:
                    scfsi[ch][sb] = 2;
                    s0 = s1 = s2;
                    break;
                default: {  // 0x444
                    scfsi[ch][sb] = 2;
                    uint32_t low = s0 < s2 ? s0 : s2;
                    s0 = s1 = s2 = low;
                    break;
                }
            }
        }
    }
}

void main_bit_allocation_new(const int32_t smr[kChannels][kSubbands], const uint32_t scfsi[kChannels][kSubbands],
                             uint32_t bit_alloc[kChannels][kSubbands], int32_t* adb, const frame_info* frame) {
    // Fixed bitrate, no joint stereo: the plain greedy allocation.
    a_bit_allocation_new(smr, scfsi, bit_alloc, adb, frame);
}

int32_t a_bit_allocation_new(const int32_t smr[kChannels][kSubbands], const uint32_t scfsi[kChannels][kSubbands],
                             uint32_t bit_alloc[kChannels][kSubbands], int32_t* adb, const frame_info* frame) {
    const int nch = frame->nch;
    const int sblimit = frame->sblimit;
    const int jsbound = frame->jsbound;
    const int table = frame->tab_num;
    const al_table& alloc = *frame->alloc;

    int width[kSubbands];
    int32_t fixed = kHeaderBits + (frame->header->error_protection ? kCrcBits : 0);
    for (int sb = 0; sb < sblimit; ++sb) {
        width[sb] = allocFieldWidth(table, sb);
        fixed += width[sb] * (sb < jsbound ? nch : 1);
    }
    const int32_t available = *adb - fixed;

    // Noise-to-mask ratio of each channel and subband in (channel, subband)
    // order; a subband that cannot be raised any more holds kFull.
    constexpr int32_t kFull = INT32_MAX;
    constexpr int kSlots = kChannels * kSubbands;
    int32_t mnr[kSlots];
    for (int ch = 0; ch < kChannels; ++ch) {
        for (int sb = 0; sb < kSubbands; ++sb) {
            bit_alloc[ch][sb] = 0;
            const bool open = ch < nch && sb < sblimit;
            mnr[ch * kSubbands + sb] = open ? -smr[ch][sb] : kFull;
        }
    }

    int32_t used = 0;
    SmallestSlot<kSlots> smallest(mnr);
    for (;;) {
        // The smallest ratio below 999999; the first one wins a tie.
        const int slot = smallest.slot();
        if (mnr[slot] >= kNoSmallest) break;
        const int minCh = slot / kSubbands;
        const int minSb = slot % kSubbands;

        const int ba = static_cast<int>(bit_alloc[minCh][minSb]);
        const int nextClass = alloc[minSb][ba + 1].quant;
        int32_t cost = sampleCost(nextClass);
        if (ba > 0) cost -= sampleCost(alloc[minSb][ba].quant);
        const bool shared = nch == 2 && minSb >= jsbound;
        if (ba == 0) {
            cost += kSelectionBits + kScaleFactorBits * kFactorsPerSelection[scfsi[minCh][minSb]];
            if (shared) {
                const int other = 1 - minCh;
                cost += kSelectionBits + kScaleFactorBits * kFactorsPerSelection[scfsi[other][minSb]];
            }
        }
        if (used + cost <= available) {
            bit_alloc[minCh][minSb] = static_cast<uint32_t>(ba + 1);
            used += cost;
            mnr[slot] = kSnrTable[nextClass] - smr[minCh][minSb];
            if (ba + 1 >= (1 << width[minSb]) - 1) mnr[slot] = kFull;
        } else {
            mnr[slot] = kFull;
        }
        smallest.changed(slot);
        if (shared) {
            const int other = 1 - minCh;
            bit_alloc[other][minSb] = bit_alloc[minCh][minSb];
            mnr[other * kSubbands + minSb] = mnr[slot];
            smallest.changed(other * kSubbands + minSb);
        }
    }
    *adb = available - used;
    return *adb;
}

namespace {

// The quantiser of one class: u is the sample as a fraction of its scale
// factor, 2^15 = 1.0 (the exact quotient: dividing by (factor >> 8) + 1
// instead would shrink samples of small factors by up to half).
inline uint32_t quantiseFraction(int64_t u, int quantClass) {
    const int64_t v = ((u * ai[quantClass] + kRoundHalf) >> 15) + bi[quantClass];
    // v >= 0: (v >> shift) + 2^n; v < 0: (v + 1.0) >> shift. The sign picks
    // the terms by masks: it is as good as random, a branch on it is not.
    const int64_t negative = v >> 63;  // all ones below 0
    int64_t code = ((v + (negative & kOne15)) >> kClassShift[quantClass]) + (~negative & kClassSignBit[quantClass]);
    // A sample at (or beyond) its scale factor would land one step above the
    // class: keep it on the largest code instead of aliasing grouped triples.
    const int64_t largest = kClassSteps[quantClass] - 1;
    code = code > largest ? largest : code;
    code = code < 0 ? 0 : code;
    return static_cast<uint32_t>(code);
}

constexpr uint64_t kMaxMagnitude = uint64_t{1} << 25;  // keeps the dividend below 2^40

inline int64_t fraction(int32_t sample, uint64_t inverse) {
    const int64_t sign = sample < 0 ? -1 : 0;
    uint64_t magnitude = static_cast<uint64_t>((int64_t{sample} ^ sign) - sign);
    magnitude = magnitude > kMaxMagnitude ? kMaxMagnitude : magnitude;  // beyond any factor: clamped below
    const int64_t q = static_cast<int64_t>(divideExact(magnitude * kOne15, inverse));
    return (q ^ sign) - sign;
}

}  // namespace

uint32_t quantise_sample(int32_t sample, int32_t scaleFactor, int quantClass) {
    const uint32_t f = static_cast<uint32_t>(scaleFactor);
    return quantiseFraction(fraction(sample, reciprocal(f)), quantClass);
}

void subband_quantization_new(const uint32_t scalar[kChannels][kParts][kSubbands], const subband_samples& sb_sample,
                              const uint32_t bit_alloc[kChannels][kSubbands],
                              uint32_t sbq[kChannels][kParts][kBlocks][kSubbands], const frame_info* frame) {
    const int32_t* sf = tables().scalefactori;
    for (int ch = 0; ch < frame->nch; ++ch) {
        for (int sb = 0; sb < kSubbands; ++sb) {
            if (sb >= frame->sblimit || bit_alloc[ch][sb] == 0) {
                for (int part = 0; part < kParts; ++part)
                    for (int b = 0; b < kBlocks; ++b) sbq[ch][part][b][sb] = 0;
                continue;
            }
            const int q = (*frame->alloc)[sb][bit_alloc[ch][sb]].quant;
            for (int part = 0; part < kParts; ++part) {
                const uint64_t inverse = reciprocal(static_cast<uint32_t>(sf[scalar[ch][part][sb]]));
                for (int b = 0; b < kBlocks; ++b)
                    sbq[ch][part][b][sb] = quantiseFraction(fraction(sb_sample[ch][part][b][sb], inverse), q);
            }
        }
    }
}

void write_bit_alloc(const uint32_t bit_alloc[kChannels][kSubbands], const frame_info* frame, bit_stream* bs) {
    for (int sb = 0; sb < frame->sblimit; ++sb) {
        int width = allocFieldWidth(frame->tab_num, sb);
        int channels = sb < frame->jsbound ? frame->nch : 1;
        for (int ch = 0; ch < channels; ++ch) putbits(bs, bit_alloc[ch][sb], width);
    }
}

void write_scalefactors(const uint32_t bit_alloc[kChannels][kSubbands], const uint32_t scfsi[kChannels][kSubbands],
                        const uint32_t scalar[kChannels][kParts][kSubbands], const frame_info* frame,
                        bit_stream* bs) {
    for (int sb = 0; sb < frame->sblimit; ++sb)
        for (int ch = 0; ch < frame->nch; ++ch)
            if (bit_alloc[ch][sb]) putbits(bs, scfsi[ch][sb], kSelectionBits);
    for (int sb = 0; sb < frame->sblimit; ++sb) {
        for (int ch = 0; ch < frame->nch; ++ch) {
            if (!bit_alloc[ch][sb]) continue;
            switch (scfsi[ch][sb]) {
                case 0:
                    for (int part = 0; part < kParts; ++part) putbits(bs, scalar[ch][part][sb], kScaleFactorBits);
                    break;
                case 1:
                case 3:
                    putbits(bs, scalar[ch][0][sb], kScaleFactorBits);
                    putbits(bs, scalar[ch][2][sb], kScaleFactorBits);
                    break;
                default:
                    putbits(bs, scalar[ch][0][sb], kScaleFactorBits);
                    break;
            }
        }
    }
}

void write_samples_new(const uint32_t sbq[kChannels][kParts][kBlocks][kSubbands],
                       const uint32_t bit_alloc[kChannels][kSubbands], const frame_info* frame, bit_stream* bs) {
    BitGatherer out(bs);
    for (int part = 0; part < kParts; ++part) {
        for (int g = 0; g < kGroups; ++g) {
            const int b0 = g * kBlocksPerGroup;
            for (int sb = 0; sb < frame->sblimit; ++sb) {
                int channels = sb < frame->jsbound ? frame->nch : 1;
                for (int ch = 0; ch < channels; ++ch) {
                    if (!bit_alloc[ch][sb]) continue;
                    const int q = (*frame->alloc)[sb][bit_alloc[ch][sb]].quant;
                    const uint32_t c0 = sbq[ch][part][b0][sb];
                    const uint32_t c1 = sbq[ch][part][b0 + 1][sb];
                    const uint32_t c2 = sbq[ch][part][b0 + 2][sb];
                    if (kClassGroup[q] == 1) {
                        const uint32_t steps = static_cast<uint32_t>(kClassSteps[q]);
                        out.put(c0 + steps * (c1 + steps * c2), kClassBits[q]);
                    } else {
                        out.put(c0, kClassBits[q]);
                        out.put(c1, kClassBits[q]);
                        out.put(c2, kClassBits[q]);
                    }
                }
            }
        }
    }
    out.flush();
}

}  // namespace mp2enc
