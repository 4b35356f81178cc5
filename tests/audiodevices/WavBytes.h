// WAVE file bytes for the tests of the virtual devices' WAVE reading.
#pragma once

#include <cstdint>
#include <string>

namespace wavtest {

// v as n little-endian bytes.
inline std::string le(uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

// A RIFF header, `extra` chunks, a 16-byte fmt chunk of 48 kHz and the
// header of a data chunk of dataBytes.
inline std::string wavHeader(int format, int channels, int bits, uint32_t dataBytes, const std::string& extra = "") {
    const int align = channels * bits / 8;
    return "RIFF" + le(36 + dataBytes, 4) + "WAVE" + extra + "fmt " + le(16, 4) + le(format, 2) + le(channels, 2) +
           le(48000, 4) + le(48000 * align, 4) + le(align, 2) + le(bits, 2) + "data" + le(dataBytes, 4);
}

}  // namespace wavtest
