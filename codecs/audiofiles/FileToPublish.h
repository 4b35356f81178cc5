// One source file of a render job or playlist, and its parts.
#pragma once

#include <cstdint>

enum : int {
    PUBLISH_PATH_CHARS = 256,
    PUBLISH_NAME_CHARS = 256,
};

// A range of frames of a file, end exclusive.
struct PublishPart {
    int64_t start;
    int64_t end;
};

struct FileToPublish {
    char path[PUBLISH_PATH_CHARS];           // local 8-bit encoding, zero-terminated
    int32_t displayName[PUBLISH_NAME_CHARS]; // wide characters, zero-terminated
    int32_t partCount;      // 0: not read yet (the renderer reads them from the file)
    PublishPart* parts;     // in playing order
    int32_t levelCount;     // level bytes; 0: not read yet
    uint8_t* levels;        // one byte per channel per 256 frames, channel-interleaved
    int32_t totalFrames;    // set by the renderer
    int32_t sampleRate;     // set by the renderer
    int32_t channels;       // set by the renderer
};

// The renderer allocates `parts` and `levels` with new[] for records that
// have none; they belong to the record from then on and are freed here.
void ReleaseFileToPublish(FileToPublish* file);

// Copies the source part of a record: its path and display name (each cut
// to its field) and a copy of its part list, which then belongs to `to`.
// `to` must hold no parts; the renderer's values are not copied.
void CopyFileToPublishSource(FileToPublish* to, const FileToPublish& from);

// Same count, and the same start and end in every part.
bool SamePartLists(const PublishPart* a, int countA, const PublishPart* b, int countB);
