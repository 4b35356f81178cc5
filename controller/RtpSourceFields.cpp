#include "RtpSourceFields.h"

#include "RtpReceiveHeader.h"

namespace {
constexpr int kRtpHeaderBytes = 12;
constexpr uint8_t kVersionMask = 0xC0;
constexpr uint8_t kVersion2 = 0x80;
constexpr uint8_t kPayloadTypeMask = 0x7F;
}  // namespace

RtpSourceFields ReadRtpSourceFields(const uint8_t* data, int size) {
    RtpSourceFields f;
    if (!data || size < kRtpHeaderBytes || (data[0] & kVersionMask) != kVersion2) return f;
    f.media = true;
    f.payloadType = data[1] & kPayloadTypeMask;
    f.sequence = static_cast<uint16_t>((data[2] << 8) | data[3]);
    f.ssrc = (static_cast<uint32_t>(data[8]) << 24) | (static_cast<uint32_t>(data[9]) << 16) |
             (static_cast<uint32_t>(data[10]) << 8) | data[11];
    RtpReceivedHeader header;
    f.payload = ParseRtpReceivedHeader(data, size, header) == RTP_PARSE_OK && header.length > header.headerLength;
    return f;
}
