#include "Mixers.h"

#include "Limiter.h"

namespace {

constexpr int kGainProductShift = 32;

// A sample times an 8.24 gain, in the 24-bit domain.
inline int64_t scaled(const int32_t* p, int64_t i, int32_t gain) {
    return p ? (static_cast<int64_t>(p[i]) * gain) >> kGainProductShift : 0;
}

inline int64_t count64(int frames, int channels) {
    return frames > 0 && channels > 0 ? static_cast<int64_t>(frames) * channels : 0;
}

}  // namespace

void MixOutput(const int32_t* a, const int32_t* b, int32_t* out, int frames, int channels,
               int32_t* envelope) {
    if (!out || !envelope) return;
    const uint32_t* table = limitertable();
    const int64_t n = count64(frames, channels);
    for (int64_t i = 0; i < n; ++i) {
        int64_t s = (a ? a[i] >> MIX_SHIFT : 0) + (b ? b[i] >> MIX_SHIFT : 0);
        out[i] = FromMixDomain(LimitSample(s, envelope, table));
    }
}

void MixOutput(const int32_t* a, const int32_t* b, int32_t* out, int count, int32_t gainA,
               int32_t gainB, int32_t* envelope) {
    if (!out || !envelope) return;
    const uint32_t* table = limitertable();
    for (int64_t i = 0; i < count; ++i) {
        int64_t s = scaled(a, i, gainA) + scaled(b, i, gainB);
        out[i] = FromMixDomain(LimitSample(s, envelope, table));
    }
}

void StereoMixOutput(const int32_t* a, const int32_t* b, int32_t* out, int frames,
                     int32_t gainALeft, int32_t gainARight, int32_t gainBLeft, int32_t gainBRight,
                     int32_t* envelope) {
    if (!out || !envelope) return;
    const uint32_t* table = limitertable();
    for (int64_t f = 0; f < frames; ++f) {
        int64_t left = scaled(a, 2 * f, gainALeft) + scaled(b, 2 * f, gainBLeft);
        int64_t right = scaled(a, 2 * f + 1, gainARight) + scaled(b, 2 * f + 1, gainBRight);
        LimitPair(left, right, envelope, table);
        out[2 * f] = FromMixDomain(static_cast<int32_t>(left));
        out[2 * f + 1] = FromMixDomain(static_cast<int32_t>(right));
    }
}

void MChnMixOutput(const int32_t* a, const int32_t* b, int32_t* out, int frames, int32_t gainA,
                   int32_t gainB, int channels, int32_t* envelope) {
    MixOutput(a, b, out, static_cast<int>(count64(frames, channels)), gainA, gainB, envelope);
}

int FinalizeMixPFL(int32_t* sum, int frames, int channels, int32_t* envelope) {
    if (!sum || !envelope || count64(frames, channels) == 0) return 0;
    for (int64_t f = frames - 1; f >= 0; --f) {
        int32_t v = sum[f];
        for (int c = channels - 1; c >= 0; --c) sum[f * channels + c] = v;
    }
    const uint32_t* table = limitertable();
    const int64_t n = count64(frames, channels);
    for (int64_t i = 0; i < n; ++i) sum[i] = FromMixDomain(LimitSample(sum[i], envelope, table));
    return static_cast<int>(n);
}

void ApplyRecAudioLevel(int32_t* out, const int32_t* source, int count, int32_t gain,
                        int32_t* envelope) {
    if (!out || !source || !envelope) return;
    const uint32_t* table = limitertable();
    for (int64_t i = 0; i < count; ++i)
        out[i] = FromMixDomain(LimitSample(scaled(source, i, gain), envelope, table));
}

void StereoApplyRecAudioLevel(int32_t* out, const int32_t* source, int frames, int32_t gainLeft,
                              int32_t gainRight, int32_t* envelope) {
    if (!out || !source || !envelope) return;
    const uint32_t* table = limitertable();
    for (int64_t f = 0; f < frames; ++f) {
        int64_t left = scaled(source, 2 * f, gainLeft);
        int64_t right = scaled(source, 2 * f + 1, gainRight);
        LimitPair(left, right, envelope, table);
        out[2 * f] = FromMixDomain(static_cast<int32_t>(left));
        out[2 * f + 1] = FromMixDomain(static_cast<int32_t>(right));
    }
}

void MixByChannelCount(const int32_t* a, const int32_t* b, int32_t* out, int frames, int channels,
                       const int32_t gainA[2], const int32_t gainB[2], int32_t* envelope) {
    if (channels == 2)
        StereoMixOutput(a, b, out, frames, gainA[0], gainA[1], gainB[0], gainB[1], envelope);
    else if (channels == 1)
        MixOutput(a, b, out, frames, gainA[0], gainB[0], envelope);
    else
        MChnMixOutput(a, b, out, frames, gainA[0], gainB[0], channels, envelope);
}
