// What the RTP datagrams a capture read off the wire (PacketCapture) say
// of the stream they belong to: each one's payload type, SSRC, sequence
// number and timestamp, and the checks that a call's stream is one stream
// of one payload type, numbered without a break, its longest silence (a
// hold), its timestamps across it and its packet rate after it. Plain
// functions, any thread.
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
