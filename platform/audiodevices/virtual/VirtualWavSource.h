// One WAVE file played by input channels of a virtual stream. It is read in
// pieces as the stream runs, so a file of any length costs the same memory;
// at its end it starts over when it loops, else silence follows (as it does
// after a read error). Channels of one stream that play the same file share
// one source and so hear the same frames.
// Threads: opened on the thread that prepares the stream, then used by the
// stream's clock (or stepping) thread only. Lifetime: owned by its stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VirtualWavFiles.h"

class VirtualWavSource {
public:
    // Opens the file for blocks of up to maxFrames frames; false with a
    // reason when it cannot be used.
    bool open(const std::string& path, bool loop, int maxFrames, std::string& error);
    const std::string& path() const { return filePath; }
    bool loops() const { return loop; }
    int channels() const { return reader.channels(); }
    // Moves on by `frames` frames (at most maxFrames): current() then holds
    // them, interleaved in the file's channels.
    void next(int frames);
    const int32_t* current() const { return block.data(); }

private:
    // Reads the next piece of the file; false when no more audio comes.
    bool refill();

    VirtualWavReader reader;
    std::string filePath;
    bool loop = true;
    bool ended = false;  // played once to its end, or the file failed
    std::vector<int32_t> piece;
    int pieceFrames = 0;
    int pieceUsed = 0;
    std::vector<int32_t> block;
    int blockFrames = 0;
};
