#include "WaveChunkList.h"

#include <cstring>

namespace {

enum : int {
    ID_BYTES = 4,
    BASIC_FORMAT_BYTES = 16,
    EXTENSION_BYTES = 22,            // cbSize, valid bits, channel mask, sub-format
    EXTENSION_MASK_OFFSET = 4,
    EXTENSION_SUBFORMAT_OFFSET = 8,
    EXTENSION_SUBFORMAT_END = 10,    // the sub-format's first two bytes are the tag
    MAX_STEREO_MASK = 3,
    FIRST_UNSUPPORTED_TAG = 4,
    MIN_RATE = 8000,
    MAX_RATE = 192000,
    MIN_BITS = 8,
    MAX_BITS = 32,
    FLOAT_BITS = 32,
    MARKER_MIN_SIZE = 5,             // a count and at least one byte
    MARKER_COUNT_BYTES = 4,
};

bool readU32(FILE* f, uint32_t* value) {
    uint8_t b[4];
    if (fread(b, 1, sizeof b, f) != sizeof b) return false;
    *value = WaveLe32(b);
    return true;
}

bool seekTo(FILE* f, int64_t position) { return fseeko(f, static_cast<off_t>(position), SEEK_SET) == 0; }

// The position after a chunk of `size` bytes starting at `body`, with the
// pad byte that follows a chunk of odd size.
int64_t chunkEnd(int64_t body, uint32_t size) { return body + size + (size & 1u); }

bool readFormat(FILE* f, uint32_t size, WaveChunks* c) {
    uint8_t basic[BASIC_FORMAT_BYTES];
    if (size < BASIC_FORMAT_BYTES || fread(basic, 1, sizeof basic, f) != sizeof basic) return false;
    c->tag = WaveLe16(basic);
    c->channels = WaveLe16(basic + 2);
    c->rate = WaveLe32(basic + 4);
    c->bits = WaveLe16(basic + 14);
    const uint32_t extra = size - BASIC_FORMAT_BYTES;
    if (c->tag != WAVE_TAG_EXTENSIBLE || extra < EXTENSION_SUBFORMAT_END) return true;
    uint8_t ext[EXTENSION_BYTES] = {};
    const size_t want = extra < static_cast<uint32_t>(EXTENSION_BYTES) ? extra : static_cast<size_t>(EXTENSION_BYTES);
    if (fread(ext, 1, want, f) != want) return false;
    if (WaveLe16(ext) != 0 && WaveLe32(ext + EXTENSION_MASK_OFFSET) <= MAX_STEREO_MASK)
        c->tag = WaveLe16(ext + EXTENSION_SUBFORMAT_OFFSET);
    return true;
}

// Reads `count` records of `bytes` each after the 4-byte count.
template <class Record, class Decode>
bool readRecords(FILE* f, uint32_t size, std::vector<Record>* out, int bytes, Decode decode) {
    if (fseeko(f, MARKER_COUNT_BYTES, SEEK_CUR) != 0) return false;
    const uint32_t count = (size - MARKER_COUNT_BYTES) / static_cast<uint32_t>(bytes);
    out->assign(count, Record());
    uint8_t raw[WAVE_CUE_POINT_BYTES];
    for (uint32_t i = 0; i < count; ++i) {
        if (fread(raw, 1, static_cast<size_t>(bytes), f) != static_cast<size_t>(bytes)) return false;
        (*out)[i] = decode(raw);
    }
    return true;
}

WaveCuePoint decodeCuePoint(const uint8_t* p) {
    return {WaveLe32(p), WaveLe32(p + 4), WaveLe32(p + 8), WaveLe32(p + 12), WaveLe32(p + 16), WaveLe32(p + 20)};
}

WavePlaylistEntry decodePlaylistEntry(const uint8_t* p) { return {WaveLe32(p), WaveLe32(p + 4), WaveLe32(p + 8)}; }

bool readLevels(FILE* f, uint32_t size, int64_t body, WaveChunks* c) {
    c->levels.clear();
    if (size <= WAVE_LEVEL_INFO_BYTES) return true;
    // A size beyond the file holds no levels we can trust.
    if (static_cast<int64_t>(size) > c->fileSize - body) return true;
    c->levels.resize(size - WAVE_LEVEL_INFO_BYTES);
    if (!seekTo(f, body + WAVE_LEVEL_INFO_BYTES)) return false;
    return fread(c->levels.data(), 1, c->levels.size(), f) == c->levels.size();
}

// Reads one chunk whose identifier and size were read; false on a read error.
bool readChunk(FILE* f, const char* id, uint32_t size, int64_t body, WaveChunks* c, bool markers) {
    const int64_t room = c->fileSize - body;
    if (memcmp(id, "fmt ", ID_BYTES) == 0) return readFormat(f, size, c);
    if (memcmp(id, "data", ID_BYTES) == 0) {
        c->dataSize = size;
        c->dataStart = body;
        return true;
    }
    const bool fits = size >= MARKER_MIN_SIZE && static_cast<int64_t>(size) <= room;
    if (memcmp(id, "cue ", ID_BYTES) == 0) {
        c->cueChunk = body - 8;
        c->cueSize = size;
        if (!markers || !fits) return true;
        return readRecords(f, size, &c->cuePoints, WAVE_CUE_POINT_BYTES, decodeCuePoint);
    }
    if (memcmp(id, "plst", ID_BYTES) == 0) {
        c->playlistChunk = body - 8;
        c->playlistSize = size;
        if (!markers || !fits) return true;
        return readRecords(f, size, &c->playlist, WAVE_PLAYLIST_ENTRY_BYTES, decodePlaylistEntry);
    }
    if (memcmp(id, "levl", ID_BYTES) == 0 && markers) return readLevels(f, size, body, c);
    return true;
}

int checkFormat(const WaveChunks& c) {
    if (c.tag >= FIRST_UNSUPPORTED_TAG) return static_cast<int>(c.tag);
    if (c.rate < MIN_RATE || c.rate > MAX_RATE) return WAVE_STATUS_BAD_RATE;
    if (c.bits < MIN_BITS || c.bits > MAX_BITS) return WAVE_STATUS_BAD_BITS;
    if (c.tag == WAVE_TAG_FLOAT && c.bits != FLOAT_BITS) return WAVE_STATUS_BAD_BITS;
    if (c.channels == 0 || c.channels > WAVE_MAX_CHANNELS) return WAVE_STATUS_BAD_CHANNELS;
    if (c.dataSize == 0) return WAVE_STATUS_NO_DATA;
    if (c.dataStart < 0 || static_cast<int64_t>(c.dataSize) > c.fileSize - c.dataStart) return WAVE_STATUS_SHORT_DATA;
    return WAVE_STATUS_ACCEPTED;
}

}  // namespace

void WalkWaveChunks(FILE* f, WaveChunks* c, bool markers) {
    *c = WaveChunks();
    if (fseeko(f, 0, SEEK_END) != 0) {
        c->status = WAVE_STATUS_READ_ERROR;
        return;
    }
    c->fileSize = ftello(f);
    if (c->fileSize <= 0 || !seekTo(f, 0)) return;
    char id[ID_BYTES];
    int64_t position = 0;
    while (fread(id, 1, ID_BYTES, f) == ID_BYTES) {
        position += ID_BYTES;
        if (memcmp(id, "WAVE", ID_BYTES) == 0) continue;
        uint32_t size = 0;
        if (!readU32(f, &size)) {
            c->status = WAVE_STATUS_READ_ERROR;
            return;
        }
        position += 4;
        if (memcmp(id, "RIFF", ID_BYTES) == 0) {
            if (position == 8) {
                c->riffSize = size;
                char wave[ID_BYTES];
                c->riffAtStart = fread(wave, 1, ID_BYTES, f) == ID_BYTES && memcmp(wave, "WAVE", ID_BYTES) == 0;
                if (!seekTo(f, position)) break;
            }
            continue;
        }
        if (!readChunk(f, id, size, position, c, markers)) {
            c->status = WAVE_STATUS_READ_ERROR;
            return;
        }
        position = chunkEnd(position, size);
        if (position >= c->fileSize || !seekTo(f, position)) break;
    }
    c->chunksFit = position == c->fileSize;
    if (ferror(f)) {
        c->status = WAVE_STATUS_READ_ERROR;
        return;
    }
    c->status = checkFormat(*c);
}

int ReadWaveChunks(const char* path, WaveChunks* c, bool markers) {
    *c = WaveChunks();
    if (!path) return c->status;
    FILE* f = fopen(path, "rb");
    if (!f) return c->status;
    WalkWaveChunks(f, c, markers);
    fclose(f);
    return c->status;
}
