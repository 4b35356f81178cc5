#include "VirtualSignal.h"

#include <cmath>

namespace {
constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr double kFullScale = 2147483647.0;
}  // namespace

bool VirtualSignal::prepare(const VirtualInputSource& source, double sampleRate, std::string& error) {
    kind = source.kind;
    phase = 0;
    position = 0;
    if (kind == VirtualInputSource::Kind::Tone) {
        amplitude = source.level * kFullScale;
        step = sampleRate > 0 ? kTwoPi * source.frequency / sampleRate : 0;
    } else if (kind == VirtualInputSource::Kind::Wav) {
        file = std::make_shared<VirtualWavData>();
        if (!ReadWavFile(source.path, *file, error)) return false;
        if (source.fileChannel >= file->channels) {
            error = "no channel " + std::to_string(source.fileChannel) + " in " + source.path;
            return false;
        }
        fileChannel = source.fileChannel;
        loop = source.loop;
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
            const int64_t total = file->frames();
            for (int i = 0; i < frames; ++i) {
                if (position >= total) {
                    dst[i * stride] = 0;
                    continue;
                }
                dst[i * stride] = file->samples[static_cast<size_t>(position * file->channels + fileChannel)];
                if (++position >= total && loop) position = 0;
            }
            break;
        }
    }
}
