#include "Mp2EncFilterBank.h"

#include <cstring>

namespace mp2enc {

namespace {

constexpr int kBlockSamples = 32;
constexpr int kWindowRows = 64;        // Y has 64 entries, each a sum of 8 taps
constexpr int kTapsPerRow = kWindowTaps / kWindowRows;
constexpr int kHistoryMask = kFilterHistory - 1;
constexpr int kYShift = 12;
constexpr int kProductShift = 4;
constexpr int kOutputShift = 7;

// Eight 32-bit lanes: one AVX2 register, or two SSE2 ones.
constexpr int kLanes = 8;
typedef int32_t Lanes __attribute__((vector_size(kLanes * sizeof(int32_t))));

}  // namespace

void Initsubband(Mp2EncState* s) {
    std::memset(s->filterHistory, 0, sizeof s->filterHistory);
    for (int ch = 0; ch < kChannels; ++ch) s->filterPos[ch] = 0;
}

// The windowing and matrixing are 32-bit multiply-adds: on x86-64 an AVX2
// version is chosen at load time where the processor has it (not under the
// sanitizers, whose runtime is not up yet when the loader makes that choice).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define MP2ENC_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MP2ENC_VECTOR_CLONES
#endif

MP2ENC_VECTOR_CLONES
void WindowFilterSubband(Mp2EncState* s, const int16_t* samples, int ch, int32_t* subbands) {
    const Tables& t = tables();
    int16_t* hist = s->filterHistory[ch];
    int pos = (s->filterPos[ch] - kBlockSamples) & kHistoryMask;
    for (int n = 0; n < kBlockSamples; ++n) {
        int idx = pos + kBlockSamples - 1 - n;  // the newest sample lands at X[0]
        hist[idx] = samples[n];
        hist[idx + kFilterHistory] = samples[n];
    }
    s->filterPos[ch] = pos;
    const int16_t* x = hist + pos;

    // The window's taps of one row add up to less than 2^15 in magnitude, so
    // every sum below stays within 32 bits.
    int32_t y[kWindowRows] = {};
    for (int j = 0; j < kTapsPerRow; ++j) {
        const int16_t* xs = x + kWindowRows * j;
        const int16_t* ws = t.enwindowi + kWindowRows * j;
        for (int i = 0; i < kWindowRows; ++i) y[i] += static_cast<int32_t>(xs[i]) * ws[i];
    }
    int32_t yp[32];
    yp[0] = y[16] >> kYShift;
    for (int i = 1; i <= 16; ++i) yp[i] = (y[16 + i] + y[16 - i]) >> kYShift;
    for (int i = 17; i < 32; ++i) yp[i] = (y[16 + i] - y[80 - i]) >> kYShift;

    // The matrix column by column: each input value scales one column of 16
    // rows (two vectors of eight), which the even and the odd columns sum up
    // separately.
    Lanes s0[2] = {};
    Lanes s1[2] = {};
    for (int k = 0; k < 32; k += 2) {
        const Lanes ye = Lanes{} + yp[k];
        const Lanes yo = Lanes{} + yp[k + 1];
        for (int h = 0; h < 2; ++h) {
            Lanes even, odd;
            std::memcpy(&even, t.filterColumns[k] + kLanes * h, sizeof even);
            std::memcpy(&odd, t.filterColumns[k + 1] + kLanes * h, sizeof odd);
            s0[h] += (even * ye) >> kProductShift;
            s1[h] += (odd * yo) >> kProductShift;
        }
    }
    for (int i = 0; i < 16; ++i) {
        const int64_t even = s0[i / kLanes][i % kLanes];
        const int64_t odd = s1[i / kLanes][i % kLanes];
        subbands[i] = static_cast<int32_t>((even + odd) >> kOutputShift);
        subbands[31 - i] = static_cast<int32_t>((even - odd) >> kOutputShift);
    }
}

int32_t mod(int32_t a) { return a < 0 ? -a : a; }

MP2ENC_VECTOR_CLONES
void scalefactor_calc_new(const subband_samples& sb_sample, uint32_t scalar[kChannels][kParts][kSubbands],
                          int nch, int sblimit) {
    const int32_t* sf = tables().scalefactori;
    for (int ch = 0; ch < nch; ++ch) {
        for (int part = 0; part < kParts; ++part) {
            // The largest magnitude of each subband's 12 samples, all
            // subbands at once.
            uint32_t m[kSubbands] = {};
            for (int b = 0; b < kBlocks; ++b) {
                const int32_t* row = sb_sample[ch][part][b];
                for (int sb = 0; sb < kSubbands; ++sb) {
                    const uint32_t sign = static_cast<uint32_t>(row[sb] >> 31);
                    const uint32_t magnitude = (static_cast<uint32_t>(row[sb]) ^ sign) - sign;
                    m[sb] = magnitude > m[sb] ? magnitude : m[sb];
                }
            }
            for (int sb = 0; sb < sblimit; ++sb) {
                if (m[sb] > static_cast<uint32_t>(sf[0])) {
                    scalar[ch][part][sb] = 0;
                    continue;
                }
                // Largest index whose factor still covers m: the factors
                // fall with the index, so each halving step either moves on
                // or stays, without a branch.
                int lo = 0;
                for (int step = kScaleFactors / 2; step > 0; step /= 2)
                    lo += static_cast<uint32_t>(sf[lo + step]) >= m[sb] ? step : 0;
                scalar[ch][part][sb] = static_cast<uint32_t>(lo);
            }
        }
    }
}

void find_sf_max(const uint32_t scalar[kChannels][kParts][kSubbands], const frame_info* frame,
                 uint32_t max_sc[kChannels][kSubbands]) {
    for (int ch = 0; ch < frame->nch; ++ch) {
        for (int sb = 0; sb < kSubbands; ++sb) {
            if (sb >= frame->sblimit) {
                max_sc[ch][sb] = kNoScaleFactor;
                continue;
            }
            uint32_t lowest = scalar[ch][0][sb];
            for (int part = 1; part < kParts; ++part)
                if (scalar[ch][part][sb] < lowest) lowest = scalar[ch][part][sb];
            max_sc[ch][sb] = lowest;
        }
    }
}

void combine_LR_new(const subband_samples& sb_sample, int32_t joint[kParts][kBlocks][kSubbands], int sblimit) {
    for (int part = 0; part < kParts; ++part)
        for (int b = 0; b < kBlocks; ++b)
            for (int sb = 0; sb < sblimit; ++sb)
                joint[part][b][sb] = static_cast<int32_t>(
                    (static_cast<int64_t>(sb_sample[0][part][b][sb]) + sb_sample[1][part][b][sb]) >> 1);
}

}  // namespace mp2enc
