#include "readwavefile.h"

#include <climits>
#include <cstring>

#include "PartMarkers.h"
#include "RenderedFormats.h"
#include "RiffAppend.h"
#include "WaveSamples.h"

namespace {

constexpr size_t kBufferSamples = WAVE_BUFFER_BYTES / sizeof(int32_t) + 1;

int64_t roundUpToRun(int64_t frames) {
    return (frames + WAVE_LEVEL_FRAMES - 1) / WAVE_LEVEL_FRAMES * WAVE_LEVEL_FRAMES;
}

}  // namespace

readwavefile::readwavefile(const char* path) {
    // One block for the whole ring, left unfilled: a buffer is written
    // before it is handed out, so only the pages a file needs are touched.
    ringSamples = new int32_t[kBufferSamples * WAVE_RING_BUFFERS];
    for (int i = 0; i < WAVE_RING_BUFFERS; ++i) ring[i].data = ringSamples + kBufferSamples * static_cast<size_t>(i);
    if (path) parseheader(path);
}

readwavefile::~readwavefile() {
    StopFile();
    delete[] ringSamples;
}

void readwavefile::reset() {
    StopFile();
    status = WAVE_STATUS_ACCEPTED;
    totalFrames = sampleRate = channels = bitsPerSample = blockAlign = 0;
    isFloat = false;
    parts.clear();
    levels.clear();
    levelsPerChannel = 0;
    info = WaveChunks();
    dataStart = 0;
    framePosition = 0;
}

void readwavefile::parseheader(const char* path, bool makeLevels) {
    reset();
    filePath[0] = 0;
    if (path && std::strlen(path) < sizeof filePath) std::strcpy(filePath, path);
    if (ReadWaveChunks(filePath[0] ? filePath : nullptr, &info, true) != WAVE_STATUS_ACCEPTED) {
        status = info.status;
        return;
    }
    if (info.dataStart < 0) return;  // not opened, or empty: accepted without frames
    sampleRate = static_cast<int32_t>(info.rate);
    channels = static_cast<int32_t>(info.channels);
    bitsPerSample = static_cast<int32_t>(info.bits);
    isFloat = info.tag == WAVE_TAG_FLOAT;
    blockAlign = static_cast<int32_t>(info.blockAlign());
    const int64_t frames = info.dataSize / static_cast<uint32_t>(blockAlign);
    totalFrames = frames > INT32_MAX ? INT32_MAX : static_cast<int32_t>(frames);
    dataStart = info.dataStart;

    parts = PartsFromMarkers(info.cuePoints, info.playlist);
    KeepPartsInFile(&parts, totalFrames);
    if (parts.empty()) parts.push_back({0, totalFrames});

    levelsPerChannel = static_cast<int32_t>(info.levels.size() / static_cast<size_t>(channels));
    levels.assign(info.levels.begin(), info.levels.begin() + static_cast<int64_t>(levelsPerChannel) * channels);
    if (makeLevels) WriteLevels();
}

int readwavefile::StartFile(bool write) {
    if (!file) {
        if (!filePath[0]) return 0;
        file = fopen(filePath, write ? "rb+" : "rb");
        if (!file) return 0;
    }
    GoToSample(0);
    return 1;
}

void readwavefile::GoToSample(unsigned long frame) {
    if (!file) return;
    const int64_t f = static_cast<int64_t>(frame);
    if (fseeko(file, static_cast<off_t>(dataStart + f * blockAlign), SEEK_SET) == 0) framePosition = f;
}

WavBuf* readwavefile::GetBuf(int wanted) {
    WavBuf* buf = &ring[ringIndex];
    if (WavBufIsReady(buf) || !file || blockAlign <= 0) return nullptr;
    int64_t frames = totalFrames - framePosition;
    if (frames > WAVE_BLOCK_FRAMES) frames = WAVE_BLOCK_FRAMES;
    if (frames < 0) frames = 0;
    const size_t bytes = fread(buf->data, 1, static_cast<size_t>(frames * blockAlign), file);
    int n = static_cast<int>(bytes / static_cast<size_t>(blockAlign));
    framePosition += n;
    WaveToInt32(buf->data, n * channels, bytesPerSample(), isFloat);
    if (n < WAVE_MIN_BLOCK_FRAMES) {
        std::memset(buf->data + static_cast<int64_t>(n) * channels, 0,
                    sizeof(int32_t) * static_cast<size_t>((WAVE_MIN_BLOCK_FRAMES - n) * channels));
        n = WAVE_MIN_BLOCK_FRAMES;
    }
    const int want = wanted > WAVE_MAX_CHANNELS ? 0 : wanted;
    buf->channels = WaveConvertChannels(buf->data, n, channels, want);
    buf->frames = n;
    WavBufSetReady(buf, 1);
    ringIndex = (ringIndex + 1) % WAVE_RING_BUFFERS;
    return buf;
}

void readwavefile::StopFile() {
    if (file) fclose(file);
    file = nullptr;
}

bool readwavefile::MakeLevels() {
    if (totalFrames <= 0 || channels <= 0) return false;
    const int64_t perChannel = totalFrames / WAVE_LEVEL_FRAMES + 1;
    std::vector<uint8_t> made(static_cast<size_t>(perChannel * channels), 0);
    if (!StartFile(false)) return false;
    int64_t runs = 0;
    while (runs < perChannel) {
        WavBuf* buf = GetBuf(0);
        if (!buf) break;
        // The tail of the audio counts as a run of its own.
        const int64_t frames = roundUpToRun(buf->frames);
        std::memset(buf->data + static_cast<int64_t>(buf->frames) * channels, 0,
                    sizeof(int32_t) * static_cast<size_t>((frames - buf->frames) * channels));
        runs += WavePeakRuns(buf->data, static_cast<int>(frames), channels, made.data() + runs * channels,
                             (perChannel - runs) * channels);
        WavBufSetReady(buf, 0);
    }
    StopFile();
    levels.swap(made);
    levelsPerChannel = static_cast<int32_t>(perChannel);
    return true;
}

bool readwavefile::appendLevels() {
    FILE* f = fopen(filePath, "rb+");
    if (!f) return false;
    std::vector<uint8_t> chunk(LEVEL_CHUNK_HEADER_BYTES + levels.size());
    BuildLevelChunkHeader(chunk.data(), channels, static_cast<uint32_t>(levelsPerChannel));
    std::memcpy(chunk.data() + LEVEL_CHUNK_HEADER_BYTES, levels.data(), levels.size());
    bool ok = AppendRiffChunks(f, chunk.data(), chunk.size());
    return (fclose(f) == 0) && ok;
}

void readwavefile::WriteLevels() {
    if (!levels.empty() || !MakeLevels()) return;
    // Only a well-formed file that may be written gets the overview
    // appended; the others keep it in memory.
    if (info.wellFormed() && RiffFileWritable(filePath)) appendLevels();
}

int readwavefile::WriteNewParts(const FileToPublish* record) {
    if (!record) return -1;
    parseheader(record->path, false);
    if (status != WAVE_STATUS_ACCEPTED || info.dataStart < 0 || !info.wellFormed() || !RiffFileWritable(filePath))
        return -1;
    const int count = record->parts ? record->partCount : 0;
    const std::vector<uint8_t> cue = CueChunkBytes(record->parts, count);
    const std::vector<uint8_t> playlist = PlaylistChunkBytes(record->parts, count);
    FILE* f = fopen(filePath, "rb+");
    if (!f) return -1;
    bool ok;
    const bool sameSizes = info.cueChunk >= 0 && info.playlistChunk >= 0 && info.cueSize + 8 == cue.size() &&
                           info.playlistSize + 8 == playlist.size();
    if (sameSizes) {
        ok = WriteRiffBytes(f, info.cueChunk, cue.data(), cue.size()) &&
             WriteRiffBytes(f, info.playlistChunk, playlist.data(), playlist.size());
    } else {
        std::vector<uint8_t> both(cue);
        both.insert(both.end(), playlist.begin(), playlist.end());
        ok = AppendRiffChunks(f, both.data(), both.size());
        // The old chunks become filler; the new ones, read last, hold the parts.
        if (ok && info.cueChunk >= 0) ok = WriteRiffBytes(f, info.cueChunk, "JUNK", 4);
        if (ok && info.playlistChunk >= 0) ok = WriteRiffBytes(f, info.playlistChunk, "JUNK", 4);
    }
    ok = (fclose(f) == 0) && ok;
    return ok ? 0 : -1;
}
