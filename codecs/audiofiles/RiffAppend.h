// Safe changes to an existing RIFF file opened "rb+": appended chunks and
// bytes written in place either all reach the file or the file is put back
// as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Appends `count` bytes (and a zero pad byte when count is odd) at the end
// of the file and writes the new RIFF size (length - 8) at byte 4. On any
// failure the file is cut back to its old length with its old RIFF size.
// Returns true when everything was written.
bool AppendRiffChunks(FILE* file, const uint8_t* bytes, size_t count);

// Writes `count` bytes at `position` and flushes; true on success.
bool WriteRiffBytes(FILE* file, int64_t position, const void* bytes, size_t count);

// Whether the file may be changed: it has a write permission bit and the
// process may write it, and no other writer holds it locked (flock).
bool RiffFileWritable(const char* path);
