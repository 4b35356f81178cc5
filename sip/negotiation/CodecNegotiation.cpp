// Codec negotiation: the first usable payload of a peer's SDP, and the
// engine's codec fields set from SDP payloads (the return stream from the
// payload the engine will receive, the send stream from the caller's
// choice when the agent follows the caller).
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <strings.h>

#include <osipparser2/sdp_message.h>

#include "CodecId.h"
#include "SdpAttributeParse.h"
#include "SdpDirection.h"
#include "SdpParse.h"
#include "SendPathHold.h"
#include "SipText.h"
#include "TraceL.h"
#include "ZEZOZ.h"
#include "eXosip2.h"

namespace {

constexpr int kFirstDynamicPayload = 96;
constexpr int kPayloadPcmu = 0;
constexpr int kPayloadPcma = 8;
constexpr int kPayloadG722 = 9;
constexpr int kPayloadL16Stereo = 10;
constexpr int kPayloadL16Mono = 11;
constexpr int kPayloadMpa = 14;
constexpr int kNarrowbandRate = 8000;
constexpr int kG722Rate = 16000;
constexpr int kL16StaticRate = 44100;
constexpr int kTelephonyBitrate = 64000;
constexpr int kDefaultBitrate = 64000;
constexpr int kStereo = 2;
constexpr int kBitsL16 = 16;
constexpr int kBitsL24 = 24;
constexpr size_t kEldConfigLimit = 13;  // ELD and ELD v2 tell apart by configuration length
constexpr size_t kConfigCopyBytes = 32;
constexpr int kPackG722OnlyA = 23;
constexpr int kPackG722OnlyB = 24;
constexpr int kFrames512 = 512;
constexpr int kFrames480 = 480;

constexpr const char* kDynamicNames[] = {"mpeg4-generic", "opus", "L16",  "L24",  "ULCCS", "VUZU",
                                         "VUZU24",        "MPA",  "G722", "PCMU", "PCMA",  "clearmode"};

bool is(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

void setName(sipmedia& m, const char* name) { CopyBoundedString(m.encodingName, name, sizeof m.encodingName); }

void completeTelephony(sipmedia& m, const char* name) {
    m.clockRate = kNarrowbandRate;
    m.mediaChannels = 1;
    setName(m, name);
    CopyBoundedString(m.bitrateText, "64000", sizeof m.bitrateText);
}

// Fills in what a static payload type implies; false for the static types
// the engine does not take.
bool completeStatic(sipmedia& m) {
    switch (m.payloadType) {
        case kPayloadPcmu: completeTelephony(m, "PCMU"); return true;
        case kPayloadPcma: completeTelephony(m, "PCMA"); return true;
        case kPayloadG722: completeTelephony(m, "G722"); return true;
        case kPayloadL16Stereo:
            m.clockRate = kL16StaticRate;
            m.mediaChannels = kStereo;
            setName(m, "L16");
            return true;
        case kPayloadL16Mono:
            m.clockRate = kL16StaticRate;
            m.mediaChannels = 1;
            setName(m, "L16");
            return true;
        case kPayloadMpa: setName(m, "MPA"); return true;
        default: return false;
    }
}

bool knownDynamicName(const char* name) {
    for (const char* known : kDynamicNames) {
        if (is(name, known)) return true;
    }
    return false;
}

// A payload the agent can take: a static type it knows (completed with what
// its number implies) or a dynamic one of a known name.
bool usablePayload(sipmedia& m) {
    return m.payloadType < kFirstDynamicPayload ? completeStatic(m) : knownDynamicName(m.encodingName);
}

// Encodings whose RTP clock is fixed whatever the audio's rate (a
// description's rate of these says nothing about the format).
bool fixedClock(const char* name) {
    return is(name, "G722") || is(name, "PCMU") || is(name, "PCMA") || is(name, "MPA") || is(name, "opus") ||
           is(name, "clearmode");
}

bool bothGiven(int a, int b) { return a > 0 && b > 0; }

// Whether an offered payload is the format the call sends: a static type
// by its number, a dynamic one (under whatever number) by its encoding,
// rate, channels and frame length where both descriptions give them.
bool sameFormat(const sipmedia& offered, const sipmedia& onAir) {
    if (onAir.encodingName[0] == '\0' || !is(offered.encodingName, onAir.encodingName)) return false;
    if (offered.payloadType < kFirstDynamicPayload && onAir.payloadType < kFirstDynamicPayload)
        return offered.payloadType == onAir.payloadType;
    if (fixedClock(onAir.encodingName)) return true;
    if (bothGiven(offered.clockRate, onAir.clockRate) && offered.clockRate != onAir.clockRate) return false;
    if (bothGiven(offered.mediaChannels, onAir.mediaChannels) && offered.mediaChannels != onAir.mediaChannels)
        return false;
    return offered.frameDuration[0] == '\0' || onAir.frameDuration[0] == '\0' ||
           strcmp(offered.frameDuration, onAir.frameDuration) == 0;
}

// The fields of one direction of the stream in the engine record.
struct StreamFields {
    int32_t* rate;
    int32_t* codec;
    int32_t* bitrate;
    int32_t* channels;
};

enum class Side { Return, Send };

// Rate and channel count from the payload; a payload without them (a static
// type without rtpmap) leaves the fields as they are.
void takeRateAndChannels(const sipmedia& m, const StreamFields& f) {
    if (m.clockRate > 0) *f.rate = m.clockRate;
    if (m.mediaChannels > 0) *f.channels = m.mediaChannels;
}

void takeBitrate(const sipmedia& m, const StreamFields& f, int fallback) {
    const int bitrate = SdpBitrate(m.bitrateText);
    if (bitrate > 0) *f.bitrate = bitrate;
    else if (fallback > 0) *f.bitrate = fallback;
}

int pcmBitrate(const StreamFields& f, int bits) {
    const long long b = static_cast<long long>(*f.channels) * *f.rate * bits;
    return b > 0 && b <= SDP_MAX_BITRATE ? static_cast<int>(b) : *f.bitrate;
}

int lowDelayAacCodec(const sipmedia& m, int channels) {
    if (strncmp(m.configText, "F8", 2) == 0)
        return strlen(m.configText) < kEldConfigLimit ? (channels <= kStereo ? CODEC_AAC_ELD : CODEC_AAC_ELD_SURR)
                                                       : CODEC_AAC_ELDV2;
    return channels <= kStereo ? CODEC_AAC_LD : CODEC_AAC_LD_SURR;
}

// The payload names both directions treat alike, apart from the default
// bitrate of the own codecs and the rate of the telephony codecs, which the
// send side keeps.
void applyCommonFormat(const sipmedia& m, const StreamFields& f, bool sendSide) {
    const char* name = m.encodingName;
    const int ownCodecFallback = sendSide ? kDefaultBitrate : 0;
    if (is(name, "opus")) {
        takeRateAndChannels(m, f);
        *f.codec = CODEC_OPUS_AUDIO;
        takeBitrate(m, f, kDefaultBitrate);
    } else if (is(name, "L16") || is(name, "L24")) {
        const bool l24 = is(name, "L24");
        takeRateAndChannels(m, f);
        const bool surround = m.channelOrder[0] != '\0';
        if (l24) *f.codec = surround ? CODEC_L24_SURR : CODEC_L24;
        else *f.codec = surround ? CODEC_L16_SURR : CODEC_L16;
        *f.bitrate = pcmBitrate(f, l24 ? kBitsL24 : kBitsL16);
    } else if (is(name, "VUZU") || is(name, "ULCCS") || is(name, "VUZU24")) {
        takeRateAndChannels(m, f);
        takeBitrate(m, f, ownCodecFallback);
        if (is(name, "VUZU")) *f.codec = CODEC_VUZU;
        else if (is(name, "ULCCS")) *f.codec = CODEC_VUZU_SPEECH;
        else *f.codec = m.channelOrder[0] ? CODEC_VUZU24_SURR : CODEC_VUZU24;
    } else if (is(name, "MPA")) {
        takeRateAndChannels(m, f);
        *f.codec = is(m.modeText, "dual_channel") ? CODEC_MP2_DUAL_MONO : CODEC_MP2;
        takeBitrate(m, f, 0);
    } else if (is(name, "G722") || is(name, "PCMU") || is(name, "PCMA")) {
        const bool g722 = is(name, "G722");
        if (!sendSide) *f.rate = g722 ? kG722Rate : kNarrowbandRate;
        *f.codec = g722 ? CODEC_G722 : (is(name, "PCMU") ? CODEC_G711_U : CODEC_G711_A);
        *f.bitrate = kTelephonyBitrate;
        *f.channels = 1;
    }
}

}  // namespace

int ZEZOZ::GetSuitableMedia() {
    const bool g722Only = engine->pack == kPackG722OnlyA || engine->pack == kPackG722OnlyB;
    for (int i = 0; i < OFFERED_MEDIA_ENTRIES && offeredMedia[i].payloadType != SIPMEDIA_NONE; ++i) {
        sipmedia& m = offeredMedia[i];
        if (usablePayload(m) && (!g722Only || is(m.encodingName, "G722"))) return i;
    }
    return -1;
}

int ZEZOZ::findOnAirMedia() {
    if (sendMedia.payloadType < 0) return -1;
    for (int i = 0; i < OFFERED_MEDIA_ENTRIES && offeredMedia[i].payloadType != SIPMEDIA_NONE; ++i) {
        sipmedia& m = offeredMedia[i];
        if (usablePayload(m) && sameFormat(m, sendMedia)) return i;
    }
    return -1;
}

int ZEZOZ::chooseReofferedMedia(sdp_media* audio, bool* onAir) {
    sipmedia before[OFFERED_MEDIA_ENTRIES];
    std::copy(std::begin(offeredMedia), std::end(offeredMedia), before);
    TakeOfferedFormats(audio, 0);
    int direction = SDP_SENDRECV;
    ReadMediaAttributes(audio, PEER_SDP_REOFFER, &direction);
    const int onAirIndex = findOnAirMedia();
    *onAir = onAirIndex >= 0;
    const int chosen = *onAir ? onAirIndex : GetSuitableMedia();
    if (chosen < 0) std::copy(std::begin(before), std::end(before), offeredMedia);
    return chosen;
}

void ZEZOZ::sendNamedFormat(const std::string& answer) {
    const std::vector<int> sent = SdpSentFormats(answer);
    if (clearmodeOption || sent.empty() || std::find(sent.begin(), sent.end(), sendMedia.payloadType) != sent.end())
        return;
    sipmedia m{};
    m.payloadType = sent.front();
    if (m.payloadType == ownSendMedia.payloadType)
        m = ownSendMedia;
    else if (m.payloadType >= kFirstDynamicPayload || !completeStatic(m))
        return;
    HeldSendPath held(sendPath);
    FillInitWithCodec(m);
    sendMedia = m;
    TraceL(TRACE_INFO, "the answer names %s: sent instead of %s", m.encodingName, ownSendMedia.encodingName);
}

void ZEZOZ::TakeReceivedFormats(const char* body) {
    sipmedia formats[RECEIVED_FORMATS_MAX];
    int count = 0;
    for (int type : SdpReceivedFormats(body)) {
        if (count == RECEIVED_FORMATS_MAX) break;
        sipmedia m{};
        m.payloadType = type;
        if (type == localMedia.payloadType) {
            m = localMedia;
        } else if (clearmodeOption) {
            setName(m, "clearmode");
        } else if (type >= kFirstDynamicPayload || !completeStatic(m)) {
            continue;  // not a description of the agent's own
        }
        formats[count++] = m;
    }
    receivedFormats.replace(formats, count);
}

// The peer may send any format of its answer (RFC 3264 6.1): each one the
// agent's offer named and the agent can take, the chosen one first.
void ZEZOZ::TakeAnsweredFormats() {
    const std::vector<int> ours = SdpReceivedFormats(sdpText);
    sipmedia formats[RECEIVED_FORMATS_MAX];
    int count = 0;
    formats[count++] = remoteMedia;
    for (int i = 0; i < OFFERED_MEDIA_ENTRIES && offeredMedia[i].payloadType != SIPMEDIA_NONE; ++i) {
        sipmedia m = offeredMedia[i];
        if (count == RECEIVED_FORMATS_MAX) break;
        if (!usablePayload(m) || std::find(ours.begin(), ours.end(), m.payloadType) == ours.end()) continue;
        formats[count++] = m;
    }
    receivedFormats.replace(formats, count);
}

void ZEZOZ::FillNetInputWithCodec() { FillNetInputWithCodec(localMedia); }

void ZEZOZ::FillNetInputWithCodec(const sipmedia& m) {
    initlive* e = engine;
    const StreamFields f{&e->returnRate, &e->returnCodec, &e->returnBitrate, &e->returnChannels};
    if (is(m.encodingName, "clearmode")) {
        e->returnRate = e->networkRate;
        e->returnCodec = e->codec;
        e->returnBitrate = e->bitrate;
        e->returnChannels = e->channels;
        if (e->returnCodec == CODEC_G722) e->returnRate = kG722Rate;
        if (e->returnCodec == CODEC_G711_A || e->returnCodec == CODEC_G711_U) e->returnRate = kNarrowbandRate;
    } else if (is(m.encodingName, "mpeg4-generic")) {
        takeRateAndChannels(m, f);
        if (strcmp(m.frameDuration, "1024") == 0)
            e->returnCodec = CODEC_AAC_LC;
        else if (strcmp(m.frameDuration, "512") == 0 || strcmp(m.frameDuration, "480") == 0)
            e->returnCodec = lowDelayAacCodec(m, e->returnChannels);
        else
            e->returnCodec = CODEC_AAC_HE;
        takeBitrate(m, f, 0);
    } else {
        applyCommonFormat(m, f, false);
    }
    TraceL(TRACE_DEBUG, "FillNetInputWithCodec %s,netinputsamplerate=%d", m.encodingName, e->returnRate);
}

void ZEZOZ::FillInitWithCodec() { FillInitWithCodec(remoteMedia); }

void ZEZOZ::FillInitWithCodec(const sipmedia& m) {
    initlive* e = engine;
    const StreamFields f{&e->networkRate, &e->codec, &e->bitrate, &e->channels};
    if (!is(m.encodingName, "mpeg4-generic")) {
        applyCommonFormat(m, f, true);
        return;
    }
    takeRateAndChannels(m, f);
    takeBitrate(m, f, 0);
    const bool frames512 = strcmp(m.frameDuration, "512") == 0;
    const bool frames480 = strcmp(m.frameDuration, "480") == 0;
    if (strcmp(m.frameDuration, "1024") == 0) {
        e->codec = CODEC_AAC_LC;
    } else if (frames512 || frames480) {
        e->blockFrames = frames512 ? kFrames512 : kFrames480;
        e->codec = lowDelayAacCodec(m, e->channels);
        if (strncmp(m.configText, "F8", 2) == 0 && e->codecConfigText) {
            memcpy(e->codecConfigText, m.configText, kConfigCopyBytes);
        }
    } else {
        e->codec = (m.configText[0] == 'E' || m.configText[0] == 'e') ? CODEC_AAC_HEV2 : CODEC_AAC_HE;
    }
}

int ZEZOZ::ChooseOfferedMedia(int direction) {
    // A new offer: nothing is sent or received until the agent's answer
    // names it.
    sendMedia = NoSipMedia();
    receivedFormats.clear();
    const int index = GetSuitableMedia();
    if (index < 0 || direction == SDP_SENDONLY) return index;
    remoteMedia = offeredMedia[index];
    if (!clearmodeOption && codecMode == SIP_CODEC_MODE_FOLLOW) FillInitWithCodec();
    return index;
}

// The return stream is what the peer answered, not what was offered: an
// offer of G.722 answered with PCMA brings PCMA back (and an answer of
// PCMU and PCMA brings either).
int ZEZOZ::ChooseAnsweredMedia() {
    const int index = GetSuitableMedia();
    if (index < 0) return index;
    remoteMedia = offeredMedia[index];
    FillNetInputWithCodec(remoteMedia);
    TakeAnsweredFormats();
    FollowAnswer();
    return index;
}

void ZEZOZ::FollowAnswer() {
    // In clear mode the payload carries whatever the codec makes, under the
    // number the answer gave it.
    if (clearmodeOption || is(remoteMedia.encodingName, ownSendMedia.encodingName)) {
        sendMedia = remoteMedia;
    } else if (OfferedPayloadType(remoteMedia.payloadType)) {
        FillInitWithCodec();
        sendMedia = remoteMedia;
        TraceL(TRACE_INFO, "the answer chose %s: sent instead of %s", remoteMedia.encodingName,
               ownSendMedia.encodingName);
    } else {
        sendMedia = ownSendMedia;
    }
}

bool ZEZOZ::OfferedPayloadType(int payloadType) const {
    std::unique_ptr<sdp_message_t, void (*)(sdp_message_t*)> offer(SdpParseText(sdpText), sdp_message_free);
    const std::vector<int> formats = SdpMediaFormats(offer ? eXosip_get_audio_media(offer.get()) : nullptr);
    return std::find(formats.begin(), formats.end(), payloadType) != formats.end();
}
