// The agent's SDP offers and answers: the session part, the audio media of
// the send codec (and of the return codec, or duplicate streams), the
// station's extra lines or the jitter-buffer attributes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "SdpCodecRows.h"
#include "SdpStationLines.h"
#include "SdpText.h"
#include "SipAddress.h"
#include "SipText.h"
#include "station/StationProtocol.h"
#include "TraceL.h"
#include "ZEZOZ.h"

namespace {

constexpr const char* kSendRecv = "a=sendrecv\r\n";
constexpr const char* kSendOnly = "a=sendonly\r\n";
constexpr const char* kRecvOnly = "a=recvonly\r\n";
// An offer in clear mode names this dynamic payload type.
constexpr int kClearmodeOfferPayload = 97;
constexpr size_t kMaxOriginUser = 128;
constexpr const char* kNoOriginUser = "-";
// A session without a name is written as one blank, as SDP asks.
constexpr const char* kNoSessionName = " ";
constexpr int32_t kFixedJitterLimit = 65536;
constexpr int kJitterShift = 16;
constexpr int32_t kJitterLowMask = 0xFFFF;

const char* addressType(const char* address) { return isIPv6Text(address) ? "IP6" : "IP4"; }

bool hasMediaDescription(const SdpText& text) { return strstr(text.text(), "\r\nm=") != nullptr; }

// Streams of a call record up to the first port 0.
int streamCount(const sipcall& call) {
    int n = 0;
    while (n < SIPCALL_STREAMS && call.stream[n].port != 0) ++n;
    return n;
}

}  // namespace

int ZEZOZ::GetSDP(char* text, bool offer) {
    SdpText sdp(text, SIP_LONG_TEXT);
    const char* user = kNoOriginUser;
    if (!SipTextEmpty(accounts[0].accountUser) && strlen(accounts[0].accountUser) < kMaxOriginUser)
        user = accounts[0].accountUser;
    const char* type = addressType(localAddress);
    const char* name = SipTextEmpty(userAgentText) ? kNoSessionName : userAgentText;
    sdp.append("v=0\r\no=%s %lu 0 IN %s %s\r\ns=%s\r\nc=IN %s %s\r\nt=0 0\r\n", user,
               static_cast<unsigned long>(clock()), type, localAddress, name, type, localAddress);

    localMedia = sipmedia{};
    ownSendMedia = NoSipMedia();
    const SdpStationLines station = FilterStationSdpLines(engine->sdpAttributes);
    const int port = localStreams.stream[0].port;
    if (!SipTextEmpty(engine->extraMediaText)) {
        appendSendCodec(sdp, kSendRecv, port, SIPMEDIA_NONE, station.bandwidths);
        sdp.appendRaw(engine->extraMediaText, strlen(engine->extraMediaText));
        sdp.append("%s", kSendOnly);
    } else if (codecMode != SIP_CODEC_MODE_ONE_LINE && codecMode != SIP_CODEC_MODE_FOLLOW) {
        // Without a return codec to describe, the peer's stream comes back
        // in the send codec: the send description is then two-way, and it
        // is what the peer sends.
        const bool returnLine = DefaultPayloadType(engine->returnCodec) != SIPMEDIA_NONE;
        appendSendCodec(sdp, returnLine ? kSendOnly : kSendRecv, port, SIPMEDIA_NONE, station.bandwidths);
        if (returnLine) {
            localMedia.payloadType = SIPMEDIA_NONE;
            appendAudioDescription(sdp, engine->returnRate, engine->returnCodec, engine->returnBitrate,
                                   engine->returnChannels, kRecvOnly, port, &localMedia, "");
        }
    } else if (offer) {
        appendOfferMedia(sdp, station.bandwidths);
    } else {
        appendAnswerMedia(sdp, station.bandwidths);
    }
    if (!station.attributes.empty())
        sdp.appendRaw(station.attributes.data(), station.attributes.size());
    else if (offer && engine->sdpJitterLines)
        appendJitterLines(sdp);

    if (sdp.overflowed()) {
        TraceL(TRACE_INFO, "sdp: body does not fit");
        text[0] = '\0';
        return -1;
    }
    TraceL(TRACE_DEBUG, "sdp:\n%s", text);
    FillNetInputWithCodec();
    // The peer may send any format this SDP receives: an answer's, or
    // until the answer comes, the offer's.
    TakeReceivedFormats(text);
    if (!offer) {
        // The send codec goes out under the number the answer gave it, also
        // where the answer keeps the station's own format instead of the
        // caller's (in clear mode, the caller's number).
        sendMedia = clearmodeOption ? remoteMedia : ownSendMedia;
    }
    return 0;
}

// Offer: the send codec on the first local stream; on protocol 44 with
// several local streams, each stream as a duplicate in one DUP group.
void ZEZOZ::appendOfferMedia(SdpText& sdp, const std::string& bandwidths) {
    const int count = streamCount(localStreams);
    const bool group = count >= 2 && engine->protocol == PROTOCOL_SC_SIP;
    appendStreams(sdp, group ? count : 1, group, SIPMEDIA_NONE, bandwidths);
}

// Answer: the send codec with the peer's payload type; duplicates for the
// streams that both sides have.
void ZEZOZ::appendAnswerMedia(SdpText& sdp, const std::string& bandwidths) {
    const int count = std::min(streamCount(negotiatedCall), streamCount(localStreams));
    const bool group = count >= 2;
    const int written = group ? count : 1;
    appendStreams(sdp, written, group, remoteMedia.payloadType, bandwidths);
    if (written < SIPCALL_STREAMS) localStreams.stream[written].port = 0;
}

void ZEZOZ::appendStreams(SdpText& sdp, int count, bool group, int payloadType, const std::string& bandwidths) {
    if (group) {
        sdp.append("a=group:DUP 1");
        for (int i = 2; i <= count; ++i) sdp.append(" %d", i);
        sdp.append("\r\n");
    }
    for (int i = 0; i < count; ++i) {
        std::string afterMediaLine;
        if (group) {
            const sipstream& stream = localStreams.stream[i];
            const std::string address = SipTextEmpty(stream.address)
                                            ? std::string(localAddress)
                                            : std::string(stream.address, strnlen(stream.address, sizeof stream.address));
            afterMediaLine = std::string("c=IN ") + addressType(address.c_str()) + " " + address + "\r\n";
        }
        if (i == 0) afterMediaLine += bandwidths;
        appendSendCodec(sdp, kSendRecv, localStreams.stream[i].port, payloadType, afterMediaLine);
        if (group) sdp.append("a=mid:%d\r\n", i + 1);
    }
}

void ZEZOZ::appendSendCodec(SdpText& sdp, const char* direction, int port, int payloadType,
                            const std::string& afterMediaLine) {
    localMedia.payloadType = payloadType;
    appendAudioDescription(sdp, engine->networkRate, engine->codec, engine->bitrate, engine->channels, direction,
                           port, &localMedia, afterMediaLine.c_str());
    ownSendMedia = localMedia;
}

void ZEZOZ::appendJitterLines(SdpText& sdp) {
    const int32_t j = engine->jitterBuffer;
    sdp.append("a=ebuacip:jb 0\r\n");
    if (j < kFixedJitterLimit) {
        sdp.append("a=ebuacip:jbdef 0 fixed %d\r\n", j);
        return;
    }
    const int low = static_cast<int16_t>(j & kJitterLowMask);
    const int high = static_cast<int>(static_cast<uint32_t>(j) >> kJitterShift);
    sdp.append("a=ebuacip:jbdef 0 auto %d-%d\r\n", low, low + high);
}

void ZEZOZ::GetAudioSDP(SdpText& text, int rate, int codec, int bitrate, int channels, const char* direction, int port,
                        sipmedia* media) {
    appendAudioDescription(text, rate, codec, bitrate, channels, direction, port, media, "");
}

// One audio description; afterMediaLine (a connection line, bandwidth
// lines) goes right after its m= line, where SDP places them.
void ZEZOZ::appendAudioDescription(SdpText& text, int rate, int codec, int bitrate, int channels,
                                   const char* direction, int port, sipmedia* media, const char* afterMediaLine) {
    snprintf(media->bitrateText, sizeof media->bitrateText, "%d", bitrate);
    media->mediaChannels = channels;
    media->clockRate = rate;
    const bool answer = media->payloadType >= 0;
    const size_t start = text.length();
    bool written;
    if (clearmodeOption) {
        const int pt = answer ? media->payloadType : kClearmodeOfferPayload;
        written = text.append("m=audio %d RTP/AVP %d\r\na=rtpmap:%d clearmode/8000\r\n", port, pt, pt);
    } else {
        SdpRowInput in{};
        in.codec = codec;
        in.payloadType = answer ? media->payloadType : DefaultPayloadType(codec);
        in.offer = !answer;
        in.port = port;
        in.rate = rate;
        in.bitrate = bitrate;
        in.channels = channels;
        in.opusCbr = engine->opusCbr;
        in.blockFrames = engine->blockFrames;
        in.networkRate = engine->networkRate;
        in.codecConfigText = engine->codecConfigText;
        written = AppendCodecDescription(text, in, media);
        media->payloadType = written ? in.payloadType : SIPMEDIA_NONE;
        // A codec without a description leaves its direction line at
        // session level; after another media description it would become
        // that one's second direction, so it is left out there.
        if (written || !hasMediaDescription(text)) text.append("%s", direction);
    }
    if (written && afterMediaLine && afterMediaLine[0])
        text.insert(text.lineEnd(start), afterMediaLine, strlen(afterMediaLine));
}
