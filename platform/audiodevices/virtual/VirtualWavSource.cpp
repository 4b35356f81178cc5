#include "VirtualWavSource.h"

#include <algorithm>
#include <cstring>

namespace {
// Frames read from the file at a time: a few reads a second at the usual
// rates, and little memory whatever the file's length.
constexpr int kPieceFrames = 8192;
}  // namespace

bool VirtualWavSource::open(const std::string& path, bool loops, int maxFrames, std::string& error) {
    filePath = path;
    loop = loops;
    ended = false;
    pieceFrames = pieceUsed = 0;
    if (!reader.open(path, error)) return false;
    blockFrames = std::max(maxFrames, 1);
    piece.assign(static_cast<size_t>(kPieceFrames) * reader.channels(), 0);
    block.assign(static_cast<size_t>(blockFrames) * reader.channels(), 0);
    return true;
}

bool VirtualWavSource::refill() {
    pieceFrames = pieceUsed = 0;
    if (ended) return false;
    int n = reader.read(piece.data(), kPieceFrames);
    // At the end a looping file starts over, once: a file without a frame
    // stays silent.
    if (n == 0 && loop && reader.frames() > 0 && reader.rewind()) n = reader.read(piece.data(), kPieceFrames);
    if (n <= 0) {
        ended = true;
        return false;
    }
    pieceFrames = n;
    return true;
}

void VirtualWavSource::next(int frames) {
    const int channels = reader.channels();
    frames = std::min(frames, blockFrames);
    int done = 0;
    while (done < frames) {
        if (pieceUsed == pieceFrames && !refill()) break;
        const int n = std::min(frames - done, pieceFrames - pieceUsed);
        std::memcpy(block.data() + static_cast<size_t>(done) * channels,
                    piece.data() + static_cast<size_t>(pieceUsed) * channels, sizeof(int32_t) * n * channels);
        done += n;
        pieceUsed += n;
    }
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(done) * channels,
              block.begin() + static_cast<std::ptrdiff_t>(frames) * channels, 0);
}
