// A file's parts as RIFF cue points and a playlist: part i is playlist
// entry i naming cue point 2i + 1 at its start, with cue point 2i + 2 at
// its end.
#pragma once

#include <cstdint>
#include <vector>

#include "FileToPublish.h"
#include "WaveChunkList.h"

// The parts that the playlist entries name, in playlist order: from the
// cue point's sample offset to offset + length, the smaller value first.
// Entries without a matching cue point give no part.
std::vector<PublishPart> PartsFromMarkers(const std::vector<WaveCuePoint>& cuePoints,
                                          const std::vector<WavePlaylistEntry>& playlist);

// Keeps the parts within a file of `totalFrames` frames: a part starting at
// or after the end is dropped, an end beyond it is cut.
void KeepPartsInFile(std::vector<PublishPart>* parts, int64_t totalFrames);

// The whole "cue " and "plst" chunks (identifier, size and records).
std::vector<uint8_t> CueChunkBytes(const PublishPart* parts, int count);
std::vector<uint8_t> PlaylistChunkBytes(const PublishPart* parts, int count);
