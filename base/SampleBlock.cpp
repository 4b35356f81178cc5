#include "SampleBlock.h"

#include <cstring>

namespace {

// One sample of a frame of n channels reduced to mono: as it is for one
// channel, the average of a pair, else the sum of sample/n over the channels.
int32_t reduceToMono(const int32_t* frame, int n) {
    if (n == 1) return frame[0];
    if (n == 2) return (frame[0] >> 1) + (frame[1] >> 1);
    int32_t sum = 0;
    for (int c = 0; c < n; ++c) sum += frame[c] / n;
    return sum;
}

bool usable(int frames, int channels) { return frames > 0 && channels > 0; }

}  // namespace

void CopyAudio(int32_t* dst, int dstChannels, const int32_t* src, int srcChannels, int frames) {
    if (!dst || !src || !usable(frames, dstChannels) || srcChannels <= 0) return;
    const int s = srcChannels;
    const int d = dstChannels;
    if (s == d) {
        std::memmove(dst, src, sizeof(int32_t) * static_cast<size_t>(frames) * s);
        return;
    }
    if (s == 1 && d == 2) {
        // Backwards so that dst may be the same buffer as src.
        for (int f = frames - 1; f >= 0; --f) {
            int32_t v = src[f];
            dst[2 * f] = v;
            dst[2 * f + 1] = v;
        }
        return;
    }
    if (s == 2 && d == 1) {
        for (int f = 0; f < frames; ++f) dst[f] = (src[2 * f] >> 1) + (src[2 * f + 1] >> 1);
        return;
    }
    if (s > d) {
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < d; ++c) dst[f * d + c] = src[f * s + c];
        return;
    }
    // s < d: widen backwards (in-place safe), silent extra channels.
    for (int f = frames - 1; f >= 0; --f) {
        int32_t* to = dst + static_cast<size_t>(f) * d;
        std::memmove(to, src + static_cast<size_t>(f) * s, sizeof(int32_t) * s);
        for (int c = s; c < d; ++c) to[c] = 0;
    }
}

void MixAudio(int32_t* dst, const int32_t* a, const int32_t* b, int channels, int frames) {
    if (!dst || !a || !b || !usable(frames, channels)) return;
    const long n = static_cast<long>(frames) * channels;
    for (long i = 0; i < n; ++i) dst[i] = (a[i] >> 1) + (b[i] >> 1);
}

void MixAudio2(int32_t* dst, const int32_t* left, int leftChannels, const int32_t* right,
               int rightChannels, int frames) {
    if (!dst || frames <= 0) return;
    if (left && leftChannels > 0)
        for (int f = 0; f < frames; ++f)
            dst[2 * f] = reduceToMono(left + static_cast<size_t>(f) * leftChannels, leftChannels);
    if (right && rightChannels > 0)
        for (int f = 0; f < frames; ++f)
            dst[2 * f + 1] =
                reduceToMono(right + static_cast<size_t>(f) * rightChannels, rightChannels);
}

namespace {

// Adds (or, for the first source, sets) one source's half share into dst.
void addHalfShare(int32_t* dst, int dstChannels, const int32_t* src, int srcChannels, int frames,
                  bool first) {
    const bool stereoOut = dstChannels == 2;
    const bool monoIn = srcChannels == 1;
    for (int f = 0; f < frames; ++f) {
        int32_t l;
        int32_t r;
        if (monoIn) {
            l = r = src[f] >> 1;
        } else {
            l = src[2 * f] >> 1;
            r = src[2 * f + 1] >> 1;
        }
        if (stereoOut) {
            dst[2 * f] = first ? l : dst[2 * f] + l;
            dst[2 * f + 1] = first ? r : dst[2 * f + 1] + r;
        } else {
            int32_t m = monoIn ? l : (src[2 * f] >> 2) + (src[2 * f + 1] >> 2);
            dst[f] = first ? m : dst[f] + m;
        }
    }
}

}  // namespace

void MixAudioAny(int32_t* dst, int dstChannels, const int32_t* a, int aChannels, const int32_t* b,
                 int bChannels, int frames) {
    if (!dst || !a || !b || frames <= 0 || aChannels <= 0 || bChannels <= 0) return;
    addHalfShare(dst, dstChannels, a, aChannels, frames, true);
    addHalfShare(dst, dstChannels, b, bChannels, frames, false);
}
