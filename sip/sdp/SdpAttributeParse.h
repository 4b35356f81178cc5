// Readers for the values of the SDP attributes the agent takes from a peer.
// Every number is range-checked and every text bounded: the values come
// from the network.
#pragma once

#include "sipmedia.h"

enum : int {
    SDP_MAX_PAYLOAD_TYPE = 127,
    SDP_MAX_CLOCK_RATE = 192000,  // Hz
    SDP_MAX_CHANNELS = 8,
    SDP_MAX_PTIME_MS = 120,       // the longest Opus packet
    SDP_MAX_PORT = 65535,
    SDP_MAX_JITTER_MS = 65535,
    SDP_MAX_BITRATE = 50000000,   // bit/s
    SDP_LAST_JITTER_PROFILE = 31,
};

// "rtpmap" value: "<pt> <name>/<rate>[/<channels>]".
struct RtpmapValue {
    int payloadType;
    char encodingName[SIPMEDIA_TEXT];  // empty when the name has 32 characters or more
    int clockRate;
    int channels;                       // 1 when not given
};

// False when the value lacks a payload type, a name or a clock rate, or a
// number is out of range (clock rate 1 to 192000 Hz, 1 to 8 channels).
bool ParseRtpmap(const char* value, RtpmapValue* out);

// The payload type in front of an "fmtp" value; false without one.
bool ParseFmtpPayloadType(const char* value, int* payloadType);

// A "jbdef" definition after the word "jbdef ": "<profile> <kind> <first>[-<second>]".
struct JitterDefinition {
    int profile;   // 0 to 31 (higher numbers count as 31)
    char kind[31];
    int firstValue;   // -1 when absent
    int secondValue;  // -1 when absent
};

// False when there is no profile number or it is negative.
bool ParseJitterDefinition(const char* text, JitterDefinition* out);

// A decimal number from min to max, with optional leading blanks and sign
// and nothing after it but blanks; false otherwise.
bool ParseSdpNumber(const char* text, long min, long max, long* value);

// A bitrate text as the negotiation uses it: 1 to SDP_MAX_BITRATE, else 0.
int SdpBitrate(const char* text);
