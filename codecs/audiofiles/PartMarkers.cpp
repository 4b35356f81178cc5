#include "PartMarkers.h"

#include <cstring>

namespace {

enum : int {
    CHUNK_HEADER_BYTES = 8,
    COUNT_BYTES = 4,
};

uint32_t frame32(int64_t frame) {
    if (frame < 0) return 0;
    return frame > static_cast<int64_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(frame);
}

std::vector<uint8_t> chunkStart(const char* id, int count, int recordBytes) {
    const uint32_t size = static_cast<uint32_t>(COUNT_BYTES + count * recordBytes);
    std::vector<uint8_t> out(CHUNK_HEADER_BYTES + size, 0);
    std::memcpy(out.data(), id, 4);
    WavePut32(out.data() + 4, size);
    WavePut32(out.data() + CHUNK_HEADER_BYTES, static_cast<uint32_t>(count));
    return out;
}

void putCuePoint(uint8_t* p, uint32_t identifier, uint32_t frame) {
    WavePut32(p, identifier);
    WavePut32(p + 4, frame);
    std::memcpy(p + 8, "data", 4);
    WavePut32(p + 20, frame);
}

}  // namespace

std::vector<PublishPart> PartsFromMarkers(const std::vector<WaveCuePoint>& cuePoints,
                                          const std::vector<WavePlaylistEntry>& playlist) {
    std::vector<PublishPart> parts;
    for (const WavePlaylistEntry& entry : playlist) {
        for (const WaveCuePoint& point : cuePoints) {
            if (point.identifier != entry.cueIdentifier) continue;
            const int64_t a = point.sampleOffset;
            const int64_t b = a + entry.length;
            parts.push_back(a <= b ? PublishPart{a, b} : PublishPart{b, a});
            break;
        }
    }
    return parts;
}

void KeepPartsInFile(std::vector<PublishPart>* parts, int64_t totalFrames) {
    std::vector<PublishPart> kept;
    for (PublishPart p : *parts) {
        if (p.start >= totalFrames) continue;
        if (p.end > totalFrames) p.end = totalFrames;
        kept.push_back(p);
    }
    parts->swap(kept);
}

std::vector<uint8_t> CueChunkBytes(const PublishPart* parts, int count) {
    std::vector<uint8_t> out = chunkStart("cue ", 2 * count, WAVE_CUE_POINT_BYTES);
    uint8_t* p = out.data() + CHUNK_HEADER_BYTES + COUNT_BYTES;
    for (int i = 0; i < count; ++i, p += 2 * WAVE_CUE_POINT_BYTES) {
        putCuePoint(p, static_cast<uint32_t>(2 * i + 1), frame32(parts[i].start));
        putCuePoint(p + WAVE_CUE_POINT_BYTES, static_cast<uint32_t>(2 * i + 2), frame32(parts[i].end));
    }
    return out;
}

std::vector<uint8_t> PlaylistChunkBytes(const PublishPart* parts, int count) {
    std::vector<uint8_t> out = chunkStart("plst", count, WAVE_PLAYLIST_ENTRY_BYTES);
    uint8_t* p = out.data() + CHUNK_HEADER_BYTES + COUNT_BYTES;
    for (int i = 0; i < count; ++i, p += WAVE_PLAYLIST_ENTRY_BYTES) {
        WavePut32(p, static_cast<uint32_t>(2 * i + 1));
        WavePut32(p + 4, frame32(parts[i].end) - frame32(parts[i].start));
    }
    return out;
}
