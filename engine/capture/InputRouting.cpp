#include "InputRouting.h"

#include <cstring>

#include "Limiter.h"
#include "MixLevels.h"
#include "PreProcessor.h"
#include "SampleBlock.h"

namespace {

constexpr int kStereo = 2;

inline int32_t addSaturated(int32_t a, int32_t b) {
    return static_cast<int32_t>(ClampToWord(static_cast<int64_t>(a) + b));
}

void addRouted(const int32_t* source, int stride, int channel, int mask, int32_t* stream, int channels,
               int frames) {
    for (int j = 0; j < channels && j < ROUTE_STREAM_CHANNELS; ++j) {
        if (!(mask & (1 << j))) continue;
        for (int f = 0; f < frames; ++f) {
            int32_t* to = stream + static_cast<int64_t>(f) * channels + j;
            *to = addSaturated(*to, source[static_cast<int64_t>(f) * stride + channel] >> MIX_SHIFT);
        }
    }
}

}  // namespace

void ArrangeChannels(const int32_t* source, int32_t* destination, int s, int d, int frames,
                     const PreProcessor& mono) {
    if (!source || !destination || s <= 0 || d <= 0 || frames <= 0) return;
    if (s == kStereo && d == 1) {
        mono.StereoToMono(source, frames, destination);
        return;
    }
    if (s == 1 && d > kStereo) {
        std::memset(destination, 0, sizeof(int32_t) * static_cast<size_t>(frames) * d);
        for (int f = 0; f < frames; ++f) {
            int32_t* frame = destination + static_cast<int64_t>(f) * d;
            frame[0] = frame[1] = source[f];
        }
        return;
    }
    CopyAudio(destination, d, source, s, frames);
}

void RouteToStream(const int32_t* table, const RouteSources& from, int32_t* stream, int channels,
                   int frames, int32_t* envelope) {
    if (!stream || channels <= 0 || frames <= 0) return;
    const int64_t count = static_cast<int64_t>(frames) * channels;
    std::memset(stream, 0, sizeof(int32_t) * static_cast<size_t>(count));
    for (const int32_t* entry = table; entry && *entry != 0; ++entry) {
        const uint32_t e = static_cast<uint32_t>(*entry);
        const int kind = static_cast<int>(e >> ROUTE_KIND_SHIFT);
        const int n = static_cast<int>((e >> ROUTE_CHANNEL_SHIFT) & ROUTE_BYTE_MASK);
        const int mask = static_cast<int>(e & ROUTE_BYTE_MASK);
        if (kind == ROUTE_KIND_DEVICE && from.device && n < from.deviceChannels)
            addRouted(from.device, from.deviceChannels, n, mask, stream, channels, frames);
        else if (kind == ROUTE_KIND_AUX && from.aux && n < from.auxChannels)
            addRouted(from.aux, from.auxChannels, n, mask, stream, channels, frames);
    }
    const uint32_t* limits = limitertable();
    for (int64_t i = 0; i < count; ++i) stream[i] = FromMixDomain(LimitSample(stream[i], envelope, limits));
}

void AddChannelsToPFL(const MixLevels& levels, const int32_t* source, int sourceChannels, int frames,
                      int kindBase, int32_t* pfl) {
    if (!source || !pfl || sourceChannels <= 0 || frames <= 0) return;
    for (int i = 0; i < PFL_CODES; ++i) {
        const int32_t code = levels.pflCode(i);
        if (code == 0) break;
        const int n = code - kindBase;
        if (n < 0 || n >= PFL_CODE_RANGE || n >= sourceChannels) continue;
        for (int f = 0; f < frames; ++f)
            pfl[f] = addSaturated(pfl[f], source[static_cast<int64_t>(f) * sourceChannels + n] >> MIX_SHIFT);
    }
}
