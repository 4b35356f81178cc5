#include "WaveSamples.h"

#include <cstring>

#include "SampleBlock.h"
#include "WaveChunkList.h"

namespace {

enum : int {
    LEVEL_RUN_FRAMES = 256,
    LEVEL_SHIFT = 23,
    LEVEL_MAX = 255,
};

constexpr double kFloatScale = 2147483648.0;

int32_t floatSample(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    const double scaled = static_cast<double>(v) * kFloatScale;
    if (!(scaled == scaled)) return 0;  // NaN
    if (scaled >= 2147483647.0) return INT32_MAX;
    if (scaled <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(scaled);
}

int32_t rawSample(const uint8_t* p, int bytes, bool isFloat) {
    switch (bytes) {
        case 4:
            return isFloat ? floatSample(p) : static_cast<int32_t>(WaveLe32(p));
        case 3:
            return static_cast<int32_t>((p[0] << 8) | (p[1] << 16) | (static_cast<uint32_t>(p[2]) << 24));
        case 1:
            return static_cast<int32_t>(static_cast<uint32_t>(p[0] ^ 0x80u) << 24);
        default:
            return static_cast<int32_t>(WaveLe16(p) << 16);
    }
}

}  // namespace

void WaveToInt32(int32_t* data, int samples, int bytesPerSample, bool isFloat) {
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(data);
    for (int i = samples - 1; i >= 0; --i)
        data[i] = rawSample(raw + static_cast<int64_t>(i) * bytesPerSample, bytesPerSample, isFloat);
}

int WaveConvertChannels(int32_t* data, int frames, int have, int want) {
    if (want <= 0 || want == have) return have;
    if (want > have || (have == 2 && want == 1)) {
        CopyAudio(data, want, data, have, frames);
        return want;
    }
    const int divisor = static_cast<int>(static_cast<double>(have) / want + 0.5);
    int32_t frame[WAVE_MAX_CHANNELS];
    for (int f = 0; f < frames; ++f) {
        const int32_t* in = data + static_cast<int64_t>(f) * have;
        for (int j = 0; j < want; ++j) {
            int32_t sum = 0;
            for (int c = j; c < have; c += want) sum += in[c] / divisor;
            frame[j] = sum;
        }
        std::memcpy(data + static_cast<int64_t>(f) * want, frame, sizeof(int32_t) * static_cast<size_t>(want));
    }
    return want;
}

int WavePeakRuns(const int32_t* samples, int frames, int channels, uint8_t* out, int64_t room) {
    int runs = 0;
    for (int first = 0; first + LEVEL_RUN_FRAMES <= frames; first += LEVEL_RUN_FRAMES, ++runs) {
        if (static_cast<int64_t>(runs + 1) * channels > room) break;
        for (int c = 0; c < channels; ++c) {
            uint32_t peak = 0;
            for (int f = first; f < first + LEVEL_RUN_FRAMES; ++f) {
                const int32_t s = samples[static_cast<int64_t>(f) * channels + c];
                const uint32_t m = s < 0 ? 0u - static_cast<uint32_t>(s) : static_cast<uint32_t>(s);
                if (m > peak) peak = m;
            }
            const uint32_t level = peak >> LEVEL_SHIFT;
            out[runs * channels + c] = static_cast<uint8_t>(level > static_cast<uint32_t>(LEVEL_MAX) ? static_cast<uint32_t>(LEVEL_MAX) : level);
        }
    }
    return runs;
}
