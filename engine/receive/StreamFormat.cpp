#include "StreamFormat.h"

#include "CodecId.h"
#include "EncoderBitrates.h"
#include "MpegAudioHeader.h"

namespace {

struct StaticType {
    int payloadType, codec, channels, rate, kbps;
};
constexpr StaticType kStaticTypes[] = {
    {RTP_PT_PCMU, CODEC_G711_U, 1, 8000, 64},       {RTP_PT_PCMA, CODEC_G711_A, 1, 8000, 64},
    {RTP_PT_G722, CODEC_G722, 1, 16000, 64},        {RTP_PT_L16_STEREO, CODEC_L16, 2, 44100, 1411},
    {RTP_PT_L16_MONO, CODEC_L16, 1, 44100, 705},
};

// Payload type 22 header.
constexpr int kChannelsByCode[8] = {1, 2, 3, 4, 6, 6, 8, 8};
constexpr int kRatesByCode[8] = {44100, 48000, 88200, 96000, 176400, 192000, 384000, 48000};
constexpr int kSurroundCodeMask = 5;
constexpr int kSurroundCodeValue = 4;
constexpr int kSpeechCode = 2;
constexpr int kSpeechRate = 9600;
constexpr int kSpeechKbps = 51;
constexpr int kOwnFormatVuzu = 0;
constexpr int kOwnFormatVuzu24 = 1;
constexpr int kOwnFormatL24 = 2;
constexpr int kVuzuRateDivisor = 32000;
constexpr int kVuzuStereoFactor = 328;
constexpr int kVuzuMonoFactor = 168;
constexpr int kVuzu24StereoFactor = 360;
constexpr int kVuzu24MonoFactor = 184;
constexpr int kBitsPerKbit = 1000;

// ADTS.
constexpr int kAdtsRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                16000, 12000, 11025, 8000,  7350,  48000, 48000, 48000};
constexpr int kAdtsChannelsEight = 7;
constexpr int kAacLcLowestRate = 32000;
constexpr int kAacKbps = 64;
// An ADTS channel configuration of 0 (channels given in the stream) is
// taken as stereo until the decoder tells.
constexpr int kAdtsUnknownChannels = 2;

// MPEG audio header byte 1 without the protection bit.
constexpr uint8_t kMpeg2Layer2 = 0xF4;
constexpr uint8_t kMpeg1Layer3 = 0xFA;
constexpr uint8_t kMpeg1Layer2 = 0xFC;
constexpr int kMpegModeDual = 2;
constexpr int kMpegModeSingle = 3;
constexpr int kReservedRateIndex = 3;
constexpr int kMpegFrameSamples = 1152;

// LOAS.
constexpr uint8_t kLoasSync0 = 0x56;
constexpr uint8_t kLoasSync1Mask = 0xE0;
constexpr int kLoasLengthHighMask = 0x1F;

bool isAdts(const uint8_t* p) { return p[0] == 0xFF && (p[1] & 0xF6) == 0xF0; }
bool isLoas(const uint8_t* p) { return p[0] == kLoasSync0 && (p[1] & kLoasSync1Mask) == kLoasSync1Mask; }

int adtsLength(const uint8_t* p) { return ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5); }
int loasLength(const uint8_t* p) { return LOAS_HEADER_BYTES + (((p[1] & kLoasLengthHighMask) << 8) | p[2]); }

bool identifyAdts(const uint8_t* b, StreamFormat& f) {
    f.adtsCrc = (b[1] & 1) == 0;
    int channels = ((b[2] & 1) << 2) | (b[3] >> 6);
    if (channels == kAdtsChannelsEight) channels = 8;
    if (channels == 0) channels = kAdtsUnknownChannels;
    f.channels = channels;
    int rate = kAdtsRates[(b[2] >> 2) & 15];
    if (rate >= kAacLcLowestRate) {
        f.codec = CODEC_AAC_LC;
        f.rate = rate;
    } else {
        f.codec = CODEC_AAC_HE;
        f.rate = 2 * rate;
    }
    f.bitrateKbps = kAacKbps;
    return true;
}

bool identifyMpeg(const uint8_t* b, StreamFormat& f) {
    const uint8_t kind = b[1] & 0xFE;
    if (kind != kMpeg2Layer2 && kind != kMpeg1Layer3 && kind != kMpeg1Layer2) return false;
    if (((b[2] >> 2) & 3) == kReservedRateIndex) return false;
    MpegHeaderInfo h;
    if (!MpegParseHeader(b, &h)) return false;
    const int mode = b[3] >> 6;
    f.codec = mode == kMpegModeDual ? CODEC_MP2_DUAL_MONO : CODEC_MP2;
    f.channels = mode == kMpegModeSingle ? 1 : 2;
    f.rate = h.sampleRate;
    f.mpegBitrate = h.bitrate;
    f.mpegBitrateIndex = h.bitrateIndex - 1;
    f.mpegFrameBytes = static_cast<int32_t>(static_cast<int64_t>(h.bitrate) * kMpegFrameSamples / h.sampleRate / 8);
    f.bitrateKbps = h.bitrate / kBitsPerKbit;
    return true;
}

}  // namespace

bool IdentifyStaticPayloadType(int payloadType, StreamFormat& f) {
    for (const StaticType& t : kStaticTypes) {
        if (t.payloadType != payloadType) continue;
        f.codec = t.codec;
        f.channels = t.channels;
        f.rate = t.rate;
        f.bitrateKbps = t.kbps;
        return true;
    }
    return false;
}

bool IdentifyOwnPayloadHeader(uint8_t h, StreamFormat& f) {
    const int code = h & 7;
    const int channels = kChannelsByCode[code];
    const bool surround = (code & kSurroundCodeMask) == kSurroundCodeValue;
    const int rate = kRatesByCode[(h >> 3) & 7];
    const int format = h >> 6;
    if (code == kSpeechCode) {
        f.codec = CODEC_VUZU_SPEECH;
        f.channels = 1;
        f.rate = kSpeechRate;
        f.bitrateKbps = kSpeechKbps;
        f.sampleBits = 16;
        return true;
    }
    f.channels = channels;
    f.rate = rate;
    const int64_t r = rate;
    switch (format) {
        case kOwnFormatVuzu:
            f.codec = CODEC_VUZU;
            f.sampleBits = 16;
            f.bitrateKbps = static_cast<int32_t>(r * (channels == 2 ? kVuzuStereoFactor : kVuzuMonoFactor) / kVuzuRateDivisor);
            break;
        case kOwnFormatVuzu24: {
            f.codec = surround ? CODEC_VUZU24_SURR : CODEC_VUZU24;
            f.sampleBits = 24;
            int list[BITRATE_LIST_ROOM] = {};
            int count = GetEncoderBitrates(list, f.codec, channels, rate);
            if (count >= 1 && list[0] > 0)
                f.bitrateKbps = list[0] / kBitsPerKbit;
            else
                f.bitrateKbps = static_cast<int32_t>(r * (channels == 2 ? kVuzu24StereoFactor : kVuzu24MonoFactor) / kVuzuRateDivisor);
            break;
        }
        case kOwnFormatL24:
            f.codec = surround ? CODEC_L24_SURR : CODEC_L24;
            f.sampleBits = 24;
            f.bitrateKbps = static_cast<int32_t>(channels * r * 24 / kBitsPerKbit);
            break;
        default:
            f.codec = surround ? CODEC_L16_SURR : CODEC_L16;
            f.sampleBits = 16;
            f.bitrateKbps = static_cast<int32_t>(channels * r * 16 / kBitsPerKbit);
            break;
    }
    return true;
}

bool IdentifyFrameHeader(const uint8_t* b, int length, StreamFormat& f) {
    f.codec = -1;
    if (!b || length < 4) return false;
    if (b[0] == 0xFF && (b[1] == 0xF0 || b[1] == 0xF1 || b[1] == 0xF8 || b[1] == 0xF9)) return identifyAdts(b, f);
    if (b[0] == 0xFF) {
        if (identifyMpeg(b, f)) return true;
        f.codec = -1;
        return false;
    }
    if (isLoas(b)) {
        f.adtsCrc = false;
        f.channels = 1;
        f.rate = 48000;
        f.codec = CODEC_AAC_LD;
        f.bitrateKbps = kAacKbps;
        return true;
    }
    return false;
}

AudioFrameKind AudioFrameKindAt(const uint8_t* p, int available) {
    if (!p || available < 2) return AUDIO_FRAME_NONE;
    if (isAdts(p)) return AUDIO_FRAME_ADTS;
    if (p[0] == 0xFF && (p[1] & 0xE0) == 0xE0) return AUDIO_FRAME_MPEG;
    if (isLoas(p)) return AUDIO_FRAME_LOAS;
    return AUDIO_FRAME_NONE;
}

int AudioFrameLengthAt(const uint8_t* p, int available) {
    if (!p || available < 2) return 0;
    switch (AudioFrameKindAt(p, available)) {
        case AUDIO_FRAME_ADTS: {
            if (available < AUDIO_FRAME_HEADER_BYTES) return 0;
            int n = adtsLength(p);
            return n >= ADTS_MIN_FRAME_BYTES ? n : -1;
        }
        case AUDIO_FRAME_MPEG: {
            if (available < 4) return 0;
            MpegHeaderInfo h;
            return MpegParseHeader(p, &h) ? h.frameBytes : -1;
        }
        case AUDIO_FRAME_LOAS:
            if (available < LOAS_HEADER_BYTES) return 0;
            return loasLength(p);
        default:
            return -1;
    }
}
