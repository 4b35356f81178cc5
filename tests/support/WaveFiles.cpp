#include "WaveFiles.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "PeerProcess.h"

namespace vexatest {

namespace {

void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}
// Grows the vector first and copies into it: inserting a range into a
// still empty vector makes GCC 12 warn about a write out of bounds.
void putBytes(std::vector<uint8_t>& v, const void* bytes, size_t count) {
    const size_t at = v.size();
    v.resize(at + count);
    if (count > 0) std::memcpy(v.data() + at, bytes, count);
}
void putId(std::vector<uint8_t>& v, const char* id) { putBytes(v, id, 4); }

void putSample(std::vector<uint8_t>& v, int32_t s, int bits, bool isFloat) {
    if (isFloat) {
        float f = static_cast<float>(s / 2147483648.0);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        put32(v, u);
        return;
    }
    const int bytes = (bits + 7) / 8;
    uint32_t u = static_cast<uint32_t>(s);
    if (bytes == 1) {
        v.push_back(static_cast<uint8_t>((u >> 24) ^ 0x80));
        return;
    }
    for (int b = 0; b < bytes; ++b) v.push_back(static_cast<uint8_t>(u >> (32 - 8 * bytes + 8 * b)));
}

}  // namespace

std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> v;
    putId(v, id);
    put32(v, static_cast<uint32_t>(body.size()));
    v.insert(v.end(), body.begin(), body.end());
    if (body.size() & 1) v.push_back(0);
    return v;
}

std::vector<uint8_t> PartChunks(const std::vector<std::pair<uint32_t, uint32_t>>& parts) {
    std::vector<uint8_t> cue, plst;
    put32(cue, static_cast<uint32_t>(2 * parts.size()));
    put32(plst, static_cast<uint32_t>(parts.size()));
    for (size_t i = 0; i < parts.size(); ++i) {
        for (int k = 0; k < 2; ++k) {
            const uint32_t frame = k == 0 ? parts[i].first : parts[i].second;
            put32(cue, static_cast<uint32_t>(2 * i + 1 + k));
            put32(cue, frame);
            putId(cue, "data");
            put32(cue, 0);
            put32(cue, 0);
            put32(cue, frame);
        }
        put32(plst, static_cast<uint32_t>(2 * i + 1));
        put32(plst, parts[i].second - parts[i].first);
        put32(plst, 0);
    }
    std::vector<uint8_t> out = Chunk("cue ", cue);
    std::vector<uint8_t> p = Chunk("plst", plst);
    out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> BuildWave(const WaveSpec& s) {
    const bool isFloat = (s.extensible ? s.subTag : s.tag) == 3;
    std::vector<uint8_t> fmt;
    put16(fmt, s.extensible ? 0xFFFE : s.tag);
    put16(fmt, s.channels);
    put32(fmt, s.rate);
    const uint32_t align = s.channels * ((s.bits + 7) / 8);
    put32(fmt, s.rate * align);
    put16(fmt, align);
    put16(fmt, s.bits);
    if (s.extensible) {
        put16(fmt, 22);
        put16(fmt, s.bits);
        put32(fmt, s.channelMask);
        put16(fmt, s.subTag);
        const uint8_t guid[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        fmt.insert(fmt.end(), guid, guid + 14);
    }
    std::vector<uint8_t> data;
    for (int32_t x : s.samples) putSample(data, x, s.bits, isFloat);
    std::vector<uint8_t> body;
    putId(body, "WAVE");
    std::vector<uint8_t> f = Chunk("fmt ", fmt), d = Chunk("data", data);
    body.insert(body.end(), f.begin(), f.end());
    body.insert(body.end(), s.before.begin(), s.before.end());
    body.insert(body.end(), d.begin(), d.end());
    body.insert(body.end(), s.after.begin(), s.after.end());
    std::vector<uint8_t> out;
    putId(out, "RIFF");
    put32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

bool WriteWave(const std::string& path, int channels, int bits, const std::vector<int32_t>& samples, int rate) {
    WaveSpec s;
    s.channels = static_cast<uint16_t>(channels);
    s.bits = static_cast<uint16_t>(bits);
    s.rate = static_cast<uint32_t>(rate);
    s.samples = samples;
    return WriteBytes(path, BuildWave(s));
}

ScratchDir::ScratchDir(const std::string& prefix) : path(makeTempDir(prefix)) {}

ScratchDir::~ScratchDir() { runCommand("chmod -R u+w '" + path + "'; rm -rf '" + path + "'"); }

std::string ScratchDir::wave(const std::string& name, int channels, int bits, const std::vector<int32_t>& samples,
                             int rate) const {
    const std::string p = file(name);
    WriteWave(p, channels, bits, samples, rate);
    return p;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

uint16_t Le16(const std::vector<uint8_t>& b, size_t o) { return static_cast<uint16_t>(b[o] | (b[o + 1] << 8)); }
uint32_t Le32(const std::vector<uint8_t>& b, size_t o) { return Le16(b, o) | (static_cast<uint32_t>(Le16(b, o + 2)) << 16); }

bool SoxSine(const std::string& path, int rate, int channels, int bits, bool isFloat, double seconds,
             double frequency, double gainDb) {
    char command[512];
    std::snprintf(command, sizeof command, "sox -n -r %d -c %d -b %d %s '%s' synth %g sine %g gain %g 2>&1", rate,
                  channels, bits, isFloat ? "-e floating-point" : "", path.c_str(), seconds, frequency, gainDb);
    return runCommand(command) == 0;
}

std::vector<int32_t> SoxDecode(const std::string& path) {
    const std::string raw = path + ".s32";
    if (runCommand("sox '" + path + "' -t s32 '" + raw + "' 2>&1") != 0) return {};
    const std::vector<uint8_t> bytes = ReadBytes(raw);
    std::remove(raw.c_str());
    std::vector<int32_t> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

std::vector<int32_t> SineSamples(int frames, int channels, int rate, double frequency, double amplitude) {
    std::vector<int32_t> out(static_cast<size_t>(frames) * channels);
    for (int f = 0; f < frames; ++f) {
        const int32_t v = static_cast<int32_t>(std::lrint(amplitude * 2147483647.0 *
                                                          std::sin(2.0 * M_PI * frequency * f / rate)));
        for (int c = 0; c < channels; ++c) out[static_cast<size_t>(f) * channels + c] = v;
    }
    return out;
}

}  // namespace vexatest
