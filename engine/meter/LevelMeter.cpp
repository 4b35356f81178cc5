#include "LevelMeter.h"

#include <cmath>

namespace {

constexpr int kSmallTableUsed = 249;      // entries 1..248 follow the formula
constexpr uint8_t kSmallTableTail = 65;   // entries 249..255
constexpr double kSmallTableOffsetDb = -42.0;
constexpr double kFullTableRef = 511.0;
constexpr double kSmallTableRef = 255.0;
constexpr double kSteepRangeDb = -30.0;
constexpr double kStepsPerDbSteep = 2.0;
constexpr double kShallowBase = 48.0;
constexpr double kStepsPerDbShallow = 0.4;
constexpr int kLevel15Max = 32767;
constexpr int kFullTableShift = 6;  // level15 / 64
constexpr int kDefaultReleaseDiv = 16000;
constexpr int kMsPerSecond = 1000;
constexpr int kLevelShift = 16;

struct VUTables {
    uint8_t full[VU_TABLE_SIZE];
    uint8_t small[VU_SMALL_TABLE_SIZE];
    VUTables() {
        full[0] = METER_SILENT;
        for (int i = 1; i < VU_TABLE_SIZE; ++i)
            full[i] = VUPositionForDb(20.0 * std::log10(i / kFullTableRef));
        small[0] = METER_SILENT;
        for (int j = 1; j < kSmallTableUsed; ++j)
            small[j] = VUPositionForDb(20.0 * std::log10(j / kSmallTableRef) + kSmallTableOffsetDb);
        for (int j = kSmallTableUsed; j < VU_SMALL_TABLE_SIZE; ++j) small[j] = kSmallTableTail;
    }
};

const VUTables& tables() {
    static const VUTables t;
    return t;
}

int32_t load(const std::atomic<int32_t>& w) { return w.load(std::memory_order_relaxed); }
void store(std::atomic<int32_t>& w, int32_t v) { w.store(v, std::memory_order_relaxed); }

// 2^64 / divisor rounded up (0 for a divisor of 1): for x below 2^31 and
// divisors below 2^32, (x * reciprocal) >> 64 is exactly x / divisor.
uint64_t reciprocalOf(int32_t divisor) {
    if (divisor <= 1) return 0;
    return ~uint64_t{0} / static_cast<uint64_t>(divisor) + 1;
}

inline int32_t divide(int32_t x, int32_t divisor, uint64_t reciprocal) {
    if (divisor <= 1) return x;
    return static_cast<int32_t>((static_cast<unsigned __int128>(static_cast<uint32_t>(x)) * reciprocal) >> 64);
}

int32_t magnitude(int32_t x) {
    return x == INT32_MIN ? INT32_MAX : (x < 0 ? -x : x);
}

// The largest magnitude of all samples of the block, as magnitude() gives
// it. Taken unsigned (INT32_MIN's is 2^31) and without branches, so that
// the loop runs on vectors; only the result is limited.
int32_t blockPeak(const int32_t* samples, int64_t count) {
    uint32_t peak = 0;
    for (int64_t i = 0; i < count; ++i) {
        const uint32_t sign = static_cast<uint32_t>(samples[i] >> 31);
        const uint32_t d = (static_cast<uint32_t>(samples[i]) ^ sign) - sign;
        peak = d > peak ? d : peak;
    }
    return peak > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(peak);
}

// True when a block whose samples stay at or below `peak` leaves the
// envelope where it is: no sample rises above it, and its release step
// (env / releaseDiv) is 0. This is the state of a quiet input (digital
// silence keeps the envelope at 0), metered then without the per-sample
// steps.
bool envelopeHolds(int32_t env, int32_t peak, const MeterTimeConstants& tc) {
    return peak <= env && tc.releaseDiv > 1 && env < tc.releaseDiv;
}

// One sample's step of a channel's envelope; `blockMax` follows its peak.
inline void envelopeStep(int32_t& env, int32_t& blockMax, int32_t sample, const MeterTimeConstants& tc) {
    const int32_t d = magnitude(sample);
    if (env < d)
        env += divide(d - env, tc.attackDiv, tc.attackReciprocal);
    else
        env -= divide(env, tc.releaseDiv, tc.releaseReciprocal);
    if (env > blockMax) blockMax = env;
}

// The envelope of one channel over the block.
void followChannel(const int32_t* samples, int channels, int frames, int c, int32_t& env, int32_t& blockMax,
                   const MeterTimeConstants& tc) {
    for (int64_t f = 0; f < frames; ++f) envelopeStep(env, blockMax, samples[f * channels + c], tc);
}

// The envelopes of two channels in one pass: their steps do not depend on
// each other, so the processor runs both chains side by side.
void followTwoChannels(const int32_t* samples, int channels, int frames, const int ch[2], int32_t env[2],
                       int32_t blockMax[2], const MeterTimeConstants& tc) {
    int32_t e0 = env[0], e1 = env[1], m0 = blockMax[0], m1 = blockMax[1];
    const int32_t* at = samples;
    for (int64_t f = 0; f < frames; ++f, at += channels) {
        envelopeStep(e0, m0, at[ch[0]], tc);
        envelopeStep(e1, m1, at[ch[1]], tc);
    }
    env[0] = e0;
    env[1] = e1;
    blockMax[0] = m0;
    blockMax[1] = m1;
}

}  // namespace

uint8_t VUPositionForDb(double dB) {
    double steps = dB >= kSteepRangeDb ? -kStepsPerDbSteep * dB : kShallowBase - kStepsPerDbShallow * dB;
    double position = std::floor(steps + 0.5);
    if (position < 0) position = 0;
    if (position > METER_SILENT) position = METER_SILENT;
    return static_cast<uint8_t>(position);
}

void InitVUTable() { (void)tables(); }
const uint8_t* PixVUTable() { return tables().full; }
const uint8_t* SmallPixVUTable() { return tables().small; }

uint8_t CalcVUPix(int level15) {
    if (level15 > kLevel15Max) return 0;
    if (level15 < 0) return METER_SILENT;
    if (level15 < VU_SMALL_TABLE_SIZE) return tables().small[level15];
    return tables().full[level15 >> kFullTableShift];
}

MeterTimeConstants MeterConstantsFor(int rate, int tc1Ms, int tc2Ms) {
    if (rate <= 0) return MeterTimeConstants{1, kDefaultReleaseDiv, 0, reciprocalOf(kDefaultReleaseDiv)};
    int64_t attack = static_cast<int64_t>(rate) * tc1Ms / kMsPerSecond + 1;
    int64_t release = static_cast<int64_t>(rate) * tc2Ms / kMsPerSecond + 1;
    if (attack < 1 || attack > INT32_MAX) attack = attack < 1 ? 1 : INT32_MAX;
    if (release < 1 || release > INT32_MAX) release = release < 1 ? 1 : INT32_MAX;
    int32_t a = static_cast<int32_t>(attack);
    int32_t r = static_cast<int32_t>(release);
    return MeterTimeConstants{a, r, reciprocalOf(a), reciprocalOf(r)};
}

void CalcAnyLevel(const int32_t* samples, int channels, int frames, levelmeter* group,
                  const MeterTimeConstants& tc, int32_t holdFrames) {
    if (!samples || !group || channels <= 0 || frames <= 0) return;
    const int used = channels < METER_CHANNELS ? channels : METER_CHANNELS;
    int32_t env[METER_CHANNELS];
    int32_t blockMax[METER_CHANNELS];
    // The channels whose envelope moves in this block, in pairs where possible.
    int moving[METER_CHANNELS];
    int movingCount = 0;
    // The peak of the whole block is only needed while some envelope is
    // small enough to hold.
    int32_t peak = -1;
    for (int c = 0; c < used; ++c) {
        env[c] = load(group[c].envelope);
        blockMax[c] = 0;
        if (peak < 0 && env[c] < tc.releaseDiv) peak = blockPeak(samples, static_cast<int64_t>(frames) * channels);
        if (peak >= 0 && envelopeHolds(env[c], peak, tc))
            blockMax[c] = env[c];
        else
            moving[movingCount++] = c;
    }
    int k = 0;
    for (; k + 1 < movingCount; k += 2) {
        const int pair[2] = {moving[k], moving[k + 1]};
        int32_t e[2] = {env[pair[0]], env[pair[1]]};
        int32_t m[2] = {blockMax[pair[0]], blockMax[pair[1]]};
        followTwoChannels(samples, channels, frames, pair, e, m, tc);
        for (int j = 0; j < 2; ++j) {
            env[pair[j]] = e[j];
            blockMax[pair[j]] = m[j];
        }
    }
    if (k < movingCount) followChannel(samples, channels, frames, moving[k], env[moving[k]], blockMax[moving[k]], tc);

    for (int c = 0; c < used; ++c) {
        levelmeter& m = group[c];
        store(m.envelope, env[c]);
        if (m.readFlag.exchange(0, std::memory_order_relaxed))
            store(m.maxSinceRead, blockMax[c]);
        else if (blockMax[c] > load(m.maxSinceRead))
            store(m.maxSinceRead, blockMax[c]);
        if (blockMax[c] > load(m.peakHold)) {
            store(m.peakHold, blockMax[c]);
            store(m.holdCount, holdFrames - frames);
        } else {
            int32_t left = load(m.holdCount) - frames;
            store(m.holdCount, left);
            if (left < 0) store(m.peakHold, blockMax[c]);
        }
    }
}

void ClearMeters(levelmeter* group) {
    for (int c = 0; c < METER_CHANNELS; ++c) {
        levelmeter& m = group[c];
        store(m.envelope, 0);
        store(m.peakHold, 0);
        store(m.holdCount, 0);
        store(m.maxSinceRead, 0);
        store(m.readFlag, 1);
    }
}

void ReadMeters(levelmeter* group, int32_t* peaks, int32_t* levels, ClipRule rule,
                const int32_t* clipIndicator) {
    if (!group) return;
    for (int c = 0; c < METER_CHANNELS; ++c) {
        levelmeter& m = group[c];
        if (levels) levels[c] = CalcVUPix(load(m.maxSinceRead) >> kLevelShift);
        store(m.readFlag, 1);
        if (!peaks) continue;
        int32_t peak = load(m.peakHold);
        int32_t position = CalcVUPix(peak >> kLevelShift);
        bool clipped = (rule == ClipRule::PeakLevel && peak >= METER_INPUT_CLIP_LEVEL) ||
                       (rule == ClipRule::Indicator && clipIndicator && clipIndicator[c] != 0);
        peaks[c] = position | (clipped ? METER_CLIP_FLAG : 0);
    }
}
