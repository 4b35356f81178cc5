// The auxiliary 16-bit input: stereo blocks written by whoever delivers
// them into a ring of AUX_RING_SAMPLES samples, read by the capture entry.
// The reader keeps a reserve of AUX_RESERVE_SAMPLES behind the writer and
// skips ahead by that much when more than AUX_BACKLOG_SAMPLES wait. The
// writer publishes its position after the samples, so the reader never
// takes samples that are not written yet.
#pragma once

#include <atomic>
#include <cstdint>

enum : int32_t {
    AUX_RING_SAMPLES = 65536,     // a power of two
    AUX_BUFFER_SAMPLES = 32768,   // the current block's auxiliary samples
    AUX_RESERVE_SAMPLES = 1920,
    AUX_BACKLOG_SAMPLES = 5760,
    AUX_SAMPLE_SHIFT = 16,        // 16-bit samples to full-scale 32-bit
    AUX_MODE_MIX = 2,             // in use, mixed per channel
    AUX_MODE_MONO = 3,            // in use, summed to mono
    AUX_MODE_OFF_SILENT = 1,      // off; GetAuxAudioMix silences the device block
};

// Whether an auxiliary mode puts the auxiliary input in use.
inline bool AuxInUse(int auxMode) { return auxMode == AUX_MODE_MIX || auxMode == AUX_MODE_MONO; }

class AuxInput {
public:
    AuxInput();

    // Empty ring, no audio yet.
    void Reset();

    // Appends `frames` stereo frames of 16-bit samples.
    void ASIOAuxAudioIn(const int16_t* samples, int frames);

    // `frames` frames of `auxChannels` (1 or 2) channels, shifted to 32 bits,
    // into destination. What the ring cannot give (no audio yet, not more
    // than the reserve, or fewer samples than asked) is silence.
    void GetAuxAudio(int32_t* destination, int frames, int auxChannels);

    // Mixes the auxiliary stereo frames into a device block of
    // `deviceChannels` (1 or 2) in place as `auxMode` says; frames the ring
    // cannot give mix silence, and the block stays as it is when it can give
    // nothing. Returns `frames`
    // for mode 3, 0 for a silenced block (mode 1 before any auxiliary
    // audio), else deviceChannels.
    int GetAuxAudioMix(int32_t* block, int frames, int auxMode, int deviceChannels);

    bool started() const { return write.load(std::memory_order_acquire) >= 0; }
    int32_t available() const;

private:
    // Applies the reserve and backlog rules; returns the samples that may be
    // taken from `read`, at most `wanted` (0 when nothing may be taken).
    int32_t takeable(int32_t wanted);
    int16_t sample(int32_t offset) const;

    int16_t ring[AUX_RING_SAMPLES];
    std::atomic<int32_t> write{-1};
    std::atomic<int32_t> read{0};
};
