#include "RtpWire.h"

#include <gtest/gtest.h>

#include <set>

namespace vexatest {

namespace {
constexpr size_t kSsrcAt = 8;
constexpr int kPayloadTypeMask = 0x7F;
}  // namespace

int rtpPayloadType(const std::string& datagram) {
    return datagram.size() >= kRtpHeaderBytes ? static_cast<uint8_t>(datagram[1]) & kPayloadTypeMask : -1;
}

uint32_t rtpSsrc(const std::string& datagram) {
    uint32_t v = 0;
    for (size_t i = kSsrcAt; i < kRtpHeaderBytes && i < datagram.size(); ++i)
        v = v << 8 | static_cast<uint8_t>(datagram[i]);
    return v;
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
