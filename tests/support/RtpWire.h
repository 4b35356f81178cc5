// What the RTP datagrams a capture read off the wire (PacketCapture) say
// of the stream they belong to: each one's payload type and SSRC, and the
// checks that a call's stream is one stream of one payload type. Plain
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

// The payload type of an RTP datagram; -1 when it is too short for one.
int rtpPayloadType(const std::string& datagram);
// Its synchronisation source.
uint32_t rtpSsrc(const std::string& datagram);

// Every datagram carries payloadType, and all are of one stream (one
// SSRC) from the first on; their number.
size_t expectOneRtpStream(const std::vector<CapturedDatagram>& datagrams, int payloadType);

}  // namespace vexatest
