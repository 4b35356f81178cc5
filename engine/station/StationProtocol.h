// The transport of a station, with its keyword in station lists.
#pragma once

#include <cstdint>

enum StationProtocol : int32_t {
    PROTOCOL_ICECAST = 0,
    PROTOCOL_SHOUTCAST = 2,
    PROTOCOL_RTP = 32,
    PROTOCOL_SIP = 34,
    PROTOCOL_MULTICAST_RECEIVER = 35,
    PROTOCOL_MULTICAST_SOURCE = 36,
    PROTOCOL_SC_RTP = 38,
    PROTOCOL_AV_SIP = 39,
    PROTOCOL_AV_RTP = 40,
    PROTOCOL_SC_AV_RTP = 41,
    PROTOCOL_SRT_TX = 42,
    PROTOCOL_SRT_RX = 43,
    PROTOCOL_SC_SIP = 44,
    PROTOCOL_WEB_TCP = 45,
    PROTOCOL_WEB_CLIENT = 46,
};

// The protocol a keyword names, compared without regard to case; every
// keyword that is not known gives PROTOCOL_RTP.
int32_t StationProtocolFromKeyword(const char* keyword);

// The keyword written for a protocol; "rtp" for every value not known.
const char* StationProtocolKeyword(int32_t protocol);

// True for the SIP transports (34, 39 and 44).
bool StationProtocolIsSip(int32_t protocol);

// True for the transports that carry RTP without SIP signalling: plain,
// multicast, sc-, av-, SRT and web kinds. Their receive side learns the
// codec from the stream itself.
bool StationProtocolIsPlainRtp(int32_t protocol);

// True for every transport that carries RTP: the plain kinds and SIP.
bool StationProtocolCarriesRtp(int32_t protocol);

// True for the source feeds of a streaming server: Icecast and Shoutcast.
bool StationProtocolFeedsServer(int32_t protocol);

// The stream formats of a source feed: the streaming client logs in with
// MPEG audio (audio/mpeg) or ADTS AAC (audio/aacp) and sends nothing else.
enum StreamFeedFormat : int32_t {
    STREAM_FEED_NONE = 0,
    STREAM_FEED_MPEG_AUDIO = 1,
    STREAM_FEED_ADTS_AAC = 2,
};

// The format in which a source feed carries a codec's stream: MPEG audio
// for MP2 and MP2 dual mono, ADTS for AAC-LC, AAC-HE and AAC-HEv2. Every
// other codec has none: G.711, G.722, linear PCM, VUZU and Opus have no
// framing a listener's player takes from such a feed, the low-delay AAC
// kinds (LD, ELD, ELDv2) are framed as LOAS, which ADTS cannot describe,
// and the ids without an encoder and the connection choices send nothing.
int32_t StreamFeedFormatOf(int codec);

// Whether a station of the protocol can send the codec. This is the one rule
// the station editor, the controller's Connect and the engine driver
// follow: a streaming server's feed carries only the codecs with a feed
// format; every other transport is not limited here (the codec catalogue
// says what a codec offers).
bool StationProtocolCarriesCodec(int32_t protocol, int codec);
