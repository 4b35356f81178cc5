#include "DatagramCapture.h"

#include <mutex>

namespace sendtest {
namespace {

std::mutex& captureLock() {
    static std::mutex m;
    return m;
}

std::vector<Datagram>& captured() {
    static std::vector<Datagram> list;
    return list;
}

}  // namespace

bool CaptureDatagram(uint8_t* datagram, int length) {
    std::lock_guard<std::mutex> guard(captureLock());
    captured().emplace_back(datagram, datagram + length);
    return true;
}

void ClearCaptured() {
    std::lock_guard<std::mutex> guard(captureLock());
    captured().clear();
}

const std::vector<Datagram>& Captured() { return captured(); }

size_t CapturedCount() {
    std::lock_guard<std::mutex> guard(captureLock());
    return captured().size();
}

RtpView ParseRtp(const Datagram& d) {
    RtpView v;
    v.length = static_cast<int>(d.size());
    if (d.size() < 12 || (d[0] & 0xC0) != 0x80) return v;
    v.valid = true;
    v.extension = (d[0] & 0x10) != 0;
    v.marker = (d[1] & 0x80) != 0;
    v.payloadType = d[1] & 0x7F;
    v.seq = (d[2] << 8) | d[3];
    v.timestamp = (uint32_t(d[4]) << 24) | (uint32_t(d[5]) << 16) | (uint32_t(d[6]) << 8) | d[7];
    v.ssrcAsStored = uint32_t(d[8]) | (uint32_t(d[9]) << 8) | (uint32_t(d[10]) << 16) | (uint32_t(d[11]) << 24);
    if (v.extension && d.size() >= 16) {
        if (d[12] >= 0x20 && d[12] < 0x7F && d[13] >= 0x20 && d[13] < 0x7F)
            v.extensionId = std::string{char(d[12]), char(d[13])};
        else
            v.extensionId = "##";
        v.extensionWords = (d[14] << 8) | d[15];
        v.payloadOffset = 16 + 4 * v.extensionWords;
    }
    return v;
}

}  // namespace sendtest
