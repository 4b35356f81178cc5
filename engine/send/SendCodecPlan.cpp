#include "SendCodecPlan.h"

#include <cstdlib>

#include "CodecId.h"
#include "StationProtocol.h"

namespace {

constexpr int kMpeg1MinRate = 32000;
constexpr int kMpeg1Bitrates[MP2_BITRATE_ENTRIES] = {32000,  48000,  56000,  64000,  80000,  96000,  112000,
                                                     128000, 160000, 192000, 224000, 256000, 320000, 384000};
constexpr int kMpeg2Bitrates[MP2_BITRATE_ENTRIES] = {8000,  16000, 24000,  32000,  40000,  48000,  56000,
                                                     64000, 80000, 96000, 112000, 128000, 144000, 160000};

constexpr int kPcmBlockSamples16 = 512;
constexpr int kPcmBlockSamples24 = 384;
constexpr int kVuzuFramesByPacking[] = {512, 512, 192, 96, 64};  // by `frames` 0..4
constexpr int kVuzu24Block = 512;
constexpr int kVuzu24Block8 = 224;
constexpr int kVuzu24BlockMany = 256;
constexpr int kSurroundSix = 6;
constexpr int kSurroundEight = 8;
constexpr int kSpeechBlockFrames = 960;
constexpr int kAacLcBlock = 1024;
constexpr int kAacHeBlock = 2048;
constexpr int kLowDelaySipA = 480;
constexpr int kLowDelaySipB = 512;
constexpr int kEldV2Block = 512;
constexpr int kHeV2Channels = 2;

// Opus frame durations in tenths of a millisecond.
constexpr int kOpusDurations[] = {25, 50, 100, 200, 400, 600};
constexpr int kTenthsPerMs = 10;
constexpr int kTenthsPerSecond = 10000;
constexpr int kOpusLowDelayFrames = 480;
constexpr int kOpusAudioFrames = 960;

int aacTransport(bool sip, int otherwise) { return sip ? AAC_TRANSPORT_RAW : otherwise; }

void planAac(SendCodecPlan& p, const initlive& r, int codec, bool sip, int tsMode) {
    p.kind = SEND_ENC_AAC;
    p.aacChannels = r.channels;
    switch (codec) {
        case CODEC_AAC_HE:
            p.aacKind = AAC_KIND_HE_SETUP;
            p.aacTransport = aacTransport(sip, AAC_TRANSPORT_ADTS);
            p.blockFrames = kAacHeBlock;
            p.mpegTs = true;
            break;
        case CODEC_AAC_HEV2:
            p.aacKind = AAC_KIND_HEV2_SETUP;
            p.aacChannels = kHeV2Channels;
            p.aacTransport = aacTransport(sip, AAC_TRANSPORT_ADTS);
            p.blockFrames = kAacHeBlock;
            p.mpegTs = true;
            break;
        case CODEC_AAC_LC:
            p.aacKind = AAC_KIND_LC_SETUP;
            p.aacTransport = aacTransport(sip, AAC_TRANSPORT_ADTS);
            p.blockFrames = kAacLcBlock;
            p.mpegTs = true;
            break;
        case CODEC_AAC_LD:
        case CODEC_AAC_LD_SURR:
            p.aacKind = AAC_KIND_LD_SETUP;
            if (sip)
                p.blockFrames = (r.blockFrames == kLowDelaySipA || r.blockFrames == kLowDelaySipB) ? r.blockFrames
                                                                                                   : kLowDelaySipA;
            else
                p.blockFrames = tsMode ? kLowDelaySipA : kLowDelaySipB;
            p.aacFrameLength = p.blockFrames;
            p.aacTransport = aacTransport(sip, AAC_TRANSPORT_LOAS);
            p.mpegTs = tsMode != 0;
            break;
        case CODEC_AAC_ELD:
        case CODEC_AAC_ELD_SURR:
            p.aacKind = AAC_KIND_ELD_SETUP;
            p.blockFrames = sip ? kLowDelaySipA : kLowDelaySipB;
            p.aacFrameLength = p.blockFrames;
            p.aacTransport = aacTransport(sip, AAC_TRANSPORT_LOAS);
            p.aacConfigText = sip;
            break;
        default:  // CODEC_AAC_ELDV2
            p.aacKind = AAC_KIND_ELDV2_SETUP;
            p.blockFrames = kEldV2Block;
            p.aacFrameLength = kEldV2Block;
            p.aacTransport = aacTransport(sip, AAC_TRANSPORT_LOAS);
            p.aacConfigText = sip;
            break;
    }
}

int atLeastOne(int value) { return value < 1 ? 1 : value; }

}  // namespace

int Mp2RateIndex(int networkRate) {
    if (networkRate >= kMpeg1MinRate) {
        if (networkRate == 44100) return 0;
        if (networkRate == 32000) return 2;
        return 1;
    }
    if (networkRate == 22050) return 3;
    if (networkRate == 16000) return 5;
    return 4;
}

int Mp2BitrateIndex(int networkRate, int bitrate) {
    const int* list = networkRate >= kMpeg1MinRate ? kMpeg1Bitrates : kMpeg2Bitrates;
    for (int i = 0; i < MP2_BITRATE_ENTRIES; ++i)
        if (list[i] >= bitrate) return i;
    return MP2_BITRATE_ENTRIES - 1;
}

int Mp2ListedBitrate(int networkRate, int bitrate) {
    const int* list = networkRate >= kMpeg1MinRate ? kMpeg1Bitrates : kMpeg2Bitrates;
    return list[Mp2BitrateIndex(networkRate, bitrate)];
}

int OpusBlockFrames(int codec, int ptimeMs, int networkRate) {
    if (ptimeMs <= 0) return codec == CODEC_OPUS_AUDIO ? kOpusAudioFrames : kOpusLowDelayFrames;
    int64_t wanted = static_cast<int64_t>(ptimeMs) * kTenthsPerMs;
    int best = kOpusDurations[0];
    for (int d : kOpusDurations)
        if (std::llabs(d - wanted) < std::llabs(best - wanted)) best = d;
    return static_cast<int>(static_cast<int64_t>(best) * networkRate / kTenthsPerSecond);
}

SendCodecPlan PlanSendCodec(const initlive& r, int tsMode, int opusFlags) {
    SendCodecPlan p;
    bool sip = StationProtocolIsSip(r.protocol);
    int channels = atLeastOne(r.channels);
    switch (r.codec) {
        case CODEC_MP2:
        case CODEC_MP2_DUAL_MONO:
            p.kind = SEND_ENC_MP2;
            p.mp2RateIndex = Mp2RateIndex(r.networkRate);
            p.mp2BitrateIndex = Mp2BitrateIndex(r.networkRate, r.bitrate);
            p.mp2Mode = r.codec == CODEC_MP2_DUAL_MONO ? MP2_MODE_DUAL : channels == 2 ? MP2_MODE_STEREO : MP2_MODE_SINGLE;
            p.blockFrames = MP2_BLOCK_FRAMES;
            p.mpegTs = true;
            break;
        case CODEC_AAC_HE:
        case CODEC_AAC_HEV2:
        case CODEC_AAC_LC:
        case CODEC_AAC_LD:
        case CODEC_AAC_LD_SURR:
        case CODEC_AAC_ELD:
        case CODEC_AAC_ELD_SURR:
        case CODEC_AAC_ELDV2:
            planAac(p, r, r.codec, sip, tsMode);
            break;
        case CODEC_G711_A:
        case CODEC_G711_U:
            p.kind = SEND_ENC_G711;
            p.g711Law = r.codec == CODEC_G711_A ? G711_ALAW : G711_MULAW;
            p.blockFrames = G7XX_BLOCK_FRAMES;
            break;
        case CODEC_G722:
            p.kind = SEND_ENC_G722;
            p.blockFrames = G7XX_BLOCK_FRAMES;
            break;
        case CODEC_L16:
        case CODEC_L16_SURR:
            p.kind = SEND_ENC_L16;
            p.blockFrames = atLeastOne(kPcmBlockSamples16 / channels);
            break;
        case CODEC_L24:
        case CODEC_L24_SURR:
            p.kind = SEND_ENC_L24;
            p.blockFrames = atLeastOne(kPcmBlockSamples24 / channels);
            break;
        case CODEC_VUZU:
            p.kind = SEND_ENC_VUZU;
            p.vuzuBits = VUZU_BITS_16;
            p.blockFrames = r.frames < sizeof(kVuzuFramesByPacking) / sizeof(int) ? kVuzuFramesByPacking[r.frames]
                                                                                    : kVuzuFramesByPacking[0];
            break;
        case CODEC_VUZU24:
            p.kind = SEND_ENC_VUZU24;
            p.vuzuBits = VUZU_BITS_24_SETUP;
            p.blockFrames = channels <= 2 ? kVuzu24Block : channels == kSurroundEight ? kVuzu24Block8 : kVuzu24BlockMany;
            break;
        case CODEC_VUZU24_SURR:
            // Only 6 and 8 channels have a channel grouping; any other count
            // is not encodable and is treated like a codec without encoder.
            if (channels == kSurroundSix || channels == kSurroundEight) {
                p.kind = SEND_ENC_VUZU24_SURROUND;
                p.vuzuBits = VUZU_BITS_24_SETUP;
                p.blockFrames = channels == kSurroundSix ? kVuzu24BlockMany : kVuzu24Block8;
            }
            break;
        case CODEC_VUZU_SPEECH:
            p.kind = SEND_ENC_VUZU_SPEECH;
            p.blockFrames = kSpeechBlockFrames;
            break;
        case CODEC_OPUS_LOW_DELAY:
        case CODEC_OPUS_VOICE:
        case CODEC_OPUS_AUDIO:
            p.kind = SEND_ENC_OPUS;
            p.opusFlags = opusFlags | (r.codec - CODEC_OPUS_LOW_DELAY) | (r.opusCbr ? SEND_OPUS_CBR_FLAG : 0);
            p.blockFrames = atLeastOne(OpusBlockFrames(r.codec, r.ptime, r.networkRate));
            break;
        case CODEC_KEEP_ALIVE:
            p.kind = SEND_ENC_KEEP_ALIVE;
            p.blockFrames = KEEP_ALIVE_BLOCK_FRAMES;
            break;
        default:
            p.forceNetworkRate = true;
            break;
    }
    return p;
}
