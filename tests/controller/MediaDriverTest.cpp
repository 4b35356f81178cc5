// tools/vexa-engine's media options: recordings through the controller's
// recorder, playback of files and playlists into the stream, imports; and
// the low-space warning tone in the sent audio.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <sys/mount.h>
#include <unistd.h>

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

int Driver(const std::string& args, std::string* out) {
    return vexatest::runCommand(vexatest::binaryDir() + "/bin/vexa-engine " + args + " 2>&1", out);
}

std::string Probe(const std::string& path) {
    std::string out;
    vexatest::runCommand("ffprobe -v error -show_entries stream=codec_name,channels,sample_rate,duration -of "
                         "default=nw=1 '" + path + "' 2>&1",
                         &out);
    return out;
}

double Duration(const std::string& probe) {
    const size_t at = probe.find("duration=");
    return at == std::string::npos ? -1 : std::atof(probe.c_str() + at + 9);
}

// The dominant DTMF keys multimon-ng hears in a recording.
std::string DtmfKeys(const std::string& wav, const std::string& dir) {
    const std::string raw = dir + "/dtmf22.raw";
    if (vexatest::runCommand("sox '" + wav + "' -t raw -r 22050 -e signed -b 16 -c 1 -L '" + raw + "' remix 1") != 0)
        return "sox failed";
    std::string decoded;
    vexatest::runCommand("multimon-ng -q -t raw -a DTMF '" + raw + "' 2>/dev/null", &decoded);
    std::string keys;
    const std::string tag = "DTMF: ";
    for (size_t at = decoded.find(tag); at != std::string::npos; at = decoded.find(tag, at + 1))
        if (keys.empty() || keys.back() != decoded[at + tag.size()]) keys += decoded[at + tag.size()];
    return keys;
}

}  // namespace

TEST(MediaDriver, RecordsThroughTheRecorderInEveryNamingAndMode) {
    ScratchDir dir("vexa-mdrv");
    ASSERT_TRUE(vexatest::SoxSine(dir.file("tone.wav"), 48000, 1, 16, false, 2.0, 997, -6.0));
    std::string out;
    ASSERT_EQ(Driver("--input '" + dir.file("tone.wav") + "' --fast --record '" + dir.file("rec/take.wav") +
                         "' --record-template '%b_%n'",
                     &out),
              0)
        << out;
    const std::string take = dir.file("rec/take_001.wav");
    EXPECT_NE(out.find("recorded=" + take), std::string::npos) << out;
    const std::string probe = Probe(take);
    EXPECT_NE(probe.find("codec_name=pcm_s24le"), std::string::npos) << probe;
    EXPECT_NEAR(Duration(probe), 2.0, 0.01) << probe;

    // Separate files: the sent side and the play-out side.
    ASSERT_EQ(Driver("--input '" + dir.file("tone.wav") + "' --pace 4 --record '" + dir.file("sep/show.wav") +
                         "' --record-mode 5 --device-output '" + dir.file("device.wav") + "'",
                     &out),
              0)
        << out;
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir.file("sep/show.out.wav")))) << out;
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir.file("sep/show.in.wav")))) << out;
    // Separate channels: two of them.
    ASSERT_EQ(Driver("--input '" + dir.file("tone.wav") + "' --fast --record '" + dir.file("ch/two.wav") +
                         "' --record-mode 4",
                     &out),
              0)
        << out;
    EXPECT_NE(Probe(dir.file("ch/two.wav")).find("channels=2"), std::string::npos) << Probe(dir.file("ch/two.wav"));

    // Bad modes are refused; an unwritable folder fails the run.
    EXPECT_EQ(Driver("--seconds 0.1 --record x.wav --record-mode 3", &out), 2) << out;
    EXPECT_EQ(Driver("--seconds 0.1 --record '" + dir.file("tone.wav") + "/x/y.wav' --record-mode 0", &out), 1)
        << out;
    EXPECT_NE(out.find("cannot write a recording in " + dir.file("tone.wav") + "/x"), std::string::npos) << out;
}

// --record FILE.wav alone names exactly FILE.wav; a run without --stations,
// --send-to or --listen sends nothing; a run of --play alone lasts as long
// as the file plays; a playback that cannot run, or one that has no end in a
// run that sends, is refused.
TEST(MediaDriver, RecordsUnderItsOwnNameAndPlaysAsLongAsTheFile) {
    ScratchDir dir("vexa-mdrv");
    ASSERT_TRUE(vexatest::SoxSine(dir.file("tone.wav"), 48000, 2, 16, false, 1.0, 997, -6.0));
    ASSERT_TRUE(vexatest::SoxSine(dir.file("short.wav"), 48000, 2, 16, false, 0.5, 1000, -6.0));
    std::string out;
    ASSERT_EQ(Driver("--input '" + dir.file("tone.wav") + "' --pace 4 --stats --record '" + dir.file("plain.wav") + "'",
                     &out),
              0)
        << out;
    EXPECT_NE(out.find("recorded=" + dir.file("plain.wav") + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("datagrams=0\n"), std::string::npos) << out;
    std::string probe = Probe(dir.file("plain.wav"));
    EXPECT_NE(probe.find("codec_name=pcm_s24le"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=1"), std::string::npos) << probe;  // the default station is mono
    EXPECT_NEAR(Duration(probe), 1.0, 0.01) << probe;

    ASSERT_EQ(Driver("--play '" + dir.file("short.wav") + "' --pace 4 --record '" + dir.file("played.wav") + "'", &out),
              0)
        << out;
    probe = Probe(dir.file("played.wav"));
    EXPECT_NEAR(Duration(probe), 0.5, 0.05) << probe;

    EXPECT_EQ(Driver("--play '" + dir.file("plain.txt") + "' --seconds 0.1", &out), 1) << out;
    vexatest::writeFile(dir.file("note.txt"), "text");
    EXPECT_EQ(Driver("--play '" + dir.file("note.txt") + "' --seconds 0.1", &out), 1) << out;
    EXPECT_NE(out.find("cannot play"), std::string::npos) << out;
    EXPECT_EQ(Driver("--play '" + dir.file("short.wav") + "' --send-to 127.0.0.1:9", &out), 1) << out;
    EXPECT_NE(out.find("--play without --seconds or --input"), std::string::npos) << out;
}

// A recording needs room for 30 minutes to start; one whose disk fills up
// while it runs ends the run with the controller's text (what was written
// stays). An 8 kHz device keeps the volumes small.
TEST(MediaDriver, ARecordingWithoutRoomFailsTheRun) {
    ScratchDir dir("vexa-mdrv");
    ASSERT_TRUE(vexatest::SoxSine(dir.file("low.wav"), 8000, 1, 16, false, 8.0, 400, -6.0));
    const std::string volume = vexatest::makeTempDir("vexa-vol");
    if (mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "tmpfs cannot be mounted here";
    std::string out;
    EXPECT_EQ(Driver("--seconds 0.2 --record '" + volume + "/r.wav'", &out), 1) << out;
    EXPECT_NE(out.find("30 minutes or less"), std::string::npos) << out;
    umount2(volume.c_str(), MNT_DETACH);

    // 30 minutes of 8 kHz mono 24-bit take 43.2 MB.
    ASSERT_EQ(mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=48m"), 0);
    vexatest::PeerProcess driver;
    ASSERT_TRUE(driver.start({vexatest::binaryDir() + "/bin/vexa-engine", "--input", dir.file("low.wav"), "--record",
                              volume + "/r.wav"},
                             dir.file("driver.log")));
    // Once the recording is on the disk, the disk fills up.
    bool recording = false;
    for (int waited = 0; waited < 20000 && !recording && driver.running(); waited += 20) {
        recording = QFileInfo(QString::fromStdString(volume + "/r.wav")).size() > 0;
        if (!recording) usleep(20000);
    }
    EXPECT_TRUE(recording) << driver.log();
    vexatest::runCommand("dd if=/dev/zero of='" + volume + "/fill' bs=64k 2>/dev/null");
    EXPECT_EQ(driver.wait(30000), 1) << driver.log();
    EXPECT_NE(driver.log().find("Recording stopped: can not write to " + volume), std::string::npos) << driver.log();
    umount2(volume.c_str(), MNT_DETACH);
    rmdir(volume.c_str());
}

// A plain RTP station's send records and plays through the controller too:
// the recording holds the sent side, a played file replaces the input.
TEST(MediaDriver, ASendRecordsAndPlays) {
    ScratchDir dir("vexa-mdrv");
    ASSERT_TRUE(vexatest::SoxSine(dir.file("in.wav"), 48000, 2, 16, false, 2.0, 700, -6.0));
    ASSERT_TRUE(vexatest::SoxSine(dir.file("file.wav"), 48000, 2, 16, false, 2.0, 1500, -6.0));
    vexatest::writeFile(dir.file("s.csv"),
                        "profile,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate\nl16,127.0.0.1:9,rtp,L16,stereo,48000,"
                        "64000\n");
    const std::string sendTo = " --send-to 127.0.0.1:" + std::to_string(vexatest::freePort(vexatest::Proto::Udp));
    const std::string station = "--stations '" + dir.file("s.csv") + "' --station l16 --stats";
    struct Case {
        std::string args;
        int hz;
    } cases[] = {
        {" --input '" + dir.file("in.wav") + "' --fast --record '" + dir.file("sent.wav") + "'", 700},
        {" --play '" + dir.file("file.wav") + "' --seconds 1 --pace 2 --record '" + dir.file("played.wav") + "'", 1500},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_EQ(Driver(station + sendTo + c.args, &out), 0) << c.args << "\n" << out;
        const size_t at = out.find("recorded=");
        ASSERT_NE(at, std::string::npos) << out;
        const std::string file = out.substr(at + 9, out.find('\n', at) - at - 9);
        EXPECT_GT(std::atoi(out.c_str() + out.find("datagrams=") + 10), 0) << out;
        std::string stat;
        vexatest::runCommand("sox '" + file + "' -n remix 1 stat 2>&1", &stat);
        const size_t rough = stat.find("frequency:");
        ASSERT_NE(rough, std::string::npos) << stat;
        EXPECT_NEAR(std::atoi(stat.c_str() + rough + 10), c.hz, 5) << stat;
        EXPECT_NE(Probe(file).find("channels=2"), std::string::npos) << Probe(file);
    }
}

TEST(MediaDriver, PlaysFilesAndListsIntoTheStream) {
    ScratchDir dir("vexa-mdrv");
    ASSERT_TRUE(vexatest::SoxSine(dir.file("a.wav"), 48000, 2, 16, false, 1.0, 1000, -6.0));
    ASSERT_TRUE(vexatest::SoxSine(dir.file("b.wav"), 48000, 2, 16, false, 0.5, 1000, -6.0));
    FileToPublish list[2] = {};
    SetPublishPath(list[0], QString::fromStdString(dir.file("a.wav")));
    SetPublishPath(list[1], QString::fromStdString(dir.file("b.wav")));
    {
        playlist pl;
        ASSERT_TRUE(pl.NewFile(QString::fromStdString(dir.file("show.lpl")), 2, list));
    }
    std::string out;
    ASSERT_EQ(Driver("--play '" + dir.file("show.lpl") + "' --pace 4 --record '" + dir.file("rec/sent.wav") +
                         "' --record-mode 0",
                     &out),
              0)
        << out;
    std::string stat;
    vexatest::runCommand("sox '" + dir.file("rec/sent.wav") + "' -n stat 2>&1", &stat);
    const size_t rough = stat.find("frequency:");
    ASSERT_NE(rough, std::string::npos) << stat;
    EXPECT_NEAR(std::atoi(stat.c_str() + rough + 10), 1000, 5) << stat;
    // The whole list is played: 1.5 s of tone in the sent audio.
    std::string active;
    vexatest::runCommand("sox '" + dir.file("rec/sent.wav") + "' -n silence 1 0.01 1% reverse silence 1 0.01 1% "
                         "reverse stat 2>&1 | grep Length",
                         &active);
    const size_t colon = active.find(':');
    ASSERT_NE(colon, std::string::npos) << active;
    EXPECT_NEAR(std::atof(active.c_str() + colon + 1), 1.5, 0.05) << active;

    EXPECT_EQ(Driver("--play '" + dir.file("missing.wav") + "'", &out), 1) << out;
}

TEST(MediaDriver, ConvertsAnMp3IntoTheRecordFolder) {
    ScratchDir dir("vexa-mdrv");
    ASSERT_TRUE(vexatest::SoxSine(dir.file("src.wav"), 48000, 2, 16, false, 1.0, 997, -6.0));
    ASSERT_EQ(vexatest::runCommand("lame --quiet -b 192 '" + dir.file("src.wav") + "' '" + dir.file("talk.mp3") + "'"),
              0);
    std::string out;
    ASSERT_EQ(Driver("--convert '" + dir.file("talk.mp3") + "' --record '" + dir.file("lib/x.wav") + "'", &out), 0)
        << out;
    EXPECT_NE(out.find("converted=" + dir.file("lib/talk.wav")), std::string::npos) << out;
    const std::string probe = Probe(dir.file("lib/talk.wav"));
    EXPECT_NE(probe.find("codec_name=pcm_s16le"), std::string::npos) << probe;
    EXPECT_NEAR(Duration(probe), 1.0, 0.1) << probe;
    vexatest::writeFile(dir.file("note.txt"), "text");
    EXPECT_EQ(Driver("--convert '" + dir.file("note.txt") + "'", &out), 1) << out;
}

TEST(MediaDriver, LowSpaceWarningToneIsInTheSentAudio) {
    if (!vexatest::haveProgram("multimon-ng")) GTEST_SKIP() << "multimon-ng missing";
    // 959 s of mono 16-bit 48 kHz left on a small volume.
    const std::string volume = vexatest::makeTempDir("vexa-vol");
    if (mount("tmpfs", volume.c_str(), "tmpfs", 0, ("size=" + std::to_string(959LL * 96000 + 4095)).c_str()) != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    ScratchDir dir("vexa-mdrv");
    {
        VirtualAudioConfig config;
        config.stepped = true;
        VirtualDeviceConfig d = vexatest::studioDevice();
        d.rates = {{48000, 48000}};
        config.devices = {d};
        InstallAudioBackend(std::make_unique<VirtualAudioBackend>(config));
        ctltest::Controller c;
        for (VexaAudioDevice* dev : {&c.lib.Input, &c.lib.Output}) {
            dev->name = "Studio";
            dev->channels = {AudioChannel{0, "1"}, AudioChannel{1, "2"}};
        }
        c.choose(ctltest::makeStation("127.0.0.1:5004", PROTOCOL_RTP));
        c.lib.m_init.channels = 1;
        c.lib.m_engine = new livelib();
        c.lib.m_engine->Init(&c.lib.m_init);
        ASSERT_EQ(c.lib.AudioOn(), AUDIO_ON_OK);
        ASSERT_FALSE(c.lib.SetRecordFile(QString::fromStdString(dir.path), "Sent", 1, "%b_%n"));
        c.lib.m_callButton = true;
        c.lib.m_callState = CALL_CONNECTED;  // a call on the air: the sent audio is recorded
        ASSERT_EQ(c.lib.Record(true), MEDIA_DONE);
        std::vector<int32_t> silence(480 * 2);
        for (int i = 0; i < 50; ++i) c.lib.AudioInputBuffer(silence.data(), int(silence.size() * 4));
        // The periodic check finds 959 s left on the volume: code 300 and key 1 in the stream.
        c.lib.getRecordRemainTime(QString::fromStdString(volume), 1, 16, false);
        EXPECT_TRUE(c.sawCall(QString(), CALLCODE_RECORD_LOW_SPACE));
        for (int i = 0; i < 200; ++i) {
            std::vector<int32_t> block(silence);
            c.lib.AudioInputBuffer(block.data(), int(block.size() * 4));
            if (i % 10 == 0) c.lib.myrecordTimer();
        }
        const QString file = c.lib.m_outRecorder->FullFileName();
        ASSERT_EQ(c.lib.Record(false), MEDIA_DONE);
        EXPECT_EQ(DtmfKeys(file.toStdString(), dir.path), "1");
        c.lib.AudioOff();
    }
    umount2(volume.c_str(), MNT_DETACH);
    rmdir(volume.c_str());
}
