// Constant tables of the Layer II encoder: the standard's values (bitrates,
// allocation tables, quantisation classes, analysis window, scale factors,
// transmission patterns, psychoacoustic frequency tables) and the integer
// tables derived from them. Built once, read-only afterwards, shared by all
// encoder instances.
#pragma once

#include <cstdint>

namespace mp2enc {

constexpr int kSubbands = 32;
constexpr int kMaxAllocIndices = 16;
constexpr int kClasses = 18;          // quantisation classes 0 (none) to 17
constexpr int kAllocTables = 5;       // 0-3 MPEG-1, 4 MPEG-2 lower rates
constexpr int kLsfAllocTable = 4;
constexpr int kBitrates = 15;         // bitrate indices 0 (free) to 14
constexpr int kWindowTaps = 512;
constexpr int kFftSize = 1024;
constexpr int kHalfFft = 512;
constexpr int kHartleyFactors = 166;  // rotation records of stages 4, 16, 64, 256
constexpr int kDbTableSize = 1000;
// dbtablei is 0 from this entry on: a level more than 26.4 dB below another
// adds nothing to it.
constexpr int kDbZeroFrom = 264;
constexpr int kDbSpan = 10 * kDbZeroFrom;  // differences, 0.01 dB, that can add something
constexpr int kPowTableSize = 100;
constexpr int kScaleFactors = 64;
constexpr int kSilentScaleFactor = 63;
constexpr int kPsychoSlots = 7;       // 0-2 MPEG-1 rates, 4-6 MPEG-2 rates, 3 unused
constexpr int kUnusedPsychoSlot = 3;
constexpr int kMaxFreqEntries = 132;
constexpr int kMaxCriticalBounds = 27;
constexpr int kFloor = -20000;        // "nothing", 0.01 dB

// Bitrates in kbit/s by header bitrate index, [version][index]
// (version 0 = MPEG-2 lower sampling frequencies, 1 = MPEG-1).
extern const int32_t kBitrateTable[2][kBitrates];
// Sampling frequencies in Hz, [version][sampling-frequency index].
extern const int32_t kSampleRateTable[2][3];

// One allocation index of one subband: steps, bits per code, grouping
// (1 = three samples in one code, 3 = three codes) and quantisation class.
struct sb_alloc {
    int32_t steps;
    int32_t bits;
    int32_t group;
    int32_t quant;
};
using al_table = sb_alloc[kSubbands][kMaxAllocIndices];

// Per quantisation class 0-17.
extern const int32_t kClassSteps[kClasses];
extern const int32_t kClassBits[kClasses];
extern const int32_t kClassGroup[kClasses];
extern const int32_t kClassSignBit[kClasses];  // 2^n, n = single-code bits - 1
extern const int32_t kClassShift[kClasses];    // 15 - n
extern const int32_t kSnrTable[kClasses];      // 0.01 dB
extern const int32_t ai[kClasses];             // quantiser coefficient A x 32768
extern const int32_t bi[kClasses];             // coefficient B on the same scale

// Allocation table description: field width and class of each allocation
// index, per subband up to the table's limit.
int allocTableLimit(int table);
int allocFieldWidth(int table, int subband);
int allocClass(int table, int subband, int allocIndex);

// Scale-factor transmission patterns [class of d1][class of d2], three hex digits.
extern const int32_t kSelectionPattern[5][5];
// Scale factors sent for selection information 0-3.
extern const int32_t kFactorsPerSelection[4];

// Published analysis window C[i] of the standard in units of 1e-9.
extern const int32_t kAnalysisWindowNano[kWindowTaps];

// One entry of a psychoacoustic frequency table.
struct FreqEntry {
    int32_t line;  // spectral line
    int32_t bark;  // critical-band rate, 0.01 Bark
    int32_t hear;  // absolute threshold, 0.01 dB
};

struct PsychoSlot {
    int32_t entries;                          // N; 0 for the unused slot
    FreqEntry freq[kMaxFreqEntries + 1];      // entry 0 empty
    int32_t bounds;
    int32_t cbound[kMaxCriticalBounds];
};

struct Tables {
    int16_t enwindowi[kWindowTaps];
    int32_t filteri[16][32];
    int32_t filterColumns[32][16];  // filteri by column: [k][i] = filteri[i][k]
    int32_t scalefactori[kScaleFactors];
    int16_t multiplei[kScaleFactors];
    uint16_t window[kFftSize];
    uint16_t bitReversed[kFftSize];  // index with its 10 bits in reverse order
    int32_t integertables[kHartleyFactors][4];
    int32_t dbtablei[kDbTableSize];
    // dbtablei by level difference d (0.01 dB) instead of |d| / 10, for d
    // from -kDbSpan to kDbSpan at [d + kDbSpan]; 0 at both ends.
    int16_t dbByDifference[2 * kDbSpan + 1];
    uint16_t powtable[kPowTableSize];
    PsychoSlot psycho[kPsychoSlots];
};

// The tables, built on first use (thread-safe).
const Tables& tables();

// Recomputes the add-in-dB table by its formula (no file access).
void psycho_1_init_add_db(int32_t* dbtablei);

}  // namespace mp2enc
