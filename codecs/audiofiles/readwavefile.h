// Reads WAVE and broadcast-WAVE files: parses the chunk list once (format,
// audio data, cue points, playlist, level overview), derives the file's
// parts, makes a level overview for files without one (and appends it to
// the file where that is safe), delivers the audio as blocks of 32-bit
// samples through a ring of 32 buffers, and writes changed parts back.
// One object is reused for many files; every parse replaces what it knew.
// Used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "FileToPublish.h"
#include "WaveChunkList.h"
#include "WavBuf.h"

enum : int {
    WAVE_RING_BUFFERS = 32,
    WAVE_BLOCK_FRAMES = 16384,
    WAVE_BUFFER_BYTES = 524292,   // 16384 frames of 8 channels of 32 bits, plus 4
    WAVE_MIN_BLOCK_FRAMES = 256,  // shorter reads are completed with silence
    WAVE_LEVEL_FRAMES = 256,
};

class readwavefile {
public:
    explicit readwavefile(const char* path = nullptr);
    ~readwavefile();
    readwavefile(const readwavefile&) = delete;
    readwavefile& operator=(const readwavefile&) = delete;

    // Parses the file; the results are read from the members below. With
    // makeLevels false a missing level overview is neither made nor
    // appended (a file parsed again while it is being rendered).
    void parseheader(const char* path, bool makeLevels = true);

    // Opens the file ("rb", or "rb+" with write) unless it is open, and
    // seeks to the start of the audio data; 0 when it cannot be opened.
    // Buffers still held by a consumer stay held.
    int StartFile(bool write = false);
    // Seeks to the given frame of the audio data when the file is open.
    void GoToSample(unsigned long frame);
    // The next block of up to 16384 frames of 32-bit samples with
    // `channels` channels (0 = the file's own), or null while the ring's
    // current buffer is held or no file is open. Reading stops at the end of
    // the audio data; fewer than 256 frames are completed with silence.
    WavBuf* GetBuf(int channels);
    void StopFile();

    // Makes the level overview when the file has none and appends it to
    // the file when the file is well formed and may be written.
    void WriteLevels();
    // Makes the level overview from the audio (levels per channel = frames
    // / 256 + 1); true when it was made.
    bool MakeLevels();

    // Writes the record's parts into its file as whole "cue " and "plst"
    // chunks. Returns 0, or -1 when the file could not be changed safely.
    int WriteNewParts(const FileToPublish* file);

    // Results of the last parse.
    int status = WAVE_STATUS_ACCEPTED;
    int32_t totalFrames = 0;
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t bitsPerSample = 0;
    bool isFloat = false;
    int32_t blockAlign = 0;
    std::vector<PublishPart> parts;
    std::vector<uint8_t> levels;     // channel-interleaved
    int32_t levelsPerChannel = 0;
    const WaveChunks& chunks() const { return info; }
    const char* path() const { return filePath; }

private:
    void reset();
    int bytesPerSample() const { return (bitsPerSample + 7) / 8; }
    bool appendLevels();

    FILE* file = nullptr;
    char filePath[PUBLISH_PATH_CHARS] = {};
    WaveChunks info;
    int64_t dataStart = 0;
    int64_t framePosition = 0;  // next frame GetBuf reads
    int32_t* ringSamples = nullptr;
    WavBuf ring[WAVE_RING_BUFFERS] = {};
    int ringIndex = 0;
};
