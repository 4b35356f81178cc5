#include "RtpWire.h"

#include <gtest/gtest.h>

#include <algorithm>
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

StreamSilence longestSilence(const std::vector<CapturedDatagram>& datagrams) {
    StreamSilence longest;
    for (size_t i = 1; i < datagrams.size(); ++i) {
        const double gap = datagrams[i].time - datagrams[i - 1].time;
        if (gap > longest.seconds) {
            longest.seconds = gap;
            longest.resumedAt = i;
        }
    }
    if (longest.resumedAt > 0)
        longest.after.assign(datagrams.begin() + static_cast<std::ptrdiff_t>(longest.resumedAt), datagrams.end());
    return longest;
}

double expectTimestampsSpan(const std::vector<CapturedDatagram>& datagrams, const StreamSilence& silence,
                            int clockRate, double toleranceSeconds) {
    if (silence.resumedAt == 0 || silence.resumedAt >= datagrams.size()) {
        ADD_FAILURE() << "no silence in " << datagrams.size() << " datagrams";
        return 0;
    }
    const uint32_t before = rtpTimestamp(datagrams[silence.resumedAt - 1].payload);
    const uint32_t after = rtpTimestamp(datagrams[silence.resumedAt].payload);
    // The difference modulo 2^32: the timestamp wraps.
    const double advance = static_cast<double>(static_cast<uint32_t>(after - before)) / clockRate;
    EXPECT_NEAR(advance, silence.seconds, toleranceSeconds)
        << "the timestamps run from " << before << " to " << after << " across " << silence.seconds
        << " s without a packet, at " << clockRate << " ticks a second";
    return advance;
}

double packetRate(const std::vector<CapturedDatagram>& datagrams, double skipSeconds) {
    if (datagrams.empty()) return 0;
    const double from = datagrams.front().time + skipSeconds;
    const auto first = std::find_if(datagrams.begin(), datagrams.end(),
                                    [&](const CapturedDatagram& d) { return d.time >= from; });
    if (first == datagrams.end() || datagrams.back().time <= first->time) return 0;
    return static_cast<double>(datagrams.end() - first - 1) / (datagrams.back().time - first->time);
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
