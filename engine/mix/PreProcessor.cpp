#include "PreProcessor.h"

#include <cstring>

#include "GainWords.h"
#include "Limiter.h"

namespace {

constexpr double kDamping = 1.4;          // Q of about 0.7
constexpr float kTwoPi = 6.283f;
constexpr double kCoeffScale = 268435456.0;  // 2^28
// The state-variable filter is stable while its frequency coefficient stays
// well below 2 - damping; a corner above about 3.8 kHz at 48 kHz is capped.
constexpr int32_t kMaxFrequencyCoeff = 1 << (FILTER_COEFF_SHIFT - 1);
constexpr int kFirstNoOpType = 1;
constexpr int kLastNoOpType = 9;

int32_t saturate(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}

int32_t filterProduct(int32_t coefficient, int64_t v) {
    return saturate(((static_cast<int64_t>(coefficient) * v) >> FILTER_COEFF_SHIFT) & FILTER_STEP_MASK);
}

int32_t slotType(int32_t type) {
    if (type == FILTER_LOW_CUT) return FILTER_LOW_CUT;
    if (type >= kFirstNoOpType) return kFirstNoOpType;  // 1..9 and 11 and above: no change
    return FILTER_OFF;
}

uint32_t magnitude(int32_t x) {
    return x < 0 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
}

}  // namespace

PreProcessor::PreProcessor() {
    for (auto& g : gain) g.store(INPUT_GAIN_UNITY, std::memory_order_relaxed);
    for (auto& h : clipHolds) h.store(0, std::memory_order_relaxed);
}

void PreProcessor::Start(const initlive* r) {
    record = r;
    channels = r ? r->channels : 0;
    inputRate = r ? r->inputRate : 0;
    for (auto& h : clipHolds) h.store(0, std::memory_order_relaxed);
    InitPreProcessing(XTALK_OFF, 0.0, 0.0, OutputProcessing{});
}

void PreProcessor::Follow(const initlive* r) {
    record = r;
    channels = r ? r->channels : 0;
    std::memset(dcState, 0, sizeof dcState);
    std::memset(limitEnv, 0, sizeof limitEnv);
    for (FilterSlot& slot : slots) {
        std::memset(slot.band, 0, sizeof slot.band);
        std::memset(slot.low, 0, sizeof slot.low);
    }
}

void PreProcessor::recomputeGains() {
    const bool open = micOpen.load(std::memory_order_relaxed) != 0;
    const double offset = eqOn ? gainOffsetDb : 0.0;
    for (int side = 0; side < 2; ++side)
        gain[side].store(open ? InputGainWord(inputGainDb[side] + offset) : 0,
                         std::memory_order_relaxed);
}

void PreProcessor::SetInputGain(double left, double right) {
    inputGainDb[0] = left;
    inputGainDb[1] = right;
    recomputeGains();
}

void PreProcessor::SetTalkback(int talkback) {
    micOpen.store(talkback, std::memory_order_relaxed);
    recomputeGains();
}

void PreProcessor::InitPreProcessing(InputEQ, double left, double right, const OutputProcessing& p) {
    std::memset(dcState, 0, sizeof dcState);
    std::memset(limitEnv, 0, sizeof limitEnv);
    eqOn = p.eqOn;
    processingOn = p.processingOn;
    gainOffsetDb = p.gainOffsetDb;
    inputGainDb[0] = left;
    inputGainDb[1] = right;
    recomputeGains();
    for (int i = 0; i < FILTER_SLOTS; ++i) {
        FilterSlot& slot = slots[i];
        slot = FilterSlot{};
        slot.type = slotType(p.filterType[i]);
        if (slot.type != FILTER_LOW_CUT) continue;
        if (p.filterFreq[i] <= 0 || inputRate <= 0) {
            slot.type = FILTER_OFF;
            continue;
        }
        slot.damping = static_cast<int32_t>(kDamping * kCoeffScale);
        float w = kTwoPi * static_cast<float>(p.filterFreq[i]) / static_cast<float>(inputRate);
        double coeff = static_cast<double>(w) * kCoeffScale;
        slot.frequency = coeff > kMaxFrequencyCoeff ? kMaxFrequencyCoeff : static_cast<int32_t>(coeff);
    }
}

int32_t PreProcessor::clipHold(int c) const {
    return c >= 0 && c < PREPROCESS_CHANNELS ? clipHolds[c].load(std::memory_order_relaxed) : 0;
}

void PreProcessor::decayClipHolds(int frames) {
    for (auto& h : clipHolds) {
        int32_t v = h.load(std::memory_order_relaxed) - frames;
        h.store(v < 0 ? 0 : v, std::memory_order_relaxed);
    }
}

inline int32_t PreProcessor::blockDc(int32_t x, int c) {
    if (magnitude(x) >= static_cast<uint32_t>(CLIP_LEVEL)) clipHolds[c].store(inputRate, std::memory_order_relaxed);
    int64_t y = (x >> MIX_SHIFT) - (dcState[c] >> DC_STATE_SHIFT);
    dcState[c] += y;
    return static_cast<int32_t>(y);
}

inline int32_t PreProcessor::lowCut(FilterSlot& slot, int32_t y, int side) {
    int32_t& band = slot.band[side];
    int32_t& low = slot.low[side];
    int32_t high = saturate(static_cast<int64_t>(y) - low - filterProduct(slot.damping, band));
    band = saturate(static_cast<int64_t>(band) + filterProduct(slot.frequency, high));
    low = saturate(static_cast<int64_t>(low) + filterProduct(slot.frequency, band));
    return high;
}

inline int32_t PreProcessor::gainAndLimit(int64_t y, int32_t g, int c, const uint32_t* table) {
    int64_t z = (y * g) >> INPUT_GAIN_SHIFT;
    return FromMixDomain(LimitSample(z, &limitEnv[c], table));
}

// Filters off: the block keeps its samples, but gain and mute still apply.
void PreProcessor::bypass(const int32_t* source, int frames, int32_t* destination) {
    const int perFrame = channels;
    const int64_t n = static_cast<int64_t>(frames) * perFrame;
    const int32_t gains[2] = {inputGain(0), inputGain(1)};
    if (gains[0] == INPUT_GAIN_UNITY && (perFrame == 1 || gains[1] == INPUT_GAIN_UNITY)) {
        if (destination != source) std::memmove(destination, source, sizeof(int32_t) * n);
        return;
    }
    const uint32_t* table = limitertable();
    for (int64_t i = 0; i < n; ++i) {
        int c = static_cast<int>(i % perFrame);
        int32_t g = gains[c];
        destination[i] = g == 0 ? 0 : gainAndLimit(source[i] >> MIX_SHIFT, g, c, table);
    }
}

void PreProcessor::PreProcess(const int32_t* source, int frames, int32_t* destination) {
    if (!record || !source || !destination || frames <= 0 || channels <= 0) return;
    if (channels > 2) {
        MChnPreProcess(source, frames, destination);
        return;
    }
    decayClipHolds(frames);
    if (!eqOn && processingOn != 1) {
        bypass(source, frames, destination);
        return;
    }
    const int32_t gains[2] = {inputGain(0), inputGain(1)};
    const uint32_t* table = limitertable();
    // The low-cut slots in use, found once per block.
    FilterSlot* active[FILTER_SLOTS];
    int used = 0;
    if (eqOn)
        for (FilterSlot& slot : slots)
            if (slot.type == FILTER_LOW_CUT) active[used++] = &slot;
    if (used == 0) {
        if (channels == 2)
            dcGainLimit<2>(source, frames, destination, gains, table);
        else
            dcGainLimit<1>(source, frames, destination, gains, table);
    } else {
        filterBlock(source, frames, destination, gains, table, active, used);
    }
    if (channels == 1) clipHolds[1].store(clipHold(0), std::memory_order_relaxed);
}

// No filter in use: DC blocking, gain and limiting, with the state of the
// block's channels held in locals and written back at its end.
template <int Channels>
void PreProcessor::dcGainLimit(const int32_t* source, int frames, int32_t* destination, const int32_t* gains,
                               const uint32_t* table) {
    int64_t dc[Channels];
    int32_t envelope[Channels];
    bool clipped[Channels];
    for (int c = 0; c < Channels; ++c) {
        dc[c] = dcState[c];
        envelope[c] = limitEnv[c];
        clipped[c] = false;
    }
    for (int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < Channels; ++c) {
            const int64_t i = f * Channels + c;
            const int32_t x = source[i];
            clipped[c] = clipped[c] || magnitude(x) >= static_cast<uint32_t>(CLIP_LEVEL);
            const int64_t y = (x >> MIX_SHIFT) - (dc[c] >> DC_STATE_SHIFT);
            dc[c] += y;
            const int64_t z = (static_cast<int64_t>(static_cast<int32_t>(y)) * gains[c]) >> INPUT_GAIN_SHIFT;
            destination[i] = FromMixDomain(LimitSample(z, &envelope[c], table));
        }
    }
    for (int c = 0; c < Channels; ++c) {
        dcState[c] = dc[c];
        limitEnv[c] = envelope[c];
        if (clipped[c]) clipHolds[c].store(inputRate, std::memory_order_relaxed);
    }
}

void PreProcessor::filterBlock(const int32_t* source, int frames, int32_t* destination, const int32_t* gains,
                               const uint32_t* table, FilterSlot* const* active, int used) {
    const int64_t n = static_cast<int64_t>(frames) * channels;
    for (int64_t i = 0; i < n; ++i) {
        int c = channels == 2 ? static_cast<int>(i & 1) : 0;
        int32_t y = blockDc(source[i], c);
        for (int k = 0; k < used; ++k) y = lowCut(*active[k], y, c);
        destination[i] = gainAndLimit(y, gains[c], c, table);
    }
}

void PreProcessor::MChnPreProcess(const int32_t* source, int frames, int32_t* destination) {
    if (!record || !source || !destination || frames <= 0 || channels <= 0) return;
    decayClipHolds(frames);
    const int32_t g = inputGain(0);
    const uint32_t* table = limitertable();
    for (int64_t f = 0; f < frames; ++f) {
        const int32_t* in = source + f * channels;
        int32_t* out = destination + f * channels;
        for (int c = 0; c < channels; ++c) {
            if (c >= PREPROCESS_CHANNELS) {
                out[c] = 0;
                continue;
            }
            out[c] = gainAndLimit(blockDc(in[c], c), g, c, table);
        }
    }
}

void PreProcessor::StereoToMono(const int32_t* source, int frames, int32_t* destination) const {
    if (!source || !destination || frames <= 0) return;
    const int mode = record ? record->monoInputMode : 0;
    for (int f = 0; f < frames; ++f) {
        int32_t left = source[2 * f];
        int32_t right = source[2 * f + 1];
        if (mode == 2)
            destination[f] = right;
        else if (mode == 3)
            destination[f] = (left >> 1) + (right >> 1);
        else
            destination[f] = left;
    }
}
