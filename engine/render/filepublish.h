// The owner of one render job for the audio editor, the uploads and the
// controller: forwards every call to its job and answers empty (null, zero
// length, zero status) without one.
#pragma once

#include <cstdint>

#include "WavBuf.h"
#include "initpublish.h"

class publish;

class filepublish {
public:
    explicit filepublish(initpublish* setup);
    ~filepublish();
    filepublish(const filepublish&) = delete;
    filepublish& operator=(const filepublish&) = delete;

    const uint8_t* GetHeaderForFiles(int* length, char* extension, bool withLevels);
    const uint8_t* GetHeader(int* length, char* extension);
    // The next block and its byte count; null with 0 when the render is done.
    WavBuf* GetDataForFiles(int withLevels, int* bytes);
    initpublish* GetStatus();
    const uint8_t* GetLastChunks(int* length);
    WavBuf* Convert(WavBuf* block);
    // Writes the parts of the records whose part lists differ from those in
    // their files. 0, or -1 when a file could not be written.
    int WriteNewParts(FileToPublish* files, int count);

private:
    publish* job = nullptr;
};
