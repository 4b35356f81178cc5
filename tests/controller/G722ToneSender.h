// A peer's RTP stream for the receive tests: G.722 packets of 20 ms (the
// static payload type 9) carrying a sine, one packet per call with the
// next sequence number and timestamp (the stream the window tests send
// too, G722ToneStream.h); and the level of a tone in windows of the played
// output (PlayedWindows.h, which the window tests judge by too).
#pragma once

#include "ControllerFixture.h"
#include "G722ToneStream.h"
#include "PlayedWindows.h"

namespace ctltest {

using vexatest::G722ToneSender;
using vexatest::kG722OctetsPerPacket;
using vexatest::kG722PayloadType;
using vexatest::kG722TicksPerPacket;
using vexatest::kG722ToneAmplitude;
using vexatest::kPacketMs;
using vexatest::kG722PlayedAmplitude;
using vexatest::ToneInWindows;

}  // namespace ctltest
