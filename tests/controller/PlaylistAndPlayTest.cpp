// Playlist files, file playback through the controller and the conversion
// of MPEG files into the recording folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <cmath>

#include "AudioSystem.h"
#include "CZuzeLib.h"
#include "ControllerFixture.h"
#include "MediaCodes.h"
#include "PeerProcess.h"
#include "VirtualAudioBackend.h"
#include "VirtualStudio.h"
#include "WaveFiles.h"
#include "livelib.h"
#include "playlist.h"

using vexatest::ScratchDir;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Builds a list entry that owns its parts array. The array is allocated even when parts is empty,
// so ReleaseFileToPublish must be called on each entry once the playlist has been written. Part
// bounds and total are frame numbers, and the display name is the file name without its last
// extension.
FileToPublish entry(const QString& path, std::vector<PublishPart> parts, int total) {
    FileToPublish e{};
    SetPublishPath(e, path);
    SetPublishDisplayName(e, QFileInfo(path).completeBaseName());
    e.totalFrames = total;
    e.partCount = int(parts.size());
    e.parts = new PublishPart[parts.size()];
    std::copy(parts.begin(), parts.end(), e.parts);
    return e;
}

// A controller that can play without being connected: the virtual studio is installed and named as
// both input and output, a station is chosen, and an engine is set up by hand. The tests then call
// the controller directly and pull output blocks themselves.
struct Player : ctltest::Controller {
    Player() {
        VirtualAudioConfig config;
        config.stepped = true;
        VirtualDeviceConfig d = vexatest::studioDevice();
        d.rates = {{44100, 44100}, {48000, 48000}};
        config.devices = {d};
        InstallAudioBackend(std::make_unique<VirtualAudioBackend>(config));
        for (VexaAudioDevice* dev : {&lib.Input, &lib.Output}) {
            dev->name = "Studio";
            dev->channels = {AudioChannel{0, "1"}, AudioChannel{1, "2"}};
        }
        choose(ctltest::makeStation("127.0.0.1:5004", PROTOCOL_RTP));
        // None of these tests calls Connect, so the engine is created here and initialised from
        // the controller's own m_init.
        lib.m_engine = new livelib();
        lib.m_engine->Init(&lib.m_init);
    }
};

}  // namespace

TEST(Playlist, RelativePathsPartsAndMissingFiles) {
    ctltest::app();
    ScratchDir p("vexa-lpl");
    QDir().mkpath(q(p.file("sub")));
    // The frame counts 10000, 12000 and 14000 are repeated as the totals of the entries below, so
    // the two must be changed together.
    const std::string a = p.wave("sub/a.wav", 2, 16, vexatest::SineSamples(10000, 2, 48000, 440, 0.3));
    const std::string b = p.wave("b.wav", 2, 16, vexatest::SineSamples(12000, 2, 48000, 440, 0.3));
    const std::string c = p.wave("c.wav", 2, 16, vexatest::SineSamples(14000, 2, 48000, 440, 0.3));
    FileToPublish list[3] = {entry(q(a), {{1000, 5000}, {8000, 9000}}, 10000), entry(q(b), {}, 12000),
                             entry(q(c), {{0, 14000}}, 14000)};
    {
        // The playlist lives only in this block. What follows checks the stored keys rather than
        // the object's memory.
        playlist pl;
        ASSERT_TRUE(pl.NewFile(q(p.file("show.lpl")), 3, list));
    }
    for (FileToPublish& e : list) ReleaseFileToPublish(&e);
    QSettings raw(q(p.file("show.lpl")), QSettings::IniFormat);
    // Names are stored relative to the list's own folder, which is what lets the folder be moved.
    EXPECT_EQ(raw.value("item_0/name").toString(), "sub/a.wav");
    // Parts are numbered from 0, so part_1 is the second one, 8000 to 9000.
    EXPECT_EQ(raw.value("item_0/part_1/start").toLongLong(), 8000);

    // Copied to another folder, the entries resolve there.
    ScratchDir other("vexa-lpl");
    vexatest::runCommand("cp -r '" + p.path + "/.' '" + other.path + "/'");
    playlist moved;
    ASSERT_EQ(moved.LoadFile(q(other.file("show.lpl")), false), 3);
    // The original folder still exists, so loading alone would also succeed with paths that point
    // back there. Only this comparison shows that the entry resolved beside the copied list.
    EXPECT_EQ(PublishPath(moved.entries()[0]), q(other.file("sub/a.wav")));
    // Two parts were written for this entry, but a loaded entry carries one: the first, 1000 to
    // 5000.
    ASSERT_EQ(moved.entries()[0].partCount, 1);
    EXPECT_EQ(moved.entries()[0].parts[0].start, 1000);
    EXPECT_EQ(moved.entries()[0].parts[0].end, 5000);
    // No parts stored: start 0, end the total.
    EXPECT_EQ(moved.entries()[1].parts[0].start, 0);
    EXPECT_EQ(moved.entries()[1].parts[0].end, 12000);
    EXPECT_EQ(PublishDisplayName(moved.entries()[2]), "c");

    // A deleted middle file fails the whole list unless missing files are accepted.
    QFile::remove(q(other.file("b.wav")));
    playlist broken;
    EXPECT_EQ(broken.LoadFile(q(other.file("show.lpl")), false), 0);
    EXPECT_EQ(broken.count(), 0);
    // The missing file is counted too: it keeps its place, so the result is 3 and not 2.
    EXPECT_EQ(broken.LoadFile(q(other.file("show.lpl")), true), 3);

    // Saving two entries leaves the others' keys, but the size says two.
    ASSERT_TRUE(broken.WriteNewParts(broken.entries(), 2));
    QSettings after(q(other.file("show.lpl")), QSettings::IniFormat);
    // Stale item_2 keys remain in the file, so a reader must go by size/size and not by which
    // items it finds.
    EXPECT_EQ(after.value("size/size").toInt(), 2);
    EXPECT_TRUE(after.contains("item_2/name"));

    // Positions past 32 bits are kept.
    FileToPublish big = entry(q(a), {{5000000000LL, 6000000000LL}}, 10000);
    {
        playlist pl;
        ASSERT_TRUE(pl.NewFile(q(p.file("big.lpl")), 1, &big));
        EXPECT_TRUE(pl.Contains(q(a)));
        EXPECT_TRUE(pl.Rename(q(a), q(b)));
        // The first rename took this path out of the list, so there is nothing left to rename.
        EXPECT_FALSE(pl.Rename(q(a), q(b)));
        // A path too long for an entry is refused, not stored empty.
        EXPECT_FALSE(pl.Rename(q(b), QString(300, 'x')));
        EXPECT_TRUE(pl.Contains(q(b)));
    }
    ReleaseFileToPublish(&big);
    playlist back;
    ASSERT_EQ(back.LoadFile(q(p.file("big.lpl")), true), 1);
    // Cut to 32 bits, 5000000000 would come back as 705032704.
    EXPECT_EQ(back.entries()[0].parts[0].start, 5000000000LL);
}

TEST(Play, SetPlayFileStartPositionProgressAndWrap) {
    Player c;
    ScratchDir dir("vexa-play");
    const std::string one = dir.wave("one.wav", 2, 16, vexatest::SineSamples(48000 * 3, 2, 48000, 440, 0.3));
    ASSERT_EQ(c.lib.SetPlayFile(q(one)), MEDIA_DONE);
    EXPECT_EQ(c.lib.m_playSeconds.load(), 4) << "3 s + 1";
    ASSERT_EQ(c.lib.Play(1500, false), MEDIA_DONE);
    // The start is given in milliseconds but the position counts frames at the file's rate: 1500
    // ms * 48000 / 1000 = 72000.
    EXPECT_EQ(c.lib.m_playPosition.load(), 72000);
    EXPECT_TRUE(c.sawCall("one", CALLCODE_PLAYING));
    // 441 frames at 44.1 kHz out advance a 48 kHz file by 480.
    c.lib.m_init.outputRate = 44100;
    c.lib.m_init.outputDeviceChannels = 2;
    c.lib.m_outputBits = 32;
    QSignalSpy shown(&c.lib, &CZuzeLib::newPlayingSample);
    // 441 stereo frames are 10 ms at 44.1 kHz. Samples are 32 bits wide, hence the 4 bytes each in
    // the calls below.
    std::vector<int32_t> block(441 * 2);
    ASSERT_EQ(c.lib.AudioOutputBuffer(block.data(), int(block.size() * 4)), int(block.size() * 4));
    EXPECT_EQ(c.lib.m_playPosition.load(), 72480);
    EXPECT_EQ(shown.count(), 0) << "not yet 20 ms past the start";
    c.lib.AudioOutputBuffer(block.data(), int(block.size() * 4));
    c.lib.AudioOutputBuffer(block.data(), int(block.size() * 4));
    ASSERT_GE(shown.count(), 1);
    // With 480 file frames a block, three blocks reach 73440, which is 1530 ms, and the signal
    // reports 20 ms less: 1510. A signal sent after the second block would have carried 1500 and
    // failed here.
    EXPECT_EQ(shown.at(0).at(0).toInt(), int(c.lib.m_playPosition.load() * 1000 / 48000 - 20));
    ASSERT_EQ(c.lib.Play(PLAY_STOP_REQUEST, false), MEDIA_DONE);
    EXPECT_FALSE(c.lib.m_playing.load());

    // A list of three wraps from the last entry to the first.
    const std::string b = dir.wave("b.wav", 2, 16, vexatest::SineSamples(4800, 2, 48000, 440, 0.3));
    const std::string d = dir.wave("d.wav", 2, 16, vexatest::SineSamples(4800, 2, 48000, 440, 0.3));
    FileToPublish list[3] = {entry(q(one), {}, 0), entry(q(b), {}, 0), entry(q(d), {}, 0)};
    {
        playlist pl;
        ASSERT_TRUE(pl.NewFile(q(dir.file("three.lpl")), 3, list));
    }
    for (FileToPublish& e : list) ReleaseFileToPublish(&e);
    ASSERT_EQ(c.lib.SetPlayFile(q(dir.file("three.lpl"))), MEDIA_DONE);
    // The spy is attached before the start so that the start's own signal is counted as the first
    // of the two expected below.
    QSignalSpy nr(&c.lib, &CZuzeLib::PlayListFileNrUpdated);
    // Entries count from 0, so 2 is the last of the three.
    c.lib.NewPlaylistStart(2);
    EXPECT_EQ(c.lib.PlayName(), "three/d");
    if (!c.lib.m_engine) {  // stopping the playback let the idle engine go
        c.lib.m_engine = new livelib();
        c.lib.m_engine->Init(&c.lib.m_init);
    }
    // The end of the file is set by hand instead of playing d.wav out. myplayFileEnd then moves on
    // from entry 2 to entry 0.
    c.lib.m_playEnded = true;
    c.lib.myplayFileEnd();
    ASSERT_EQ(nr.count(), 2);
    EXPECT_EQ(nr.at(1).at(0).toInt(), 0);
    EXPECT_EQ(c.lib.m_playIndex.load(), 0);

    // An MP3 must be converted first; the entries are kept.
    vexatest::writeFile(dir.file("x.mp3"), "not really");
    // The content is not MPEG at all, yet the answer is the same, so a real MP3 is not needed
    // here.
    EXPECT_EQ(c.lib.SetPlayFile(q(dir.file("x.mp3"))), PLAYFILE_CONVERT_FIRST);
    EXPECT_EQ(c.lib.m_playSetup.fileCount, 3);
    EXPECT_EQ(c.lib.SetPlayFile(q(dir.file("missing.wav"))), MEDIA_NOT_DONE);
    // Neither refusal replaces the current choice: the list's path stays, as its three entries
    // did.
    EXPECT_EQ(c.lib.m_playFile, q(dir.file("three.lpl")));
    c.lib.AudioOff();
}

TEST(Convert, Mp3BecomesARecordingCloseToMpg123) {
    if (!vexatest::haveProgram("lame") || !vexatest::haveProgram("mpg123")) GTEST_SKIP() << "lame or mpg123 missing";
    Player c;
    ScratchDir dir("vexa-conv");
    QDir().mkpath(q(dir.file("rec")));
    c.lib.m_recordFolder = q(dir.file("rec"));
    ASSERT_TRUE(vexatest::SoxSine(dir.file("src.wav"), 48000, 2, 16, false, 3.0, 997, -6.0));
    ASSERT_EQ(vexatest::runCommand("lame --quiet -b 192 '" + dir.file("src.wav") + "' '" + dir.file("talk.mp3") + "'"), 0);
    // mpg123 decodes the same MP3 independently, and its result is the reference for the import.
    ASSERT_EQ(vexatest::runCommand("mpg123 -q -w '" + dir.file("ref.wav") + "' '" + dir.file("talk.mp3") + "'"), 0);
    QSignalSpy progress(&c.lib, &CZuzeLib::convertProgress);
    const QString out = c.lib.ConvertFile(q(dir.file("talk.mp3")));
    ASSERT_EQ(out, q(dir.file("rec/talk.wav")));
    ASSERT_GE(progress.count(), 1);
    EXPECT_EQ(progress.last().at(0).toInt(), 100);
    const auto mine = vexatest::SoxDecode(out.toStdString());
    const auto ref = vexatest::SoxDecode(dir.file("ref.wav"));
    ASSERT_FALSE(mine.empty());
    // mpg123 drops the encoder's delay and padding, the import keeps whole
    // frames: line the two up first (a lag of whole stereo frames), then
    // compare where both have audio.
    auto rms = [&](long lag, size_t count) {
        // Skips lag samples of the import and gives the RMS difference from the reference in
        // 16-bit steps. With no overlap it returns 1e9, so an empty comparison can never win the
        // search.
        double sum = 0;
        size_t used = 0;
        for (size_t i = 0; i < count && i + size_t(lag) < mine.size() && i < ref.size(); ++i, ++used) {
            const double d = double(mine[i + size_t(lag)] >> 16) - double(ref[i] >> 16);
            sum += d * d;
        }
        return used ? std::sqrt(sum / double(used)) : 1e9;
    };
    long best = 0;
    // Lags count interleaved samples, so steps of 2 keep left against left, and 8000 samples are
    // 4000 stereo frames. Each try compares 4800 samples, or 50 ms, and on a tie the smaller lag
    // stays.
    for (long lag = 0; lag <= 2 * 4000; lag += 2)
        if (rms(lag, 4800) < rms(best, 4800)) best = lag;
    // Once aligned, the import may run past the reference by at most 4608 samples, or 2304 stereo
    // frames, and may not be shorter.
    EXPECT_LE(mine.size() - size_t(best), ref.size() + 2 * 2304);
    EXPECT_GE(mine.size() - size_t(best), ref.size());
    // The short search only finds the lag; this check covers the reference's whole length and
    // allows an RMS error of one 16-bit step.
    EXPECT_LE(rms(best, ref.size()), 1.0) << "lag " << best;
    // A WAVE file is copied; a second copy keeps the first as a backup.
    const QString copied = c.lib.ConvertFile(q(dir.file("src.wav")));
    EXPECT_EQ(copied, q(dir.file("rec/src.wav")));
    EXPECT_EQ(c.lib.ConvertFile(q(dir.file("src.wav"))), copied);
    // The newest copy keeps the plain name and the earlier one is renamed, so a name already
    // returned now refers to the newer file.
    EXPECT_EQ(QDir(q(dir.file("rec"))).entryList({"src_Backup_*.wav"}).size(), 1);
    // Not audio at all: the path comes back unchanged.
    vexatest::writeFile(dir.file("note.txt"), "hello");
    EXPECT_EQ(c.lib.ConvertFile(q(dir.file("note.txt"))), q(dir.file("note.txt")));
    // An unwritable folder yields no name.
    c.lib.m_recordFolder = q(dir.file("note.txt") + "/x");
    // The folder's path runs through a regular file, so it cannot be created whatever rights the
    // test runs with. The empty name tells this failure apart from a file that is not audio, whose
    // own path is returned.
    EXPECT_EQ(c.lib.ConvertFile(q(dir.file("talk.mp3"))), QString());
}

TEST(Convert, GoesToTheFolderGivenAndNowhereWithoutOne) {
    Player c;
    ScratchDir dir("vexa-conv-folder");
    QDir().mkpath(q(dir.file("given")));
    ASSERT_TRUE(vexatest::SoxSine(dir.file("src.wav"), 48000, 1, 16, false, 0.5, 440, -6.0));
    c.lib.m_recordFolder.clear();
    EXPECT_EQ(c.lib.ConvertFile(q(dir.file("src.wav"))), QString()) << "no recording folder known";
    // The folder argument is enough by itself, even while the controller has none.
    EXPECT_EQ(c.lib.ConvertFile(q(dir.file("src.wav")), q(dir.file("given"))), q(dir.file("given/src.wav")));
    EXPECT_TRUE(QFileInfo::exists(q(dir.file("given/src.wav"))));
    // The controller's own folder is left as it was.
    EXPECT_TRUE(c.lib.m_recordFolder.isEmpty());
}
