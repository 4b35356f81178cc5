#include "AuxInput.h"

#include <cstring>

namespace {

constexpr int32_t kRingMask = AUX_RING_SAMPLES - 1;
constexpr int kStereo = 2;
// The mono and stereo mixes of mode 2 put the auxiliary input at this
// weight before the sum is doubled.
constexpr int64_t kMonoAuxWeight = 1 << 14;
constexpr int64_t kStereoAuxWeight = 1 << 15;
constexpr int64_t kDoubledCeiling = 2080374784;  // 0x7C000000

int32_t doubledSaturated(int64_t v) {
    v *= 2;
    if (v > kDoubledCeiling) return static_cast<int32_t>(kDoubledCeiling);
    if (v < -kDoubledCeiling) return static_cast<int32_t>(-kDoubledCeiling);
    return static_cast<int32_t>(v);
}

}  // namespace

AuxInput::AuxInput() { Reset(); }

void AuxInput::Reset() {
    std::memset(ring, 0, sizeof(ring));
    read.store(0, std::memory_order_relaxed);
    write.store(-1, std::memory_order_release);
}

int32_t AuxInput::available() const {
    const int32_t w = write.load(std::memory_order_acquire);
    if (w < 0) return 0;
    return (w - read.load(std::memory_order_relaxed)) & kRingMask;
}

void AuxInput::ASIOAuxAudioIn(const int16_t* samples, int frames) {
    if (!samples || frames <= 0) return;
    int32_t w = write.load(std::memory_order_relaxed);
    if (w < 0) w = 0;
    const int64_t count = static_cast<int64_t>(frames) * kStereo;
    for (int64_t i = 0; i < count; ++i) ring[(w + i) & kRingMask] = samples[i];
    write.store(static_cast<int32_t>((w + count) & kRingMask), std::memory_order_release);
}

int16_t AuxInput::sample(int32_t offset) const {
    return ring[(read.load(std::memory_order_relaxed) + offset) & kRingMask];
}

int32_t AuxInput::takeable(int32_t wanted) {
    int32_t have = available();
    if (have <= AUX_RESERVE_SAMPLES) return 0;
    if (have > AUX_BACKLOG_SAMPLES) {
        read.store((read.load(std::memory_order_relaxed) + AUX_RESERVE_SAMPLES) & kRingMask, std::memory_order_relaxed);
        have -= AUX_RESERVE_SAMPLES;
    }
    return wanted < have ? wanted : have;
}

void AuxInput::GetAuxAudio(int32_t* destination, int frames, int auxChannels) {
    if (!destination || frames <= 0 || auxChannels <= 0) return;
    const int64_t wanted64 = static_cast<int64_t>(frames) * auxChannels;
    const int32_t wanted = wanted64 > AUX_RING_SAMPLES ? AUX_RING_SAMPLES : static_cast<int32_t>(wanted64);
    const int32_t n = (auxChannels == 1 || auxChannels == kStereo) ? takeable(wanted) : 0;
    for (int32_t i = 0; i < n; ++i)
        destination[i] = static_cast<int32_t>(static_cast<uint32_t>(sample(i)) << AUX_SAMPLE_SHIFT);
    read.store((read.load(std::memory_order_relaxed) + n) & kRingMask, std::memory_order_relaxed);
    std::memset(destination + n, 0, sizeof(int32_t) * static_cast<size_t>(wanted64 - n));
}

int AuxInput::GetAuxAudioMix(int32_t* block, int frames, int auxMode, int deviceChannels) {
    if (!block || frames <= 0 || deviceChannels <= 0) return 0;
    const int result = auxMode == AUX_MODE_MONO ? frames : deviceChannels;
    if (!started()) {
        if (auxMode != AUX_MODE_OFF_SILENT) return result;
        std::memset(block, 0, sizeof(int32_t) * static_cast<size_t>(frames) * deviceChannels);
        return 0;
    }
    if (!AuxInUse(auxMode) || deviceChannels > kStereo) return result;
    const int64_t wanted64 = static_cast<int64_t>(frames) * kStereo;
    const int32_t wanted = wanted64 > AUX_RING_SAMPLES ? AUX_RING_SAMPLES : static_cast<int32_t>(wanted64);
    const int32_t pairs = takeable(wanted) / kStereo;
    if (pairs == 0) return result;
    for (int f = 0; f < frames; ++f) {
        const int64_t auxLeft = f < pairs ? sample(2 * f) : 0;
        const int64_t auxRight = f < pairs ? sample(2 * f + 1) : 0;
        int32_t* frame = block + static_cast<int64_t>(f) * deviceChannels;
        if (auxMode == AUX_MODE_MIX && deviceChannels == 1) {
            frame[0] = doubledSaturated(frame[0] / 2 + (auxLeft + auxRight) * kMonoAuxWeight);
        } else if (auxMode == AUX_MODE_MIX) {
            frame[0] = doubledSaturated(frame[0] / 2 + auxLeft * kStereoAuxWeight);
            frame[1] = doubledSaturated(frame[1] / 2 + auxRight * kStereoAuxWeight);
        } else if (deviceChannels == 1) {
            frame[0] = static_cast<int32_t>(frame[0] / 2 + auxLeft * kMonoAuxWeight + auxRight * kMonoAuxWeight);
        } else {
            const int32_t deviceMono = frame[0] / 2 + frame[1] / 2;
            frame[0] = static_cast<int32_t>(auxLeft * kStereoAuxWeight + auxRight * kStereoAuxWeight);
            frame[1] = deviceMono;
        }
    }
    read.store((read.load(std::memory_order_relaxed) + pairs * kStereo) & kRingMask, std::memory_order_relaxed);
    return result;
}
