#include "StationProtocol.h"

#include <strings.h>

#include "CodecId.h"

namespace {

struct ProtocolKeyword {
    int32_t protocol;
    const char* keyword;
};

// The first entry of a protocol is the keyword that is written; later ones
// are only read.
const ProtocolKeyword kKeywords[] = {
    {PROTOCOL_ICECAST, "icecast"},
    {PROTOCOL_SHOUTCAST, "shoutcast"},
    {PROTOCOL_RTP, "rtp"},
    {PROTOCOL_SIP, "nacip"},
    {PROTOCOL_SIP, "sip"},
    {PROTOCOL_MULTICAST_RECEIVER, "mc-rcv"},
    {PROTOCOL_MULTICAST_SOURCE, "mc-src"},
    {PROTOCOL_SC_RTP, "sc-rtp"},
    {PROTOCOL_AV_SIP, "avsip"},
    {PROTOCOL_AV_RTP, "avrtp"},
    {PROTOCOL_SC_AV_RTP, "sc-avrtp"},
    {PROTOCOL_SRT_TX, "srt-tx"},
    {PROTOCOL_SRT_RX, "srt-rx"},
    {PROTOCOL_SC_SIP, "sc-sip"},
    {PROTOCOL_SC_SIP, "sc-nacip"},
    {PROTOCOL_WEB_TCP, "webtcp"},
    {PROTOCOL_WEB_CLIENT, "webclient"},
};

}  // namespace

int32_t StationProtocolFromKeyword(const char* keyword) {
    if (keyword == nullptr) return PROTOCOL_RTP;
    for (const ProtocolKeyword& k : kKeywords) {
        if (strcasecmp(keyword, k.keyword) == 0) return k.protocol;
    }
    return PROTOCOL_RTP;
}

const char* StationProtocolKeyword(int32_t protocol) {
    for (const ProtocolKeyword& k : kKeywords) {
        if (k.protocol == protocol) return k.keyword;
    }
    return "rtp";
}

bool StationProtocolIsSip(int32_t protocol) {
    return protocol == PROTOCOL_SIP || protocol == PROTOCOL_AV_SIP || protocol == PROTOCOL_SC_SIP;
}

bool StationProtocolIsPlainRtp(int32_t protocol) {
    switch (protocol) {
        case PROTOCOL_RTP:
        case PROTOCOL_MULTICAST_RECEIVER:
        case PROTOCOL_MULTICAST_SOURCE:
        case PROTOCOL_SC_RTP:
        case PROTOCOL_AV_RTP:
        case PROTOCOL_SC_AV_RTP:
        case PROTOCOL_SRT_TX:
        case PROTOCOL_SRT_RX:
        case PROTOCOL_WEB_TCP:
        case PROTOCOL_WEB_CLIENT:
            return true;
        default:
            return false;
    }
}

bool StationProtocolCarriesRtp(int32_t protocol) {
    return StationProtocolIsPlainRtp(protocol) || StationProtocolIsSip(protocol);
}

bool StationProtocolFeedsServer(int32_t protocol) {
    return protocol == PROTOCOL_ICECAST || protocol == PROTOCOL_SHOUTCAST;
}

int32_t StreamFeedFormatOf(int codec) {
    switch (codec) {
        case CODEC_MP2:
        case CODEC_MP2_DUAL_MONO:
            return STREAM_FEED_MPEG_AUDIO;
        case CODEC_AAC_LC:
        case CODEC_AAC_HE:
        case CODEC_AAC_HEV2:
            return STREAM_FEED_ADTS_AAC;
        default:
            return STREAM_FEED_NONE;
    }
}

bool StationProtocolCarriesCodec(int32_t protocol, int codec) {
    return !StationProtocolFeedsServer(protocol) || StreamFeedFormatOf(codec) != STREAM_FEED_NONE;
}
