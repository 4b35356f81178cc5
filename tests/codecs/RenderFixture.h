// Render jobs for tests: source file records, a render collected into the
// bytes of its output file, and the raw 32-bit samples of the player's
// output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SourceFiles.h"
#include "initpublish.h"

namespace vexatest {

// A set-up with the usual defaults: the whole list, from the first part,
// no gain or fades, 48 kHz.
initpublish RenderSetup(SourceFiles& files, int kind, int codec, int bitrate = 256000, int outputRate = 48000);

struct RenderedFile {
    std::vector<uint8_t> bytes;
    std::string extension;
    int blocks = 0;
};

// Header, every block, and with levels the trailing chunks.
RenderedFile RenderToBytes(initpublish setup, bool withLevels = false);

// The processed samples of a job without encoding (codec 35).
std::vector<int32_t> RenderRaw(initpublish setup, int* channels = nullptr);

}  // namespace vexatest
