#include "RtpDatagram.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace rtptest {

namespace {
constexpr uint8_t kL16Stereo48k = 0xC9;
void put16(std::vector<uint8_t>& v, int value) {
    v.push_back(static_cast<uint8_t>(value >> 8));
    v.push_back(static_cast<uint8_t>(value));
}
}  // namespace

std::vector<uint8_t> Build(const Rtp& p) {
    // Sized whole at once: growing it by inserting ranges makes GCC 12 warn
    // about a write out of bounds.
    std::vector<uint8_t> d(12 + p.extension.size() + p.payload.size());
    d[0] = static_cast<uint8_t>(p.version << 6 | (p.extension.empty() ? 0 : 0x10) | (p.csrcCount & 15));
    d[1] = static_cast<uint8_t>(p.payloadType & 0x7F);
    d[2] = static_cast<uint8_t>(p.seq >> 8);
    d[3] = static_cast<uint8_t>(p.seq);
    for (int i = 0; i < 4; ++i) d[4 + i] = static_cast<uint8_t>(p.timestamp >> (24 - 8 * i));
    std::memcpy(&d[8], &p.ssrcWord, 4);
    std::copy(p.extension.begin(), p.extension.end(), d.begin() + 12);
    std::copy(p.payload.begin(), p.payload.end(), d.begin() + 12 + static_cast<std::ptrdiff_t>(p.extension.size()));
    return d;
}

std::vector<uint8_t> Extension(char a, char b, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> e{static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
    const int words = static_cast<int>((data.size() + 3) / 4);
    put16(e, words);
    e.insert(e.end(), data.begin(), data.end());
    e.resize(4 + 4 * static_cast<size_t>(words), 0);
    return e;
}

std::vector<uint8_t> L16Ramp(int id, int frames) {
    std::vector<uint8_t> v{kL16Stereo48k};
    for (int f = 0; f < frames; ++f) {
        put16(v, (id + 1) * kRampIdStep);
        put16(v, f * kRampStep);
    }
    return v;
}

std::vector<std::vector<uint8_t>> L16Packets(const std::vector<int16_t>& samples, int channels, int packetFrames,
                                             const Rtp& first, int headerByte) {
    std::vector<std::vector<uint8_t>> out;
    Rtp p = first;
    const size_t step = static_cast<size_t>(packetFrames) * channels;
    for (size_t at = 0; at + step <= samples.size(); at += step) {
        p.payload.clear();
        if (headerByte >= 0) p.payload.push_back(static_cast<uint8_t>(headerByte));
        for (size_t i = at; i < at + step; ++i) put16(p.payload, samples[i]);
        out.push_back(Build(p));
        ++p.seq;
        p.timestamp += static_cast<uint32_t>(packetFrames);
    }
    return out;
}

}  // namespace rtptest
