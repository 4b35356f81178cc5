// What the RTP datagrams a capture read off the wire (PacketCapture) say
// of the stream they belong to: each one's payload type, SSRC, sequence
// number and timestamp, and the checks that a call's stream is one stream
// of one payload type, numbered without a break, its longest silence (a
// hold), its timestamps across it and its packet rate after it; and the
// headers of the streams the tests' peers send. Plain functions, any
// thread (a stream's header, one thread at a time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PacketCapture.h"

namespace vexatest {

// The fixed header of an RTP datagram, before any CSRCs and extension.
constexpr size_t kRtpHeaderBytes = 12;

// RTP clocks (ticks a second): PCMU, PCMA and G.722 (RFC 3551 4.5.2,
// G.722's at 8000 although it samples at 16000), Opus (RFC 7587).
constexpr int kTelephonyRtpClock = 8000;
constexpr int kOpusRtpClock = 48000;

// Where a sender's RTP stream stands: its payload type and source, and the
// number and timestamp of its next packet.
struct RtpStreamHeader {
    static constexpr uint8_t kRtpVersion2 = 0x80;

    int payloadType = 0;
    uint32_t ssrc = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;

    // The next datagram of the stream: its fixed header (version 2, no
    // padding, extension, CSRCs or marker), then payloadBytes octets of
    // zeros for the payload. The number moves on by one and the timestamp
    // by `ticks` for the packet after it.
    std::vector<uint8_t> next(size_t payloadBytes, uint32_t ticks) {
        std::vector<uint8_t> p(kRtpHeaderBytes + payloadBytes, 0);
        p[0] = kRtpVersion2;
        p[1] = static_cast<uint8_t>(payloadType);
        p[2] = static_cast<uint8_t>(sequence >> 8);
        p[3] = static_cast<uint8_t>(sequence);
        for (int i = 0; i < 4; ++i) p[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
        for (int i = 0; i < 4; ++i) p[static_cast<size_t>(8 + i)] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
        ++sequence;
        timestamp += ticks;
        return p;
    }
};

// The payload type of an RTP datagram; -1 when it is too short for one.
int rtpPayloadType(const std::string& datagram);
// Its synchronisation source.
uint32_t rtpSsrc(const std::string& datagram);

// Its sequence number and timestamp.
uint16_t rtpSequence(const std::string& datagram);
uint32_t rtpTimestamp(const std::string& datagram);

// Each datagram's sequence number follows the one before it (RFC 3550 5.1:
// the number counts the packets sent, so a pause in the stream, a hold,
// leaves no gap); a failure names each break with the numbers either side
// and the time between them. The number of breaks.
int expectUnbrokenNumbering(const std::vector<CapturedDatagram>& datagrams);

// The longest time between two datagrams that passed one after the other
// (by the capture's clock) and the datagrams from the first after it on:
// a stream's hold and what came after it. No time and nothing after when
// there are fewer than two.
struct StreamSilence {
    double seconds = 0;
    size_t resumedAt = 0;  // the first datagram after the silence
    std::vector<CapturedDatagram> after;
};
StreamSilence longestSilence(const std::vector<CapturedDatagram>& datagrams);

// Across the silence the timestamps advance by its length at clockRate
// ticks a second, within toleranceSeconds of it: the RTP clock ran on
// while nothing was sent. The advance in seconds.
double expectTimestampsSpan(const std::vector<CapturedDatagram>& datagrams, const StreamSilence& silence,
                            int clockRate, double toleranceSeconds);

// Datagrams a second from skipSeconds after the first on (0 when too few).
double packetRate(const std::vector<CapturedDatagram>& datagrams, double skipSeconds);

// Every datagram carries payloadType, and all are of one stream (one
// SSRC) from the first on; their number.
size_t expectOneRtpStream(const std::vector<CapturedDatagram>& datagrams, int payloadType);

}  // namespace vexatest
