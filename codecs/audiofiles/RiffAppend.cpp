#include "RiffAppend.h"

#include <fcntl.h>
#include <sys/file.h>

#include <sys/stat.h>
#include <unistd.h>

#include "WaveChunkList.h"

namespace {

enum : int {
    RIFF_SIZE_OFFSET = 4,
    RIFF_HEADER_BYTES = 8,
};

bool readRiffSize(FILE* f, uint8_t* out) {
    return fseeko(f, RIFF_SIZE_OFFSET, SEEK_SET) == 0 && fread(out, 1, 4, f) == 4;
}

}  // namespace

bool WriteRiffBytes(FILE* f, int64_t position, const void* bytes, size_t count) {
    if (fseeko(f, static_cast<off_t>(position), SEEK_SET) != 0) return false;
    if (fwrite(bytes, 1, count, f) != count) return false;
    return fflush(f) == 0;
}

bool AppendRiffChunks(FILE* f, const uint8_t* bytes, size_t count) {
    uint8_t oldSize[4];
    if (!readRiffSize(f, oldSize) || fseeko(f, 0, SEEK_END) != 0) return false;
    const int64_t oldLength = ftello(f);
    if (oldLength < RIFF_HEADER_BYTES) return false;
    const uint8_t pad = 0;
    bool ok = fwrite(bytes, 1, count, f) == count;
    if (ok && (count & 1u)) ok = fwrite(&pad, 1, 1, f) == 1;
    ok = ok && fflush(f) == 0;
    const int64_t newLength = oldLength + static_cast<int64_t>(count) + static_cast<int64_t>(count & 1u);
    uint8_t newSize[4];
    WavePut32(newSize, static_cast<uint32_t>(newLength - RIFF_HEADER_BYTES));
    ok = ok && WriteRiffBytes(f, RIFF_SIZE_OFFSET, newSize, sizeof newSize);
    if (ok) return true;
    clearerr(f);
    fflush(f);
    if (ftruncate(fileno(f), static_cast<off_t>(oldLength)) == 0) WriteRiffBytes(f, RIFF_SIZE_OFFSET, oldSize, 4);
    return false;
}

bool RiffFileWritable(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    if (access(path, W_OK) != 0) return false;
    // A file another writer holds locked (a recording in progress) is left alone.
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = flock(fd, LOCK_SH | LOCK_NB) == 0;
    close(fd);
    return free;
}
