// WAVE files through the reader: the chunk walk, the level overview it
// appends, block reading with channel conversion, writing parts back, and
// a render without encoding of what was parsed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "publish.h"
#include "readwavefile.h"

namespace {

enum : int {
    MAX_BLOCKS = 4,
    MAX_RENDER_BLOCKS = 3,
};

char scratch[] = "/tmp/vexa_fuzz_waveXXXXXX";

void removeScratch() { unlink(scratch); }

const char* scratchPath() {
    static bool made = false;
    if (!made) {
        const int fd = mkstemp(scratch);
        if (fd >= 0) close(fd);
        atexit(removeScratch);
        made = true;
    }
    return scratch;
}

bool writeInput(const char* path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path, "wb");
    if (!f) return false;
    const bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

void checkParse(const readwavefile& r) {
    if (r.status != 0) {
        if (r.totalFrames != 0 || !r.parts.empty()) __builtin_trap();
        return;
    }
    if (r.totalFrames == 0) return;
    if (r.channels < 1 || r.channels > WAVE_MAX_CHANNELS || r.blockAlign <= 0) __builtin_trap();
    for (const PublishPart& p : r.parts)
        if (p.start < 0 || p.start > p.end || p.end > r.totalFrames) __builtin_trap();
    if (r.levels.size() != static_cast<size_t>(r.levelsPerChannel) * r.channels) __builtin_trap();
}

void readBlocks(readwavefile& r) {
    if (r.status != 0 || r.totalFrames == 0 || !r.StartFile(false)) return;
    for (int i = 0; i < MAX_BLOCKS; ++i) {
        WavBuf* buf = r.GetBuf(i % 3);  // native, mono, stereo
        if (!buf) __builtin_trap();     // every buffer was released
        if (buf->frames < WAVE_MIN_BLOCK_FRAMES || buf->frames > WAVE_BLOCK_FRAMES) __builtin_trap();
        WavBufSetReady(buf, 0);
    }
    r.StopFile();
}

void render(const char* path) {
    FileToPublish file{};
    snprintf(file.path, sizeof file.path, "%s", path);
    initpublish setup{};
    setup.kind = PUBLISH_KIND_BY_CODEC;
    setup.codec = PUBLISH_CODEC_RAW;
    setup.fileIndex = -1;
    setup.startMs = -1;
    setup.fadeIn = 20;
    setup.fadeOut = (PUBLISH_FADE_DB << PUBLISH_FADE_TYPE_SHIFT) | 20;
    setup.gainDb = 3;
    setup.fileCount = 1;
    setup.files = &file;
    {
        publish job(&setup);
        for (int i = 0; i < MAX_RENDER_BLOCKS; ++i) {
            int frames = 0;
            if (!job.GetDataForFiles(1, &frames)) break;
        }
    }
    ReleaseFileToPublish(&file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static readwavefile reader;
    const char* path = scratchPath();
    if (!writeInput(path, data, size)) return 0;
    reader.parseheader(path);
    checkParse(reader);
    readBlocks(reader);
    // Parts written back, then read again.
    FileToPublish record{};
    snprintf(record.path, sizeof record.path, "%s", path);
    PublishPart parts[2] = {{0, 1}, {2, 100000}};
    record.parts = parts;
    record.partCount = size % 3;
    reader.WriteNewParts(&record);
    reader.parseheader(path);
    checkParse(reader);
    writeInput(path, data, size);
    reader.parseheader(path, false);
    if (reader.status == 0 && reader.totalFrames > 0) render(path);
    return 0;
}
