// What the driver's play-out wrote (a 32-bit PCM WAVE file), judged the
// way a listener would: in windows of 0.1 s, the tone's frequency and
// level, and windows without audio between the first and the last that
// has some.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace receivetest {

struct PlayedAudio {
    int channels = 0;
    int rate = 0;
    std::vector<int32_t> samples;  // interleaved
    int64_t frames() const { return channels ? static_cast<int64_t>(samples.size()) / channels : 0; }
};

bool ReadPlayedWav(const std::string& path, PlayedAudio& out);

struct ToneReport {
    int audibleWindows = 0;   // windows within 20 dB of the expected level
    int gapWindows = 0;       // quiet windows between the first and last audible one
    int wrongTone = 0;        // audible windows whose strongest tone is another
    double medianDb = -200;   // level of the tone relative to `amplitude`
    double rmsMedianDb = -200; // power of the audible windows relative to the tone's
};

// One channel, windows of 0.1 s; `amplitude` is the expected peak (fraction
// of full scale).
ToneReport JudgeTone(const PlayedAudio& audio, int channel, double frequency, double amplitude);

// Writes a station list with one station; returns its path.
std::string WriteStation(const std::string& dir, const std::string& name, const std::string& protocol,
                         const std::string& codec, const std::string& mode, int rate, int bitrate,
                         const std::string& extraColumns = "", const std::string& extraValues = "");

}  // namespace receivetest
