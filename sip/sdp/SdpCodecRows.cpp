#include "SdpCodecRows.h"

#include <cstdio>

#include "AacSdpConfig.h"
#include "CodecId.h"
#include "SipText.h"

namespace {

constexpr int kPayloadMpa = 14;
constexpr int kPayloadPcma = 8;
constexpr int kPayloadPcmu = 0;
constexpr int kPayloadG722 = 9;
constexpr int kPayloadOpus = 96;
constexpr int kPayloadDynamic = 97;
constexpr int kSurround8 = 8;
constexpr int kSurround6 = 6;
constexpr int kStereo = 2;
constexpr int kProfileLevelStereo = 25;
constexpr int kProfileLevelMono = 24;
constexpr int kDefaultOpusPtimeMs = 20;
constexpr int kMsPerSecond = 1000;

constexpr const char* kOrder8 = "SVIP.(L,R,C,LFE,Lss,Rss,Lrs,Rrs)";
constexpr const char* kOrder6 = "SVIP.(L,R,C,LFE,Ls,Rs)";

void setName(sipmedia* m, const char* name) { CopyBoundedString(m->encodingName, name, sizeof m->encodingName); }

bool mpa(SdpText& t, const SdpRowInput& in, sipmedia* m, bool dualChannel) {
    const char* mode = dualChannel ? "dual_channel" : (in.channels == kStereo ? "stereo" : "single_channel");
    setName(m, "MPA");
    CopyBoundedString(m->modeText, mode, sizeof m->modeText);
    const int pt = in.payloadType;
    return t.append("m=audio %d RTP/AVP %d\r\na=rtpmap:%d MPA/90000\r\na=fmtp:%d layer=2; samplerate=%d; bitrate=%d; "
                    "mode=%s\r\n",
                    in.port, pt, pt, pt, in.rate, in.bitrate, mode);
}

bool g711(SdpText& t, const SdpRowInput& in, sipmedia* m, const char* name) {
    setName(m, name);
    return t.append("m=audio %d RTP/AVP %d\r\na=rtpmap:%d %s/8000\r\n", in.port, in.payloadType, in.payloadType, name);
}

bool g722(SdpText& t, const SdpRowInput& in, sipmedia* m) {
    setName(m, "G722");
    if (in.offer)
        return t.append("m=audio %d RTP/AVP 9 8 0\r\na=rtpmap:9 G722/8000\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:0 "
                        "PCMU/8000\r\n",
                        in.port);
    return t.append("m=audio %d RTP/AVP %d\r\na=rtpmap:%d G722/8000\r\n", in.port, in.payloadType, in.payloadType);
}

// PCM and the own codecs: rtpmap with rate and channels, a format line with
// the bitrate where the codec has one, and the channel order of the
// surround variants.
bool pcmLike(SdpText& t, const SdpRowInput& in, sipmedia* m, const char* name, bool bitrateLine, bool surround) {
    setName(m, name);
    const int pt = in.payloadType;
    const char* order = nullptr;
    if (surround && in.channels == kSurround8) order = kOrder8;
    if (surround && in.channels == kSurround6) order = kOrder6;
    if (order) {
        CopyBoundedString(m->channelOrder, order, sizeof m->channelOrder);
        return t.append("m=audio %d RTP/AVP %d\r\na=rtpmap:%d %s/%d/%d\r\na=fmtp:%d bitrate=%d channel-order=%s\r\n",
                        in.port, pt, pt, name, in.rate, in.channels, pt, in.bitrate, order);
    }
    if (bitrateLine)
        return t.append("m=audio %d RTP/AVP %d\r\na=rtpmap:%d %s/%d/%d\r\na=fmtp:%d bitrate=%d\r\n", in.port, pt, pt,
                        name, in.rate, in.channels, pt, in.bitrate);
    return t.append("m=audio %d RTP/AVP %d\r\na=rtpmap:%d %s/%d/%d\r\n", in.port, pt, pt, name, in.rate, in.channels);
}

int opusPtime(const SdpRowInput& in) {
    if (in.networkRate == 0) return kDefaultOpusPtimeMs;
    return static_cast<int>(static_cast<long long>(in.blockFrames) * kMsPerSecond / in.networkRate);
}

bool opus(SdpText& t, const SdpRowInput& in, sipmedia* m, bool stereoParameter) {
    setName(m, "OPUS");
    const int pt = in.payloadType;
    const int cbr = in.opusCbr != 0 ? 1 : 0;
    if (!stereoParameter)
        return t.append("m=audio %d RTP/AVP %d\r\na=rtpmap:%d OPUS/48000/2\r\na=fmtp:%d cbr=%d; useinbandfec=0; "
                        "sprop-stereo=0; maxaveragebitrate=%d\r\na=ptime:%d\r\n",
                        in.port, pt, pt, pt, cbr, in.bitrate, opusPtime(in));
    const int stereo = in.channels == kStereo ? 1 : 0;
    return t.append("m=audio %d RTP/AVP %d\r\na=rtpmap:%d OPUS/48000/2\r\na=fmtp:%d cbr=%d; useinbandfec=0; stereo=%d; "
                    "sprop-stereo=%d; maxaveragebitrate=%d\r\na=ptime:%d\r\n",
                    in.port, pt, pt, pt, cbr, stereo, stereo, in.bitrate, opusPtime(in));
}

void setAac(sipmedia* m, const char* config, const char* frameDuration) {
    setName(m, "mpeg4-generic");
    CopyBoundedString(m->configText, config, sizeof m->configText);
    CopyBoundedString(m->frameDuration, frameDuration, sizeof m->frameDuration);
}

bool aacLc(SdpText& t, const SdpRowInput& in, sipmedia* m) {
    const char* config = AacSdpConfig(AAC_SDP_LC, in.rate, in.channels);
    setAac(m, config, "1024");
    const int pt = in.payloadType;
    return t.append("m=audio %d RTP/AVP %d\r\nb=TIAS:%d\r\na=rtpmap:%d mpeg4-generic/%d/%d\r\na=fmtp:%d streamtype=5; "
                    "profile-level-id=41; config=%s; mode=AAC-hbr; sizeLength=13; indexLength=3; indexDeltaLength=3; "
                    "constantDuration=1024; bitrate=%d\r\n",
                    in.port, pt, in.bitrate, pt, in.rate, in.channels, pt, config, in.bitrate);
}

bool aacHe(SdpText& t, const SdpRowInput& in, sipmedia* m, AacSdpProfile profile) {
    const char* config = AacSdpConfig(profile, in.rate, in.channels);
    setAac(m, config, "2048");
    const int pt = in.payloadType;
    return t.append("m=audio %d RTP/AVP %d\r\nb=TIAS:%d\r\na=rtpmap:%d mpeg4-generic/%d/%d\r\na=fmtp:%d streamtype=5; "
                    "profile-level-id=44; config=%s; mode=AAC-hbr; sizeLength=13; indexLength=3; indexDeltaLength=3; "
                    "constantDuration=2048; bitrate=%d\r\n",
                    in.port, pt, in.bitrate, pt, in.rate, in.channels, pt, config, in.bitrate);
}

int aacProfileLevel(int channels) { return channels == kStereo ? kProfileLevelStereo : kProfileLevelMono; }

bool aacLd(SdpText& t, const SdpRowInput& in, sipmedia* m) {
    char config[AAC_LD_CONFIG_TEXT];
    AacLdSdpConfig(in.rate, in.channels, in.blockFrames, config);
    char frames[SIPMEDIA_TEXT];
    snprintf(frames, sizeof frames, "%d", in.blockFrames);
    setAac(m, config, frames);
    const int pt = in.payloadType;
    return t.append("m=audio %d RTP/AVP %d\r\nb=TIAS:%d\r\na=rtpmap:%d mpeg4-generic/%d/%d\r\na=fmtp:%d streamtype=5; "
                    "profile-level-id=%d; config=%6s; mode=AAC-hbr; sizeLength=13; indexLength=3; indexDeltaLength=3; "
                    "constantDuration=%d; bitrate=%d\r\n",
                    in.port, pt, in.bitrate, pt, in.rate, in.channels, pt, aacProfileLevel(in.channels), config,
                    in.blockFrames, in.bitrate);
}

bool aacEld(SdpText& t, const SdpRowInput& in, sipmedia* m) {
    const char* config = in.codecConfigText ? in.codecConfigText : "";
    setAac(m, config, "480");
    const int pt = in.payloadType;
    return t.append("m=audio %d RTP/AVP %d\r\nb=TIAS:%d\r\na=rtpmap:%d mpeg4-generic/%d/%d\r\na=fmtp:%d streamtype=5; "
                    "profile-level-id=%d; config=%s;mode=AAC-hbr; sizeLength=13; indexLength=3;indexDeltaLength=3; "
                    "constantDuration=480; bitrate=%d\r\n",
                    in.port, pt, in.bitrate, pt, in.rate, in.channels, pt, aacProfileLevel(in.channels), config,
                    in.bitrate);
}

}  // namespace

int DefaultPayloadType(int codec) {
    switch (codec) {
        case CODEC_MP2:
        case CODEC_MP2_DUAL_MONO: return kPayloadMpa;
        case CODEC_G711_A: return kPayloadPcma;
        case CODEC_G711_U: return kPayloadPcmu;
        case CODEC_G722: return kPayloadG722;
        case CODEC_OPUS_LOW_DELAY:
        case CODEC_OPUS_VOICE:
        case CODEC_OPUS_AUDIO: return kPayloadOpus;
        case CODEC_L16:
        case CODEC_L16_SURR:
        case CODEC_L24:
        case CODEC_L24_SURR:
        case CODEC_VUZU:
        case CODEC_VUZU24:
        case CODEC_VUZU24_SURR:
        case CODEC_VUZU_SPEECH:
        case CODEC_AAC_OLD:
        case CODEC_AAC_LC:
        case CODEC_AAC_HE:
        case CODEC_AAC_HEV2:
        case CODEC_AAC_LD_OLD:
        case CODEC_AAC_LD:
        case CODEC_AAC_LD_SURR:
        case CODEC_AAC_ELD:
        case CODEC_AAC_ELD_SURR:
        case CODEC_AAC_ELDV2: return kPayloadDynamic;
        default: return SIPMEDIA_NONE;
    }
}

bool AppendCodecDescription(SdpText& t, const SdpRowInput& in, sipmedia* m) {
    switch (in.codec) {
        case CODEC_MP2: return mpa(t, in, m, false);
        case CODEC_MP2_DUAL_MONO: return mpa(t, in, m, true);
        case CODEC_G711_A: return g711(t, in, m, "PCMA");
        case CODEC_G711_U: return g711(t, in, m, "PCMU");
        case CODEC_G722: return g722(t, in, m);
        case CODEC_L16: return pcmLike(t, in, m, "L16", false, false);
        case CODEC_L16_SURR: return pcmLike(t, in, m, "L16", false, true);
        case CODEC_L24: return pcmLike(t, in, m, "L24", false, false);
        case CODEC_L24_SURR: return pcmLike(t, in, m, "L24", false, true);
        case CODEC_VUZU: return pcmLike(t, in, m, "VUZU", true, false);
        case CODEC_VUZU24: return pcmLike(t, in, m, "VUZU24", true, false);
        case CODEC_VUZU24_SURR: return pcmLike(t, in, m, "VUZU24", true, true);
        case CODEC_VUZU_SPEECH: return pcmLike(t, in, m, "ULCCS", true, false);
        case CODEC_OPUS_LOW_DELAY:
        case CODEC_OPUS_VOICE: return opus(t, in, m, false);
        case CODEC_OPUS_AUDIO: return opus(t, in, m, true);
        case CODEC_AAC_OLD:
        case CODEC_AAC_LC: return aacLc(t, in, m);
        case CODEC_AAC_HE: return aacHe(t, in, m, AAC_SDP_HE);
        case CODEC_AAC_HEV2: return aacHe(t, in, m, AAC_SDP_HEV2);
        case CODEC_AAC_LD_OLD:
        case CODEC_AAC_LD:
        case CODEC_AAC_LD_SURR: return aacLd(t, in, m);
        case CODEC_AAC_ELD:
        case CODEC_AAC_ELD_SURR:
        case CODEC_AAC_ELDV2: return aacEld(t, in, m);
        default: return false;
    }
}
