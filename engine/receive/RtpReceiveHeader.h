// Parsing of a received RTP datagram: the fixed header, the CSRC list, the
// MPEG audio header of payload type 14 (RFC 2250), and the system's own
// two-letter header extensions that a receiver reads. Every length is
// checked against the datagram before a byte of it is read.
#pragma once

#include <cstdint>

#include "RtpPayloadFormat.h"

enum : int {
    RTP_PARSE_OK = 0,
    RTP_PARSE_BAD_VERSION = 1,
    RTP_PARSE_SHORT = 2,       // shorter than its own header or extension
    RTP_REMOTE_FLAG_BYTES = 8,
};

// What the header extension carried; a field is set only when the
// extension was long enough to hold it.
struct RtpReceivedExtension {
    bool hasStats;        // "LS" or "RX": the peer's report
    int32_t statA;        // first 16-bit value: the peer's lost packets
    int32_t statB;        // second: the peer's jitter figure
    int32_t flagCount;    // "LF": bytes in flags (0 = none)
    uint8_t flags[RTP_REMOTE_FLAG_BYTES];
    bool hasPeerByte;     // "LR" or "SE"
    int32_t peerByte;
    const uint8_t* token; // "EK" or "LK": the extension data, null when none
    int32_t tokenWords;   // its length in 32-bit words
};

struct RtpReceivedHeader {
    int32_t length;        // datagram length after removing the padding
    uint32_t ssrcWord;     // bytes 8..11 as stored
    int32_t payloadType;
    int32_t headerLength;  // fixed header, CSRCs, extension, MPEG audio header
    int32_t sequence;
    RtpReceivedExtension extension;
};

// Parses the datagram (at least 12 bytes). Returns RTP_PARSE_OK,
// RTP_PARSE_BAD_VERSION or RTP_PARSE_SHORT; ssrcWord is filled in every
// case, the rest only as far as the datagram could be read.
int ParseRtpReceivedHeader(const uint8_t* datagram, int length, RtpReceivedHeader& out);
