#include "VirtualSignal.h"

#include <cmath>

namespace {
constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr double kFullScale = 2147483647.0;
}  // namespace

bool VirtualSignal::prepare(const VirtualInputSource& source, double sampleRate, const VirtualWavSource* wav,
                            std::string& error) {
    kind = source.kind;
    phase = 0;
    file = nullptr;
    if (kind == VirtualInputSource::Kind::Tone) {
        amplitude = source.level * kFullScale;
        step = sampleRate > 0 ? kTwoPi * source.frequency / sampleRate : 0;
    } else if (kind == VirtualInputSource::Kind::Wav) {
        if (!wav) {
            error = "cannot open " + source.path;
            return false;
        }
        if (source.fileChannel < 0 || source.fileChannel >= wav->channels()) {
            error = "no channel " + std::to_string(source.fileChannel) + " in " + source.path;
            return false;
        }
        file = wav;
        fileChannel = source.fileChannel;
    }
    return true;
}

void VirtualSignal::fill(int32_t* dst, int frames, int stride) {
    switch (kind) {
        case VirtualInputSource::Kind::Silence:
            for (int i = 0; i < frames; ++i) dst[i * stride] = 0;
            break;
        case VirtualInputSource::Kind::Tone:
            for (int i = 0; i < frames; ++i) {
                dst[i * stride] = static_cast<int32_t>(std::lround(amplitude * std::sin(phase)));
                phase += step;
                if (phase >= kTwoPi) phase -= kTwoPi;
            }
            break;
        case VirtualInputSource::Kind::Wav: {
            const int32_t* src = file->current() + fileChannel;
            const int channels = file->channels();
            for (int i = 0; i < frames; ++i) dst[i * stride] = src[i * channels];
            break;
        }
    }
}
