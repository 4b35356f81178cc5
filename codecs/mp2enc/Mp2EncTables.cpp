#include "Mp2EncTables.h"

#include <cmath>
#include <cstdlib>

namespace mp2enc {

const int32_t kBitrateTable[2][kBitrates] = {
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384}};

const int32_t kSampleRateTable[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};

const int32_t kClassSteps[kClasses] = {0,    3,    5,    7,    9,     15,    31,    63,    127,
                                       255,  511,  1023, 2047, 4095,  8191,  16383, 32767, 65535};
const int32_t kClassBits[kClasses] = {0, 5, 7, 3, 10, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const int32_t kClassGroup[kClasses] = {3, 1, 1, 3, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
const int32_t kClassSignBit[kClasses] = {0,   2,   4,    4,    8,    8,     16,    32,    64,
                                         128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768};
const int32_t kClassShift[kClasses] = {15, 14, 13, 13, 12, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
const int32_t kSnrTable[kClasses] = {0,    700,  1100, 1600, 2084, 2528, 3159, 3775, 4384,
                                     4989, 5593, 6196, 6798, 7401, 8003, 8605, 9201, 9801};
const int32_t ai[kClasses] = {0,     24576, 20480, 28672, 18432, 30720, 31744, 32256, 32512,
                              32640, 32704, 32736, 32752, 32760, 32764, 32766, 32767, 32767};
const int32_t bi[kClasses] = {0,    -8191, -12287, -4095, -14335, -2047, -1023, -511, -255,
                              -127, -63,   -31,    -15,   -7,     -3,    -1,    0,    0};

namespace {

// The distinct subband rows of the allocation tables: field width and the
// class of allocation indices 1 to 2^width - 1.
struct AllocRow {
    int32_t width;
    int32_t classes[kMaxAllocIndices];
};

enum RowId { kRowA0, kRowA1, kRowA2, kRowA3, kRowC0, kRowC1, kRowL0, kRowL2 };

const AllocRow kAllocRows[] = {
    {4, {0, 1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},  // 3, 7, 15 ... 65535
    {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17}},    // 3, 5, 7, 9, 15 ... 8191, 65535
    {3, {0, 1, 2, 3, 4, 5, 6, 17}},                                 // 3, 5, 7, 9, 15, 31, 65535
    {2, {0, 1, 2, 17}},                                             // 3, 5, 65535
    {4, {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},   // 3, 5, 9, 15 ... 32767
    {3, {0, 1, 2, 4, 5, 6, 7, 8}},                                  // 3, 5, 9, 15, 31, 63, 127
    {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},    // 3, 5, 7, 9, 15 ... 16383
    {2, {0, 1, 2, 4}},                                              // 3, 5, 9
};

struct AllocTable {
    int32_t sblimit;
    int8_t rows[kSubbands];
};

// Tables B.2a-B.2d of ISO/IEC 11172-3 and Table B.1 of ISO/IEC 13818-3.
const AllocTable kAllocTableRows[kAllocTables] = {
    {27, {kRowA0, kRowA0, kRowA0, kRowA1, kRowA1, kRowA1, kRowA1, kRowA1, kRowA1, kRowA1, kRowA1,
          kRowA2, kRowA2, kRowA2, kRowA2, kRowA2, kRowA2, kRowA2, kRowA2, kRowA2, kRowA2, kRowA2,
          kRowA2, kRowA3, kRowA3, kRowA3, kRowA3}},
    {30, {kRowA0, kRowA0, kRowA0, kRowA1, kRowA1, kRowA1, kRowA1, kRowA1, kRowA1, kRowA1,
          kRowA1, kRowA2, kRowA2, kRowA2, kRowA2, kRowA2, kRowA2, kRowA2, kRowA2, kRowA2,
          kRowA2, kRowA2, kRowA2, kRowA3, kRowA3, kRowA3, kRowA3, kRowA3, kRowA3, kRowA3}},
    {8, {kRowC0, kRowC0, kRowC1, kRowC1, kRowC1, kRowC1, kRowC1, kRowC1}},
    {12, {kRowC0, kRowC0, kRowC1, kRowC1, kRowC1, kRowC1, kRowC1, kRowC1, kRowC1, kRowC1, kRowC1,
          kRowC1}},
    {30, {kRowL0, kRowL0, kRowL0, kRowL0, kRowC1, kRowC1, kRowC1, kRowC1, kRowC1, kRowC1,
          kRowC1, kRowL2, kRowL2, kRowL2, kRowL2, kRowL2, kRowL2, kRowL2, kRowL2, kRowL2,
          kRowL2, kRowL2, kRowL2, kRowL2, kRowL2, kRowL2, kRowL2, kRowL2, kRowL2, kRowL2}},
};

}  // namespace

int allocTableLimit(int table) {
    if (table < 0 || table >= kAllocTables) return 0;
    return kAllocTableRows[table].sblimit;
}

int allocFieldWidth(int table, int subband) {
    if (subband < 0 || subband >= allocTableLimit(table)) return 0;
    return kAllocRows[kAllocTableRows[table].rows[subband]].width;
}

int allocClass(int table, int subband, int allocIndex) {
    int width = allocFieldWidth(table, subband);
    if (width == 0 || allocIndex < 0 || allocIndex >= (1 << width)) return 0;
    return kAllocRows[kAllocTableRows[table].rows[subband]].classes[allocIndex];
}

// Table C.4 of ISO/IEC 11172-3; classes 0 (d <= -3), 1 (-2, -1), 2 (0), 3 (1, 2), 4 (>= 3).
const int32_t kSelectionPattern[5][5] = {
    {0x123, 0x122, 0x122, 0x133, 0x123},
    {0x113, 0x111, 0x111, 0x444, 0x113},
    {0x111, 0x111, 0x111, 0x333, 0x113},
    {0x222, 0x222, 0x222, 0x333, 0x123},
    {0x123, 0x122, 0x122, 0x133, 0x123}};

const int32_t kFactorsPerSelection[4] = {3, 2, 1, 2};

// Table C.1 of ISO/IEC 11172-3: the analysis window C[i], i = 0-511, as
// published (nine decimals), here in units of 1e-9.
const int32_t kAnalysisWindowNano[kWindowTaps] = {
    0, -477, -477, -477, -477, -477, -477, -954,
    -954, -954, -954, -1431, -1431, -1907, -1907, -2384,
    -2384, -2861, -3338, -3338, -3815, -4292, -4768, -5245,
    -6199, -6676, -7629, -8106, -9060, -10014, -11444, -12398,
    -13828, -14782, -16689, -18120, -19550, -21458, -23365, -25272,
    -27657, -30041, -32425, -34809, -37670, -40531, -43392, -46253,
    -49591, -52929, -55790, -59605, -62943, -66280, -70095, -73433,
    -76771, -80585, -83923, -87261, -90599, -93460, -96321, -99182,
    101566, 103951, 105858, 107288, 108242, 108719, 108719, 108242,
    106812, 105381, 102520, 99182, 95367, 90122, 84400, 77724,
    69618, 60558, 50545, 39577, 27180, 13828, -954, -17166,
    -34332, -52929, -72956, -93937, -116348, -140190, -165462, -191212,
    -218868, -247478, -277042, -307560, -339031, -371456, -404358, -438213,
    -472546, -507355, -542164, -576973, -611782, -646591, -680923, -714302,
    -747204, -779152, -809669, -838757, -866413, -891685, -915051, -935555,
    -954151, -968933, -980854, -989437, -994205, -995159, -991821, -983715,
    971317, 953674, 930786, 902653, 868797, 829220, 783920, 731945,
    674248, 610352, 539303, 462532, 378609, 288486, 191689, 88215,
    -21458, -137329, -259876, -388145, -522137, -661850, -806808, -956535,
    -1111031, -1269817, -1432419, -1597881, -1766682, -1937389, -2110004, -2283096,
    -2457142, -2630711, -2803326, -2974033, -3141880, -3306866, -3467083, -3622532,
    -3771782, -3914356, -4048824, -4174709, -4290581, -4395962, -4489899, -4570484,
    -4638195, -4691124, -4728317, -4748821, -4752159, -4737377, -4703045, -4649162,
    -4573822, -4477024, -4357815, -4215240, -4049301, -3858566, -3643036, -3401756,
    3134727, 2841473, 2521515, 2174854, 1800537, 1399517, 971317, 515938,
    33379, -475883, -1011848, -1573563, -2161503, -2774239, -3411293, -4072189,
    -4756451, -5462170, -6189346, -6937027, -7703304, -8487225, -9287834, -10103703,
    -10933399, -11775017, -12627602, -13489246, -14358521, -15233517, -16112804, -16994476,
    -17876148, -18756866, -19634247, -20506859, -21372318, -22228718, -23074150, -23907185,
    -24725437, -25527000, -26310921, -27073860, -27815342, -28532982, -29224873, -29890060,
    -30526638, -31132698, -31706810, -32248020, -32754898, -33225536, -33659935, -34055710,
    -34412861, -34730434, -35007000, -35242081, -35435200, -35586357, -35694122, -35758972,
    35780907, 35758972, 35694122, 35586357, 35435200, 35242081, 35007000, 34730434,
    34412861, 34055710, 33659935, 33225536, 32754898, 32248020, 31706810, 31132698,
    30526638, 29890060, 29224873, 28532982, 27815342, 27073860, 26310921, 25527000,
    24725437, 23907185, 23074150, 22228718, 21372318, 20506859, 19634247, 18756866,
    17876148, 16994476, 16112804, 15233517, 14358521, 13489246, 12627602, 11775017,
    10933399, 10103703, 9287834, 8487225, 7703304, 6937027, 6189346, 5462170,
    4756451, 4072189, 3411293, 2774239, 2161503, 1573563, 1011848, 475883,
    -33379, -515938, -971317, -1399517, -1800537, -2174854, -2521515, -2841473,
    3134727, 3401756, 3643036, 3858566, 4049301, 4215240, 4357815, 4477024,
    4573822, 4649162, 4703045, 4737377, 4752159, 4748821, 4728317, 4691124,
    4638195, 4570484, 4489899, 4395962, 4290581, 4174709, 4048824, 3914356,
    3771782, 3622532, 3467083, 3306866, 3141880, 2974033, 2803326, 2630711,
    2457142, 2283096, 2110004, 1937389, 1766682, 1597881, 1432419, 1269817,
    1111031, 956535, 806808, 661850, 522137, 388145, 259876, 137329,
    21458, -88215, -191689, -288486, -378609, -462532, -539303, -610352,
    -674248, -731945, -783920, -829220, -868797, -902653, -930786, -953674,
    971317, 983715, 991821, 995159, 994205, 989437, 980854, 968933,
    954151, 935555, 915051, 891685, 866413, 838757, 809669, 779152,
    747204, 714302, 680923, 646591, 611782, 576973, 542164, 507355,
    472546, 438213, 404358, 371456, 339031, 307560, 277042, 247478,
    218868, 191212, 165462, 140190, 116348, 93937, 72956, 52929,
    34332, 17166, 954, -13828, -27180, -39577, -50545, -60558,
    -69618, -77724, -84400, -90122, -95367, -99182, -102520, -105381,
    -106812, -108242, -108719, -108719, -108242, -107288, -105858, -103951,
    101566, 99182, 96321, 93460, 90599, 87261, 83923, 80585,
    76771, 73433, 70095, 66280, 62943, 59605, 55790, 52929,
    49591, 46253, 43392, 40531, 37670, 34809, 32425, 30041,
    27657, 25272, 23365, 21458, 19550, 18120, 16689, 14782,
    13828, 12398, 11444, 10014, 9060, 8106, 7629, 6676,
    6199, 5245, 4768, 4292, 3815, 3338, 3338, 2861,
    2384, 2384, 1907, 1907, 1431, 1431, 954, 954,
    954, 954, 477, 477, 477, 477, 477, 477,
};

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kNanoPerUnit = 1000000000;
constexpr int kWindowShift = 19;               // enwindowi = C[i] x 2^19
constexpr int kFilterScale = 4096;
constexpr double kScaleFactorOne = 8388608.0;  // 2^23
constexpr int32_t kSilentFactorValue = 8;
constexpr double kSilentFactor = 1e-20;        // level of index 63 for the model
constexpr double kFullScale16 = 32768.0;
constexpr double kFixed14 = 16384.0;
constexpr double kHannGain = 1.6329931618554521;  // sqrt(8/3)
constexpr int32_t kMaxThreshold = 6800;        // highest absolute threshold, 0.01 dB

// Layer II scale factor of index 0-62: 2^(1 - i/3) (Table B.1).
double layer2ScaleFactor(int index) { return std::pow(2.0, 1.0 - index / 3.0); }

// Critical-band rate in Bark and absolute threshold in dB of a frequency.
double criticalBandRate(double hz) {
    return 13.0 * std::atan(0.00076 * hz) + 3.5 * std::atan((hz / 7500.0) * (hz / 7500.0));
}
double absoluteThreshold(double hz) {
    double k = hz / 1000.0;
    return 3.64 * std::pow(k, -0.8) - 6.5 * std::exp(-0.6 * (k - 3.3) * (k - 3.3)) + 1e-3 * k * k * k * k;
}

// Lines of the frequency tables: every line to 48, then every 2nd to 96,
// every 4th to 192 and every 8th to the last line.
int freqTableLines(int lastLine, int32_t* lines) {
    int n = 0;
    for (int l = 1; l <= 48; ++l) lines[n++] = l;
    for (int l = 50; l <= 96; l += 2) lines[n++] = l;
    for (int l = 100; l <= 192; l += 4) lines[n++] = l;
    for (int l = 200; l <= lastLine; l += 8) lines[n++] = l;
    return n;
}

// Critical band boundaries (spectral lines) per slot. 48 and 32 kHz carry
// the critical-band rates of the 44.1 kHz boundaries onto their own lines;
// the lower rates put one boundary at each whole Bark.
const int32_t kBounds44100[] = {1,  2,  3,  5,  7,  10,  13,  16,  19,  22,  26,  30,  35, 40,
                                46, 54, 64, 76, 90, 104, 124, 148, 176, 216, 264, 360, 464};
const int32_t kBounds48000[] = {1,  2,  3,  5,  6,  9,   12,  15,  17,  20,  24,  28,  32, 37,
                                42, 50, 58, 70, 82, 96,  112, 136, 160, 200, 240, 328, 432};
const int32_t kBounds32000[] = {1,  3,  4,  7,   10,  14,  18,  22,  26,  30,  36,  41,  48,
                                56, 64, 74, 88, 104, 124, 144, 172, 208, 240, 296, 360, 480};
const int32_t kBounds22050[] = {1,  5,  9,  14,  19,  25,  30,  36,  43,  50,  58,  68,
                                78, 92, 108, 124, 148, 176, 208, 248, 296, 352, 424, 480};
const int32_t kBounds24000[] = {1,  4,  9,  13,  18,  23,  28,  33,  39,  46,  54,  62,
                                72, 84, 100, 116, 136, 164, 192, 232, 272, 328, 392, 480};
const int32_t kBounds16000[] = {1,  6,   13,  20,  27,  34,  42,  50,  60,  70,  80,
                                94, 108, 124, 148, 172, 208, 248, 288, 344, 408, 480};

template <int N>
void setBounds(PsychoSlot& slot, const int32_t (&bounds)[N]) {
    static_assert(N <= kMaxCriticalBounds, "too many boundaries");
    slot.bounds = N;
    for (int i = 0; i < N; ++i) slot.cbound[i] = bounds[i];
}

void buildSlot(PsychoSlot& slot, double rate, int lastLine) {
    int32_t lines[kMaxFreqEntries];
    int n = freqTableLines(lastLine, lines);
    slot.entries = n;
    slot.freq[0] = FreqEntry{0, 0, 0};
    for (int i = 0; i < n; ++i) {
        double hz = lines[i] * rate / kFftSize;
        // The standard lists rates to 0.001 Bark and thresholds to 0.01 dB,
        // capped at 68 dB; the table keeps the listed value in hundredths.
        long bark1000 = std::lround(criticalBandRate(hz) * 1000.0);
        long hear100 = std::lround(absoluteThreshold(hz) * 100.0);
        if (hear100 > kMaxThreshold) hear100 = kMaxThreshold;
        slot.freq[i + 1] = FreqEntry{lines[i], static_cast<int32_t>(bark1000 / 10), static_cast<int32_t>(hear100)};
    }
}

void buildTables(Tables& t) {
    for (int i = 0; i < kWindowTaps; ++i) {
        int64_t scaled = static_cast<int64_t>(kAnalysisWindowNano[i]) * (int64_t{1} << kWindowShift);
        t.enwindowi[i] = static_cast<int16_t>(scaled / kNanoPerUnit);  // truncates toward zero
    }
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 32; ++k)
            t.filteri[i][k] = static_cast<int32_t>(kFilterScale * std::cos((2 * i + 1) * k * kPi / 64.0));
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 32; ++k) t.filterColumns[k][i] = t.filteri[i][k];
    for (int i = 0; i < kSilentScaleFactor; ++i) {
        t.scalefactori[i] = static_cast<int32_t>(layer2ScaleFactor(i) * kScaleFactorOne);
        t.multiplei[i] =
            static_cast<int16_t>(100.0 * (20.0 * std::log10(layer2ScaleFactor(i) * kFullScale16) - 10.0));
    }
    t.scalefactori[kSilentScaleFactor] = kSilentFactorValue;
    t.multiplei[kSilentScaleFactor] =
        static_cast<int16_t>(100.0 * (20.0 * std::log10(kSilentFactor * kFullScale16) - 10.0));
    for (int i = 0; i < kFftSize; ++i)
        t.window[i] =
            static_cast<uint16_t>(kFixed14 * kHannGain * 0.5 * (1.0 - std::cos(2.0 * kPi * i / kFftSize)));
    for (int i = 0; i < kFftSize; ++i) {
        int reversed = 0;
        for (int bit = 1, mirror = kFftSize >> 1; bit < kFftSize; bit <<= 1, mirror >>= 1)
            if (i & bit) reversed |= mirror;
        t.bitReversed[i] = static_cast<uint16_t>(reversed);
    }
    int r = 0;
    for (int k = 4; k <= 256; k *= 4) {
        for (int i = 1; i < k / 2; ++i, ++r) {
            double a = kPi * i / (2.0 * k);
            t.integertables[r][0] = static_cast<int32_t>(kFixed14 * std::cos(a));
            t.integertables[r][1] = static_cast<int32_t>(kFixed14 * std::sin(a));
            t.integertables[r][2] = static_cast<int32_t>(kFixed14 * std::cos(2.0 * a));
            t.integertables[r][3] = static_cast<int32_t>(kFixed14 * std::sin(2.0 * a));
        }
    }
    psycho_1_init_add_db(t.dbtablei);
    for (int d = -kDbSpan; d <= kDbSpan; ++d)
        t.dbByDifference[d + kDbSpan] = static_cast<int16_t>(t.dbtablei[std::abs(d) / 10]);
    for (int e = 0; e < kPowTableSize; ++e)
        t.powtable[e] = static_cast<uint16_t>(kFullScale16 * std::pow(10.0, -e / 100.0));

    buildSlot(t.psycho[0], 44100.0, 464);
    buildSlot(t.psycho[1], 48000.0, 432);
    buildSlot(t.psycho[2], 32000.0, 480);
    t.psycho[kUnusedPsychoSlot].entries = 0;
    t.psycho[kUnusedPsychoSlot].bounds = 0;
    buildSlot(t.psycho[4], 22050.0, 480);
    buildSlot(t.psycho[5], 24000.0, 480);
    buildSlot(t.psycho[6], 16000.0, 480);
    setBounds(t.psycho[0], kBounds44100);
    setBounds(t.psycho[1], kBounds48000);
    setBounds(t.psycho[2], kBounds32000);
    setBounds(t.psycho[4], kBounds22050);
    setBounds(t.psycho[5], kBounds24000);
    setBounds(t.psycho[6], kBounds16000);
}

}  // namespace

void psycho_1_init_add_db(int32_t* dbtablei) {
    for (int i = 0; i < kDbTableSize; ++i)
        dbtablei[i] = static_cast<int32_t>(1000.0 * std::log10(1.0 + std::pow(10.0, -i / 100.0)));
}

const Tables& tables() {
    static const Tables* built = [] {
        static Tables t{};
        buildTables(t);
        return &t;
    }();
    return *built;
}

}  // namespace mp2enc
