#include "VirtualWavFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace {

constexpr uint16_t kWavFormatPcm = 1;
constexpr uint16_t kWavFormatFloat = 3;
constexpr uint16_t kWavFormatExtensible = 0xFFFE;
constexpr size_t kRiffHeaderBytes = 12;
constexpr size_t kChunkHeaderBytes = 8;
constexpr size_t kFmtMinBytes = 16;
constexpr size_t kFmtExtensibleBytes = 40;
constexpr size_t kSubformatOffset = 24;
constexpr uint32_t kMaxWavRate = 1000000;
constexpr size_t kWriteBufferBytes = 64 * 1024;  // output written to the file at a time
constexpr double kFullScale = 2147483647.0;
constexpr uint32_t kWavHeaderBytes = 44;
constexpr uint32_t kMaxDataBytes = 0xFFFFFFFFu - kWavHeaderBytes;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct FmtInfo {
    uint16_t format = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t blockAlign = 0;
    uint16_t bits = 0;
};

bool readFmt(const uint8_t* p, size_t size, FmtInfo& f, std::string& error) {
    if (size < kFmtMinBytes) {
        error = "fmt chunk too short";
        return false;
    }
    f.format = le16(p);
    f.channels = le16(p + 2);
    f.rate = le32(p + 4);
    f.blockAlign = le16(p + 12);
    f.bits = le16(p + 14);
    if (f.format == kWavFormatExtensible) {
        if (size < kFmtExtensibleBytes) {
            error = "extensible fmt chunk too short";
            return false;
        }
        f.format = le16(p + kSubformatOffset);
    }
    return true;
}

bool checkFmt(const FmtInfo& f, std::string& error) {
    if (f.channels < 1 || f.channels > kMaxWavChannels) {
        error = "unsupported channel count";
        return false;
    }
    if (f.rate < 1 || f.rate > kMaxWavRate) {
        error = "unsupported sample rate";
        return false;
    }
    bool pcm = f.format == kWavFormatPcm && (f.bits == 16 || f.bits == 24 || f.bits == 32);
    bool flt = f.format == kWavFormatFloat && f.bits == 32;
    if (!pcm && !flt) {
        error = "unsupported sample format";
        return false;
    }
    if (f.blockAlign != f.channels * (f.bits / 8)) {
        error = "inconsistent block alignment";
        return false;
    }
    return true;
}

int32_t decodeSample(const uint8_t* p, const FmtInfo& f) {
    if (f.format == kWavFormatFloat) {
        float v;
        std::memcpy(&v, p, sizeof v);
        if (!(v == v)) return 0;  // NaN
        double d = std::fmax(-1.0, std::fmin(1.0, static_cast<double>(v)));
        return static_cast<int32_t>(std::lround(d * kFullScale));
    }
    switch (f.bits) {
        case 16: return static_cast<int32_t>(static_cast<uint32_t>(le16(p)) << 16);
        case 24: return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                                             (static_cast<uint32_t>(p[2]) << 24));
        default: return static_cast<int32_t>(le32(p));
    }
}

}  // namespace

bool ParseWavBytes(const uint8_t* bytes, size_t size, VirtualWavData& out, std::string& error) {
    out = VirtualWavData();
    if (size < kRiffHeaderBytes || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
        error = "not a RIFF WAVE file";
        return false;
    }
    FmtInfo fmt;
    bool haveFmt = false;
    size_t pos = kRiffHeaderBytes;
    while (size - pos >= kChunkHeaderBytes) {
        const uint8_t* chunk = bytes + pos;
        uint32_t chunkSize = le32(chunk + 4);
        size_t body = pos + kChunkHeaderBytes;
        size_t available = size - body;
        size_t length = chunkSize < available ? chunkSize : available;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (!readFmt(bytes + body, length, fmt, error) || !checkFmt(fmt, error)) return false;
            haveFmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFmt) {
                error = "data before fmt";
                return false;
            }
            size_t frames = length / fmt.blockAlign;
            out.channels = fmt.channels;
            out.sampleRate = static_cast<int>(fmt.rate);
            out.samples.resize(frames * fmt.channels);
            const size_t width = fmt.bits / 8;
            for (size_t i = 0; i < out.samples.size(); ++i) out.samples[i] = decodeSample(bytes + body + i * width, fmt);
            return true;
        }
        if (chunkSize > available) break;
        pos = body + chunkSize + (chunkSize & 1);  // chunks are padded to even sizes
        if (pos > size) break;
    }
    error = haveFmt ? "no data chunk" : "no fmt chunk";
    return false;
}

bool ReadWavFile(const std::string& path, VirtualWavData& out, std::string& error) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::streamoff length = in.tellg();
    if (length < 0 || static_cast<uint64_t>(length) > kMaxWavInputBytes) {
        error = "file too large";
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), length)) {
        error = "cannot read " + path;
        return false;
    }
    return ParseWavBytes(bytes.data(), bytes.size(), out, error);
}

VirtualWavReader::~VirtualWavReader() { close(); }

void VirtualWavReader::close() {
    if (file) std::fclose(file);
    file = nullptr;
    channelCount = 0;
    rate = 0;
    totalFrames = 0;
    position = 0;
}

bool VirtualWavReader::open(const std::string& path, std::string& error) {
    close();
    file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    auto fail = [&](const char* why) {
        error = why;
        close();
        return false;
    };
    if (std::fseek(file, 0, SEEK_END) != 0) return fail("cannot seek in the file");
    const int64_t size = std::ftell(file);
    std::rewind(file);
    uint8_t riff[kRiffHeaderBytes];
    if (size < static_cast<int64_t>(kRiffHeaderBytes) || std::fread(riff, 1, sizeof riff, file) != sizeof riff ||
        std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return fail("not a RIFF WAVE file");
    FmtInfo fmt;
    bool haveFmt = false;
    int64_t pos = kRiffHeaderBytes;
    uint8_t chunk[kChunkHeaderBytes];
    while (size - pos >= static_cast<int64_t>(kChunkHeaderBytes) && std::fseek(file, pos, SEEK_SET) == 0 &&
           std::fread(chunk, 1, sizeof chunk, file) == sizeof chunk) {
        const int64_t chunkSize = le32(chunk + 4);
        const int64_t body = pos + static_cast<int64_t>(kChunkHeaderBytes);
        const int64_t length = std::min(chunkSize, size - body);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            uint8_t info[kFmtExtensibleBytes] = {};
            const size_t want = static_cast<size_t>(std::min<int64_t>(length, sizeof info));
            if (std::fread(info, 1, want, file) != want) return fail("cannot read the fmt chunk");
            if (!readFmt(info, want, fmt, error) || !checkFmt(fmt, error)) {
                close();
                return false;
            }
            haveFmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFmt) return fail("data before fmt");
            channelCount = fmt.channels;
            rate = static_cast<int>(fmt.rate);
            format = fmt.format;
            bits = fmt.bits;
            blockAlign = fmt.blockAlign;
            dataStart = body;
            totalFrames = length / fmt.blockAlign;
            position = 0;
            return true;
        }
        if (chunkSize > size - body) break;
        pos = body + chunkSize + (chunkSize & 1);  // chunks are padded to even sizes
    }
    return fail(haveFmt ? "no data chunk" : "no fmt chunk");
}

int VirtualWavReader::read(int32_t* out, int count) {
    if (!file || count <= 0) return 0;
    const int64_t left = totalFrames - position;
    const int frames = static_cast<int>(std::min<int64_t>(count, left));
    if (frames <= 0) return 0;
    bytes.resize(static_cast<size_t>(frames) * blockAlign);
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) return -1;
    FmtInfo fmt;
    fmt.format = format;
    fmt.bits = bits;
    const size_t width = bits / 8;
    const size_t samples = static_cast<size_t>(frames) * channelCount;
    if (format == kWavFormatPcm && bits == 16) {
        // The common case, without a decision per sample.
        for (size_t i = 0; i < samples; ++i)
            out[i] = static_cast<int32_t>(static_cast<uint32_t>(le16(bytes.data() + 2 * i)) << 16);
    } else {
        for (size_t i = 0; i < samples; ++i) out[i] = decodeSample(bytes.data() + i * width, fmt);
    }
    position += frames;
    return frames;
}

bool VirtualWavReader::rewind() {
    if (!file || std::fseek(file, dataStart, SEEK_SET) != 0) return false;
    position = 0;
    return true;
}

VirtualWavWriter::~VirtualWavWriter() { close(); }

bool VirtualWavWriter::open(const std::string& path, int ch, int sampleRate) {
    close();
    if (ch < 1 || ch > kMaxWavChannels || sampleRate < 1) return false;
    file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    buffer = std::make_unique<char[]>(kWriteBufferBytes);
    std::setvbuf(file, buffer.get(), _IOFBF, kWriteBufferBytes);
    channels = ch;
    dataBytes = 0;
    uint8_t header[kWavHeaderBytes] = {};
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, kWavFormatPcm);
    put16(header + 22, static_cast<uint16_t>(ch));
    put32(header + 24, static_cast<uint32_t>(sampleRate));
    put32(header + 28, static_cast<uint32_t>(sampleRate) * ch * 4);
    put16(header + 32, static_cast<uint16_t>(ch * 4));
    put16(header + 34, 32);
    std::memcpy(header + 36, "data", 4);
    if (std::fwrite(header, 1, sizeof header, file) != sizeof header) {
        std::fclose(file);
        file = nullptr;
        buffer.reset();
        return false;
    }
    return true;
}

void VirtualWavWriter::write(const int32_t* frames, int frameCount) {
    if (!file || frameCount <= 0) return;
    uint64_t bytes = static_cast<uint64_t>(frameCount) * channels * 4;
    if (dataBytes + bytes > kMaxDataBytes) return;  // the RIFF sizes are 32 bits
    // Samples are written little-endian as the host stores them.
    dataBytes += std::fwrite(frames, 1, static_cast<size_t>(bytes), file);
}

void VirtualWavWriter::close() {
    if (!file) return;
    uint8_t size[4];
    put32(size, static_cast<uint32_t>(dataBytes + kWavHeaderBytes - 8));
    std::fseek(file, 4, SEEK_SET);
    std::fwrite(size, 1, 4, file);
    put32(size, static_cast<uint32_t>(dataBytes));
    std::fseek(file, 40, SEEK_SET);
    std::fwrite(size, 1, 4, file);
    std::fclose(file);
    file = nullptr;
    buffer.reset();
}
