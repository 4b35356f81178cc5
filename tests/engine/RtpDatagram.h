// RTP datagrams built for receive-path tests: header fields, an optional
// header extension, and payloads of the system's own L16 format with a
// recognisable ramp.
#pragma once

#include <cstdint>
#include <vector>

namespace rtptest {

struct Rtp {
    uint16_t seq = 0;
    uint32_t timestamp = 0;
    uint32_t ssrcWord = 0x44332211;  // bytes 8..11 as stored
    int payloadType = 22;
    int version = 2;
    int csrcCount = 0;
    std::vector<uint8_t> extension;  // whole extension: id, length, data
    std::vector<uint8_t> payload;
};

std::vector<uint8_t> Build(const Rtp& p);

// A header extension with a two-letter id and `data` (padded to words).
std::vector<uint8_t> Extension(char a, char b, const std::vector<uint8_t>& data);

// Payload type 22, L16 stereo 48 kHz (header byte 0xC9): `frames` frames,
// the left channel holding (id + 1) x 256 throughout, the right channel the
// frame index x 32 (16-bit values).
std::vector<uint8_t> L16Ramp(int id, int frames);
constexpr int kRampIdStep = 256;
constexpr int kRampStep = 32;

// 16-bit samples (interleaved) cut into datagrams of `packetFrames` frames
// each, big-endian, after the one-byte payload header `headerByte` unless it
// is -1; sequence numbers and timestamps run on from `first`.
std::vector<std::vector<uint8_t>> L16Packets(const std::vector<int16_t>& samples, int channels, int packetFrames,
                                             const Rtp& first, int headerByte);

}  // namespace rtptest
