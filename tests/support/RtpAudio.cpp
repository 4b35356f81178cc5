#include "RtpAudio.h"

#include "PeerProcess.h"
#include "RtpWire.h"
#include "WaveFiles.h"

namespace vexatest {

namespace {

constexpr int kVersion = 2;
constexpr unsigned kPaddingBit = 0x20;
constexpr unsigned kExtensionBit = 0x10;
constexpr unsigned kCsrcCountMask = 0x0F;

unsigned byteAt(const std::string& s, size_t i) { return static_cast<unsigned char>(s[i]); }

}  // namespace

std::vector<RtpPacket> RtpPacketsOfType(const std::vector<CapturedDatagram>& datagrams, int payloadType) {
    std::vector<RtpPacket> packets;
    for (const CapturedDatagram& d : datagrams) {
        const std::string& data = d.payload;
        if (rtpPayloadType(data) != payloadType || static_cast<int>(byteAt(data, 0) >> 6) != kVersion) continue;
        size_t begin = kRtpHeaderBytes + 4 * (byteAt(data, 0) & kCsrcCountMask);
        if ((byteAt(data, 0) & kExtensionBit) != 0) {
            if (data.size() < begin + 4) continue;
            begin += 4 + 4 * (byteAt(data, begin + 2) << 8 | byteAt(data, begin + 3));
        }
        size_t end = data.size();
        if ((byteAt(data, 0) & kPaddingBit) != 0 && end > begin) end -= byteAt(data, end - 1);
        if (begin >= end) continue;
        packets.push_back({d.epoch, d.sourcePort, data.substr(begin, end - begin)});
    }
    return packets;
}

std::vector<int32_t> DecodeG722(const std::vector<RtpPacket>& packets) {
    if (packets.empty()) return {};
    const std::string dir = makeTempDir("vexa-g722");
    std::string stream;
    for (const RtpPacket& p : packets) stream += p.payload;
    std::vector<int32_t> samples;
    if (writeFile(dir + "/stream.g722", stream) &&
        runCommand("ffmpeg -loglevel error -y -f g722 -i '" + dir + "/stream.g722' '" + dir + "/stream.wav'") == 0)
        samples = SoxDecode(dir + "/stream.wav");
    runCommand("rm -rf '" + dir + "'");
    return samples;
}

}  // namespace vexatest
