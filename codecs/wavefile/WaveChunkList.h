// One walk over the chunk list of a RIFF/WAVE file: the format, where the
// audio data lies, the cue points, the playlist and the level overview, and
// the status a WAVE reader gives the file. Shared by the WAVE reader and the
// read-only WAVE check of the MPEG file decoder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

enum : int {
    WAVE_STATUS_ACCEPTED = 0,    // also for a file that cannot be opened or is empty
    WAVE_STATUS_READ_ERROR = 1,
    WAVE_STATUS_BAD_RATE = 2,
    WAVE_STATUS_BAD_BITS = 3,
    WAVE_STATUS_NO_DATA = 4,
    WAVE_STATUS_SHORT_DATA = 5,
    // 4 or more from the format chunk: the unsupported format tag itself.
    // Above every format tag: no channels, or more than the reader carries.
    WAVE_STATUS_BAD_CHANNELS = 0x10000,
};

enum : int {
    WAVE_MAX_CHANNELS = 8,
    WAVE_TAG_PCM = 1,
    WAVE_TAG_FLOAT = 3,
    WAVE_TAG_EXTENSIBLE = 0xFFFE,
    WAVE_CUE_POINT_BYTES = 24,
    WAVE_PLAYLIST_ENTRY_BYTES = 12,
    WAVE_LEVEL_HEADER_BYTES = 128,   // the "levl" chunk's header with id and size
    WAVE_LEVEL_INFO_BYTES = 120,     // the same without id and size
};

// One "cue " point (six little-endian 32-bit values in the file).
struct WaveCuePoint {
    uint32_t identifier;
    uint32_t position;
    uint32_t chunk;
    uint32_t chunkStart;
    uint32_t blockStart;
    uint32_t sampleOffset;
};

// One "plst" entry.
struct WavePlaylistEntry {
    uint32_t cueIdentifier;
    uint32_t length;
    uint32_t loops;
};

struct WaveChunks {
    int64_t fileSize = 0;
    bool riffAtStart = false;   // "RIFF" then "WAVE" at byte 0
    bool chunksFit = false;     // the last chunk ends exactly at the end of the file
    uint32_t riffSize = 0;
    uint32_t tag = 0;           // the extensible tag already resolved
    uint32_t channels = 0;
    uint32_t rate = 0;
    uint32_t bits = 0;
    uint32_t dataSize = 0;
    int64_t dataStart = -1;
    int64_t cueChunk = -1;      // byte position of the chunk's identifier
    uint32_t cueSize = 0;       // its size field
    int64_t playlistChunk = -1;
    uint32_t playlistSize = 0;
    std::vector<WaveCuePoint> cuePoints;
    std::vector<WavePlaylistEntry> playlist;
    std::vector<uint8_t> levels;  // level bytes of a "levl" chunk, channel-interleaved
    int status = WAVE_STATUS_ACCEPTED;

    // Whether the RIFF size matches the file's length and every chunk lies
    // within it: only such a file may have chunks appended.
    bool wellFormed() const {
        return riffAtStart && chunksFit && static_cast<int64_t>(riffSize) + 8 == fileSize;
    }
    // Bytes per frame: whole bytes per sample times channels.
    uint32_t blockAlign() const { return channels * ((bits + 7) / 8); }
};

// Walks the open file from its start and sets `status`; with
// collectMarkers false the cue points, playlist and levels are skipped.
void WalkWaveChunks(FILE* file, WaveChunks* chunks, bool collectMarkers);

// Opens and walks a file; a file that cannot be opened or is empty is
// accepted without frames. Returns the status.
int ReadWaveChunks(const char* path, WaveChunks* chunks, bool collectMarkers);

// Little-endian helpers shared by the WAVE code.
inline uint32_t WaveLe16(const uint8_t* p) { return p[0] | (p[1] << 8); }
inline uint32_t WaveLe32(const uint8_t* p) { return WaveLe16(p) | (WaveLe16(p + 2) << 16); }
inline void WavePut16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void WavePut32(uint8_t* p, uint32_t v) {
    WavePut16(p, v);
    WavePut16(p + 2, v >> 16);
}
