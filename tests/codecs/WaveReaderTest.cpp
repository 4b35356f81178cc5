// The WAVE reader on files made by sox and byte by byte: statuses, sample
// conversions, channel conversions, parts from cue points and playlists,
// the level overview it appends (and when it must not), and writing parts
// back so that sox and Python's wave still read the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PeerProcess.h"
#include "WaveFiles.h"
#include "WaveProbe.h"
#include "readwavefile.h"

using namespace vexatest;

namespace {

struct Dir : ScratchDir {
    Dir() : ScratchDir("wavereader") {}
};

// Reads all the audio of the parsed file with `channels` channels.
std::vector<int32_t> readAll(readwavefile& reader, int channels) {
    std::vector<int32_t> out;
    EXPECT_EQ(1, reader.StartFile(false));
    const int width = channels ? channels : reader.channels;
    int64_t left = reader.totalFrames;
    while (left > 0) {
        WavBuf* buf = reader.GetBuf(channels);
        if (!buf) break;
        const int take = buf->frames < left ? buf->frames : static_cast<int>(left);
        out.insert(out.end(), buf->data, buf->data + static_cast<int64_t>(take) * width);
        left -= take;
        WavBufSetReady(buf, 0);
    }
    reader.StopFile();
    return out;
}

bool pythonWaveReads(const std::string& path, int frames) {
    const std::string script = "import wave,sys; w=wave.open(sys.argv[1]); sys.exit(0 if w.getnframes()==" +
                               std::to_string(frames) + " and len(w.readframes(w.getnframes()))>0 else 1)";
    return runCommand("python3 -c '" + script + "' '" + path + "' 2>&1") == 0;
}

bool soxReads(const std::string& path) { return runCommand("sox '" + path + "' -n stat 2>/dev/null") == 0; }

struct SoxCase {
    int rate;
    int channels;
    int bits;
    bool isFloat;
    int status;
};

}  // namespace

// Every sox format parses with the expected status; an accepted file gives
// sox's own samples, gets a level overview appended, and stays readable by
// sox (and by Python's wave where it reads the format at all).
TEST(WaveReader, SoxFilesParseAndStayReadable) {
    ASSERT_TRUE(haveProgram("sox"));
    const SoxCase cases[] = {
        {44100, 1, 8, false, 0},  {48000, 2, 8, false, 0},   {44100, 1, 16, false, 0}, {48000, 2, 16, false, 0},
        {44100, 2, 24, false, 0},
        // sox writes 24-bit mono as extensible with the front-centre mask 4;
        // only masks up to 3 are taken.
        {48000, 1, 24, false, WAVE_TAG_EXTENSIBLE},  {48000, 2, 32, true, 0},  {44100, 1, 32, true, 0},
        // sox writes six channels as extensible with a 5.1 mask: not taken.
        {48000, 6, 16, false, WAVE_TAG_EXTENSIBLE}, {44100, 6, 24, false, WAVE_TAG_EXTENSIBLE},
    };
    Dir dir;
    for (const SoxCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.channels) + "/" + std::to_string(c.bits) +
                     (c.isFloat ? "f" : ""));
        const std::string path = dir.file("sox.wav");
        ASSERT_TRUE(SoxSine(path, c.rate, c.channels, c.bits, c.isFloat, 0.3, 1000.0));
        const std::vector<int32_t> expected = SoxDecode(path);
        const size_t sizeBefore = ReadBytes(path).size();
        readwavefile reader(path.c_str());
        ASSERT_EQ(c.status, reader.status);
        EXPECT_EQ(c.status, WaveProbeStatus(path.c_str()));
        if (c.status != 0) {
            EXPECT_EQ(0, reader.totalFrames);
            EXPECT_TRUE(reader.parts.empty());
            EXPECT_EQ(sizeBefore, ReadBytes(path).size());
            continue;
        }
        const int frames = static_cast<int>(expected.size()) / c.channels;
        EXPECT_EQ(frames, reader.totalFrames);
        EXPECT_EQ(c.rate, reader.sampleRate);
        ASSERT_EQ(1u, reader.parts.size());
        EXPECT_EQ(0, reader.parts[0].start);
        EXPECT_EQ(frames, reader.parts[0].end);
        const std::vector<int32_t> got = readAll(reader, 0);
        ASSERT_EQ(expected.size(), got.size());
        const int64_t tolerance = c.isFloat ? 256 : 0;
        for (size_t i = 0; i < got.size(); ++i) ASSERT_LE(std::llabs(int64_t(got[i]) - expected[i]), tolerance) << i;

        // The overview went on the end; RIFF size and file length agree.
        const std::vector<uint8_t> bytes = ReadBytes(path);
        const size_t levelBytes = static_cast<size_t>(frames / 256 + 1) * c.channels;
        EXPECT_EQ(sizeBefore + 128 + levelBytes + (levelBytes & 1), bytes.size());
        EXPECT_EQ(bytes.size() - 8, Le32(bytes, 4));
        EXPECT_TRUE(soxReads(path));
        if (!c.isFloat && c.bits <= 16) {
            EXPECT_TRUE(pythonWaveReads(path, frames));
        }

        // A second parse reads the overview back and changes nothing.
        readwavefile again(path.c_str());
        EXPECT_EQ(reader.levels, again.levels);
        EXPECT_EQ(bytes, ReadBytes(path));
    }
}

TEST(WaveReader, StatusOfMalformedFiles) {
    struct Case {
        const char* name;
        WaveSpec spec;
        int status;
    };
    auto pcm = [](uint16_t channels, uint32_t rate, uint16_t bits) {
        WaveSpec s;
        s.channels = channels;
        s.rate = rate;
        s.bits = bits;
        s.samples = SineSamples(1000, channels ? channels : 1, 48000, 440, 0.5);
        return s;
    };
    std::vector<Case> cases = {
        {"rate 7999", pcm(2, 7999, 16), WAVE_STATUS_BAD_RATE},
        {"rate 192001", pcm(1, 192001, 16), WAVE_STATUS_BAD_RATE},
        {"4-bit samples", pcm(1, 48000, 4), WAVE_STATUS_BAD_BITS},
        {"no channels", pcm(0, 48000, 16), WAVE_STATUS_BAD_CHANNELS},
        {"nine channels", pcm(9, 48000, 16), WAVE_STATUS_BAD_CHANNELS},
        {"eight channels", pcm(8, 48000, 16), WAVE_STATUS_ACCEPTED},
        {"MP3 tag", pcm(2, 48000, 16), 0x55},
        {"float of 24 bits", pcm(2, 48000, 24), WAVE_STATUS_BAD_BITS},
        {"empty data", pcm(2, 48000, 16), WAVE_STATUS_NO_DATA},
    };
    cases[6].spec.tag = 0x55;
    cases[7].spec.tag = 3;
    cases[8].spec.samples.clear();
    WaveSpec stereoMask = pcm(2, 48000, 16);
    stereoMask.extensible = true;
    cases.push_back({"extensible, mask 3", stereoMask, WAVE_STATUS_ACCEPTED});
    WaveSpec surroundMask = pcm(6, 48000, 16);
    surroundMask.extensible = true;
    surroundMask.channelMask = 0x3F;
    cases.push_back({"extensible, mask 0x3F", surroundMask, 65534});
    Dir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("case.wav");
        ASSERT_TRUE(WriteBytes(path, BuildWave(c.spec)));
        readwavefile reader(path.c_str());
        EXPECT_EQ(c.status, reader.status);
        EXPECT_EQ(c.status, WaveProbeStatus(path.c_str()));
        if (c.status != 0) {
            EXPECT_EQ(0, reader.totalFrames);
        }
    }

    // A data chunk that claims more than the file holds.
    std::vector<uint8_t> shortData = BuildWave(pcm(2, 48000, 16));
    shortData.resize(shortData.size() - 100);
    shortData[4] = static_cast<uint8_t>(shortData.size() - 8);
    shortData[5] = static_cast<uint8_t>((shortData.size() - 8) >> 8);
    const std::string path = dir.file("short.wav");
    ASSERT_TRUE(WriteBytes(path, shortData));
    EXPECT_EQ(WAVE_STATUS_SHORT_DATA, readwavefile(path.c_str()).status);

    // A file that cannot be opened, or is empty, is accepted without frames.
    readwavefile missing(dir.file("missing.wav").c_str());
    EXPECT_EQ(0, missing.status);
    EXPECT_EQ(0, missing.totalFrames);
    ASSERT_TRUE(WriteBytes(dir.file("empty.wav"), {}));
    EXPECT_EQ(0, readwavefile(dir.file("empty.wav").c_str()).totalFrames);
}

// An odd-sized chunk is followed by its pad byte; the reader skips it and
// finds the chunks behind it.
TEST(WaveReader, OddChunksAreSkippedWithTheirPadByte) {
    WaveSpec s;
    s.samples = SineSamples(500, 2, 48000, 440, 0.5);
    s.before = Chunk("junk", {1, 2, 3});
    s.after = Chunk("note", {'a', 'b', 'c', 'd', 'e'});
    const std::vector<uint8_t> marks = PartChunks({{100, 300}});
    s.after.insert(s.after.end(), marks.begin(), marks.end());
    Dir dir;
    const std::string path = dir.file("odd.wav");
    ASSERT_TRUE(WriteBytes(path, BuildWave(s)));
    readwavefile reader(path.c_str());
    ASSERT_EQ(0, reader.status);
    EXPECT_EQ(500, reader.totalFrames);
    ASSERT_EQ(1u, reader.parts.size());
    EXPECT_EQ(100, reader.parts[0].start);
    EXPECT_EQ(300, reader.parts[0].end);
    EXPECT_TRUE(soxReads(path));
}

// A "levl" chunk whose size reaches past the end of the file is not read.
TEST(WaveReader, LevelSizeIsBoundByTheFile) {
    WaveSpec s;
    s.channels = 1;
    s.samples = SineSamples(600, 1, 48000, 440, 0.5);
    std::vector<uint8_t> levl = Chunk("levl", std::vector<uint8_t>(130, 0));
    levl[4] = 0xF0;  // size 0xF0000082: far beyond the file
    levl[7] = 0xF0;
    s.after = levl;
    Dir dir;
    const std::string path = dir.file("levl.wav");
    ASSERT_TRUE(WriteBytes(path, BuildWave(s)));
    const std::vector<uint8_t> before = ReadBytes(path);
    readwavefile reader(path.c_str());
    EXPECT_EQ(0, reader.status);
    EXPECT_EQ(600, reader.totalFrames);
    // Made from the audio instead; a chunk reaching past the end of the
    // file makes it one that gets nothing appended.
    EXPECT_EQ(3, reader.levelsPerChannel);
    EXPECT_EQ(before, ReadBytes(path));
}

// The overview goes only onto well-formed files that may be written, and
// the file's levels then equal the peaks of the audio.
TEST(WaveReader, LevelsAreAppendedOnlyWhereSafe) {
    Dir dir;
    WaveSpec s;
    s.channels = 1;
    s.samples = SineSamples(1000, 1, 48000, 100, 0.5);
    const std::vector<uint8_t> wave = BuildWave(s);

    const std::string readOnly = dir.file("readonly.wav");
    ASSERT_TRUE(WriteBytes(readOnly, wave));
    chmod(readOnly.c_str(), 0444);
    readwavefile a(readOnly.c_str());
    EXPECT_EQ(0, a.status);
    EXPECT_EQ(wave, ReadBytes(readOnly));
    ASSERT_EQ(4, a.levelsPerChannel);  // kept in memory
    EXPECT_EQ(0x40000000 >> 23, a.levels[0]);
    EXPECT_EQ(0x40000000 >> 23, a.levels[3]);  // the tail of 232 frames counts as a run

    std::vector<uint8_t> trailing = wave;
    trailing.push_back(0);
    trailing.push_back(0);
    const std::string garbage = dir.file("trailing.wav");
    ASSERT_TRUE(WriteBytes(garbage, trailing));
    readwavefile b(garbage.c_str());
    EXPECT_EQ(0, b.status);
    EXPECT_EQ(trailing, ReadBytes(garbage));

    const std::string good = dir.file("good.wav");
    ASSERT_TRUE(WriteBytes(good, wave));
    readwavefile c(good.c_str());
    const std::vector<uint8_t> after = ReadBytes(good);
    ASSERT_EQ(wave.size() + 128 + 4, after.size());
    EXPECT_EQ(0, std::memcmp(after.data() + wave.size(), "levl", 4));
    EXPECT_EQ(4u + 120, Le32(after, wave.size() + 4));
    EXPECT_EQ(c.levels, std::vector<uint8_t>(after.end() - 4, after.end()));
}

TEST(WaveReader, ShortFileGivesOneBlockOf256Frames) {
    WaveSpec s;
    s.samples = SineSamples(100, 2, 48000, 440, 0.5);
    Dir dir;
    const std::string path = dir.file("short.wav");
    ASSERT_TRUE(WriteBytes(path, BuildWave(s)));
    readwavefile reader(path.c_str());
    ASSERT_EQ(1, reader.StartFile(false));
    WavBuf* buf = reader.GetBuf(0);
    ASSERT_NE(nullptr, buf);
    EXPECT_EQ(256, buf->frames);
    EXPECT_EQ(1, buf->ready);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(s.samples[i] & ~0xFFFF, buf->data[i]);
    for (int i = 200; i < 512; ++i) EXPECT_EQ(0, buf->data[i]);
}

// The ring holds 32 buffers: a consumer that keeps them all stops the
// reading; releasing one lets it go on.
TEST(WaveReader, HeldBuffersStopTheReading) {
    WaveSpec s;
    s.channels = 1;
    s.samples = SineSamples(40 * 16384, 1, 48000, 440, 0.5);
    Dir dir;
    const std::string path = dir.file("long.wav");
    ASSERT_TRUE(WriteBytes(path, BuildWave(s)));
    readwavefile reader(path.c_str());
    ASSERT_EQ(1, reader.StartFile(false));
    std::vector<WavBuf*> held;
    for (int i = 0; i < 32; ++i) held.push_back(reader.GetBuf(0));
    EXPECT_EQ(nullptr, reader.GetBuf(0));
    WavBufSetReady(held[0], 0);
    EXPECT_NE(nullptr, reader.GetBuf(0));
    // Starting the file again leaves the held buffers alone.
    reader.StartFile(false);
    EXPECT_EQ(1, held[5]->ready);
}

TEST(WaveReader, ChannelConversions) {
    Dir dir;
    WaveSpec mono;
    mono.channels = 1;
    mono.samples = SineSamples(300, 1, 48000, 440, 0.8);
    ASSERT_TRUE(WriteBytes(dir.file("mono.wav"), BuildWave(mono)));
    readwavefile m(dir.file("mono.wav").c_str());
    const std::vector<int32_t> two = readAll(m, 2);
    ASSERT_EQ(600u, two.size());
    for (int f = 0; f < 300; ++f) {
        EXPECT_EQ(two[2 * f], two[2 * f + 1]);
        EXPECT_EQ(mono.samples[f] & ~0xFFFF, two[2 * f]);
    }
    // More channels than the file has: the file's channel first, then silence.
    const std::vector<int32_t> four = readAll(m, 4);
    ASSERT_EQ(1200u, four.size());
    EXPECT_EQ(two[20], four[40]);
    EXPECT_EQ(0, four[42]);

    WaveSpec six;
    six.channels = 6;
    six.bits = 24;
    for (int f = 0; f < 300; ++f)
        for (int c = 0; c < 6; ++c) six.samples.push_back((f * 7 + c * 1000003) * 256);
    ASSERT_TRUE(WriteBytes(dir.file("six.wav"), BuildWave(six)));
    readwavefile r(dir.file("six.wav").c_str());
    ASSERT_EQ(0, r.status);
    const std::vector<int32_t> folded = readAll(r, 2);
    ASSERT_EQ(600u, folded.size());
    for (int f = 0; f < 300; ++f) {
        const int32_t* in = &six.samples[static_cast<size_t>(f) * 6];
        EXPECT_EQ(in[0] / 3 + in[2] / 3 + in[4] / 3, folded[2 * f]);
        EXPECT_EQ(in[1] / 3 + in[3] / 3 + in[5] / 3, folded[2 * f + 1]);
    }

    WaveSpec stereo;
    stereo.samples = SineSamples(300, 2, 48000, 440, 0.8);
    stereo.samples[1] = -stereo.samples[0];
    ASSERT_TRUE(WriteBytes(dir.file("stereo.wav"), BuildWave(stereo)));
    readwavefile st(dir.file("stereo.wav").c_str());
    const std::vector<int32_t> down = readAll(st, 1);
    ASSERT_EQ(300u, down.size());
    const int32_t l = stereo.samples[2] & ~0xFFFF, rr = stereo.samples[3] & ~0xFFFF;
    EXPECT_EQ((l >> 1) + (rr >> 1), down[1]);
}

TEST(WaveReader, PartsFromCuePointsAndPlaylist) {
    WaveSpec s;
    s.samples = SineSamples(5000, 2, 48000, 440, 0.5);
    s.after = PartChunks({{1000, 2000}, {3000, 3500}, {4000, 9000}});
    // A fourth playlist entry naming cue point 99, which does not exist.
    Dir dir;
    std::vector<uint8_t> wave = BuildWave(s);
    const size_t plst = wave.size() - (4 + 3 * 12) - 8;
    ASSERT_EQ(0, std::memcmp(wave.data() + plst, "plst", 4));
    wave[plst + 8] = 4;
    wave[plst + 4] += 12;
    const uint8_t missing[12] = {99, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0};
    wave.insert(wave.end(), missing, missing + 12);
    const uint32_t riff = static_cast<uint32_t>(wave.size() - 8);
    std::memcpy(wave.data() + 4, &riff, 4);
    const std::string path = dir.file("parts.wav");
    ASSERT_TRUE(WriteBytes(path, wave));
    readwavefile reader(path.c_str());
    ASSERT_EQ(0, reader.status);
    ASSERT_EQ(3u, reader.parts.size());
    EXPECT_EQ(1000, reader.parts[0].start);
    EXPECT_EQ(2000, reader.parts[0].end);
    EXPECT_EQ(3000, reader.parts[1].start);
    EXPECT_EQ(4000, reader.parts[2].start);
    EXPECT_EQ(5000, reader.parts[2].end);  // kept within the file
}

// Parts written back as whole chunks are read again as written, with the
// same count in place and with another count as new chunks; sox and
// Python's wave still read the file.
TEST(WaveReader, PartsRoundTripThroughTheFile) {
    ASSERT_TRUE(haveProgram("sox"));
    Dir dir;
    const std::string path = dir.file("take.wav");
    ASSERT_TRUE(SoxSine(path, 48000, 2, 16, false, 1.0, 440.0));
    FileToPublish record{};
    std::snprintf(record.path, sizeof record.path, "%s", path.c_str());
    PublishPart first[] = {{4800, 9600}, {20000, 30000}};
    record.parts = first;
    record.partCount = 2;
    readwavefile reader;
    ASSERT_EQ(0, reader.WriteNewParts(&record));
    reader.parseheader(path.c_str());
    ASSERT_EQ(2u, reader.parts.size());
    EXPECT_EQ(9600, reader.parts[0].end);
    EXPECT_EQ(20000, reader.parts[1].start);
    const size_t size = ReadBytes(path).size();

    PublishPart moved[] = {{100, 200}, {300, 400}};
    record.parts = moved;
    ASSERT_EQ(0, reader.WriteNewParts(&record));
    EXPECT_EQ(size, ReadBytes(path).size());  // same count: rewritten in place
    reader.parseheader(path.c_str());
    ASSERT_EQ(2u, reader.parts.size());
    EXPECT_EQ(100, reader.parts[0].start);
    EXPECT_EQ(400, reader.parts[1].end);

    PublishPart three[] = {{0, 10}, {20, 30}, {40, 48000}};
    record.parts = three;
    record.partCount = 3;
    ASSERT_EQ(0, reader.WriteNewParts(&record));
    reader.parseheader(path.c_str());
    ASSERT_EQ(3u, reader.parts.size());
    EXPECT_EQ(40, reader.parts[2].start);
    EXPECT_EQ(48000, reader.parts[2].end);
    const std::vector<uint8_t> bytes = ReadBytes(path);
    EXPECT_EQ(bytes.size() - 8, Le32(bytes, 4));
    EXPECT_TRUE(soxReads(path));
    EXPECT_TRUE(pythonWaveReads(path, 48000));
    EXPECT_EQ(48000u * 4, SoxDecode(path).size() * 2);

    // A file that may not be written reports the failure and stays as it is.
    chmod(path.c_str(), 0444);
    record.partCount = 1;
    EXPECT_EQ(-1, reader.WriteNewParts(&record));
    EXPECT_EQ(bytes, ReadBytes(path));
}
