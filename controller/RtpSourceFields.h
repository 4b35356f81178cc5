// What the receive filters read of a datagram: the fields of an RTP
// packet's fixed header that tell its stream apart, whether it carries a
// payload at all, and whether the call agreed on its payload type.
// Threads: made and read on the receive thread. Plain value.
#pragma once

#include <cstdint>

struct RtpSourceFields {
    // An RTP version 2 packet with at least its fixed header; false for
    // anything else (foreign data), which the filters leave to the engine.
    bool media = false;
    // Payload bytes follow the whole header (CSRCs, extension, padding
    // taken off). A packet without them carries nothing to play.
    bool payload = false;
    int payloadType = -1;
    uint16_t sequence = 0;
    uint32_t ssrc = 0;
    // The call negotiated this payload type (set by the caller).
    bool negotiated = false;
};

// The fields of one datagram of `size` bytes.
RtpSourceFields ReadRtpSourceFields(const uint8_t* data, int size);
