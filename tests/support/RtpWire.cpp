#include "RtpWire.h"

#include <gtest/gtest.h>

#include <set>

namespace vexatest {

namespace {
constexpr size_t kSequenceAt = 2;
constexpr size_t kTimestampAt = 4;
constexpr size_t kSsrcAt = 8;
constexpr int kPayloadTypeMask = 0x7F;

// The big-endian number of `bytes` octets at `at` (0 past the end).
uint32_t field(const std::string& datagram, size_t at, size_t bytes) {
    uint32_t v = 0;
    for (size_t i = at; i < at + bytes; ++i) v = v << 8 | (i < datagram.size() ? static_cast<uint8_t>(datagram[i]) : 0);
    return v;
}
}  // namespace

int rtpPayloadType(const std::string& datagram) {
    return datagram.size() >= kRtpHeaderBytes ? static_cast<uint8_t>(datagram[1]) & kPayloadTypeMask : -1;
}

uint32_t rtpSsrc(const std::string& datagram) { return field(datagram, kSsrcAt, sizeof(uint32_t)); }

uint16_t rtpSequence(const std::string& datagram) {
    return static_cast<uint16_t>(field(datagram, kSequenceAt, sizeof(uint16_t)));
}

uint32_t rtpTimestamp(const std::string& datagram) { return field(datagram, kTimestampAt, sizeof(uint32_t)); }

int expectUnbrokenNumbering(const std::vector<CapturedDatagram>& datagrams) {
    int breaks = 0;
    for (size_t i = 1; i < datagrams.size(); ++i) {
        const uint16_t before = rtpSequence(datagrams[i - 1].payload);
        const uint16_t now = rtpSequence(datagrams[i].payload);
        if (now == static_cast<uint16_t>(before + 1)) continue;
        ++breaks;
        ADD_FAILURE() << "the numbers run from " << before << " to " << now << " after "
                      << datagrams[i].time - datagrams[i - 1].time << " s";
    }
    return breaks;
}

size_t expectOneRtpStream(const std::vector<CapturedDatagram>& datagrams, int payloadType) {
    std::set<int> types;
    std::set<uint32_t> streams;
    for (const CapturedDatagram& d : datagrams) {
        types.insert(rtpPayloadType(d.payload));
        streams.insert(rtpSsrc(d.payload));
    }
    EXPECT_EQ(types, std::set<int>{payloadType}) << "every packet carries the type the SDP named";
    EXPECT_EQ(streams.size(), 1u) << "one stream from the first packet on";
    return datagrams.size();
}

}  // namespace vexatest
