#include "srcconv.h"

#include <algorithm>
#include <cmath>

namespace {

// The prototype: a Hann-windowed sinc with kZeroSpacing entries
// between zero crossings (480 x 48000 / 44100), peak 27658 at the centre.
constexpr double kZeroSpacing = 480.0 * 48000.0 / 44100.0;
constexpr double kPeak = 27658.0;
constexpr double kWindowLength = SRC_TABLE_SIZE + 1;
constexpr double kPi = 3.14159265358979323846;

// Rates up to this use outRate / 100 entries per input frame.
constexpr int kFullBandRate = 48000;
constexpr int kUnitsPerHz = 100;
// Coefficients are Q27: a unit-gain filter leaves the sum at the input
// sample / 32, limited to +-(2^26 - 1), and scaled back by 32.
constexpr int kCoefficientShift = 27;
constexpr int kAccumulatorShift = 32;
constexpr int64_t kRounding = int64_t(1) << (kAccumulatorShift - 1);
constexpr int32_t kSumLimit = (1 << 26) - 1;
constexpr int kOutputShift = 5;
constexpr int kFallbackRate = 48000;
constexpr int kReciprocalShift = 45;
// A uni instance starts with this much of its input buffer silent.
constexpr int kClearedInputWords = 4096;

struct Prototype {
    int32_t entry[SRC_TABLE_SIZE];
    int64_t sum = 0;
    Prototype() {
        for (int i = 0; i < SRC_TABLE_SIZE; ++i) {
            double x = i - SRC_TABLE_CENTRE;
            double arg = kPi * x / kZeroSpacing;
            double sinc = x == 0 ? 1.0 : std::sin(arg) / arg;
            double window = 0.5 + 0.5 * std::cos(2.0 * kPi * x / kWindowLength);
            entry[i] = static_cast<int32_t>(std::lround(kPeak * sinc * window));
            sum += entry[i];
        }
    }
};

const Prototype& prototype() {
    static const Prototype table;
    return table;
}

int gcd(int a, int b) {
    while (b) {
        int t = a % b;
        a = b;
        b = t;
    }
    return a;
}

bool validRate(int rate) { return rate >= SRC_MIN_RATE && rate <= SRC_MAX_RATE; }

// Prototype entries per input frame: outRate / 100 up to 48 kHz; above,
// scaled by 48 kHz / the higher rate so the passband ends below the lower
// Nyquist frequency in both directions.
int spacingFor(int inRate, int outRate) {
    int highest = inRate > outRate ? inRate : outRate;
    int spacing = highest <= kFullBandRate
                      ? outRate / kUnitsPerHz
                      : static_cast<int>(static_cast<int64_t>(outRate) * SRC_MAX_SPACING / highest);
    return spacing < 1 ? 1 : spacing;
}

int setUp(srcconvinst* inst, int inRate, int outRate) {
    int status = 0;
    if (!validRate(inRate) || !validRate(outRate)) {
        inRate = outRate = kFallbackRate;
        status = -1;
    }
    const Prototype& proto = prototype();
    const int g = gcd(inRate, outRate);
    const int spacing = spacingFor(inRate, outRate);
    const int taps = (SRC_TABLE_SIZE - 2) / spacing + 1;
    inst->phase = 0;
    inst->inRate = inRate;
    inst->outRate = outRate;
    inst->reserved = 0;
    inst->inputFill = 0;
    inst->phaseStep = outRate / g;
    inst->phaseInc = inRate / g;
    inst->phaseReciprocal = ((uint64_t{1} << kReciprocalShift) + inst->phaseStep - 1) / inst->phaseStep;
    inst->spacing = spacing;
    inst->taps = taps;
    // Each row sums to about sum / spacing prototype units: scale them to 2^27.
    const double scale = std::ldexp(1.0, kCoefficientShift) * spacing / static_cast<double>(proto.sum);
    for (int r = 0; r < spacing; ++r) {
        int32_t* row = inst->coefficients + r * taps;
        for (int k = 0; k < taps; ++k) {
            int j = r + 1 + k * spacing;
            row[k] = j < SRC_TABLE_SIZE ? static_cast<int32_t>(std::lround(proto.entry[j] * scale)) : 0;
        }
    }
    return status;
}

inline int32_t finish(int64_t acc) {
    int64_t v = (acc + kRounding) >> kAccumulatorShift;
    if (v > kSumLimit) v = kSumLimit;
    if (v < -kSumLimit) v = -kSumLimit;
    return static_cast<int32_t>(v) * (1 << kOutputShift);
}

// The bank row for the current phase.
// floor(phase x spacing / phaseStep) by a multiply: phase x spacing stays
// below 2^27 and phaseStep below 2^18, so a 2^45 reciprocal is exact.
inline const int32_t* rowFor(const srcconvinst* inst, int32_t phase) {
    uint64_t product = static_cast<uint64_t>(phase) * static_cast<uint64_t>(inst->spacing);
    int quotient = static_cast<int>((product * inst->phaseReciprocal) >> kReciprocalShift);
    return inst->coefficients + (inst->spacing - 1 - quotient) * inst->taps;
}

// One output frame of CH channels (CH 0: `channels` at run time).
template <int CH>
inline void convertFrame(const int32_t* in, int32_t* out, const int32_t* row, int taps,
                         int channels) {
    if (CH == 1) {
        int64_t acc = 0;
        for (int k = 0; k < taps; ++k) acc += static_cast<int64_t>(row[k]) * in[k];
        out[0] = finish(acc);
    } else if (CH == 2) {
        int64_t left = 0;
        int64_t right = 0;
        for (int k = 0; k < taps; ++k) {
            left += static_cast<int64_t>(row[k]) * in[2 * k];
            right += static_cast<int64_t>(row[k]) * in[2 * k + 1];
        }
        out[0] = finish(left);
        out[1] = finish(right);
    } else {
        int used = channels < SRC_MAX_CHANNELS ? channels : SRC_MAX_CHANNELS;
        int64_t acc[SRC_MAX_CHANNELS] = {};
        for (int k = 0; k < taps; ++k) {
            const int32_t* frame = in + k * channels;
            for (int c = 0; c < used; ++c) acc[c] += static_cast<int64_t>(row[k]) * frame[c];
        }
        for (int c = 0; c < used; ++c) out[c] = finish(acc[c]);
        for (int c = used; c < channels; ++c) out[c] = 0;
    }
}

inline void advance(srcconvinst* inst, int32_t& phase, int& position) {
    phase += inst->phaseInc;
    position += phase / inst->phaseStep;
    phase %= inst->phaseStep;
}

template <int CH>
inline __attribute__((always_inline)) int uni(const int32_t* in, int32_t* out, int outFrames, srcconvinst* inst, int channels) {
    if (!in || !out || !inst || outFrames <= 0 || channels <= 0) return 0;
    int32_t phase = inst->phase;
    int position = 0;
    const int taps = inst->taps;
    for (int o = 0; o < outFrames; ++o) {
        convertFrame<CH>(in + static_cast<int64_t>(position) * channels,
                         out + static_cast<int64_t>(o) * channels, rowFor(inst, phase), taps,
                         channels);
        advance(inst, phase, position);
    }
    inst->phase = phase;
    return position;
}

template <int CH>
inline __attribute__((always_inline)) int down(const int32_t* in, int32_t* out, int inFrames, int* outFrames, srcconvinst* inst,
         int channels) {
    if (outFrames) *outFrames = 0;
    if (!in || !out || !inst || inFrames <= 0 || channels <= 0) return 0;
    const int margin = inst->taps - 1 > SRC_DOWN_MIN_MARGIN ? inst->taps - 1 : SRC_DOWN_MIN_MARGIN;
    int32_t phase = inst->phase;
    int position = 0;
    int produced = 0;
    const int taps = inst->taps;
    while (position + margin < inFrames) {
        convertFrame<CH>(in + static_cast<int64_t>(position) * channels,
                         out + static_cast<int64_t>(produced) * channels, rowFor(inst, phase),
                         taps, channels);
        ++produced;
        advance(inst, phase, position);
    }
    inst->phase = phase;
    if (outFrames) *outFrames = produced;
    return position;
}

// The one- and two-channel loops are also built for AVX2, picked at load
// time where the processor has it. Not under ThreadSanitizer: the loader
// runs the picking code before the sanitizer's runtime is up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define SRC_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define SRC_CLONES
#endif

SRC_CLONES int uniMono(const int32_t* in, int32_t* out, int outFrames, srcconvinst* inst) {
    return uni<1>(in, out, outFrames, inst, 1);
}

SRC_CLONES int uniStereo(const int32_t* in, int32_t* out, int outFrames, srcconvinst* inst) {
    return uni<2>(in, out, outFrames, inst, 2);
}

SRC_CLONES int downMono(const int32_t* in, int32_t* out, int inFrames, int* outFrames, srcconvinst* inst) {
    return down<1>(in, out, inFrames, outFrames, inst, 1);
}

SRC_CLONES int downStereo(const int32_t* in, int32_t* out, int inFrames, int* outFrames,
                          srcconvinst* inst) {
    return down<2>(in, out, inFrames, outFrames, inst, 2);
}

}  // namespace

void ConvertSRCTables() { (void)prototype(); }

const int32_t* SRCPrototype() { return prototype().entry; }

int InitSRCUni(srcconvinst* inst, int inRate, int outRate) {
    if (!inst) return -1;
    int status = setUp(inst, inRate, outRate);
    std::fill_n(inst->input, kClearedInputWords, 0);
    return status;
}

int InitSRCDown(srcconvinst* inst, int inRate, int outRate) {
    if (!inst) return -1;
    return setUp(inst, inRate, outRate);
}

int SRCLookAhead(const srcconvinst* inst) { return inst ? inst->taps : 0; }

double SRCLeadFrames(const srcconvinst* inst) {
    return inst && inst->spacing ? static_cast<double>(SRC_TABLE_CENTRE) / inst->spacing - 1.0 : 0.0;
}

int DoSRCUni(const int32_t* in, int32_t* out, int outFrames, srcconvinst* inst) {
    return uniMono(in, out, outFrames, inst);
}

int DoSRCUnis(const int32_t* in, int32_t* out, int outFrames, srcconvinst* inst) {
    return uniStereo(in, out, outFrames, inst);
}

int DoSRCUniMChn(const int32_t* in, int32_t* out, int outFrames, srcconvinst* inst, int channels) {
    if (channels == 1) return uniMono(in, out, outFrames, inst);
    if (channels == 2) return uniStereo(in, out, outFrames, inst);
    return uni<0>(in, out, outFrames, inst, channels);
}

int DoSRCDownr(const int32_t* in, int32_t* out, int inFrames, int* outFrames, srcconvinst* inst) {
    return downMono(in, out, inFrames, outFrames, inst);
}

int DoSRCDownrs(const int32_t* in, int32_t* out, int inFrames, int* outFrames, srcconvinst* inst) {
    return downStereo(in, out, inFrames, outFrames, inst);
}

int DoSRCDownrMchn(const int32_t* in, int32_t* out, int inFrames, int* outFrames,
                   srcconvinst* inst, int channels) {
    if (channels == 1) return downMono(in, out, inFrames, outFrames, inst);
    if (channels == 2) return downStereo(in, out, inFrames, outFrames, inst);
    return down<0>(in, out, inFrames, outFrames, inst, channels);
}
