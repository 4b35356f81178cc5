// The input processing of the send path: DC blocker, low-cut filter slots,
// input gain with talk-back mute, and a peak limiter per channel, all in
// fixed point on the input device thread; plus the reduction of a
// two-channel input to a mono stream.
//
// Gain and mute are applied to every block, also while the filters are
// bypassed: a muted microphone is never sent.
#pragma once

#include <atomic>
#include <cstdint>

#include "ProcessingTypes.h"
#include "initlive.h"

enum : int32_t {
    PREPROCESS_CHANNELS = 8,        // channels with their own state
    CLIP_LEVEL = 0x72FF0001,        // about -0.93 dBFS: marks a clip for one second
    DC_STATE_SHIFT = 10,
    FILTER_COEFF_SHIFT = 28,        // filter coefficients x 2^28
    FILTER_STEP_MASK = ~0xF,        // each filter product drops its low 4 bits
    INPUT_GAIN_SHIFT = 10,          // input gains x1024
};

class PreProcessor {
public:
    PreProcessor();

    // Takes channels and input rate from the record, clears the clip
    // indicators and sets up the processing with no filters at 0 dB (the
    // talk-back state is kept). Until then PreProcess does nothing.
    void Start(const initlive* record);
    // The stream's channels after the send format changed within a call:
    // taken from the record with the filter, DC and limiter state cleared;
    // gains, processing and clip indicators kept.
    void Follow(const initlive* record);

    // Stores the dB values and recomputes the input gains.
    void SetInputGain(double left, double right);
    // 0 mutes the input; any other value opens it at the set gains.
    void SetTalkback(int talkback);
    // Clears all filter, DC and limiter state, takes the switches and the
    // filter slots from p and recomputes the gains. The InputEQ value is not
    // used here.
    void InitPreProcessing(InputEQ eq, double left, double right, const OutputProcessing& p);

    // Processes one block of `frames` frames of the stream's channels;
    // destination may be the source.
    void PreProcess(const int32_t* source, int frames, int32_t* destination);
    // The same for 3 to 8 channels, always with DC blocking and gain, no
    // filters. Channels beyond 8 are sent silent.
    void MChnPreProcess(const int32_t* source, int frames, int32_t* destination);
    // Two channels to one by the record's monoInputMode: 2 right, 3 average,
    // any other value left.
    void StereoToMono(const int32_t* source, int frames, int32_t* destination) const;

    // Frames for which channel c stays marked as clipped (read by the meters).
    int32_t clipHold(int c) const;
    int32_t inputGain(int side) const { return gain[side & 1].load(std::memory_order_relaxed); }
    bool started() const { return record != nullptr; }

private:
    struct FilterSlot {
        int32_t type;
        int32_t damping;    // coefficient 1
        int32_t frequency;  // coefficient 2
        int32_t band[2];
        int32_t low[2];
    };

    void recomputeGains();
    void decayClipHolds(int frames);
    int32_t blockDc(int32_t x, int c);
    int32_t lowCut(FilterSlot& slot, int32_t y, int side);
    void bypass(const int32_t* source, int frames, int32_t* destination);
    int32_t gainAndLimit(int64_t y, int32_t gain, int c, const uint32_t* table);
    template <int Channels>
    void dcGainLimit(const int32_t* source, int frames, int32_t* destination, const int32_t* gains,
                     const uint32_t* table);
    void filterBlock(const int32_t* source, int frames, int32_t* destination, const int32_t* gains,
                     const uint32_t* table, FilterSlot* const* active, int used);

    const initlive* record = nullptr;
    int32_t channels = 0;
    int32_t inputRate = 0;
    double inputGainDb[2] = {0, 0};
    std::atomic<int32_t> gain[2];
    std::atomic<int32_t> micOpen{-1};
    uint8_t eqOn = 0;
    uint8_t processingOn = 0;
    int32_t gainOffsetDb = 0;
    int64_t dcState[PREPROCESS_CHANNELS] = {};  // 64-bit: a full-scale DC offset fits
    FilterSlot slots[FILTER_SLOTS] = {};
    std::atomic<int32_t> clipHolds[PREPROCESS_CHANNELS];
    int32_t limitEnv[PREPROCESS_CHANNELS] = {};
};
