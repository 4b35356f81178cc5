// A tone sent through one engine set up as the controller sets up a
// station's engine: the record of the station's kind and format, the
// statistics extension of its kind, Connect for the kinds that are not SIP,
// the tone through the capture entry in blocks of 256 frames (at once, or
// paced in real time) and ConnectOff at the end. The datagrams the send
// callback got are returned, and may also go to a UDP port on 127.0.0.1.
// Threads: runs on the calling thread; the engine's encoder worker sends.
// Lifetime: one call; one at a time (the send callback has no context).
#pragma once

#include <vector>

#include "DatagramCapture.h"

namespace sendtest {

struct ToneSend {
    int protocol = 0;
    int codec = 0;
    int channels = 2;
    int bitrate = 0;
    int rate = 48000;       // the station's and the input's
    double seconds = 1.0;
    double frequency = 1000.0;
    double amplitude = 0.5;
    bool realTime = false;  // paced as a device captures, else at once
    int udpPort = 0;        // also sent to 127.0.0.1:udpPort when set
};

// The datagrams sent, the stop packet included.
std::vector<Datagram> SendToneThroughEngine(const ToneSend& send);

}  // namespace sendtest
