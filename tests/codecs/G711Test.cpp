// G.711: every code word decodes as the standard tables (checked against
// ffmpeg and sox), the compression's edge values, agreement with spandsp's
// compressor, the decimating front end and in-place framing, and tone
// quality in both laws.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "CodecSignal.h"
#include "G711.h"
#include "G711Law.h"
#include "PeerProcess.h"
#include "SpandspPeer.h"

namespace {

struct EncoderDeleter {
    void operator()(srcG* g) const { G711Exit(g); }
};
using Encoder = std::unique_ptr<srcG, EncoderDeleter>;

enum Law { ALAW = 0, ULAW = 1 };

std::vector<int16_t> ourTable(Law law)
{
    std::vector<unsigned char> codes(256);
    for (int i = 0; i < 256; ++i)
        codes[i] = (unsigned char)i;
    std::vector<int> out(256);
    EXPECT_EQ(DoG711Dec(out.data(), 256, codes.data(), law), 256);
    std::vector<int16_t> table(256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(out[i] % 65536, 0);
        table[i] = (int16_t)(out[i] / 65536);
    }
    return table;
}

// Decodes the 256 code words with a peer command reading codes.raw and
// writing out.raw as 16-bit little-endian samples.
std::vector<int16_t> peerTable(const std::string& command, const std::string& dir)
{
    std::vector<uint8_t> codes(256);
    for (int i = 0; i < 256; ++i)
        codes[i] = (uint8_t)i;
    EXPECT_TRUE(codectest::writeRaw(dir + "/codes.raw", codes));
    EXPECT_EQ(vexatest::runCommand(command), 0) << command;
    return codectest::readRaw<int16_t>(dir + "/out.raw");
}

TEST(G711, EveryCodeWordDecodesAsFfmpegAndSoxDo)
{
    ASSERT_TRUE(vexatest::haveProgram("ffmpeg"));
    ASSERT_TRUE(vexatest::haveProgram("sox"));
    const std::string dir = vexatest::makeTempDir("g711");
    struct Peer {
        Law law;
        std::string command;
    };
    const std::string in = dir + "/codes.raw", out = dir + "/out.raw";
    const Peer peers[] = {
        {ALAW, "ffmpeg -nostdin -v error -y -f alaw -ar 8000 -ac 1 -i " + in + " -f s16le " + out},
        {ULAW, "ffmpeg -nostdin -v error -y -f mulaw -ar 8000 -ac 1 -i " + in + " -f s16le " + out},
        {ALAW, "sox -t raw -r 8000 -e a-law -b 8 -c 1 " + in + " -t raw -e signed -b 16 -L " + out},
        {ULAW, "sox -t raw -r 8000 -e u-law -b 8 -c 1 " + in + " -t raw -e signed -b 16 -L " + out},
    };
    for (const Peer& p : peers) {
        SCOPED_TRACE(p.command);
        const std::vector<int16_t> theirs = peerTable(p.command, dir);
        ASSERT_EQ(theirs.size(), 256u);
        EXPECT_EQ(ourTable(p.law), theirs);
    }
    vexatest::runCommand("rm -rf " + dir);
}

TEST(G711, EdgeValuesCodeAsTheStandardSays)
{
    struct Case {
        int32_t value;
        uint8_t alaw, ulaw;
    };
    const Case cases[] = {
        {32767, 0xAA, 0x80},  {-32768, 0x2A, 0x00}, {33000, 0xAA, 0x80},  // overshoot codes like 32767
        {40000, 0xAA, 0x80},  {-40000, 0x2A, 0x00}, {0, 0xD5, 0xFF},     {-1, 0x55, 0x7F},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(G711ALawCompress(c.value), c.alaw) << c.value;
        EXPECT_EQ(G711MuLawCompress(c.value), c.ulaw) << c.value;
    }
    // Negative values take their ones' complement: -31612 is 31611 in mu-law.
    EXPECT_EQ(G711MuLawCompress(-31612), 0x01);
    EXPECT_EQ(G711MuLawCompress(-31613), 0x00);

    int out;
    unsigned char octet = 0xD5;
    DoG711Dec(&out, 1, &octet, ALAW);
    EXPECT_EQ(out, 8 << 16);
    octet = 0xFF;
    DoG711Dec(&out, 1, &octet, ULAW);
    EXPECT_EQ(out, 0);
}

TEST(G711, CompressionAgreesWithSpandspOverThe16BitRange)
{
    // A-law agrees everywhere. For mu-law spandsp takes the magnitude of a
    // negative value as -v, we take the standard's ones' complement -v - 1:
    // our code of v is spandsp's code of v + 1 (they differ on the 127
    // negative decision levels only).
    int mismatches = 0;
    for (int v = -32768; v <= 32767; ++v) {
        mismatches += G711ALawCompress(v) != spandsppeer::alawEncode((int16_t)v);
        const int16_t peerInput = (int16_t)(v < 0 ? v + 1 : v);
        if (v != -1)  // -1 is the standard's negative zero, 0x7F
            mismatches += G711MuLawCompress(v) != spandsppeer::ulawEncode(peerInput);
    }
    EXPECT_EQ(mismatches, 0);
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(G711ALawExpand((uint8_t)c), spandsppeer::alawDecode((uint8_t)c)) << c;
        EXPECT_EQ(G711MuLawExpand((uint8_t)c), spandsppeer::ulawDecode((uint8_t)c)) << c;
    }
}

TEST(G711, CodeWordsSurviveExpansionAndCompression)
{
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(G711ALawCompress(G711ALawExpand((uint8_t)c)), c) << c;
        if (c != 0x7F) {  // mu-law's negative zero expands to 0, which codes as 0xFF
            EXPECT_EQ(G711MuLawCompress(G711MuLawExpand((uint8_t)c)), c) << c;
        }
    }
}

TEST(G711, FramingIsInPlace)
{
    for (Law law : {ALAW, ULAW}) {
        Encoder g(G711Init(0));
        std::vector<int> x = codectest::tone<int>(1000, 48000, 5e8, 960);
        std::vector<int> tail(x.begin() + 40, x.end());
        EXPECT_EQ(G711Encode(law, x.data(), 960, g.get()), 160);
        EXPECT_EQ(0, std::memcmp(x.data() + 40, tail.data(), tail.size() * sizeof(int)));

        // A count below 6 codes nothing and leaves the ring where it was.
        const int32_t position = g->ringPosition;
        EXPECT_EQ(G711Encode(law, x.data(), 5, g.get()), 0);
        EXPECT_EQ(g->ringPosition, position);
        EXPECT_EQ(G711Encode(law, x.data(), 960, nullptr), 0);
    }
}

TEST(G711, PartialGroupIsNeverRead)
{
    const int count = 960 + 5;
    std::unique_ptr<int[]> x(new int[count]);
    for (int i = 0; i < count; ++i)
        x[i] = i * 1000;
    Encoder g(G711Init(1));
    EXPECT_EQ(G711Encode(ULAW, x.get(), count, g.get()), 160);

    std::unique_ptr<unsigned char[]> octets(new unsigned char[7]());
    std::unique_ptr<int[]> out(new int[7]);
    EXPECT_EQ(DoG711Dec(out.get(), 7, octets.get(), ALAW), 7);
    EXPECT_EQ(DoG711Dec(out.get(), 0, octets.get(), ALAW), 0);
}

TEST(G711, LargestInputSaturatesInsteadOfWrapping)
{
    Encoder g(G711Init(0));
    std::vector<int> x(960 * 2, INT32_MAX);
    ASSERT_EQ(G711Encode(ALAW, x.data(), (int)x.size(), g.get()), 320);
    // Once the ring is full the value is 32767 x 0.954: positive, near top.
    const uint8_t last = ((uint8_t*)x.data())[319];
    EXPECT_GT(G711ALawExpand(last), 30000);
}

double decimatorGainDb(double freq)
{
    Encoder g(G711Init(0));
    const double peak = codectest::amplitude(-6, 2147483647.0);
    const std::vector<int> x = codectest::tone<int>(freq, 48000, peak, 48000);
    std::vector<double> y;
    for (size_t i = 0; i + G711_DECIMATION <= x.size(); i += G711_DECIMATION) {
        for (int j = 0; j < G711_DECIMATION; ++j)
            srcGPush(g.get(), x[i + j]);
        y.push_back(srcGSum(g.get(), G711DecimatorTaps) / 32768.0);
    }
    return codectest::db(codectest::rms(y, 200, y.size()) / (peak / 65536.0 / std::sqrt(2.0)));
}

TEST(G711, DecimatorPassesTo3kHzAndStopsFrom5kHz)
{
    for (double f : {300.0, 1000.0, 2000.0, 3000.0})
        EXPECT_NEAR(decimatorGainDb(f), 0.0, 1.0) << f;
    // 4 kHz is the output's Nyquist frequency, where a tone cannot be
    // measured: the edge shows as -5.5 dB at 3.6 kHz and -10 dB at 3.8 kHz.
    EXPECT_NEAR(decimatorGainDb(3600), -5.5, 0.5);
    EXPECT_NEAR(decimatorGainDb(3800), -10.0, 0.5);
    for (double f : {5000.0, 6000.0, 8000.0, 10000.0, 12000.0, 16000.0, 20000.0, 23000.0})
        EXPECT_LT(decimatorGainDb(f), -27.0) << f;
}

// A -6 dBFS tone through encoder and decoder, in both laws. A 1 kHz tone
// divides the 8 kHz rate, so its quantisation error repeats every 8 samples
// and falls onto the tone and its harmonics; the telephone test tone of
// 1020 Hz avoids that. Levels include the decimator's gain at the tone.
TEST(G711, ToneQualityInBothLaws)
{
    struct Case {
        Law law;
        double freq, minSnr, levelDb;
    };
    const Case cases[] = {
        // At 1 kHz part of the error lies on the tone itself and does not
        // count as noise: measured 40.4 dB A-law, 54.5 dB mu-law.
        {ALAW, 1000, 39.5, -6.0 + 0.49},
        {ULAW, 1000, 53.5, -6.0 + 0.49},
        {ALAW, 1020, 36.5, -6.0 + 0.38},  // measured 38.2 dB
        {ULAW, 1020, 36.5, -6.0 + 0.38},  // measured 37.2 dB
    };
    for (const Case& c : cases) {
        Encoder g(G711Init(0));
        const std::vector<int> pcm =
            codectest::tone<int>(c.freq, 48000, codectest::amplitude(-6, 2147483647.0), 48000);
        std::vector<int> decoded;
        for (size_t at = 0; at + 960 <= pcm.size(); at += 960) {
            std::vector<int> buf(pcm.begin() + at, pcm.begin() + at + 960);
            const int n = G711Encode(c.law, buf.data(), 960, g.get());
            std::vector<int> out(n);
            ASSERT_EQ(DoG711Dec(out.data(), n, (unsigned char*)buf.data(), c.law), 160);
            decoded.insert(decoded.end(), out.begin(), out.end());
        }
        const codectest::ToneFit fit =
            codectest::fitTone(decoded, c.freq, 8000, 800, decoded.size(), 1, 0, 1.0 / 2147483648.0);
        std::printf("G.711 %s %.0f Hz: SNR %.1f dB, level %.2f dBFS\n", c.law == ALAW ? "A-law" : "mu-law", c.freq,
                    fit.snrDb, codectest::db(fit.amplitude));
        EXPECT_GT(fit.snrDb, c.minSnr) << c.freq;
        EXPECT_NEAR(codectest::db(fit.amplitude), c.levelDb, 0.1) << c.freq;
    }
}

}  // namespace
