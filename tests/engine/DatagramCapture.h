// Collects the datagrams an engine hands to its send callback, and reads
// the RTP fields of one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sendtest {

using Datagram = std::vector<uint8_t>;

// The send callback to put into initlive: appends to the captured list.
bool CaptureDatagram(uint8_t* datagram, int length);
// Clears and returns the captured list.
void ClearCaptured();
const std::vector<Datagram>& Captured();
// The number captured so far, safe to poll while a worker thread sends; once
// it shows a datagram, Captured() may read it.
size_t CapturedCount();

// The fields of one RTP datagram.
struct RtpView {
    bool valid = false;
    bool extension = false;
    bool marker = false;
    int payloadType = 0;
    int seq = 0;
    uint32_t timestamp = 0;
    uint32_t ssrcAsStored = 0;   // bytes 8..11 least significant first
    std::string extensionId;     // two letters, or "" without extension
    int extensionWords = 0;
    int payloadOffset = 12;      // first byte after the header extension
    int length = 0;
};

RtpView ParseRtp(const Datagram& d);

}  // namespace sendtest
