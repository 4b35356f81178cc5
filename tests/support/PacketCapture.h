// tshark on the loopback interface as a test peer: captures UDP datagrams
// with a capture filter and hands back their payloads in wire order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "PeerProcess.h"
#include "WaitUntil.h"

namespace vexatest {

struct CapturedDatagram {
    double time;  // seconds since the first captured packet
    int sourcePort;
    int destinationPort;
    std::string payload;
    // The IPv4 type-of-service or IPv6 traffic-class byte (0 when unmarked).
    int trafficClass = 0;
    // When it passed the interface: the kernel's time stamp, in seconds
    // since 1970 on the system clock (the clock a test can read beside it).
    double epoch = 0;
    // The addresses it came from and went to, as text (127.0.0.1, ::1).
    std::string sourceAddress;
    std::string destinationAddress;
};

class PacketCapture {
public:
    PacketCapture();
    ~PacketCapture();
    PacketCapture(const PacketCapture&) = delete;
    PacketCapture& operator=(const PacketCapture&) = delete;

    // Starts capturing (filter in capture-filter syntax, e.g. "udp port 5060");
    // true once tshark reports that it captures.
    bool start(const std::string& filter);
    // Stops after a short grace for packets still on their way, then reads
    // every captured UDP datagram.
    std::vector<CapturedDatagram> stop();
    // True once tshark has printed a packet whose one-line summary holds
    // `text` (such as "Request: SUBSCRIBE sip:bob@127.0.0.1"); `between`,
    // when given, runs between the looks (to poll an agent, say).
    bool waitForSummary(const std::string& text, const std::function<void()>& between = {},
                        int timeoutMs = kPeerWaitMs) const;
    std::string log() const;

private:
    PeerProcess process_;
    std::string dir_;
    int probePort_ = 0;
};

}  // namespace vexatest
