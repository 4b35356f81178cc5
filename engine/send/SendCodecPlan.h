// What the send path sets up for a codec: which encoder with which
// arguments, the frames per channel of one encoded block, and whether the
// MPEG-TS packetiser is made. A pure function of the engine record and the
// send path's options, so the set-up rules can be checked without opening
// an encoder.
#pragma once

#include <cstdint>

#include "initlive.h"

enum SendEncoderKind : int {
    SEND_ENC_NONE = 0,        // nothing is encoded
    SEND_ENC_MP2,
    SEND_ENC_AAC,
    SEND_ENC_G711,
    SEND_ENC_G722,
    SEND_ENC_L16,
    SEND_ENC_L24,
    SEND_ENC_VUZU,
    SEND_ENC_VUZU24,
    SEND_ENC_VUZU24_SURROUND,
    SEND_ENC_VUZU_SPEECH,
    SEND_ENC_OPUS,
    SEND_ENC_KEEP_ALIVE,
};

enum : int {
    SEND_DEFAULT_BLOCK_FRAMES = 1024,  // the ids without an encoder
    SEND_DEFAULT_NETWORK_RATE = 48000,
    MP2_BLOCK_FRAMES = 1152,
    MP2_BITRATE_ENTRIES = 14,
    MP2_MODE_SINGLE = 0,
    MP2_MODE_STEREO = 1,
    MP2_MODE_DUAL = 2,
    AAC_TRANSPORT_RAW = 1,
    AAC_TRANSPORT_LOAS = 2,
    AAC_TRANSPORT_ADTS = 4,
    AAC_KIND_LC_SETUP = 0,
    AAC_KIND_LD_SETUP = 1,
    AAC_KIND_HE_SETUP = 2,
    AAC_KIND_HEV2_SETUP = 3,
    AAC_KIND_ELD_SETUP = 4,
    AAC_KIND_ELDV2_SETUP = 5,
    G711_ALAW = 0,
    G711_MULAW = 1,
    G7XX_BLOCK_FRAMES = 960,
    VUZU_BITS_16 = 16,
    VUZU_BITS_24_SETUP = 24,
    SEND_OPUS_CBR_FLAG = 1024,
    KEEP_ALIVE_BLOCK_FRAMES = 4096,
};

struct SendCodecPlan {
    SendEncoderKind kind = SEND_ENC_NONE;
    int blockFrames = SEND_DEFAULT_BLOCK_FRAMES;
    bool mpegTs = false;
    bool forceNetworkRate = false;  // the record's networkRate becomes 48000
    // MP2
    int mp2RateIndex = 0;
    int mp2BitrateIndex = 0;
    int mp2Mode = MP2_MODE_SINGLE;
    // AAC
    int aacKind = 0;
    int aacChannels = 0;
    int aacFrameLength = 0;       // 0 = the library's default
    int aacTransport = 0;
    bool aacConfigText = false;   // write the AudioSpecificConfig as hex for the SDP offer
    // G.711
    int g711Law = G711_ALAW;
    // VUZU
    int vuzuBits = VUZU_BITS_16;
    // Opus
    int opusFlags = 0;
};

// The plan for the record's codec. tsMode and opusFlags are the send
// path's options 23 and 13.
SendCodecPlan PlanSendCodec(const initlive& record, int tsMode, int opusFlags);

// MP2 encoder indices: rate index 0 44100, 1 48000, 2 32000, 3 22050,
// 4 24000, 5 16000; bitrate index: position of the smallest listed bitrate
// not below `bitrate`, the last position for a bitrate above the list.
int Mp2RateIndex(int networkRate);
int Mp2BitrateIndex(int networkRate, int bitrate);
// The bitrate the MP2 encoder runs at for a requested bitrate: the listed
// bitrate at Mp2BitrateIndex.
int Mp2ListedBitrate(int networkRate, int bitrate);

// Opus block length: the packet time snapped to the nearest of 2.5, 5, 10,
// 20, 40 and 60 ms; without a packet time (0 or less) 480 frames for the
// low-delay and voice modes and 960 for the audio mode.
int OpusBlockFrames(int codec, int ptimeMs, int networkRate);
