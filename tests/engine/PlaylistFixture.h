// Playlists for the file-playback tests: sample blocks that count, the
// records of a list with their play request, and a three-file list (stereo
// with one part, mono, stereo with two parts) with the audio it must play.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SourceFiles.h"
#include "WaveFiles.h"
#include "initplay.h"

namespace vexatest {

// Distinct 16-bit values (full scale in the top bits) for every sample.
inline std::vector<int32_t> counting(int frames, int channels, int seed) {
    std::vector<int32_t> out(static_cast<size_t>(frames) * channels);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int32_t>(((i * 37 + static_cast<size_t>(seed) * 1000) % 60000) - 30000) * 65536;
    return out;
}

// The records of a playlist and the play request over them.
struct Playlist : SourceFiles {
    explicit Playlist(const std::vector<std::string>& paths) : SourceFiles(paths) {}
    initplay request(int fileIndex = -1, int startMs = -1, int rate = 48000) {
        initplay r{};
        r.channels = 2;
        r.fileRate = rate;
        r.fileCount = static_cast<int32_t>(records.size());
        r.files = records.data();
        r.fileIndex = fileIndex;
        r.startMs = startMs;
        return r;
    }
};

// Three 16-bit files at 48 kHz in `dir`: a stereo file played from frame
// 1000 to 21000, a mono file played whole (as stereo), and a stereo file
// with the parts 0-5000 and 30000-45000; `expected` is the stereo audio of
// the whole list.
struct ThreeFileList {
    std::vector<int32_t> expected;
    Playlist list;
    explicit ThreeFileList(const ScratchDir& dir)
        : list({dir.wave("a.wav", 2, 16, counting(40000, 2, 1)), dir.wave("b.wav", 1, 16, counting(30000, 1, 2)),
                dir.wave("c.wav", 2, 16, counting(50000, 2, 3))}) {
        const std::vector<int32_t> a = counting(40000, 2, 1), b = counting(30000, 1, 2), c = counting(50000, 2, 3);
        list.setParts(0, {{1000, 21000}});
        list.setParts(2, {{0, 5000}, {30000, 45000}});
        expected.insert(expected.end(), a.begin() + 2000, a.begin() + 42000);
        for (int32_t s : b) {
            expected.push_back(s);
            expected.push_back(s);
        }
        expected.insert(expected.end(), c.begin(), c.begin() + 10000);
        expected.insert(expected.end(), c.begin() + 60000, c.begin() + 90000);
    }
};

}  // namespace vexatest
