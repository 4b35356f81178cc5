// The audio of an RTP stream as a capture of the loopback saw it: the
// packets of one payload type in the order they passed, each with the
// kernel's time stamp, so that a test judges a stream by when its packets
// went out (a peer that decodes what comes counts no time the stream lost);
// G.722 payloads decoded by ffmpeg. Plain functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PacketCapture.h"

namespace vexatest {

constexpr int kG722PayloadType = 9;
constexpr int kG722Rate = 16000;  // the samples of a G.722 payload, one channel

struct RtpPacket {
    double epoch;         // the kernel's time stamp (see CapturedDatagram)
    int sourcePort;
    std::string payload;  // without header, CSRCs, extension and padding
};

// The well-formed RTP datagrams of payloadType among the captured ones.
std::vector<RtpPacket> RtpPacketsOfType(const std::vector<CapturedDatagram>& datagrams, int payloadType);

// The payloads one after the other, decoded by ffmpeg as G.722 into 32-bit
// samples at kG722Rate; empty when there are none or ffmpeg fails.
std::vector<int32_t> DecodeG722(const std::vector<RtpPacket>& packets);

}  // namespace vexatest
