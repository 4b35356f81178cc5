/*
 * Turns a recorded WAVE file into 32-bit samples, measures how steadily one channel of them
 * carries an expected tone, and writes the one-row station table a driver is started with.
 * ReadPlayedWav fills the PlayedAudio that JudgeTone takes; it scales 16- and 24-bit samples up to
 * the 32-bit full scale, so JudgeTone can divide by 2^31 whatever the file's width.
 */
#include "ReceivedAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "PeerProcess.h"
#include "ToneAnalysis.h"

namespace receivetest {

namespace {

// Relative to the expected amplitude, not to full scale: at an amplitude of 0.5, a window whose
// tone is at or below 0.05 counts as silent.
constexpr double kQuietDb = -20;
uint32_t le32(const char* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(p[i])) << (8 * i);
    return v;
}
uint16_t le16(const char* p) { return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8); }

}  // namespace

// Walks the chunks until "data". The "fmt " chunk has to come first, since without it the width is
// still 0 and the read fails. On false, `out` may already hold a rate and channel count.
bool ReadPlayedWav(const std::string& path, PlayedAudio& out) {
    std::string file = vexatest::readFile(path);
    if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "WAVE") != 0) return false;
    size_t at = 12;
    int bits = 0;
    while (at + 8 <= file.size()) {
        const uint32_t size = le32(&file[at + 4]);
        const std::string id = file.substr(at, 4);
        if (id == "fmt " && at + 8 + 16 <= file.size()) {
            out.channels = le16(&file[at + 10]);
            out.rate = static_cast<int>(le32(&file[at + 12]));
            bits = le16(&file[at + 22]);
        } else if (id == "data") {
            // 32-bit words as they are; 16- and 24-bit samples (the
            // recorder's broadcast WAVE) at the top of a 32-bit word.
            if ((bits != 16 && bits != 24 && bits != 32) || out.channels <= 0) return false;
            const size_t width = static_cast<size_t>(bits / 8);
            // A declared size beyond the end of the file is cut to the bytes present, and the
            // division below drops a partial last sample.
            const size_t bytes = std::min<size_t>(size, file.size() - at - 8);
            out.samples.resize(bytes / width);
            const auto* data = reinterpret_cast<const uint8_t*>(&file[at + 8]);
            for (size_t i = 0; i < out.samples.size(); ++i) {
                uint32_t word = 0;
                // Little-endian bytes land in the top of the word: 16-bit 0x1234 is shifted by 16
                // and 24 and becomes 0x12340000.
                for (size_t b = 0; b < width; ++b) word |= static_cast<uint32_t>(data[i * width + b]) << (8 * (4 - width + b));
                out.samples[i] = static_cast<int32_t>(word);
            }
            return true;
        }
        // Chunks are padded to even length: a size of 5 moves on by 14.
        at += 8 + size + (size & 1);
    }
    return false;
}

// Judges whole windows of 100 ms; a shorter rest at the end is ignored.
ToneReport JudgeTone(const PlayedAudio& audio, int channel, double frequency, double amplitude) {
    ToneReport r;
    const int window = audio.rate / 10;
    std::vector<double> levels;
    std::vector<double> powers;
    std::vector<bool> audible;
    for (int64_t from = 0; from + window <= audio.frames(); from += window) {
        const int32_t* w = audio.samples.data() + from * audio.channels + channel;
        const double level = vexatest::ToneAmplitude(w, window, audio.channels, frequency, audio.rate);
        const double db = 20 * std::log10(std::max(level, 1e-9) / amplitude);
        const bool heard = db > kQuietDb;
        audible.push_back(heard);
        if (!heard) continue;
        levels.push_back(db);
        double sum = 0;
        for (int i = 0; i < window; ++i) {
            const double v = w[static_cast<int64_t>(i) * audio.channels] / 2147483648.0;
            sum += v * v;
        }
        // A sine's mean square is half its squared amplitude, so the tone alone gives 0 dB and
        // added noise raises this figure.
        powers.push_back(10 * std::log10(std::max(sum / window, 1e-18) / (amplitude * amplitude / 2)));
        const double dominant = vexatest::DominantTone(w, window, audio.channels,
                                                       {frequency / 4, frequency / 2, frequency, frequency * 2,
                                                        frequency * 3},
                                                       audio.rate);
        if (dominant != frequency) ++r.wrongTone;
    }
    r.audibleWindows = static_cast<int>(levels.size());
    if (!levels.empty()) {
        std::sort(levels.begin(), levels.end());
        r.medianDb = levels[levels.size() / 2];
        std::sort(powers.begin(), powers.end());
        r.rmsMedianDb = powers[powers.size() / 2];
        auto first = std::find(audible.begin(), audible.end(), true);
        // base() points one past the last audible window, so silence before and after the tone is
        // no gap: silent, heard, silent, heard, silent counts one.
        auto last = std::find(audible.rbegin(), audible.rend(), true).base();
        r.gapWindows = static_cast<int>(std::count(first, last, false));
    }
    return r;
}

// The extra columns and values each bring their own leading comma and must match in number.
std::string WriteStation(const std::string& dir, const std::string& name, const std::string& protocol,
                         const std::string& codec, const std::string& mode, int rate, int bitrate,
                         const std::string& extraColumns, const std::string& extraValues) {
    std::string path = dir + "/" + name + ".csv";
    vexatest::writeFile(path, "profile,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate" + extraColumns + "\n" + name +
                                  ",127.0.0.1:9," + protocol + "," + codec + "," + mode + "," + std::to_string(rate) +
                                  "," + std::to_string(bitrate) + extraValues + "\n");
    return path;
}

}  // namespace receivetest
