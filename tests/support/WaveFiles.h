// WAVE files for tests: made byte by byte (any format, chunk order and
// marker set) or by sox, read back raw, and decoded by sox.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexatest {

struct WaveSpec {
    uint16_t tag = 1;
    uint16_t channels = 2;
    uint32_t rate = 48000;
    uint16_t bits = 16;
    std::vector<int32_t> samples;  // 32-bit, full scale in the top bits, interleaved
    // Extensible format: the channel mask and the sub-format's tag.
    bool extensible = false;
    uint32_t channelMask = 3;
    uint16_t subTag = 1;
    std::vector<uint8_t> before;   // whole chunks between "fmt " and "data"
    std::vector<uint8_t> after;    // whole chunks after "data"
};

// A chunk: identifier, size, body and the pad byte of an odd body.
std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& body);
// "cue " and "plst" chunks for parts given as (start, end) frame pairs.
std::vector<uint8_t> PartChunks(const std::vector<std::pair<uint32_t, uint32_t>>& parts);
// The file's bytes with a RIFF size that matches.
std::vector<uint8_t> BuildWave(const WaveSpec& spec);

std::vector<uint8_t> ReadBytes(const std::string& path);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t offset);
uint16_t Le16(const std::vector<uint8_t>& bytes, size_t offset);

// A sine made by sox: "sox -n -r rate -c channels -b bits [-e floating-point] path synth seconds sine f".
bool SoxSine(const std::string& path, int rate, int channels, int bits, bool isFloat, double seconds,
             double frequency, double gainDb = -6.0);
// The file decoded by sox to 32-bit samples (empty when sox fails).
std::vector<int32_t> SoxDecode(const std::string& path);

// A WAVE file of 32-bit samples written at the given width.
bool WriteWave(const std::string& path, int channels, int bits, const std::vector<int32_t>& samples, int rate = 48000);

// A new folder for one test, removed with everything in it (write
// permissions restored first).
struct ScratchDir {
    std::string path;
    explicit ScratchDir(const std::string& prefix);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
    // A WAVE file in the folder; returns its path.
    std::string wave(const std::string& name, int channels, int bits, const std::vector<int32_t>& samples,
                     int rate = 48000) const;
};

// A sine of 32-bit samples on every channel.
std::vector<int32_t> SineSamples(int frames, int channels, int rate, double frequency, double amplitude);

}  // namespace vexatest
