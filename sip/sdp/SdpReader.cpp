// Reading a peer's SDP: the payloads of its audio media line with their
// rtpmap and fmtp attributes, the EBU ACIP jitter-buffer profiles, the
// packet time, the direction and whether the peer is of this system's kind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <osipparser2/osip_list.h>
#include <osipparser2/sdp_message.h>

#include "SdpAttributeParse.h"
#include "SdpDirection.h"
#include "SipText.h"
#include "TraceL.h"
#include "ZEZOZ.h"

namespace {

constexpr const char* kFamilyWord = "vexa";
constexpr size_t kFamilyWordLength = 4;
constexpr const char* kJitterDefinition = "jbdef ";
constexpr size_t kMaxFmtpText = SIP_LONG_TEXT;
constexpr const char* kFirstDelimiters = " ;";
constexpr const char* kDelimiters = " ;=";
constexpr int kStereo = 2;
constexpr int kJitterRangeShift = 16;

bool is(const char* a, const char* b) { return a != nullptr && strcasecmp(a, b) == 0; }

// A token reader over a private copy of an fmtp value: tokens end at blanks
// and semicolons, and after the first token also at equals signs.
class FmtpTokens {
public:
    explicit FmtpTokens(const char* value) {
        SipCopyPart(text_, value, strnlen(value, kMaxFmtpText - 1), sizeof text_);
        next_ = text_;
    }
    const char* next() {
        const char* delimiters = first_ ? kFirstDelimiters : kDelimiters;
        first_ = false;
        next_ += strspn(next_, delimiters);
        if (*next_ == '\0') return nullptr;
        char* token = next_;
        next_ += strcspn(next_, delimiters);
        if (*next_) *next_++ = '\0';
        return token;
    }

private:
    char text_[kMaxFmtpText];
    char* next_;
    bool first_ = true;
};

bool isMpegAudioMode2Channels(const char* mode) {
    return is(mode, "stereo") || is(mode, "joint_stereo") || is(mode, "dual_channel");
}

}  // namespace

void ZEZOZ::SetForeignPeer(const char* sessionName) {
    if (sessionName != nullptr && strncasecmp(sessionName, kFamilyWord, kFamilyWordLength) == 0)
        engine->receiverStatus &= ~RECEIVER_FOREIGN_PEER;
    else
        engine->receiverStatus |= RECEIVER_FOREIGN_PEER;
}

void ZEZOZ::ClearOfferedMedia() {
    for (sipmedia& m : offeredMedia) m = sipmedia{};
    offeredMedia[0].payloadType = SIPMEDIA_NONE;
}

void ZEZOZ::ResetJitterProfiles() {
    for (JitterProfile& p : jitterProfiles) p = JitterProfile{JITTER_PROFILE_UNSET, -1, -1};
}

// Each payload type of the audio media line becomes an entry, in order; at
// most nine, and only numbers an RTP payload type can be.
void ZEZOZ::TakeOfferedFormats(sdp_media* audio, int32_t channels) {
    ClearOfferedMedia();
    if (audio == nullptr) return;
    int count = 0;
    for (int i = 0; count < OFFERED_MEDIA_ENTRIES - 1; ++i) {
        const char* format = static_cast<const char*>(osip_list_get(&audio->m_payloads, i));
        if (format == nullptr) break;
        long pt = 0;
        if (!ParseSdpNumber(format, 0, SDP_MAX_PAYLOAD_TYPE, &pt)) continue;
        offeredMedia[count] = sipmedia{};
        offeredMedia[count].payloadType = static_cast<int32_t>(pt);
        offeredMedia[count].mediaChannels = channels;
        ++count;
    }
    offeredMedia[count].payloadType = SIPMEDIA_NONE;
}

int ZEZOZ::findsdpmedia(int payloadType) const {
    for (int i = 0; i < OFFERED_MEDIA_ENTRIES && offeredMedia[i].payloadType != SIPMEDIA_NONE; ++i) {
        if (offeredMedia[i].payloadType == payloadType) return i;
    }
    return -1;
}

int ZEZOZ::ReadPeerOffer(sdp_message* sdp, sdp_media* audio) {
    ResetJitterProfiles();
    TakeOfferedFormats(audio, 0);
    int direction = SDP_SENDRECV;
    if (sdp != nullptr) {
        for (int i = 0;; ++i) {
            auto* media = static_cast<sdp_media*>(osip_list_get(&sdp->m_medias, i));
            if (media == nullptr) break;
            // Payload numbers belong to their media line: only the audio
            // descriptions speak about the audio payloads and direction.
            if (is(media->m_media, "audio")) ReadMediaAttributes(media, PEER_SDP_OFFER, &direction);
        }
    }
    ApplyJitterProfile();
    TraceL(TRACE_DEBUG, "foundsendrecv,%d", direction);
    return direction;
}

void ZEZOZ::ReadPeerAnswer(sdp_message* sdp, sdp_media* audio) {
    TakeOfferedFormats(audio, 1);
    if (sdp == nullptr) return;
    auto* first = static_cast<sdp_media*>(osip_list_get(&sdp->m_medias, 0));
    int direction = SDP_SENDRECV;
    if (first != nullptr) ReadMediaAttributes(first, PEER_SDP_ANSWER, &direction);
}

void ZEZOZ::ReadMediaAttributes(sdp_media* media, PeerSdpKind kind, int* direction) {
    for (int i = 0;; ++i) {
        auto* a = static_cast<sdp_attribute_t*>(osip_list_get(&media->a_attributes, i));
        if (a == nullptr) break;
        ReadSdpAttribute(a->a_att_field, a->a_att_value, kind, direction);
    }
}

void ZEZOZ::ReadSdpAttribute(const char* field, const char* value, PeerSdpKind kind, int* direction) {
    if (field == nullptr) return;
    if (is(field, "rtpmap")) {
        readRtpmap(value);
        return;
    }
    if (is(field, "fmtp")) {
        readFmtp(value, kind);
        return;
    }
    if (kind != PEER_SDP_OFFER) return;
    if (is(field, "ebuacip") || is(field, "proaudio")) {
        const char* definition = value ? strstr(value, kJitterDefinition) : nullptr;
        if (definition) readJitterDefinition(definition + strlen(kJitterDefinition));
    } else if (is(field, "ptime")) {
        long ptime = 0;
        if (ParseSdpNumber(value, 1, SDP_MAX_PTIME_MS, &ptime)) engine->ptime = static_cast<int32_t>(ptime);
    } else {
        SdpDirectionOf(field, direction);
    }
}

void ZEZOZ::readRtpmap(const char* value) {
    RtpmapValue r;
    if (!ParseRtpmap(value, &r)) return;
    const int index = findsdpmedia(r.payloadType);
    if (index < 0) return;
    sipmedia& m = offeredMedia[index];
    m.clockRate = r.clockRate;
    m.mediaChannels = is(r.encodingName, "OPUS") ? 1 : r.channels;
    CopyBoundedString(m.encodingName, r.encodingName, sizeof m.encodingName);
    TraceL(TRACE_DEBUG, "decoded,%d,%s,%d,%d", r.payloadType, m.encodingName, m.clockRate, m.mediaChannels);
}

void ZEZOZ::readFmtp(const char* value, PeerSdpKind kind) {
    int pt = 0;
    if (!ParseFmtpPayloadType(value, &pt)) return;
    const int index = findsdpmedia(pt);
    if (index < 0) return;
    sipmedia& m = offeredMedia[index];
    const bool opus = is(m.encodingName, "OPUS");
    const bool mpa = is(m.encodingName, "MPA");
    FmtpTokens tokens(value);
    for (const char* token = tokens.next(); token; token = tokens.next()) {
        if (is(token, "sbr")) {
            if (kind == PEER_SDP_ANSWER) CopyBoundedString(m.frameDuration, "2048", sizeof m.frameDuration);
            continue;
        }
        const bool keyword = is(token, "constantDuration") || is(token, "config") || is(token, "sprop-stereo") ||
                             is(token, "cbr") || is(token, "bitrate") || is(token, "maxaveragebitrate") ||
                             is(token, "channel-order") || is(token, "mode") || is(token, "samplerate");
        if (!keyword) continue;
        const char* v = tokens.next();
        if (v == nullptr) break;
        if (is(token, "constantDuration")) {
            CopyBoundedString(m.frameDuration, v, sizeof m.frameDuration);
        } else if (is(token, "config")) {
            CopyBoundedString(m.configText, v, sizeof m.configText);
        } else if (is(token, "sprop-stereo")) {
            if (opus) m.mediaChannels = strcmp(v, "1") == 0 ? kStereo : 1;
        } else if (is(token, "cbr")) {
            if (opus && kind == PEER_SDP_OFFER) engine->opusCbr = v[0] == '1' ? 1 : 0;
        } else if (is(token, "bitrate") || is(token, "maxaveragebitrate")) {
            CopyBoundedString(m.bitrateText, v, sizeof m.bitrateText);
        } else if (is(token, "channel-order")) {
            CopyBoundedString(m.channelOrder, v, sizeof m.channelOrder);
        } else if (is(token, "mode")) {
            CopyBoundedString(m.modeText, v, sizeof m.modeText);
            if (mpa) m.mediaChannels = isMpegAudioMode2Channels(v) ? kStereo : 1;
        } else if (is(token, "samplerate")) {
            long rate = 0;
            if (mpa && ParseSdpNumber(v, 1, SDP_MAX_CLOCK_RATE, &rate)) m.clockRate = static_cast<int32_t>(rate);
        }
    }
    TraceL(TRACE_DEBUG, "fmtp decoded,bitrate=%s", m.bitrateText);
}

// A fixed profile needs its delay, an automatic one both ends of its range,
// each 0 to 65535 ms; other kinds and values leave the profile as it was.
void ZEZOZ::readJitterDefinition(const char* text) {
    JitterDefinition d;
    if (!ParseJitterDefinition(text, &d)) return;
    const bool firstOk = d.firstValue >= 0 && d.firstValue <= SDP_MAX_JITTER_MS;
    const bool secondOk = d.secondValue >= 0 && d.secondValue <= SDP_MAX_JITTER_MS;
    JitterProfile& p = jitterProfiles[d.profile];
    if (is(d.kind, "fixed") && firstOk) {
        p = JitterProfile{JITTER_PROFILE_FIXED, d.firstValue, d.secondValue};
    } else if (is(d.kind, "auto") && firstOk && secondOk) {
        p = JitterProfile{JITTER_PROFILE_AUTO, d.firstValue, d.secondValue};
    } else {
        return;
    }
    TraceL(TRACE_DEBUG, "jitterprofile:%d %s %d %d", d.profile, d.kind, d.firstValue, d.secondValue);
}

void ZEZOZ::ApplyJitterProfile() {
    for (const JitterProfile& p : jitterProfiles) {
        if (p.profileKind == JITTER_PROFILE_FIXED) {
            engine->jitterBuffer = p.firstValue;
            return;
        }
        if (p.profileKind == JITTER_PROFILE_AUTO) {
            const int32_t span = p.secondValue > p.firstValue ? p.secondValue - p.firstValue
                                                               : p.firstValue - p.secondValue;
            const uint32_t word = (static_cast<uint32_t>(span) << kJitterRangeShift) |
                                  static_cast<uint32_t>(p.firstValue);
            engine->jitterBuffer = static_cast<int32_t>(word);
            TraceL(TRACE_DEBUG, "Set auto jitter:%d", engine->jitterBuffer);
            return;
        }
    }
}
