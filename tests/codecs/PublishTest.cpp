// The file renderer: parts and fades against an envelope computed here,
// gain and limiter, PCM, MP2, ADTS AAC and broadcast-WAVE output read by
// ffprobe, ffmpeg, sox and mediainfo, refused outputs, and parts written
// back into the source files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CodecId.h"
#include "PeerProcess.h"
#include "PublishFade.h"
#include "RenderFixture.h"
#include "WaveFiles.h"
#include "filepublish.h"
#include "publish.h"
#include "readwavefile.h"

using namespace vexatest;

namespace {

struct Dir : ScratchDir {
    Dir() : ScratchDir("publish") {}
};

// Distinct, slowly changing content per file, 24 bits wide.
std::vector<int32_t> ramp(int frames, int channels, int seed) {
    std::vector<int32_t> out(static_cast<size_t>(frames) * channels);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out[static_cast<size_t>(f) * channels + c] =
                static_cast<int32_t>(std::lrint(0.7 * 8388607.0 * std::sin(0.001 * (f + 1) * (seed + c + 1)))) * 256;
    return out;
}

int32_t le24(const std::vector<uint8_t>& b, size_t o) {
    return static_cast<int32_t>((b[o] << 8) | (b[o + 1] << 16) | (static_cast<uint32_t>(b[o + 2]) << 24)) >> 8;
}

std::string probe(const std::string& path, const std::string& entries) {
    std::string out;
    runCommand("ffprobe -v error -show_entries " + entries + " -of default=nw=1 '" + path + "' 2>&1", &out);
    return out;
}

// Seconds of audio that ffmpeg decodes from the file.
double decodedSeconds(const std::string& path, int rate) {
    const std::string raw = path + ".raw";
    if (runCommand("ffmpeg -v error -y -i '" + path + "' -f s16le -ac 1 -ar " + std::to_string(rate) + " '" + raw +
                   "' 2>&1") != 0)
        return -1;
    const double seconds = static_cast<double>(ReadBytes(raw).size()) / 2.0 / rate;
    std::remove(raw.c_str());
    return seconds;
}

}  // namespace

// Two files with parts, a 500 ms linear fade-in and fade-out: the render is
// the concatenated parts times the fade envelope.
TEST(Publish, PartsWithFadesEqualTheEnvelopedConcatenation) {
    Dir dir;
    const std::vector<int32_t> a = ramp(48000, 2, 1), b = ramp(72000, 2, 5);
    SourceFiles files({dir.wave("a.wav", 2, 24, a), dir.wave("b.wav", 2, 24, b)});
    files.setParts(0, {{12000, 40000}});
    files.setParts(1, {{5000, 20000}, {30000, 60000}});
    initpublish setup = RenderSetup(files, PUBLISH_KIND_BY_CODEC, CODEC_L24);
    setup.fadeIn = (PUBLISH_FADE_LINEAR << PUBLISH_FADE_TYPE_SHIFT) | 500;
    setup.fadeOut = (PUBLISH_FADE_LINEAR << PUBLISH_FADE_TYPE_SHIFT) | 500;
    const RenderedFile out = RenderToBytes(setup);
    EXPECT_EQ(".wav", out.extension);

    std::vector<int32_t> expected;
    auto append = [&](const std::vector<int32_t>& src, int from, int to) {
        expected.insert(expected.end(), src.begin() + 2 * from, src.begin() + 2 * to);
    };
    append(a, 12000, 40000);
    append(b, 5000, 20000);
    append(b, 30000, 60000);
    const int total = static_cast<int>(expected.size() / 2);
    ASSERT_EQ(73000, total);
    ASSERT_EQ(44u + 6u * total, out.bytes.size());
    EXPECT_EQ(6u * total, Le32(out.bytes, 40));
    // The envelope: a table of L + 1 steps over the L = 24000 frames of
    // each fade, entry i = i x L / (L + 1) truncated, applied as entry / L.
    // The fade-out counts down from L - 1 to 1 over its last L frames.
    const double fade = 24000.0;
    auto step = [&](double i) { return std::floor(i * fade / (fade + 1.0)) / fade; };
    for (int f = 0; f < total; ++f) {
        double gain = 1.0;
        if (f < fade) gain = step(f);
        const int fromEnd = total - f;  // 1 at the last frame
        if (fromEnd <= fade) gain = step(std::max(1.0, fromEnd - 1.0));
        for (int c = 0; c < 2; ++c) {
            const double sample = expected[2 * f + c] / 256.0;
            const double want = sample * gain;
            const int32_t got = le24(out.bytes, 44 + 6 * static_cast<size_t>(f) + 3 * c);
            // Within rounding, and within one table step where single
            // precision may round an entry the other way.
            const double tolerance = 2.0 + (gain < 1.0 ? std::fabs(sample) / fade : 0.0);
            ASSERT_LE(std::fabs(got - want), tolerance) << "frame " << f << " got " << got << " want " << want;
        }
    }
}

TEST(Publish, GainIsLimitedAndZeroGainLeavesSamplesAlone) {
    Dir dir;
    const std::vector<int32_t> sine = SineSamples(48000, 2, 48000, 997, 1.0);
    SourceFiles files({dir.wave("full.wav", 2, 16, sine)});
    initpublish setup = RenderSetup(files, PUBLISH_KIND_BY_CODEC, PUBLISH_CODEC_RAW);
    setup.gainDb = 6;
    const std::vector<int32_t> loud = RenderRaw(setup);
    ASSERT_EQ(sine.size(), loud.size());
    int64_t peak = 0;
    for (int32_t s : loud) peak = std::max<int64_t>(peak, std::llabs(s));
    EXPECT_LE(peak, 2113929216);
    EXPECT_GT(peak, 2000000000);

    setup.gainDb = 0;
    const std::vector<int32_t> plain = RenderRaw(setup);
    ASSERT_EQ(sine.size(), plain.size());
    for (size_t i = 0; i < sine.size(); ++i) ASSERT_EQ(sine[i] & ~0xFFFF, plain[i]) << i;
}

TEST(Publish, FadeTables) {
    PublishFade in;
    in.Init((PUBLISH_FADE_LINEAR << PUBLISH_FADE_TYPE_SHIFT) | 2000, 48000);
    EXPECT_EQ(96000u, in.length);
    EXPECT_EQ(1, in.shift);
    EXPECT_EQ(48001u, in.table.size());
    EXPECT_EQ(0u, in.table[0]);

    // After a fade-out the rest stays at the table's first value: silence
    // for a linear fade, -60 dB for the dB fade.
    for (int type : {PUBLISH_FADE_LINEAR, PUBLISH_FADE_QUADRATIC, PUBLISH_FADE_DB}) {
        PublishFade out;
        out.Init((type << PUBLISH_FADE_TYPE_SHIFT) | 3000, 48000);
        EXPECT_EQ(2, out.shift);
        const int frames = 150000;
        std::vector<int32_t> block(2 * frames, 1 << 30);
        FadeOutBlock(&out, block.data(), frames, 2, 0, 100);
        EXPECT_EQ(1 << 30, block[0]);
        const double tail = block[2 * (frames - 1)] / double(1 << 30);
        if (type == PUBLISH_FADE_DB) {
            EXPECT_NEAR(0.001, tail, 0.0001);
        } else {
            EXPECT_EQ(0.0, tail);
        }
    }
}

// A 24-bit file with the codec taken from the file renders 24-bit PCM in
// little-endian order, sample for sample; with a level overview appended
// the file reads back in sox, Python's wave and our reader.
TEST(Publish, PcmRenderOf24BitFileWithLevels) {
    ASSERT_TRUE(haveProgram("sox"));
    Dir dir;
    const std::vector<int32_t> src = ramp(30001, 1, 3);
    SourceFiles files({dir.wave("mono24.wav", 1, 24, src)});
    const RenderedFile out = RenderToBytes(RenderSetup(files, PUBLISH_KIND_BY_CODEC, PUBLISH_CODEC_PCM_BY_FILE), true);
    EXPECT_EQ(".wav", out.extension);
    EXPECT_EQ(24, Le16(out.bytes, 34));
    EXPECT_EQ(3, Le16(out.bytes, 32));
    const uint32_t dataBytes = Le32(out.bytes, 40);
    ASSERT_EQ(3u * 30001, dataBytes);
    for (int f = 0; f < 30001; ++f) ASSERT_EQ(src[f] >> 8, le24(out.bytes, 44 + 3 * static_cast<size_t>(f))) << f;
    // Odd data is followed by a pad byte, then the "levl" chunk.
    EXPECT_EQ(0, std::memcmp(out.bytes.data() + 44 + dataBytes + 1, "levl", 4));
    EXPECT_EQ(out.bytes.size() - 8, Le32(out.bytes, 4));

    const std::string path = dir.file("render.wav");
    ASSERT_TRUE(WriteBytes(path, out.bytes));
    readwavefile reader(path.c_str());
    EXPECT_EQ(0, reader.status);
    EXPECT_EQ(30001, reader.totalFrames);
    EXPECT_EQ(30001 / 256, reader.levelsPerChannel);
    EXPECT_EQ(out.bytes, ReadBytes(path));  // it had its overview already
    EXPECT_EQ(30001u, SoxDecode(path).size());
}

TEST(Publish, CodedRendersHaveTheRightDuration) {
    ASSERT_TRUE(haveProgram("ffprobe"));
    Dir dir;
    const std::string at48 = dir.file("tone48.wav"), at44 = dir.file("tone44.wav");
    ASSERT_TRUE(SoxSine(at48, 48000, 2, 16, false, 3.0, 1000.0));
    ASSERT_TRUE(SoxSine(at44, 44100, 2, 16, false, 3.0, 1000.0));
    struct Case {
        std::string source;
        int codec;
        int bitrate;
        const char* extension;
        const char* codecName;
        const char* profile;
    } cases[] = {
        {at48, CODEC_MP2, 256000, ".mp2", "codec_name=mp2", nullptr},
        {at44, CODEC_MP2, 192000, ".mp2", "codec_name=mp2", nullptr},
        {at48, CODEC_AAC_HE, 64000, ".aac", "codec_name=aac", "profile=HE-AAC"},
        {at48, CODEC_AAC_LC, 128000, ".aac", "codec_name=aac", "profile=LC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " " + std::to_string(c.codec) + " from " + c.source);
        SourceFiles files({c.source});
        const RenderedFile out = RenderToBytes(RenderSetup(files, PUBLISH_KIND_BY_CODEC, c.codec, c.bitrate));
        EXPECT_EQ(c.extension, out.extension);
        const std::string path = dir.file(std::string("out") + c.extension);
        ASSERT_TRUE(WriteBytes(path, out.bytes));
        const std::string info = probe(path, "stream=codec_name,profile,sample_rate,channels");
        EXPECT_NE(std::string::npos, info.find(c.codecName)) << info;
        EXPECT_NE(std::string::npos, info.find("sample_rate=48000")) << info;
        EXPECT_NE(std::string::npos, info.find("channels=2")) << info;
        if (c.profile) {
            EXPECT_NE(std::string::npos, info.find(c.profile)) << info;
        }
        EXPECT_NEAR(3.0, decodedSeconds(path, 48000), 0.15);
    }
}

// MP2 in broadcast WAVE: mediainfo reads the bext texts, ffprobe the MPEG
// audio, and the header's sizes agree with the file.
TEST(Publish, BroadcastWaveIsReadByMediainfoAndFfprobe) {
    ASSERT_TRUE(haveProgram("mediainfo"));
    ASSERT_TRUE(haveProgram("ffprobe"));
    Dir dir;
    const std::string source = dir.file("tone.wav");
    ASSERT_TRUE(SoxSine(source, 48000, 2, 16, false, 2.0, 440.0));
    SourceFiles files({source});
    initpublish setup = RenderSetup(files, PUBLISH_KIND_MPEG_BWF, CODEC_MP2, 200000);
    setup.description = "Interview at the harbour";
    setup.originator = "Vexa reporter";
    setup.countryCode = "CH";
    setup.organisationCode = "VXA";
    std::memcpy(setup.serialNumber, "000000012345", 12);
    setup.hour = 14;
    setup.minute = 5;
    setup.second = 9;
    setup.year = 26;
    setup.month = 3;
    setup.day = 1;
    const RenderedFile out = RenderToBytes(setup);
    EXPECT_EQ(".bwf", out.extension);
    const std::string path = dir.file("take.wav");
    ASSERT_TRUE(WriteBytes(path, out.bytes));
    EXPECT_EQ(out.bytes.size() - 8, Le32(out.bytes, 4));
    // 2 s at 48 kHz: 84 frames (83.33 rounded up) of 224 kbit/s (the listed
    // bitrate at or above 200 kbit/s), 672 bytes each.
    const size_t header = out.bytes.size() - 84 * 672;
    EXPECT_EQ(0, std::memcmp(out.bytes.data() + header - 8, "data", 4));
    EXPECT_EQ(84u * 672, Le32(out.bytes, header - 4));

    std::string info;
    ASSERT_EQ(0, runCommand("mediainfo '" + path + "' 2>&1", &info));
    EXPECT_NE(std::string::npos, info.find("Interview at the harbour")) << info;
    EXPECT_NE(std::string::npos, info.find("Vexa reporter")) << info;
    EXPECT_NE(std::string::npos, info.find("2026-03-01")) << info;
    EXPECT_NE(std::string::npos, info.find("14:05:09")) << info;
    const std::string stream = probe(path, "stream=codec_name,sample_rate,channels,bit_rate");
    EXPECT_NE(std::string::npos, stream.find("codec_name=mp2")) << stream;
    EXPECT_NE(std::string::npos, stream.find("sample_rate=48000")) << stream;
    EXPECT_NE(std::string::npos, stream.find("bit_rate=224000")) << stream;
    EXPECT_NEAR(84 * 1152 / 48000.0, decodedSeconds(path, 48000), 0.03);
}

// Codecs without a container of their own, a broadcast WAVE at another
// rate, and MP2 at a rate it has no header for are refused: nothing is
// rendered and the status says so.
TEST(Publish, OutputsWithoutAFileFormatAreRefused) {
    Dir dir;
    SourceFiles files({dir.wave("a.wav", 2, 16, ramp(4800, 2, 1))});
    struct Case {
        int kind, codec, rate;
    } cases[] = {
        {PUBLISH_KIND_BY_CODEC, CODEC_OPUS_AUDIO, 48000}, {PUBLISH_KIND_BY_CODEC, CODEC_G722, 48000},
        {PUBLISH_KIND_BY_CODEC, CODEC_G711_A, 48000},     {PUBLISH_KIND_BY_CODEC, CODEC_VUZU, 48000},
        {PUBLISH_KIND_BY_CODEC, CODEC_AAC_ELD, 48000},    {PUBLISH_KIND_BY_CODEC, CODEC_MP2, 8000},
        {PUBLISH_KIND_MPEG_BWF, CODEC_MP2, 44100},        {PUBLISH_KIND_BY_CODEC, CODEC_L16, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.codec) + "/" + std::to_string(c.rate));
        initpublish setup = RenderSetup(files, c.kind, c.codec, 64000, c.rate);
        setup.totalSamples = 99;
        filepublish job(&setup);
        EXPECT_EQ(PUBLISH_STATUS_UNSUPPORTED_OUTPUT, setup.status);
        EXPECT_EQ(0, setup.totalSamples);
        int length = 7;
        char ext[PUBLISH_EXTENSION_CHARS] = {};
        EXPECT_EQ(nullptr, job.GetHeaderForFiles(&length, ext, false));
        EXPECT_EQ(0, length);
        int bytes = 0;
        EXPECT_EQ(nullptr, job.GetDataForFiles(0, &bytes));
    }
}

TEST(Publish, FailingFilesAndTheFileIndex) {
    Dir dir;
    WaveSpec bad;
    bad.rate = 7000;
    bad.samples = ramp(100, 2, 1);
    WriteBytes(dir.file("bad.wav"), BuildWave(bad));
    {
        SourceFiles files({dir.file("bad.wav"), dir.wave("bits.wav", 1, 16, ramp(10, 1, 1))});
        // Make the second one fail too, with another status.
        std::vector<uint8_t> b = ReadBytes(files.records[1].path);
        b[34] = 4;
        WriteBytes(files.records[1].path, b);
        initpublish setup = RenderSetup(files, PUBLISH_KIND_BY_CODEC, CODEC_L16);
        const RenderedFile out = RenderToBytes(setup);
        filepublish job(&setup);
        EXPECT_EQ(3, setup.status);  // of the last failing file in list order
        EXPECT_EQ(0, setup.totalSamples);
        EXPECT_TRUE(out.bytes.empty());
    }
    {
        SourceFiles files({dir.wave("0.wav", 1, 16, ramp(1000, 1, 0)), dir.wave("1.wav", 1, 16, ramp(2000, 1, 1)),
                           dir.wave("2.wav", 1, 16, ramp(3000, 1, 2)), dir.wave("3.wav", 1, 16, ramp(4000, 1, 3))});
        initpublish setup = RenderSetup(files, PUBLISH_KIND_BY_CODEC, CODEC_L16);
        setup.fileIndex = 2;
        const std::vector<int32_t> raw = RenderRaw(setup);
        filepublish job(&setup);
        EXPECT_EQ(3000, setup.totalSamples);  // only what is rendered
        const std::vector<int32_t> third = ramp(3000, 1, 2);
        ASSERT_EQ(3000u, raw.size());
        for (int i = 0; i < 3000; ++i) ASSERT_EQ(third[i] & ~0xFFFF, raw[i]);
        EXPECT_EQ(0, files.records[0].totalFrames);  // not even parsed
    }
    {
        // A part whose end equals its start renders one frame; a file
        // failing in the middle of a list ends the render before it.
        SourceFiles files({dir.wave("x.wav", 1, 16, ramp(1000, 1, 0)), dir.file("bad.wav"),
                           dir.wave("y.wav", 1, 16, ramp(1000, 1, 1))});
        files.setParts(0, {{10, 10}, {500, 600}});
        initpublish setup = RenderSetup(files, PUBLISH_KIND_BY_CODEC, CODEC_L16);
        const RenderedFile out = RenderToBytes(setup);
        filepublish job(&setup);
        EXPECT_EQ(101 * 2u, Le32(out.bytes, 40));
        EXPECT_EQ(44u + 202, out.bytes.size());
        EXPECT_EQ(2, setup.status);
    }
}

// Parts shorter than an encoder block: every part still reaches the output.
TEST(Publish, ShortPartsAllReachTheEncoder) {
    Dir dir;
    SourceFiles files({dir.wave("s.wav", 2, 16, ramp(48000, 2, 2))});
    std::vector<PublishPart> parts;
    for (int i = 0; i < 20; ++i) parts.push_back({i * 2000, i * 2000 + 100});
    files.setParts(0, parts);
    const RenderedFile out = RenderToBytes(RenderSetup(files, PUBLISH_KIND_BY_CODEC, CODEC_MP2, 256000));
    // 2000 frames: two frames of 768 bytes at 256 kbit/s.
    EXPECT_EQ(2u * 768, out.bytes.size());
}

TEST(Publish, ChangedPartsAreWrittenBack) {
    Dir dir;
    SourceFiles files({dir.wave("a.wav", 2, 16, ramp(9000, 2, 1)), dir.wave("b.wav", 2, 16, ramp(9000, 2, 2))});
    initpublish setup = RenderSetup(files, PUBLISH_KIND_PARSE_ONLY, 0);
    { filepublish read(&setup); }  // reads the parts (and appends the overviews)
    ASSERT_EQ(1, files.records[1].partCount);
    const std::vector<uint8_t> firstBefore = ReadBytes(files.records[0].path);
    files.setParts(1, {{100, 200}, {4000, 8000}});
    filepublish writer(nullptr);
    EXPECT_EQ(nullptr, writer.GetStatus());
    EXPECT_EQ(0, writer.WriteNewParts(files.records.data(), 2));
    EXPECT_EQ(firstBefore, ReadBytes(files.records[0].path));
    readwavefile reader(files.records[1].path);
    ASSERT_EQ(2u, reader.parts.size());
    EXPECT_EQ(4000, reader.parts[1].start);
    EXPECT_EQ(8000, reader.parts[1].end);
}
