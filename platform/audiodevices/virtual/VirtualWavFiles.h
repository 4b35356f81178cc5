// WAVE files for the virtual devices: reading input sources (PCM 16, 24 or
// 32 bits, or 32-bit float) into 32-bit samples aligned high, and writing
// captured output as 32-bit PCM.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

constexpr int kMaxWavChannels = 64;
// ReadWavFile reads a file whole; larger ones are refused. (Input sources
// stream their files through VirtualWavReader, whatever their length.)
constexpr size_t kMaxWavInputBytes = 256u * 1024 * 1024;

struct VirtualWavData {
    int channels = 0;
    int sampleRate = 0;
    std::vector<int32_t> samples;  // interleaved
    int64_t frames() const { return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0; }
};

// Parses a whole WAVE file held in memory; false with a reason on bad input.
bool ParseWavBytes(const uint8_t* bytes, size_t size, VirtualWavData& out, std::string& error);
bool ReadWavFile(const std::string& path, VirtualWavData& out, std::string& error);

// Reads the audio of a WAVE file (the formats ReadWavFile takes) block by
// block, holding no more than one block, so a file of any length costs the
// same memory. Used by one thread at a time; the file is closed with the
// object.
class VirtualWavReader {
public:
    VirtualWavReader() = default;
    ~VirtualWavReader();
    VirtualWavReader(const VirtualWavReader&) = delete;
    VirtualWavReader& operator=(const VirtualWavReader&) = delete;

    // Opens the file and reads its chunk list up to the audio data; false
    // with a reason on bad input. The data's length is held to the file's.
    bool open(const std::string& path, std::string& error);
    void close();
    bool isOpen() const { return file != nullptr; }
    int channels() const { return channelCount; }
    int sampleRate() const { return rate; }
    int64_t frames() const { return totalFrames; }
    // Reads up to `count` frames into out (channels() samples a frame);
    // the number read, 0 at the end of the audio, -1 when the file cannot
    // be read.
    int read(int32_t* out, int count);
    // Goes back to the first frame; false when the file cannot seek.
    bool rewind();

private:
    FILE* file = nullptr;
    int channelCount = 0;
    int rate = 0;
    uint16_t format = 0;
    uint16_t bits = 0;
    uint16_t blockAlign = 0;
    int64_t dataStart = 0;
    int64_t totalFrames = 0;
    int64_t position = 0;          // frames read since the start of the data
    std::vector<uint8_t> bytes;    // one block as stored in the file
};

// Writes interleaved 32-bit frames; the header is completed by close().
// The frames are buffered in large pieces: a device block is a few KiB, and
// writing each one on its own would cost the device thread a system call
// every block or two.
class VirtualWavWriter {
public:
    VirtualWavWriter() = default;
    ~VirtualWavWriter();
    VirtualWavWriter(const VirtualWavWriter&) = delete;
    VirtualWavWriter& operator=(const VirtualWavWriter&) = delete;

    bool open(const std::string& path, int channels, int sampleRate);
    void write(const int32_t* frames, int frameCount);
    void close();
    bool isOpen() const { return file != nullptr; }

private:
    FILE* file = nullptr;
    std::unique_ptr<char[]> buffer;  // the stream's buffer, kept until after the close
    int channels = 0;
    uint64_t dataBytes = 0;
};
