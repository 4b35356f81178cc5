// The decoder instances of one receive path. Each codec library keeps its
// state in the instance its user owns, so the receive path never disturbs
// a render or another stream.
#pragma once

#include <cstdint>

#include "AacWrapper.h"
#include "G722.h"
#include "MPDec.h"
#include "OpusWrapper.h"
#include "G711.h"
#include "Vuzu.h"
#include "VuzuSpeech.h"

enum : int {
    VUZU_DECODER_SLOTS = 21,   // 0..4 parts of a stereo or surround stream, 5.. one per channel
    VUZU_CHANNEL_DECODERS = 5, // first position of the per-channel decoders
    DECODE_SCRATCH_SAMPLES = AAC_DEC_OUTPUT_SAMPLES,
};

struct ReceiveDecoders {
    MPDecInst mpeg;
    AacDecInst aac{};
    OpusDecInst opus{};
    g722_dec_t g722{};
    ulccdecoder* vuzu[VUZU_DECODER_SLOTS] = {};
    // One frame or packet of a library decoder, before it is copied to
    // where it fits.
    int32_t scratch[DECODE_SCRATCH_SAMPLES] = {};
    int16_t pcm16[MPDEC_MAX_OUTPUT_SAMPLES] = {};
};
