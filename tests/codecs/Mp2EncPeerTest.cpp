// Layer II encoder against real decoders: every rate and bitrate the codec
// catalogue offers for MP2 and MP2 dual mono decodes with ffmpeg without an
// error; a 1 kHz tone comes back above 40 dB SNR; and the analysis window
// matches the synthesis window that libmad decodes with.
#include "CodecCatalogue.h"
#include "EncoderBitrates.h"
#include "Mp2Enc.h"
#include "Mp2EncState.h"
#include "Mp2EncTables.h"
#include "Mp2EncTestUtil.h"
#include "PeerProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace vexatest;

namespace {

// One codec, channel count and rate of the catalogue with all its bitrates.
struct StreamGroup {
    int codec;
    int channels;
    int rate;
    std::vector<int> bitrates;  // bit/s
};

std::vector<int> catalogueBitrates(int codec, int channels, int rate) {
    int list[BITRATE_LIST_ROOM];
    const int n = GetEncoderBitrates(list, codec, channels, rate);
    return std::vector<int>(list, list + (n > 0 && list[0] > 0 ? n : 0));
}

// Every channel count and rate the catalogue offers for MP2 and MP2 dual mono,
// with the bitrates it offers for them; 22.05 kHz as well, which the encoder
// takes by the bitrate rule of the low rates.
std::vector<StreamGroup> catalogueGroups() {
    const int kExtraRate = 22050;
    std::vector<StreamGroup> groups;
    for (int codec : {CODEC_MP2, CODEC_MP2_DUAL_MONO}) {
        const EncoderCapabilities* caps = GetEncoderCapabilities(codec, 0);
        if (caps == nullptr) continue;
        std::vector<int> rates;
        for (int i = 0; i < CATALOGUE_LIST_ENTRIES && caps->samplerates[i] != 0; ++i) rates.push_back(caps->samplerates[i]);
        if (codec == CODEC_MP2) rates.push_back(kExtraRate);
        for (int i = 0; i < CATALOGUE_LIST_ENTRIES && caps->channels[i] != 0; ++i)
            for (int rate : rates) {
                std::vector<int> list = catalogueBitrates(codec, caps->channels[i], rate);
                if (!list.empty()) groups.push_back({codec, caps->channels[i], rate, list});
            }
    }
    return groups;
}

// Encoder arguments as the send path derives them from rate and bitrate.
int rateIndex(int rate) {
    switch (rate) {
        case 44100: return MP2_RATE_44100;
        case 32000: return MP2_RATE_32000;
        case 48000: return MP2_RATE_48000;
        case 22050: return MP2_RATE_22050;
        case 16000: return MP2_RATE_16000;
        default: return MP2_RATE_24000;
    }
}

int bitrateArg(int rate, int bitrate) {
    static const int kMpeg1[] = {32000,  48000,  56000,  64000,  80000,  96000,  112000,
                                 128000, 160000, 192000, 224000, 256000, 320000, 384000};
    static const int kMpeg2[] = {8000,  16000, 24000,  32000,  40000,  48000,  56000,
                                 64000, 80000, 96000, 112000, 128000, 144000, 160000};
    const int* list = rate >= 32000 ? kMpeg1 : kMpeg2;
    for (int i = 0; i < 14; ++i)
        if (list[i] >= bitrate) return i;
    return 14;
}

int modeType(const StreamGroup& c) {
    if (c.codec == CODEC_MP2_DUAL_MONO) return MP2_TYPE_DUAL_CHANNEL;
    return c.channels == 2 ? MP2_TYPE_STEREO : MP2_TYPE_SINGLE;
}

void appendFrame(MP2Encoder* e) {
    auto* out = static_cast<std::vector<uint8_t>*>(e->user);
    out->insert(out->end(), e->mpegSendBuf, e->mpegSendBuf + e->mpegSendNRB);
}

// Encodes frames of a signal given per channel and sample index.
template <typename Signal>
std::vector<uint8_t> encode(int rateIdx, int bitrateIdx, int type, int frames, Signal signal) {
    std::vector<uint8_t> out;
    MP2Encoder enc{};
    enc.user = &out;
    if (MPegInit(&enc, appendFrame, rateIdx, bitrateIdx, type) != MP2_OK) return {};
    for (int f = 0; f < frames; ++f) {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < MP2_FRAME_SAMPLES; ++i)
                enc.mpegCVinBuffers[ch][i] = signal(ch, static_cast<long>(f) * MP2_FRAME_SAMPLES + i);
        MPegConvert(&enc);
    }
    MPegExit(&enc);
    return out;
}

std::vector<int16_t> readPcm(const std::string& path) {
    std::string bytes = readFile(path);
    std::vector<int16_t> pcm(bytes.size() / 2);
    if (!pcm.empty()) std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

// SNR in dB of decoded against reference (both mono) at the lag that
// correlates best, over the steady middle.
double alignedSnr(const std::vector<double>& ref, const std::vector<double>& dec, int maxLag) {
    const size_t from = 4000;
    const size_t to = ref.size() > 8000 + from ? ref.size() - 4000 : from;
    int bestLag = 0;
    double best = -1e300;
    for (int lag = 0; lag <= maxLag; ++lag) {
        if (to + lag > dec.size()) break;
        double c = 0;
        for (size_t i = from; i < from + 4000 && i < to; ++i) c += ref[i] * dec[i + lag];
        if (c > best) {
            best = c;
            bestLag = lag;
        }
    }
    double sig = 0;
    double err = 0;
    for (size_t i = from; i < to && i + bestLag < dec.size(); ++i) {
        sig += ref[i] * ref[i];
        double d = ref[i] - dec[i + bestLag];
        err += d * d;
    }
    return 10.0 * std::log10(sig / (err > 0 ? err : 1e-30));
}

std::string groupName(const StreamGroup& c) {
    std::ostringstream s;
    s << (c.codec == CODEC_MP2 ? "MP2_" : "MP2DM_") << c.channels << "ch_" << c.rate << "Hz";
    return s.str();
}

class Mp2CatalogueStream : public ::testing::TestWithParam<StreamGroup> {};

}  // namespace

// All bitrates of a group go through one ffmpeg run (decoding) and one more
// (reading the stream parameters), to keep the number of processes small.
TEST_P(Mp2CatalogueStream, FfmpegDecodesWithoutError) {
    ASSERT_TRUE(haveProgram("ffmpeg"));
    const StreamGroup g = GetParam();
    const int frames = 24;
    const double amplitude = 0.4 * 32767.0;
    // 400 Hz on the left, 1 kHz on the right.
    auto tone = [&](int ch, long n) {
        const double hz = ch == 0 ? 400.0 : 1000.0;
        return static_cast<int16_t>(std::lrint(amplitude * std::sin(2.0 * M_PI * hz * n / g.rate)));
    };
    const std::string dir = makeTempDir("mp2cat");
    std::string inputs;
    std::string outputs;
    for (size_t i = 0; i < g.bitrates.size(); ++i) {
        std::vector<uint8_t> stream =
            encode(rateIndex(g.rate), bitrateArg(g.rate, g.bitrates[i]), modeType(g), frames, tone);
        ASSERT_FALSE(stream.empty()) << g.bitrates[i];
        const std::string name = dir + "/s" + std::to_string(i);
        ASSERT_TRUE(writeFile(name + ".mp2", std::string(stream.begin(), stream.end())));
        inputs += " -i '" + name + ".mp2'";
        outputs += " -map " + std::to_string(i) + ":a -f s16le -acodec pcm_s16le '" + name + ".raw'";
    }

    std::string errors;
    int rc = runCommand("ffmpeg -hide_banner -nostdin -v error -err_detect crccheck+bitstream+buffer+explode" + inputs +
                            outputs + " -y 2>&1",
                        &errors);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(errors, "");

    // ffmpeg describes every input before it notices that no output is given.
    std::string info;
    runCommand("ffmpeg -hide_banner -nostdin" + inputs + " 2>&1", &info);
    const char* layout = g.channels == 2 ? "stereo" : "mono";
    for (size_t i = 0; i < g.bitrates.size(); ++i) {
        std::ostringstream stream;
        stream << "Stream #" << i << ":0: Audio: mp2, " << g.rate << " Hz, " << layout << ", fltp, "
               << g.bitrates[i] / 1000 << " kb/s";
        EXPECT_NE(info.find(stream.str()), std::string::npos) << stream.str() << "\n" << info;

        std::vector<int16_t> pcm = readPcm(dir + "/s" + std::to_string(i) + ".raw");
        ASSERT_EQ(pcm.size(), static_cast<size_t>(frames) * MP2_FRAME_SAMPLES * g.channels) << g.bitrates[i];
        // The tone of the first channel comes back.
        std::vector<double> ref;
        std::vector<double> dec;
        for (long n = 0; n < static_cast<long>(frames) * MP2_FRAME_SAMPLES; ++n) {
            ref.push_back(tone(0, n));
            dec.push_back(pcm[static_cast<size_t>(n) * g.channels]);
        }
        EXPECT_GT(alignedSnr(ref, dec, 2 * MP2_FRAME_SAMPLES), 20.0) << g.bitrates[i];
    }
    runCommand("rm -rf '" + dir + "'");
}

INSTANTIATE_TEST_SUITE_P(Catalogue, Mp2CatalogueStream, ::testing::ValuesIn(catalogueGroups()),
                         [](const ::testing::TestParamInfo<StreamGroup>& info) { return groupName(info.param); });

// The groups above come from the catalogue: an empty list would test nothing.
TEST(Mp2EncPeer, CatalogueOffersEveryMp2Group) {
    const std::vector<StreamGroup> groups = catalogueGroups();
    int mp2 = 0, dualMono = 0;
    for (const StreamGroup& g : groups) (g.codec == CODEC_MP2 ? mp2 : dualMono) += 1;
    EXPECT_EQ(mp2, 9);       // mono at six rates, stereo at 32, 44.1 and 48 kHz
    EXPECT_EQ(dualMono, 3);  // 32, 44.1 and 48 kHz
}

TEST(Mp2EncPeer, ToneAt256kDecodesAbove40dB) {
    ASSERT_TRUE(haveProgram("ffmpeg"));
    const int frames = 60;
    auto tone = [](int, long n) {
        return static_cast<int16_t>(std::lrint(0.5 * 32767.0 * std::sin(2.0 * M_PI * 1000.0 * n / 48000.0)));
    };
    std::vector<uint8_t> stream = encode(MP2_RATE_48000, 11, MP2_TYPE_STEREO, frames, tone);
    ASSERT_EQ(stream.size(), static_cast<size_t>(frames) * 768);
    const std::string dir = makeTempDir("mp2tone");
    ASSERT_TRUE(writeFile(dir + "/t.mp2", std::string(stream.begin(), stream.end())));
    std::string errors;
    ASSERT_EQ(runCommand("ffmpeg -hide_banner -nostdin -v error -i '" + dir + "/t.mp2' -f s16le -acodec pcm_s16le -ac 2 -y '" +
                             dir + "/t.raw' 2>&1",
                         &errors),
              0)
        << errors;
    std::vector<int16_t> pcm = readPcm(dir + "/t.raw");
    ASSERT_EQ(pcm.size(), static_cast<size_t>(frames) * MP2_FRAME_SAMPLES * 2);
    std::vector<double> ref;
    std::vector<double> left;
    std::vector<double> right;
    for (long n = 0; n < static_cast<long>(frames) * MP2_FRAME_SAMPLES; ++n) {
        ref.push_back(tone(0, n));
        left.push_back(pcm[static_cast<size_t>(2 * n)]);
        right.push_back(pcm[static_cast<size_t>(2 * n + 1)]);
    }
    EXPECT_GT(alignedSnr(ref, left, 2 * MP2_FRAME_SAMPLES), 40.0);
    EXPECT_GT(alignedSnr(ref, right, 2 * MP2_FRAME_SAMPLES), 40.0);
    runCommand("rm -rf '" + dir + "'");

    // libmad agrees.
    mp2enctest::MadResult mad = mp2enctest::decodeWithMad(stream);
    EXPECT_EQ(mad.errors, 0);
    EXPECT_EQ(mad.frames, frames);
    std::vector<double> madLeft;
    for (double v : mad.left) madLeft.push_back(v * 32768.0);
    EXPECT_GT(alignedSnr(ref, madLeft, 2 * MP2_FRAME_SAMPLES), 40.0);
}

// The analysis window is the standard's, and so equals 1/32 of the synthesis
// window a conforming decoder uses. An impulse in subband k at block 0 comes
// out of libmad's synthesis as out[32t + j] = D[32t + j] x cos((16 + i)(2k + 1) pi / 64),
// i = j for even t and 32 + j for odd t.
TEST(Mp2EncPeer, AnalysisWindowMatchesDecoderSynthesisWindow) {
    std::vector<double> d(mp2enc::kWindowTaps, 0.0);
    std::vector<double> weight(mp2enc::kWindowTaps, 0.0);
    const double amplitude = 0.25;
    for (int k = 0; k < 32; ++k) {
        mad_frame frame;
        mad_synth synth;
        mad_frame_init(&frame);
        mad_synth_init(&synth);
        frame.header.layer = MAD_LAYER_II;
        frame.header.mode = MAD_MODE_SINGLE_CHANNEL;
        frame.header.samplerate = 48000;
        frame.header.flags = 0;
        frame.options = 0;
        std::memset(frame.sbsample, 0, sizeof frame.sbsample);
        frame.sbsample[0][0][k] = mad_f_tofixed(amplitude);
        mad_synth_frame(&synth, &frame);
        for (int t = 0; t < 16; ++t) {
            for (int j = 0; j < 32; ++j) {
                const int i = (t & 1) ? 32 + j : j;
                const double m = std::cos((16 + i) * (2 * k + 1) * M_PI / 64.0);
                const int tap = 32 * t + j;
                if (std::fabs(m) > weight[tap]) {
                    weight[tap] = std::fabs(m);
                    d[tap] = mad_f_todouble(synth.pcm.samples[0][tap]) / (amplitude * m);
                }
            }
        }
        mad_synth_finish(&synth);
        mad_frame_finish(&frame);
    }
    int compared = 0;
    for (int tap = 0; tap < mp2enc::kWindowTaps; ++tap) {
        const double c = mp2enc::kAnalysisWindowNano[tap] * 1e-9;
        if (weight[tap] < 0.1) {
            // Not seen by the synthesis: the prototype's symmetry gives it.
            EXPECT_EQ(mp2enc::kAnalysisWindowNano[tap], -mp2enc::kAnalysisWindowNano[512 - tap]) << tap;
            continue;
        }
        // The synthesis window is given in steps of 2^-16, the analysis window
        // in steps of 2^-21 rounded to nine decimals: the same step count.
        EXPECT_EQ(std::lround(d[tap] * 65536.0), std::lround(c * 2097152.0)) << tap;
        ++compared;
    }
    EXPECT_EQ(compared, 504);
}

// The checksum is not used by the fixed settings; with error protection
// switched on, libmad (which checks Layer II CRCs) accepts every frame.
TEST(Mp2EncPeer, ProtectedFramesPassTheDecoderChecksum) {
    std::vector<uint8_t> out;
    MP2Encoder enc{};
    enc.user = &out;
    ASSERT_EQ(MPegInit(&enc, appendFrame, MP2_RATE_44100, 7, MP2_TYPE_STEREO), MP2_OK);
    enc.state->header.error_protection = 1;
    const int frames = 10;
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < MP2_FRAME_SAMPLES; ++i) {
            const long n = static_cast<long>(f) * MP2_FRAME_SAMPLES + i;
            enc.mpegCVinBuffers[0][i] = static_cast<int16_t>(9000 * std::sin(2.0 * M_PI * 700.0 * n / 44100.0));
            enc.mpegCVinBuffers[1][i] = static_cast<int16_t>(7000 * std::sin(2.0 * M_PI * 3100.0 * n / 44100.0));
        }
        ASSERT_EQ(MPegConvert(&enc), MP2_OK);
    }
    MPegExit(&enc);
    ASSERT_EQ(out.size(), static_cast<size_t>(frames) * 417);
    EXPECT_EQ(out[1], 0xFC);  // protection bit 0: a CRC follows the header
    mp2enctest::MadResult mad = mp2enctest::decodeWithMad(out);
    EXPECT_EQ(mad.errors, 0);
    EXPECT_EQ(mad.frames, frames);
    // A damaged checksum is noticed.
    out[4] ^= 0x01;
    EXPECT_GT(mp2enctest::decodeWithMad(out).errors, 0);
}
