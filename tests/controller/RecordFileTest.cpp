// The broadcast-WAVE recorder: file layout checked by an independent parser,
// ffprobe and mediainfo; names, counters and backups; ring overrun; a full
// disk; a killed recorder.
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QRegularExpression>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ControllerFixture.h"
#include "PeerProcess.h"
#include "WaveFiles.h"
#include "RiffAppend.h"
#include "recordfile.h"

using vexatest::ScratchDir;

namespace {

// Checks every offset of a recording and prints "ok <frames>" or the first fault.
const char kParser[] = R"PY(
import struct, sys
p = sys.argv[1]; ch = int(sys.argv[2]); rate = int(sys.argv[3]); bits = int(sys.argv[4])
b = open(p, 'rb').read()
def u32(o): return struct.unpack_from('<I', b, o)[0]
def u16(o): return struct.unpack_from('<H', b, o)[0]
def fail(m): print('fault', m); sys.exit(0)
if b[0:4] != b'RIFF' or b[8:12] != b'WAVE': fail('riff')
if u32(4) != len(b) - 8: fail('riff size %d vs %d' % (u32(4), len(b) - 8))
if b[12:16] != b'bext' or u32(16) != 604: fail('bext')
if any(b[20:340]): fail('bext text')
if len(b[340:350].decode('latin-1')) != 10 or b[344:345] != b'-': fail('date')
if b[352:353] != b':': fail('time')
if u16(366) != 0: fail('version')
if b[624:628] != b'fmt ' or u32(628) != 16 or u16(632) != 1: fail('fmt')
align = ch * bits // 8
if u16(634) != ch or u32(636) != rate or u32(640) != rate * align or u16(644) != align or u16(646) != bits: fail('fmt values')
if b[648:652] != b'data': fail('data')
n = u32(652)
if n % align: fail('data align')
lv = 656 + n + (n & 1)
if (n & 1) and b[656 + n] != 0: fail('pad')
if b[lv:lv+4] != b'levl': fail('levl at %d' % lv)
m = u32(lv + 4) - 120
if lv + 128 + m != len(b): fail('levl size')
if u32(lv+8) != 0 or u32(lv+12) != 1 or u32(lv+16) != 1 or u32(lv+20) != 256: fail('levl fields')
if u32(lv+24) != ch or u32(lv+28) != m // ch or u32(lv+36) != 128: fail('levl counts')
levels = b[lv+128:]
peak = u32(lv+32)
if m and levels[peak] != max(levels): fail('peak of peaks')
frames = n // align
if m != (frames // 256) * ch: fail('level bytes %d for %d frames' % (m, frames))
print('ok', frames, max(levels) if m else -1)
)PY";

// Runs kParser over the recording and returns its output, stderr included, so a Python traceback
// comes back as text that doesn't begin with "ok" and fails the caller's comparison. The path
// stands in single quotes in the shell command and so must not contain one itself.
std::string parse(const std::string& path, int channels, int rate, int bits) {
    std::string out;
    vexatest::runCommand("python3 -c \"$VEXA_PARSER\" '" + path + "' " + std::to_string(channels) + " " +
                             std::to_string(rate) + " " + std::to_string(bits) + " 2>&1",
                         &out);
    return out;
}

// The script reaches the shell through an environment variable, which spares escaping its many
// quotes. The static object below sets it before any test runs, and each command started by
// parse() inherits it.
struct ParserEnv {
    ParserEnv() { setenv("VEXA_PARSER", kParser, 1); }
} parserEnv;

std::vector<int32_t> sine(int frames, int channels, double hz, double amplitude) {
    return vexatest::SineSamples(frames, channels, 48000, hz, amplitude);
}

// Feeds blocks of `block` frames and writes the ring after each.
void feed(recordfile& r, const std::vector<int32_t>& s, int channels, int block) {
    // The samples are interleaved, so 96000 of them in stereo are 48000 frames. A last block
    // shorter than `block` is passed with its real length.
    const int frames = int(s.size()) / channels;
    for (int f = 0; f < frames; f += block) {
        const int n = std::min(block, frames - f);
        r.newdata(s.data() + size_t(f) * channels, n, channels);
        // Writing after every block keeps the ring from filling up. The overrun test leaves this
        // call out on purpose.
        r.writeBuff();
    }
}

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TEST(RecordFile, OneSecondOf24BitStereoIsReadByEveryReader) {
    ctltest::app();
    ScratchDir dir("vexa-rec");
    recordfile r(q(dir.path), "Take", 1, "%b_%n");
    ASSERT_FALSE(r.folderError());
    ASSERT_TRUE(r.StartFile(2, 48000, 24));
    feed(r, sine(48000, 2, 997, 0.5), 2, 480);
    // StopFile answers 1 when it leaves a recording behind and 0 when no audio came in, as the
    // "Empty" case below shows.
    ASSERT_EQ(r.StopFile(), 1);
    const std::string path = r.FullFileName().toStdString();
    EXPECT_EQ(QFileInfo(r.FullFileName()).fileName(), "Take_001.wav");

    const std::string parsed = parse(path, 2, 48000, 24);
    // "ok 48000 " is nine characters long: its last space rules out a longer number such as
    // 480000, and the highest level byte starts right after it, at index 9.
    EXPECT_EQ(parsed.substr(0, 9), "ok 48000 ") << parsed;
    // A half-scale sine: the highest level byte is 0.5 x 2^31 >> 23 = 128 (or just below).
    const int highest = std::atoi(parsed.substr(9).c_str());
    EXPECT_GE(highest, 127) << parsed;
    EXPECT_LE(highest, 128) << parsed;

    std::string probe;
    vexatest::runCommand("ffprobe -v error -show_entries stream=codec_name,bit_rate,sample_rate,channels -of "
                         "default=nw=1 '" + path + "'",
                         &probe);
    EXPECT_NE(probe.find("codec_name=pcm_s24le"), std::string::npos) << probe;
    // 48000 frames of 2 x 3 bytes make 288000 bytes a second, times 8 bits.
    EXPECT_NE(probe.find("bit_rate=2304000"), std::string::npos) << probe;  // 288000 B/s
    std::string info;
    vexatest::runCommand("mediainfo --Output=XML '" + path + "'", &info);
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    // The bext origination date and time, as mediainfo reads them.
    const QRegularExpression stamp(today + "[ T]\\d\\d:\\d\\d:\\d\\d");
    EXPECT_TRUE(stamp.match(QString::fromStdString(info)).hasMatch()) << info.substr(0, 3000);
}

TEST(RecordFile, SizesEdgesAndConversions) {
    ctltest::app();
    ScratchDir dir("vexa-rec");
    {  // No audio: no file.
        // StartFile succeeds here too; it is the missing audio that decides, at StopFile, that
        // nothing stays on disk under the name.
        recordfile r(q(dir.path), "Empty", 1, "%b_%n");
        ASSERT_TRUE(r.StartFile(2, 48000, 24));
        EXPECT_EQ(r.StopFile(), 0);
        EXPECT_FALSE(QFileInfo::exists(r.FullFileName()));
    }
    {  // One frame: 6 data bytes, and the stereo block becomes 24-bit bytes 11 22 33.
        recordfile r(q(dir.path), "One", 1, "%b_%n");
        ASSERT_TRUE(r.StartFile(2, 48000, 24));
        // Samples come in as 32 bits with the audio at the top. A 24-bit file drops the lowest
        // byte, here 00, and stores the rest low byte first. The second channel takes bytes 659 to
        // 661, so its 0x80 lands in the last one.
        const int32_t frame[2] = {0x33221100, int32_t(0x80000000u)};
        r.newdata(frame, 1, 2);
        // No writeBuff() came before this: StopFile itself has to write what is still in the ring.
        ASSERT_EQ(r.StopFile(), 1);
        const auto b = vexatest::ReadBytes(r.FullFileName().toStdString());
        EXPECT_EQ(vexatest::Le32(b, 652), 6u);
        EXPECT_EQ(b[656], 0x11);
        EXPECT_EQ(b[657], 0x22);
        EXPECT_EQ(b[658], 0x33);
        EXPECT_EQ(b[661], 0x80);
        EXPECT_EQ(parse(r.FullFileName().toStdString(), 2, 48000, 24).substr(0, 4), "ok 1");
    }
    {  // Odd data: a pad byte before "levl". Stereo into mono: (1000, 3001) -> 2000 (top bits).
        recordfile r(q(dir.path), "Odd", 1, "%b_%n");
        ASSERT_TRUE(r.StartFile(1, 48000, 24));
        // The shift by 8 places the values in the upper 24 bits. Their mean is 4001 / 2 = 2000.5,
        // stored as 2000.
        const int32_t frame[2] = {1000 << 8, 3001 << 8};
        r.newdata(frame, 1, 2);
        ASSERT_EQ(r.StopFile(), 1);
        const auto b = vexatest::ReadBytes(r.FullFileName().toStdString());
        // Three data bytes end at 659, so one zero byte follows and "levl" starts at the even
        // offset 660. The size field counts the audio without that byte; the parser checks both.
        EXPECT_EQ(vexatest::Le32(b, 652), 3u);
        const int32_t v = int32_t(b[656] | (b[657] << 8) | (b[658] << 16));
        EXPECT_EQ(v, 2000);
        EXPECT_EQ(parse(r.FullFileName().toStdString(), 1, 48000, 24).substr(0, 4), "ok 1");
    }
    {  // Two channels into four: 0, 1, 0, 1. More than 8 channels record as 8; 32 bits as 16.
        recordfile r(q(dir.path), "Four", 1, "%b_%n");
        ASSERT_TRUE(r.StartFile(4, 48000, 16));
        // At 16 bits only the upper half of each sample is stored, so the four channels of the
        // single frame are two bytes apart from offset 656.
        const int32_t frame[2] = {0x11110000, 0x22220000};
        r.newdata(frame, 1, 2);
        ASSERT_EQ(r.StopFile(), 1);
        const auto b = vexatest::ReadBytes(r.FullFileName().toStdString());
        EXPECT_EQ(vexatest::Le16(b, 656), 0x1111);
        EXPECT_EQ(vexatest::Le16(b, 658), 0x2222);
        EXPECT_EQ(vexatest::Le16(b, 660), 0x1111);
        EXPECT_EQ(vexatest::Le16(b, 662), 0x2222);
        recordfile w(q(dir.path), "Wide", 1, "%b_%n");
        // StartFile accepts a format beyond the limits and reduces it, so callers must ask
        // channels() and bits() for what is really recorded.
        ASSERT_TRUE(w.StartFile(12, 48000, 32));
        EXPECT_EQ(w.channels(), 8);
        EXPECT_EQ(w.bits(), 16);
        w.StopFile();
    }
    {  // Levels: full scale gives 255; 1000 stereo frames give 3 level frames.
        recordfile r(q(dir.path), "Lvl", 1, "%b_%n");
        ASSERT_TRUE(r.StartFile(2, 48000, 24));
        std::vector<int32_t> s(2000, 0);
        // Index 10 is frame 5 of the first channel, so the peak belongs to the first level byte:
        // INT32_MAX >> 23 = 255. The second channel stays at 0.
        s[10] = INT32_MAX;
        r.newdata(s.data(), 1000, 2);
        ASSERT_EQ(r.StopFile(), 1);
        const auto b = vexatest::ReadBytes(r.FullFileName().toStdString());
        // 1000 frames of 6 bytes are 6000 bytes of audio, an even number, so no pad byte comes
        // before "levl".
        const size_t lv = 656 + 6000;
        // One level frame covers 256 audio frames: 1000 / 256 gives 3, and the 232 frames left
        // over get none. Three level frames of 2 channels are 6 bytes, plus 120 bytes of fields.
        EXPECT_EQ(vexatest::Le32(b, lv + 4), 126u);
        EXPECT_EQ(b[lv + 128], 255);
        EXPECT_EQ(b[lv + 129], 0);
        // This field holds the index of the highest level byte, not its value: the peak is the
        // very first one.
        EXPECT_EQ(vexatest::Le32(b, lv + 32), 0u);
    }
}

TEST(RecordFile, NamesCountersAndBackups) {
    ctltest::app();
    ScratchDir dir("vexa-rec");
    struct Case {
        const char* name;
        int counter;
        const char* templ;
        const char* file;
    } cases[] = {
        {"Studio_A.1", 7, "%b_%n", "Studio A 1_007.wav"},
        {"Take", 123, "%b_%n", "Take_123.wav"},
        {"Take", 5, "%n", "005.wav"},
        {" a<b>:c ", 1, "%b", "abc.wav"},
    };
    // Underscores and dots in the name turn into spaces, characters such as < > : are removed and
    // outer spaces trimmed, while the template's own underscore stays. The counter is padded to
    // three digits.
    for (const Case& c : cases) {
        recordfile r(q(dir.path), c.name, c.counter, c.templ);
        EXPECT_EQ(QFileInfo(r.FullFileName()).fileName(), QString(c.file)) << c.templ;
    }
    {
        recordfile r(q(dir.path), "Rome", 1, "%d_%s");
        EXPECT_TRUE(QFileInfo(r.FullFileName()).fileName().contains(QRegularExpression("^Rome_\\d{6}-\\d{6}\\.wav$")))
            << r.FullFileName().toStdString();
    }
    // The highest number is taken, also past three digits.
    vexatest::writeFile(dir.file("Take_999.wav"), "x");
    vexatest::writeFile(dir.file("Take_1000.wav"), "x");
    vexatest::writeFile(dir.file("Take_002.wav"), "x");
    {
        // A counter of -1 asks the recorder to find the number itself from the files in the
        // folder. They must be compared as numbers: as text, "999" would come after "1000" and the
        // next name would be taken already.
        recordfile r(q(dir.path), "Take", -1, "%b_%n");
        EXPECT_EQ(r.counter(), 1001);
        EXPECT_EQ(QFileInfo(r.FullFileName()).fileName(), "Take_1001.wav");
    }
    // An existing file is kept as an identical backup before it is overwritten.
    vexatest::writeFile(dir.file("Keep_001.wav"), "earlier recording");
    {
        // The constructor already makes the backup, so no recording has to be started here.
        recordfile r(q(dir.path), "Keep", 1, "%b_%n");
        EXPECT_EQ(QFileInfo(r.FullFileName()).fileName(), "Keep_001.wav");
        const QStringList backups = QDir(q(dir.path)).entryList({"Keep_001_Backup_*.wav"});
        ASSERT_EQ(backups.size(), 1);
        EXPECT_EQ(vexatest::readFile(dir.path + "/" + backups[0].toStdString()), "earlier recording");
    }
    // When no backup can be made, the recording takes the next free name.
    vexatest::writeFile(dir.file("Lock_001.wav"), "mine");
    {
        recordfile first(q(dir.path), "Lock", 1, "%b_%n");  // makes this second's backup
        recordfile r(q(dir.path), "Lock", 1, "%b_%n");      // the same backup name exists now
        // If the clock moves on to the next second between the two constructors, both backups
        // succeed and there is no fallback name to check. The earlier file must be untouched in
        // either case.
        if (QDir(q(dir.path)).entryList({"Lock_001_Backup_*.wav"}).size() == 1 &&
            QFileInfo(r.FullFileName()).fileName() != "Lock_001.wav") {
            EXPECT_EQ(QFileInfo(r.FullFileName()).fileName(), "Lock_002.wav");
        }
        EXPECT_EQ(vexatest::readFile(dir.file("Lock_001.wav")), "mine");
    }
    // The write test leaves no file of the user's name behind or overwritten.
    vexatest::writeFile(dir.file("testical.wav"), "user data");
    { recordfile r(q(dir.path), "T", 1, "%b_%n"); }
    EXPECT_EQ(vexatest::readFile(dir.file("testical.wav")), "user data");
    EXPECT_EQ(QDir(q(dir.path)).entryList({"vexa-write-test-*"}).size(), 0);
    // An unwritable folder is reported.
    if (geteuid() != 0) {
        recordfile r("/proc/vexa-none", "T", 1, "%b_%n");
        EXPECT_TRUE(r.folderError());
    }
    recordfile bad(q(dir.file("Take_999.wav") + "/sub"), "T", 1, "%b_%n");
    EXPECT_TRUE(bad.folderError());
}

TEST(RecordFile, OverrunDropsTheNewestBlockAndKeepsWrittenAudio) {
    ctltest::app();
    ScratchDir dir("vexa-rec");
    recordfile r(q(dir.path), "Over", 1, "%b_%n");
    ASSERT_TRUE(r.StartFile(1, 48000, 16));
    // A ramp whose every sample is its index: any overwrite would break it.
    const int total = recordfile::RING_BUFFERS * recordfile::BUFFER_SAMPLES + 5 * 4096;
    std::vector<int32_t> s(static_cast<size_t>(total));
    // The mask keeps the ramp within positive 16-bit values: it climbs to 32767 and starts again
    // at 0 with sample 32768. The shift moves it into the half that a 16-bit file stores.
    for (int i = 0; i < total; ++i) s[size_t(i)] = (i & 0x7fff) << 16;
    for (int f = 0; f < total; f += 4096) r.newdata(s.data() + f, std::min(4096, total - f), 1);
    EXPECT_GT(r.droppedBlocks(), 0);
    ASSERT_EQ(r.StopFile(), 1);
    const auto b = vexatest::ReadBytes(r.FullFileName().toStdString());
    const uint32_t n = vexatest::Le32(b, 652) / 2;
    // The file may come out one buffer short of the full ring, but no more.
    ASSERT_GE(n, uint32_t(recordfile::RING_BUFFERS - 1) * recordfile::BUFFER_SAMPLES);
    // The ramp has to run unbroken from sample 0, which shows that the losses came off the end and
    // not out of audio already queued. ASSERT stops at the first wrong sample instead of reporting
    // thousands.
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(vexatest::Le16(b, 656 + 2 * i), i & 0x7fff) << i;
}

TEST(RecordFile, WaveReaderLeavesARecordingInProgressAlone) {
    ctltest::app();
    ScratchDir dir("vexa-rec");
    recordfile r(q(dir.path), "Busy", 1, "%b_%n");
    ASSERT_TRUE(r.StartFile(1, 48000, 16));
    feed(r, sine(48000, 1, 440, 0.5), 1, 4800);
    const QByteArray path = r.FullFileName().toLocal8Bit();
    // The same path is asked about before and after StopFile, so the refusal can only come from
    // the recording in progress and not from the file's name or folder.
    EXPECT_FALSE(RiffFileWritable(path.constData()));
    ASSERT_EQ(r.StopFile(), 1);
    EXPECT_TRUE(RiffFileWritable(path.constData()));
}

// A recorder killed (-9) while it records in real time, in every layout:
// what is on disk stays a readable WAVE file, and its header never trails
// the data on disk by more than a second, whatever the format (one buffer
// holds 170 ms of mono 16-bit audio but 57 ms of stereo 24-bit audio).
namespace {
struct KilledFormat {
    int channels;
    int bits;
};

class KilledRecorder : public testing::TestWithParam<KilledFormat> {};
}  // namespace

TEST_P(KilledRecorder, LeavesAReadableFileThatTrailsByLessThanASecond) {
    const KilledFormat format = GetParam();
    // Bytes per frame, for instance 2 x 24 / 8 = 6; all byte counts below are turned into frames
    // with it.
    const int align = format.channels * format.bits / 8;
    ctltest::app();
    ScratchDir dir("vexa-rec");
    const QString folder = q(dir.path);
    // The child reports through this pipe that it has been recording for a while, so the parent
    // doesn't look for the file too early.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Records in real time (100 ms ticks) until killed.
        recordfile r(folder, "Kill", 1, "%b_%n");
        // The child must never return into the test framework or run the parent's cleanup of the
        // folder, hence _exit here and an endless loop below.
        if (!r.StartFile(format.channels, 48000, format.bits)) _exit(2);
        const auto s = vexatest::SineSamples(4800, format.channels, 48000, 997, 0.5);
        for (int i = 0;; ++i) {
            r.newdata(s.data(), 4800, format.channels);
            r.writeBuff();
            // Sent after the eleventh block, so 1.1 s of audio has been handed over by then.
            if (i == 10) (void)!write(ready[1], "x", 1);
            usleep(100000);
        }
    }
    // With the parent's write end closed, a child that exits early ends the pipe: read() then
    // returns 0 and the test fails instead of waiting forever.
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    const QStringList files = QDir(folder).entryList({"Kill_*.wav"});
    ASSERT_EQ(files.size(), 1);
    const std::string path = dir.file(files[0].toStdString());
    // For three seconds, as often as a kill could come: how far the header's
    // data size trails the data on disk.
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    double worstLagSeconds = 0;
    for (int look = 0; look < 150; ++look) {
        usleep(20000);
        uint32_t patched = 0;
        struct stat st {};
        // The header is read before the file size, so audio written between the two calls can only
        // make the lag look longer, never shorter. A look that fails is skipped.
        if (pread(fd, &patched, 4, recordfile::DATA_SIZE_OFFSET) != 4 || fstat(fd, &st) != 0) continue;
        // What lies past the header counts as audio, since the recorder is still running and has
        // not finished the file.
        const long long onDisk = (static_cast<long long>(st.st_size) - recordfile::HEADER_BYTES) / align;
        const double lag = double(onDisk - patched / align) / 48000.0;
        worstLagSeconds = std::max(worstLagSeconds, lag);
    }
    close(fd);
    // SIGKILL can't be caught, so StopFile never runs and the header keeps the size last written
    // while recording.
    kill(child, SIGKILL);
    int status = 0;
    // Once the child is reaped nothing writes to the file any more, and its size and header can be
    // compared at rest.
    waitpid(child, &status, 0);
    EXPECT_LE(worstLagSeconds, 1.0);
    std::string out;
    // Python's wave module takes the frame count from the header, and getsize adds the real length
    // on disk. An error message instead of four numbers fails the sscanf below.
    vexatest::runCommand("python3 -c \"import wave,os,sys; w=wave.open(sys.argv[1]); "
                         "print(w.getnframes(), w.getnchannels(), w.getsampwidth(), os.path.getsize(sys.argv[1]))\" '" +
                             path + "' 2>&1",
                         &out);
    long long frames = -1, size = -1;
    int channels = 0, width = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "%lld %d %d %lld", &frames, &channels, &width, &size), 4) << out;
    EXPECT_EQ(channels, format.channels);
    EXPECT_EQ(width * 8, format.bits);
    const long long onDisk = (size - recordfile::HEADER_BYTES) / align;
    // The header may trail the disk by one second, 48000 frames, but must never promise more audio
    // than is there.
    EXPECT_GE(frames, onDisk - 48000) << out;
    EXPECT_LE(frames, onDisk);
    // About 1.1 s before the signal and 3 s of watching make over 4 s of audio; less the permitted
    // second of lag, 2 s leaves a margin for a slow machine.
    EXPECT_GT(frames, 48000 * 2);
}

INSTANTIATE_TEST_SUITE_P(Formats, KilledRecorder,
                         testing::Values(KilledFormat{1, 16}, KilledFormat{2, 16}, KilledFormat{1, 24},
                                         KilledFormat{2, 24}),
                         [](const testing::TestParamInfo<KilledFormat>& i) {
                             // Gives names such as Mono16Bit or Stereo24Bit. They must be unique
                             // and made of letters, digits or underscores for the test framework
                             // to accept them.
                             return (i.param.channels == 1 ? std::string("Mono") : std::string("Stereo")) +
                                    std::to_string(i.param.bits) + "Bit";
                         });
