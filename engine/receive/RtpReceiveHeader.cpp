#include "RtpReceiveHeader.h"

#include <cstring>

namespace {

enum : int {
    kFixedHeaderBytes = 12,
    kVersionMask = 0xC0,
    kVersion2 = 0x80,
    kPaddingBit = 0x20,
    kExtensionBit = 0x10,
    kCsrcCountMask = 0x0F,
    kPayloadTypeMask = 0x7F,
    kExtensionHeaderBytes = 4,
    kLowByte = 0xFF,
};

uint16_t readBE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

bool named(const uint8_t* e, char a, char b) { return e[0] == static_cast<uint8_t>(a) && e[1] == static_cast<uint8_t>(b); }

// Reads the known identifiers of an extension whose data (words x 4 bytes
// after the 4-byte extension header at e) lies inside the datagram.
void readExtension(const uint8_t* e, int words, RtpReceivedExtension& x) {
    const int dataBytes = 4 * words;
    const uint8_t* data = e + kExtensionHeaderBytes;
    if (named(e, 'L', 'S') && dataBytes >= 4) {
        x.hasStats = true;
        x.statA = readBE16(data);
        x.statB = readBE16(data + 2);
    } else if (named(e, 'R', 'X') && dataBytes >= 8) {
        x.hasStats = true;
        x.statA = readBE16(data + 4);
        x.statB = readBE16(data + 6);
    } else if (named(e, 'L', 'F')) {
        int n = 4 * (words & kLowByte);
        if (n > RTP_REMOTE_FLAG_BYTES) n = RTP_REMOTE_FLAG_BYTES;
        if (n > dataBytes) n = dataBytes;
        x.flagCount = n;
        std::memcpy(x.flags, data, static_cast<size_t>(n));
    } else if (named(e, 'L', 'R') && dataBytes >= 4) {
        x.hasPeerByte = true;
        x.peerByte = data[3];
    } else if (named(e, 'S', 'E') && dataBytes >= 1) {
        x.hasPeerByte = true;
        x.peerByte = data[0];
    } else if ((named(e, 'E', 'K') || named(e, 'L', 'K')) && words > 0) {
        x.token = data;
        x.tokenWords = words;
    }
}

}  // namespace

int ParseRtpReceivedHeader(const uint8_t* d, int length, RtpReceivedHeader& out) {
    out = RtpReceivedHeader{};
    if (d[0] & kPaddingBit) length -= d[length - 1];
    out.length = length;
    std::memcpy(&out.ssrcWord, d + 8, sizeof(out.ssrcWord));
    if ((d[0] & kVersionMask) != kVersion2) return RTP_PARSE_BAD_VERSION;

    int header = kFixedHeaderBytes + 4 * (d[0] & kCsrcCountMask);
    out.payloadType = d[1] & kPayloadTypeMask;
    if (out.payloadType == RTP_PT_MPA) header += RTP_MPA_HEADER_BYTES;
    if (d[0] & kExtensionBit) {
        // The extension follows the CSRC list; its header and its data must
        // both lie inside the datagram before anything of it is read.
        const int at = kFixedHeaderBytes + 4 * (d[0] & kCsrcCountMask);
        if (at + kExtensionHeaderBytes > length) return RTP_PARSE_SHORT;
        const int words = readBE16(d + at + 2);
        const int extensionBytes = kExtensionHeaderBytes + 4 * words;
        if (at + extensionBytes > length) return RTP_PARSE_SHORT;
        readExtension(d + at, words, out.extension);
        header += extensionBytes;
    }
    out.headerLength = header;
    if (length < header) return RTP_PARSE_SHORT;
    out.sequence = readBE16(d + 2);
    return RTP_PARSE_OK;
}
