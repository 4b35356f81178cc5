// Layer II encoder on broadband audio, judged against twolame with the same
// psychoacoustic model (ISO model 1) on the same input: pink noise, tones at
// 12 and 16 kHz and a short music-like mix made by sox, encoded at 128, 192
// and 256 kbit/s stereo and decoded by ffmpeg; the level above 10 kHz is
// measured by sox. An encoder that starves or drops the upper subbands fails:
// - every signal: segmental SNR within 1 dB of twolame's (or better);
// - noise and mix: a level above 10 kHz no more than 1 dB under twolame's (a
//   perceptual coder at these rates gives up part of a noisy high band,
//   twolame as much as we) nor above the input's;
// - tones: the level above 10 kHz within 1 dB of the input's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Mp2Enc.h"
#include "PeerProcess.h"
#include "WaveFiles.h"

using namespace vexatest;

namespace {

constexpr int kRate = 48000;
constexpr int kSeconds = 3;
constexpr int kSegment = 480;          // 10 ms segments for the segmental SNR
constexpr double kSegFloorDb = -10.0;  // usual clamps of a segmental SNR
constexpr double kSegCeilDb = 35.0;
constexpr double kToleranceDb = 1.0;
constexpr int kMaxLag = 4 * MP2_FRAME_SAMPLES;

struct Signal {
    const char* name;
    bool tone;
    const char* sox;  // sox command writing a 48 kHz stereo 16-bit file to %OUT%
};

const Signal kSignals[] = {
    {"pink", false, "sox -R -n -r 48000 -c 2 -b 16 %OUT% synth 3 pinknoise pinknoise vol 0.5"},
    {"tone12k", true, "sox -R -n -r 48000 -c 2 -b 16 %OUT% synth 3 sine 12000 sine 12000 vol 0.4"},
    {"tone16k", true, "sox -R -n -r 48000 -c 2 -b 16 %OUT% synth 3 sine 16000 sine 16000 vol 0.4"},
    {"music", false,
     "sox -R -m -v 0.35 \"|sox -R -n -r 48000 -c 2 -p synth 3 sawtooth 220 sawtooth 330\""
     " -v 0.3 \"|sox -R -n -r 48000 -c 2 -p synth 3 pluck 880 pluck 1318.5 repeat 2\""
     " -v 0.25 \"|sox -R -n -r 48000 -c 2 -p synth 3 pinknoise pinknoise tremolo 6 80\""
     " -b 16 %OUT% trim 0 3"},
};

const int kBitrates[] = {128, 192, 256};  // kbit/s

// Header bitrate index - 1 of MPEG-1 for the encoder's init.
int bitrateArg(int kbps) {
    static const int kMpeg1[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    for (int i = 0; i < 14; ++i)
        if (kMpeg1[i] == kbps) return i;
    return -1;
}

void appendFrame(MP2Encoder* e) {
    auto* out = static_cast<std::vector<uint8_t>*>(e->user);
    out->insert(out->end(), e->mpegSendBuf, e->mpegSendBuf + e->mpegSendNRB);
}

// Our encoder over interleaved stereo 16-bit samples, zero-padded to whole frames.
std::vector<uint8_t> encodeOurs(const std::vector<int16_t>& pcm, int kbps) {
    std::vector<uint8_t> out;
    MP2Encoder enc{};
    enc.user = &out;
    if (MPegInit(&enc, appendFrame, MP2_RATE_48000, bitrateArg(kbps), MP2_TYPE_STEREO) != MP2_OK) return {};
    const size_t frames = pcm.size() / 2;
    // One frame of silence more, so that the delayed tail is flushed too.
    for (size_t f = 0; f * MP2_FRAME_SAMPLES < frames + MP2_FRAME_SAMPLES; ++f) {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < MP2_FRAME_SAMPLES; ++i) {
                const size_t n = f * MP2_FRAME_SAMPLES + i;
                enc.mpegCVinBuffers[ch][i] = n < frames ? pcm[2 * n + ch] : 0;
            }
        MPegConvert(&enc);
    }
    MPegExit(&enc);
    return out;
}

std::vector<int16_t> readS16(const std::string& path) {
    const std::string bytes = readFile(path);
    std::vector<int16_t> pcm(bytes.size() / 2);
    if (!pcm.empty()) std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

// ffmpeg's decoding of an MP2 file to interleaved stereo 16-bit samples.
std::vector<int16_t> decodeWithFfmpeg(const std::string& mp2, const std::string& raw) {
    std::string out;
    if (runCommand("ffmpeg -hide_banner -nostdin -v error -i '" + mp2 + "' -f s16le -acodec pcm_s16le -ac 2 -y '" +
                       raw + "' 2>&1",
                   &out) != 0)
        return {};
    return readS16(raw);
}

// The lag of dec against ref (both interleaved stereo) that correlates best
// on the left channel.
int bestLag(const std::vector<int16_t>& ref, const std::vector<int16_t>& dec) {
    const size_t frames = ref.size() / 2;
    const size_t from = frames / 4;
    const size_t count = std::min<size_t>(kRate / 2, frames / 2);
    int lag = 0;
    double best = -1e300;
    for (int l = 0; l <= kMaxLag; ++l) {
        if ((from + count + l) * 2 > dec.size()) break;
        double c = 0;
        for (size_t i = from; i < from + count; ++i) c += double(ref[2 * i]) * dec[2 * (i + l)];
        if (c > best) {
            best = c;
            lag = l;
        }
    }
    return lag;
}

// Mean over 10 ms segments of the clamped SNR of both channels, skipping the
// first and last quarter second.
double segmentalSnr(const std::vector<int16_t>& ref, const std::vector<int16_t>& dec, int lag) {
    const size_t frames = ref.size() / 2;
    const size_t edge = kRate / 4;
    double sum = 0;
    int segments = 0;
    for (size_t s = edge; s + kSegment + edge <= frames; s += kSegment) {
        double sig = 0, err = 0;
        bool inside = true;
        for (size_t i = s; i < s + kSegment && inside; ++i)
            for (size_t ch = 0; ch < 2; ++ch) {
                const size_t j = 2 * (i + lag) + ch;
                if (j >= dec.size()) {
                    inside = false;
                    break;
                }
                const double x = ref[2 * i + ch];
                const double d = x - dec[j];
                sig += x * x;
                err += d * d;
            }
        if (!inside) break;
        const double snr = 10.0 * std::log10((sig + 1e-9) / (err + 1e-9));
        sum += std::clamp(snr, kSegFloorDb, kSegCeilDb);
        ++segments;
    }
    return segments > 0 ? sum / segments : -1e9;
}

// RMS level in dB of a WAVE file above 10 kHz, measured by sox between 0.25 s
// and 2.75 s.
double levelAbove10k(const std::string& wave) {
    std::string out;
    if (runCommand("sox '" + wave + "' -n trim 0.25 2.5 sinc 10k stats 2>&1", &out) != 0) return -1e9;
    const size_t at = out.find("RMS lev dB");
    if (at == std::string::npos) return -1e9;
    return std::strtod(out.c_str() + at + std::strlen("RMS lev dB"), nullptr);
}

// A WAVE file of interleaved stereo samples, starting lag frames in.
std::string writeAligned(const ScratchDir& dir, const std::string& name, const std::vector<int16_t>& pcm, int lag,
                         size_t frames) {
    std::vector<int32_t> samples;
    for (size_t i = 0; i < frames * 2 && 2 * size_t(lag) + i < pcm.size(); ++i)
        samples.push_back(int32_t(pcm[2 * lag + i]) * 65536);
    return dir.wave(name, 2, 16, samples, kRate);
}

}  // namespace

TEST(Mp2EncBroadband, MatchesTwolameAndKeepsTheHighBand) {
    ASSERT_TRUE(haveProgram("sox"));
    ASSERT_TRUE(haveProgram("ffmpeg"));
    ASSERT_TRUE(haveProgram("twolame"));
    ScratchDir dir("mp2broad");
    int oursLags[std::size(kBitrates)] = {};
    int refLags[std::size(kBitrates)] = {};
    for (const Signal& sig : kSignals) {
        const std::string input = dir.file(std::string(sig.name) + ".wav");
        std::string command = sig.sox;
        command.replace(command.find("%OUT%"), 5, "'" + input + "'");
        ASSERT_EQ(0, runCommand(command + " 2>&1")) << command;
        std::vector<int16_t> pcm;
        for (int32_t v : SoxDecode(input)) pcm.push_back(static_cast<int16_t>(v >> 16));
        ASSERT_EQ(size_t(2 * kRate * kSeconds), pcm.size()) << sig.name;
        const double inputHigh = levelAbove10k(input);
        ASSERT_GT(inputHigh, -60.0) << sig.name << ": the input itself has no high band";

        for (const int& kbps : kBitrates) {
            const std::string tag = std::string(sig.name) + "_" + std::to_string(kbps);
            SCOPED_TRACE(tag);
            const std::vector<uint8_t> ours = encodeOurs(pcm, kbps);
            ASSERT_FALSE(ours.empty());
            ASSERT_TRUE(writeFile(dir.file(tag + "_ours.mp2"), std::string(ours.begin(), ours.end())));
            ASSERT_EQ(0, runCommand("twolame --quiet --psyc-mode 1 -b " + std::to_string(kbps) + " -m s '" + input +
                                    "' '" + dir.file(tag + "_twolame.mp2") + "' 2>&1"));
            const std::vector<int16_t> oursPcm =
                decodeWithFfmpeg(dir.file(tag + "_ours.mp2"), dir.file(tag + "_o.raw"));
            const std::vector<int16_t> refPcm =
                decodeWithFfmpeg(dir.file(tag + "_twolame.mp2"), dir.file(tag + "_t.raw"));
            ASSERT_GE(oursPcm.size(), pcm.size());
            ASSERT_GE(refPcm.size(), pcm.size());

            // A tone's correlation repeats every period, so both codecs'
            // delays are found once, on the noise, and kept for the rest.
            const size_t slot = &kbps - kBitrates;
            if (&sig == kSignals) {
                oursLags[slot] = bestLag(pcm, oursPcm);
                refLags[slot] = bestLag(pcm, refPcm);
            }
            const int oursLag = oursLags[slot];
            const int refLag = refLags[slot];
            const double oursSnr = segmentalSnr(pcm, oursPcm, oursLag);
            const double refSnr = segmentalSnr(pcm, refPcm, refLag);
            const double oursHigh = levelAbove10k(writeAligned(dir, tag + "_o.wav", oursPcm, oursLag, pcm.size() / 2));
            const double refHigh = levelAbove10k(writeAligned(dir, tag + "_t.wav", refPcm, refLag, pcm.size() / 2));
            const std::string numbers = "segmental SNR " + std::to_string(oursSnr) + " dB, twolame's " +
                                        std::to_string(refSnr) + " dB; above 10 kHz " + std::to_string(oursHigh) +
                                        " dB, twolame's " + std::to_string(refHigh) + " dB, the input's " +
                                        std::to_string(inputHigh) + " dB";
            EXPECT_GE(oursSnr, refSnr - kToleranceDb) << numbers;
            if (sig.tone) {
                EXPECT_NEAR(inputHigh, oursHigh, kToleranceDb) << numbers;
            } else {
                EXPECT_GE(oursHigh, refHigh - kToleranceDb) << numbers;
                EXPECT_LE(oursHigh, inputHigh + kToleranceDb) << numbers;
            }
        }
    }
}
