// The bytes of the files the renderer writes: the 44-byte PCM WAVE header,
// the broadcast-WAVE header for MPEG-1 Layer II audio (bext, fmt, fact and
// mext chunks) and the header of the "levl" level-overview chunk. All
// numbers little-endian.
#pragma once

#include <cstdint>
#include <vector>

enum : int {
    PCM_WAVE_HEADER_BYTES = 44,
    LEVEL_CHUNK_HEADER_BYTES = 128,
    BWF_MPEG_RATE = 48000,
    BWF_SAMPLES_PER_FRAME = 1152,
    BWF_SERIAL_CHARS = 12,
};

// riffExtra: bytes after the data chunk that the RIFF size also counts.
void BuildPcmWaveHeader(uint8_t* out, int channels, int rate, int bytesPerSample, uint32_t dataBytes,
                        uint32_t riffExtra);

// The header of a "levl" chunk for levelsPerChannel x channels level bytes.
void BuildLevelChunkHeader(uint8_t* out, int channels, uint32_t levelsPerChannel);

struct BroadcastWaveSetup {
    const char* description;       // null: "Description"
    const char* originator;        // null: "Originator"
    const char* countryCode;       // 2 characters or null
    const char* organisationCode;  // 3 characters or null
    char serialNumber[BWF_SERIAL_CHARS];
    int hour, minute, second;
    int year, month, day;          // year counted from 2000
    int channels;
    int bitrate;                   // bit/s
    int sourceRate;
    int outputRate;
    uint32_t frames;               // MPEG frames of the audio
    uint16_t clockCount;           // low bits of the processor clock
};

// The whole header up to and including the "data" chunk's size.
std::vector<uint8_t> BuildBroadcastWaveHeader(const BroadcastWaveSetup& setup);

// Modified Julian Date of a calendar date (full year).
int ModifiedJulianDate(int year, int month, int day);
