#include "Mp2EncPsycho.h"

#include "Mp2EncDivision.h"
#include "TraceL.h"

#include <cstring>
#include <initializer_list>

namespace mp2enc {

namespace {

constexpr int32_t kLogPerOctave = 301;
constexpr int kLogPrecisionBit = 20;
// The windowed block keeps five bits more than the level scale needs: at 11
// bits a quiet signal drowns in the rounding of the window and the transform,
// and the transform's flooring shifts pile up in lines 0 and 511 as a false
// 10 to 20 dB. The window product is rounded to the nearest unit; flooring
// it would add a constant -0.5 to every sample, which line 0 reads as well.
constexpr int kWindowedShift = 14;
constexpr int kExtraBits = 5;
// A line's energy is (H / 2^(5 + kExtraBits))^2 taken from the exact square:
// shifting H before squaring would floor every small negative value to -1
// and give empty lines the energy 1 (0 dB), so that subbands holding nothing
// read some 12 dB and take bits from the signal.
constexpr int kEnergyShift = 2 * (5 + kExtraBits);
constexpr int32_t kWindowedRound = int32_t{1} << (kWindowedShift - 1);
constexpr int kLinesPerSubband = 16;
constexpr int32_t kTonalMargin = 700;
constexpr int kFirstTonalLine = 2;
constexpr int kLastTonalLine = 499;
constexpr int32_t kCloseDifference = -9;
constexpr int32_t kTonalDistance = 50;       // 0.5 Bark
constexpr int32_t kMaskLow = -300;           // masking reaches 3 Bark below
constexpr int32_t kMaskHigh = 800;           // and 8 Bark above
constexpr int32_t kToneIndexSlope = 9011;    // 0.275 x 2^15
constexpr int32_t kToneIndexOffset = 603;
constexpr int32_t kNoiseIndexSlope = 5734;   // 0.175 x 2^15
constexpr int32_t kNoiseIndexOffset = 203;
constexpr int32_t kHighRateOffset = 1200;
constexpr int kHighRatePerChannel = 96;
constexpr int32_t kFactor14 = 14;
constexpr int32_t kSqrt2Q12 = 5793;
// Dividends below this, by a band width below 2^8, divide exactly by reciprocal.
constexpr uint64_t kExactDividends = uint64_t{1} << 56;

// Half width of the tonal neighbourhood of line k.
int tonalWidth(int k) {
    if (k >= 3 && k <= 62) return 2;
    if (k >= 63 && k <= 126) return 3;
    if (k >= 127 && k <= 254) return 6;
    if (k >= 255 && k <= 500) return 12;
    return 0;
}

int highestBit(uint64_t v) { return 63 - __builtin_clzll(v); }

// add_dbi with the table at hand, for the inner loops: db is the table by
// level difference, centred (Tables::dbByDifference + kDbSpan). Beyond its
// reach a sum is the louder level as it is, which the table's ends give.
inline int32_t addDb(const int16_t* db, int32_t a, int32_t b) {
    int32_t d = a - b;
    const int32_t base = d < kCloseDifference ? b : a;
    d = d < -kDbSpan ? -kDbSpan : d;
    d = d > kDbSpan ? kDbSpan : d;
    return base + db[d];
}

inline const int16_t* dbTable() { return tables().dbByDifference + kDbSpan; }

// The tonal and the non-tonal maskers as two lists in ascending order, in
// one pass over the lines.
void buildLists(psycho_1_mem* mem) {
    int32_t* link[2] = {&mem->tonelist, &mem->noiselist};
    for (int k = 0; k < kHalfFft; ++k) {
        mask_i& p = mem->power[k];
        if (p.type == MASKER_NONE) continue;
        int32_t** at = &link[p.type == MASKER_TONE ? 0 : 1];
        **at = k;
        *at = &p.next;
    }
    *link[0] = kListEnd;
    *link[1] = kListEnd;
}

void removeMasker(mask_i& p) {
    p.x = kFloor;
    p.type = MASKER_NONE;
}

int32_t hearOf(const psycho_1_mem* mem, int line) { return mem->ltg[mem->power[line].map].hear; }
int32_t barkOf(const psycho_1_mem* mem, int line) { return mem->ltg[mem->power[line].map].bark; }

// One radix-4 stage: four transforms of length k become one of length 4k.
void hartleyStage(int32_t* f, int k, const int32_t (*factors)[4]) {
    const int n = kFftSize;
    for (int base = 0; base < n; base += 4 * k) {
        int32_t* p = f + base;
        // Index 0 of each quarter.
        int32_t a0 = p[0] + p[k];
        int32_t ak = p[0] - p[k];
        int32_t b0 = p[2 * k] + p[3 * k];
        int32_t bk = p[2 * k] - p[3 * k];
        p[0] = a0 + b0;
        p[2 * k] = a0 - b0;
        p[k] = ak + bk;
        p[3 * k] = ak - bk;
        // Index k/2: the rotations by a quarter and an eighth turn.
        const int h = k / 2;
        int32_t ah = p[h] + p[k + h];
        int32_t a3h = p[h] - p[k + h];
        int32_t r2 = static_cast<int32_t>((static_cast<int64_t>(p[2 * k + h]) * kSqrt2Q12) >> 12);
        int32_t r3 = static_cast<int32_t>((static_cast<int64_t>(p[3 * k + h]) * kSqrt2Q12) >> 12);
        p[h] = ah + r2;
        p[2 * k + h] = ah - r2;
        p[k + h] = a3h + r3;
        p[3 * k + h] = a3h - r3;
        for (int i = 1; i < h; ++i) {
            const int64_t c1 = factors[i - 1][0];
            const int64_t s1 = factors[i - 1][1];
            const int64_t c2 = factors[i - 1][2];
            const int64_t s2 = factors[i - 1][3];
            // First half-stage: pairs (P0, P1) and (P2, P3), angle 2t.
            int32_t u = static_cast<int32_t>((c2 * p[k + i] + s2 * p[2 * k - i]) >> kFactor14);
            int32_t v = static_cast<int32_t>((s2 * p[k + i] - c2 * p[2 * k - i]) >> kFactor14);
            int32_t ai0 = p[i] + u;
            int32_t aki = p[i] - u;          // A[k + i]
            int32_t akm = p[k - i] + v;      // A[k - i]
            int32_t a2km = p[k - i] - v;     // A[2k - i]
            int32_t u2 = static_cast<int32_t>((c2 * p[3 * k + i] + s2 * p[4 * k - i]) >> kFactor14);
            int32_t v2 = static_cast<int32_t>((s2 * p[3 * k + i] - c2 * p[4 * k - i]) >> kFactor14);
            int32_t bi0 = p[2 * k + i] + u2;
            int32_t bki = p[2 * k + i] - u2;
            int32_t bkm = p[3 * k - i] + v2;
            int32_t b2km = p[3 * k - i] - v2;
            // Second half-stage: angle t.
            int32_t x1 = static_cast<int32_t>((c1 * bi0 + s1 * b2km) >> kFactor14);
            int32_t x2 = static_cast<int32_t>((s1 * bi0 - c1 * b2km) >> kFactor14);
            int32_t x3 = static_cast<int32_t>((s1 * bkm + c1 * bki) >> kFactor14);
            int32_t x4 = static_cast<int32_t>((c1 * bkm - s1 * bki) >> kFactor14);
            p[i] = ai0 + x1;
            p[2 * k + i] = ai0 - x1;
            p[2 * k - i] = a2km + x2;
            p[4 * k - i] = a2km - x2;
            p[k - i] = akm + x3;
            p[3 * k - i] = akm - x3;
            p[k + i] = aki + x4;
            p[3 * k + i] = aki - x4;
        }
    }
}

// The transform after its bit-reversal permutation: the 4-point transforms,
// then the radix-4 stages.
void hartleyStages(int32_t* f) {
    for (int i = 0; i < kFftSize; i += 4) {
        int32_t e0 = f[i] + f[i + 1];
        int32_t e1 = f[i] - f[i + 1];
        int32_t o0 = f[i + 2] + f[i + 3];
        int32_t o1 = f[i + 2] - f[i + 3];
        f[i] = e0 + o0;
        f[i + 2] = e0 - o0;
        f[i + 1] = e1 + o1;
        f[i + 3] = e1 - o1;
    }
    const int32_t (*factors)[4] = tables().integertables;
    for (int k = 4; k < kFftSize; k *= 4) {
        hartleyStage(f, k, factors);
        factors += k / 2 - 1;
    }
}

}  // namespace

int32_t plog10i(uint64_t v) {
    if (v <= 1) return kFloor;
    int n = highestBit(v);
    uint64_t rest = v - (uint64_t{1} << n);
    int topBit = n;  // the divisor is 2^topBit: a shift
    if (n > kLogPrecisionBit) {
        rest >>= (n - kLogPrecisionBit);
        topBit = kLogPrecisionBit;
    }
    return static_cast<int32_t>(kLogPerOctave * n + static_cast<int64_t>((rest * kLogPerOctave) >> topBit));
}

int32_t add_dbi(int32_t a, int32_t b) { return addDb(dbTable(), a, b); }

int32_t vf(int32_t x, int32_t dz) {
    int32_t c = (x * 13107) >> 15;  // 0.4 x
    if (dz <= -101) return 17 * dz - c + 1100;
    if (dz < 0) return dz * (c + 600) / 100;
    if (dz <= 99) return -17 * dz;
    return (1700 - ((x * 4915) >> 15)) * (100 - dz) / 100 - 1700;
}

int psychoSlot(const frame_header* header) {
    return header->sampling_frequency + (header->version == 0 ? 4 : 0);
}

bool psycho_1_read_cbound(psycho_1_mem* mem, int slot) {
    const PsychoSlot* table = (slot >= 0 && slot < kPsychoSlots) ? &tables().psycho[slot] : nullptr;
    if (!table || table->bounds == 0) {
        TraceL(TRACE_INFO, "Internal error (read_cbound())\n");
        return false;
    }
    for (int i = 0; i < table->bounds; ++i) {
        if (table->cbound[i] == 0) {
            TraceL(TRACE_INFO, "Internal error (read_cbound())\n");
            return false;
        }
        mem->cbound[i] = table->cbound[i];
    }
    mem->crit_band = table->bounds;
    return true;
}

bool psycho_1_read_freq_band(psycho_1_mem* mem, int slot) {
    const PsychoSlot* table = (slot >= 0 && slot < kPsychoSlots) ? &tables().psycho[slot] : nullptr;
    if (!table || table->entries == 0) {
        TraceL(TRACE_INFO, "Internal error (read_freq_band())\n");
        return false;
    }
    mem->ltg[0] = g_thres_i{0, 0, 0, 0};
    for (int i = 1; i <= table->entries; ++i) {
        const FreqEntry& e = table->freq[i];
        if (e.line == 0) {
            TraceL(TRACE_INFO, "Internal error (read_freq_band())\n");
            return false;
        }
        mem->ltg[i] = g_thres_i{e.line, e.bark, e.hear, 0};
    }
    mem->entries = table->entries;
    return true;
}

void psycho_1_make_map(psycho_1_mem* mem) {
    // Each line belongs to the last entry at or below it (entry 1 at least).
    int entry = 1;
    for (int k = 0; k < kHalfFft; ++k) {
        while (entry < mem->entries && mem->ltg[entry + 1].line <= k) ++entry;
        mem->power[k].map = entry;
    }
}

bool Initpsycho_1(psycho_1_mem* mem, const frame_info* frame) {
    std::memset(mem->fft_buf, 0, sizeof mem->fft_buf);
    for (int ch = 0; ch < kChannels; ++ch) mem->off[ch] = kPsychoStartOffset;
    int slot = psychoSlot(frame->header);
    if (!psycho_1_read_cbound(mem, slot)) return false;
    if (!psycho_1_read_freq_band(mem, slot)) return false;
    psycho_1_make_map(mem);
    return true;
}

void fhti(int32_t* f) {
    const uint16_t* reversed = tables().bitReversed;
    for (int i = 0; i < kFftSize; ++i) {
        const int j = reversed[i];
        if (i < j) {
            int32_t t = f[i];
            f[i] = f[j];
            f[j] = t;
        }
    }
    hartleyStages(f);
}

void psycho_1_fft(psycho_1_mem* mem) {
    const int32_t* h = mem->hartley;
    auto sq = [](int32_t v) {
        const int64_t s = v;
        return static_cast<uint64_t>(s * s);
    };
    mem->energy[0] = sq(h[0]) >> kEnergyShift;
    mem->energy[kHalfFft] = sq(h[kHalfFft]) >> kEnergyShift;
    for (int k = 1; k < kHalfFft; ++k) mem->energy[k] = (sq(h[k]) + sq(h[kFftSize - k])) >> (kEnergyShift + 1);
}

void psycho_1_hann_fft_pickmax(psycho_1_mem* mem, int ch, const int16_t* samples) {
    const Tables& t = tables();
    int16_t* ring = mem->fft_buf[ch];
    const int off = mem->off[ch];
    // Store the frame at (off + i) mod ring size.
    const int first = kPsychoRing - off < kFrameSamples ? kPsychoRing - off : kFrameSamples;
    std::memcpy(ring + off, samples, sizeof(int16_t) * static_cast<size_t>(first));
    std::memcpy(ring, samples + first, sizeof(int16_t) * static_cast<size_t>(kFrameSamples - first));
    // Analyse from (off + 1216) mod ring size: 192 samples before the frame
    // on. The windowed block goes straight to its bit-reversed place, the
    // transform's first step.
    const int start = (off + kPsychoLead) % kPsychoRing;
    const int straight = kPsychoRing - start < kFftSize ? kPsychoRing - start : kFftSize;
    for (int i = 0; i < straight; ++i) mem->analysed[i] = ring[start + i];
    for (int i = straight; i < kFftSize; ++i) mem->analysed[i] = ring[i - straight];
    for (int i = 0; i < kFftSize; ++i)
        mem->hartley[t.bitReversed[i]] =
            (mem->analysed[i] * static_cast<int32_t>(t.window[i]) + kWindowedRound) >> kWindowedShift;
    mem->off[ch] = (off + kFrameSamples) % kPsychoRing;

    hartleyStages(mem->hartley);
    psycho_1_fft(mem);
    for (int k = 0; k < kHalfFft; ++k) {
        mask_i& p = mem->power[k];
        p.x = mem->energy[k] == 0 ? kSilentLine : plog10i(mem->energy[k]);
        p.type = MASKER_NONE;
        p.next = kNoLink;
    }
    for (int j = 0; j < kSubbands; ++j) {
        uint64_t sum = 1;
        for (int k = 0; k < kLinesPerSubband; ++k) sum += mem->energy[j * kLinesPerSubband + k];
        mem->sublevel[j] = plog10i(sum);
    }
}

void psycho_1_tonal_label(psycho_1_mem* mem) {
    const int16_t* db = dbTable();
    mask_i* p = mem->power;
    for (int k = kFirstTonalLine; k <= kLastTonalLine; ++k) {
        // The local maximum and the nearest lines of the neighbourhood are
        // tested together, without a branch each: most lines fail here.
        const int32_t x = p[k].x;
        const int w = tonalWidth(k);
        bool tonal = (p[k - 1].x < x) & (x >= p[k + 1].x);
        if (w >= 2) tonal &= (x - kTonalMargin >= p[k - 2].x) & (x - kTonalMargin >= p[k + 2].x);
        for (int j = 3; j <= w && tonal; ++j)
            if (x - kTonalMargin < p[k - j].x || x - kTonalMargin < p[k + j].x) tonal = false;
        if (!tonal) continue;
        p[k].type = MASKER_TONE;
        p[k].x = addDb(db, addDb(db, p[k - 1].x, p[k + 1].x), p[k].x);
        for (int j = 1; j <= w; ++j) {
            removeMasker(p[k - j]);
            removeMasker(p[k + j]);
        }
        k += w;  // candidates inside the neighbourhood are dropped
    }
    buildLists(mem);
}

void psycho_1_noise_label(psycho_1_mem* mem) {
    const Tables& t = tables();
    const int16_t* db = dbTable();
    mask_i* p = mem->power;
    for (int b = 0; b + 1 < mem->crit_band; ++b) {
        const int lo = mem->cbound[b];
        const int hi = mem->cbound[b + 1];
        int32_t sum = kFloor;
        uint64_t centre = 0;
        const uint32_t width = static_cast<uint32_t>(hi - lo);
        const uint64_t inverse = reciprocal(width);
        for (int j = lo; j < hi; ++j) {
            if (p[j].type == MASKER_TONE || p[j].x == kFloor) continue;
            sum = addDb(db, sum, p[j].x);
            // Line energies stay below 2^33 (a windowed 16-bit block), so
            // the products stay far below the exact range of divideExact.
            const uint64_t weighted = static_cast<uint64_t>(j - lo) * mem->energy[j];
            centre += width > 1 && weighted < kExactDividends ? divideExact(weighted, inverse) : weighted / width;
            p[j].x = kFloor;
        }
        int pos;
        if (sum == kFloor) {
            pos = (lo + hi) / 2;
        } else {
            int32_t e = (sum - plog10i(centre)) / 10;
            if (e < 0) e = 0;
            if (e >= kPowTableSize) e = kPowTableSize - 1;
            pos = lo + (((hi - lo) * static_cast<int32_t>(t.powtable[e])) >> 15);
        }
        if (p[pos].type == MASKER_TONE) pos += p[pos + 1].type == MASKER_TONE ? 1 : -1;
        p[pos].x = sum;
        p[pos].type = MASKER_NOISE;
    }
    buildLists(mem);
}

void psycho_1_subsampling(psycho_1_mem* mem) {
    mask_i* p = mem->power;
    // Maskers below the absolute threshold go, each list walked and relinked.
    for (int32_t* link : {&mem->tonelist, &mem->noiselist}) {
        for (int32_t k = *link; k != kListEnd; k = p[k].next) {
            if (p[k].x < hearOf(mem, k))
                removeMasker(p[k]);
            else {
                *link = k;
                link = &p[k].next;
            }
        }
        *link = kListEnd;
    }

    // Of two tonal maskers closer than 0.5 Bark the weaker goes.
    int32_t* link = &mem->tonelist;  // the link that leads to prev
    int32_t prev = *link;
    if (prev == kListEnd) return;
    int32_t next = p[prev].next;
    while (next != kListEnd) {
        if (barkOf(mem, next) - barkOf(mem, prev) < kTonalDistance) {
            if (p[prev].x < p[next].x) {
                removeMasker(p[prev]);
                *link = next;
                prev = next;
            } else {
                removeMasker(p[next]);
                p[prev].next = p[next].next;
            }
        } else {
            link = &p[prev].next;
            prev = next;
        }
        next = p[prev].next;
    }
}

namespace {

// A masker with the terms of its individual threshold that do not depend on
// the distance; thresh(dz) = base + vf(X, dz), vf taken apart by its ranges.
struct MaskerTerms {
    int32_t z;
    int32_t base;   // X - masking index
    int32_t below;  // 1100 - 0.4 X, for dz <= -101
    int32_t slope;  // 0.4 X + 600, for -100 <= dz < 0
    int32_t above;  // 1700 - 0.15 X, for dz >= 100
};

int collectMaskers(const psycho_1_mem* mem, int32_t head, int32_t slopeQ15, int32_t offset, MaskerTerms* out,
                   int capacity) {
    int n = 0;
    for (int32_t j = head; j != kListEnd && n < capacity; j = mem->power[j].next) {
        const int32_t x = mem->power[j].x;
        const int32_t z = barkOf(mem, j);
        const int32_t c = (x * 13107) >> 15;
        out[n++] = MaskerTerms{z, x - ((z * slopeQ15) >> 15) - offset, 1100 - c, c + 600,
                               1700 - ((x * 4915) >> 15)};
    }
    return n;
}

// Adds one masker's threshold to the entries within its reach, dz from -3
// to under 8 Bark. The entries ascend in critical-band rate, so each piece
// of the masking function covers one run of them; *from follows the lowest
// entry in reach as the maskers of a list ascend. Each entry still takes
// its maskers in list order.
void addMasker(const int16_t* db, const MaskerTerms& m, const int32_t* z, int32_t* t, int n, int* from) {
    int i = *from;
    while (i < n && z[i] - m.z < kMaskLow) ++i;
    *from = i;
    for (; i < n && z[i] - m.z <= -101; ++i) t[i] = addDb(db, t[i], m.base + 17 * (z[i] - m.z) + m.below);
    for (; i < n && z[i] - m.z < 0; ++i) t[i] = addDb(db, t[i], m.base + (z[i] - m.z) * m.slope / 100);
    for (; i < n && z[i] - m.z <= 99; ++i) t[i] = addDb(db, t[i], m.base - 17 * (z[i] - m.z));
    for (; i < n && z[i] - m.z < kMaskHigh; ++i)
        t[i] = addDb(db, t[i], m.base + m.above * (100 - (z[i] - m.z)) / 100 - 1700);
}

}  // namespace

void psycho_1_threshold(psycho_1_mem* mem, int bitratePerChannel) {
    // Tonal maskers lie on lines 2-499 (at most every other one), non-tonal
    // ones one per critical band.
    MaskerTerms tones[kHalfFft / 2];
    MaskerTerms noises[kMaxCriticalBounds];
    const int nt = collectMaskers(mem, mem->tonelist, kToneIndexSlope, kToneIndexOffset, tones, kHalfFft / 2);
    const int nn =
        collectMaskers(mem, mem->noiselist, kNoiseIndexSlope, kNoiseIndexOffset, noises, kMaxCriticalBounds);
    const int32_t lowering = bitratePerChannel >= kHighRatePerChannel ? kHighRateOffset : 0;
    const int16_t* db = dbTable();
    const int n = mem->entries;
    int32_t z[kMaxFreqEntries];
    int32_t t[kMaxFreqEntries];
    for (int i = 0; i < n; ++i) {
        z[i] = mem->ltg[i + 1].bark;
        t[i] = kFloor;
    }
    int from = 0;
    for (int j = 0; j < nt; ++j) addMasker(db, tones[j], z, t, n, &from);
    from = 0;
    for (int j = 0; j < nn; ++j) addMasker(db, noises[j], z, t, n, &from);
    for (int i = 0; i < n; ++i) mem->ltg[i + 1].x = addDb(db, mem->ltg[i + 1].hear - lowering, t[i]);
}

void psycho_1_minimum_mask(psycho_1_mem* mem, int sblimit) {
    const int n = mem->entries;
    int j = 1;
    for (int sb = 0; sb < sblimit; ++sb) {
        if (j >= n) {
            mem->minthr[sb] = mem->ltg[n].hear;
        } else if ((mem->ltg[j].line >> 4) == sb) {
            int32_t low = mem->ltg[j].x;
            ++j;
            while (j <= n && (mem->ltg[j].line >> 4) == sb) {
                if (mem->ltg[j].x < low) low = mem->ltg[j].x;
                ++j;
            }
            mem->minthr[sb] = low;
        } else {
            mem->minthr[sb] = mem->ltg[j].x;
        }
    }
}

void psycho_1_smr(const psycho_1_mem* mem, const uint32_t* max_sc, int32_t* smr, int sblimit) {
    const int16_t* multiplei = tables().multiplei;
    for (int sb = 0; sb < sblimit; ++sb) {
        int32_t level = multiplei[max_sc[sb] < kScaleFactors ? max_sc[sb] : kSilentScaleFactor];
        if (mem->sublevel[sb] > level) level = mem->sublevel[sb];
        smr[sb] = level - mem->minthr[sb];
    }
}

void psycho_1_dump(const psycho_1_mem* mem) {
    TraceL(TRACE_DEBUG, "1 Ton: ");
    for (int32_t k = mem->tonelist; k != kListEnd; k = mem->power[k].next)
        TraceL(TRACE_DEBUG, "[%i] %3.0f ", k, mem->power[k].x / 100.0);
    TraceL(TRACE_DEBUG, "\n1 Nos: ");
    for (int32_t k = mem->noiselist; k != kListEnd; k = mem->power[k].next)
        TraceL(TRACE_DEBUG, "[%i] %3.0f ", k, mem->power[k].x / 100.0);
    TraceL(TRACE_DEBUG, "\n");
}

void psycho_1(psycho_1_mem* mem, const int16_t* const samples[kChannels],
              const uint32_t max_sc[kChannels][kSubbands], int32_t smr[kChannels][kSubbands],
              const frame_info* frame) {
    const int bitratePerChannel = kBitrateTable[frame->header->version][frame->header->bitrate_index] / frame->nch;
    for (int ch = 0; ch < frame->nch; ++ch) {
        psycho_1_hann_fft_pickmax(mem, ch, samples[ch]);
        psycho_1_tonal_label(mem);
        psycho_1_noise_label(mem);
        psycho_1_subsampling(mem);
        psycho_1_threshold(mem, bitratePerChannel);
        psycho_1_minimum_mask(mem, frame->sblimit);
        psycho_1_smr(mem, max_sc[ch], smr[ch], frame->sblimit);
    }
}

}  // namespace mp2enc
