// The controller's recording control, playback and conversion, with the
// virtual audio backend, real files, small tmpfs volumes and lame/mpg123.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <atomic>
#include <cmath>
#include <thread>
#include <sys/mount.h>

#include "AudioSystem.h"
#include "CZuzeLib.h"
#include "CodecId.h"
#include "ControllerFixture.h"
#include "MediaCodes.h"
#include "PeerProcess.h"
#include "ThemedText.h"
#include "ToneAnalysis.h"
#include "VirtualAudioBackend.h"
#include "VirtualStudio.h"
#include "WaveFiles.h"
#include "livelib.h"
#include "playlist.h"

using vexatest::ScratchDir;

namespace {

void useStudio() {
    VirtualAudioConfig config;
    config.stepped = true;
    VirtualDeviceConfig d = vexatest::studioDevice();
    d.rates = {{44100, 44100}, {48000, 48000}};
    config.devices = {d};
    InstallAudioBackend(std::make_unique<VirtualAudioBackend>(config));
}

VexaAudioDevice device(std::vector<int> indexes) {
    VexaAudioDevice d;
    d.name = "Studio";
    for (int i : indexes) d.channels.append(AudioChannel{i, QString::number(i + 1)});
    return d;
}

// A controller on the virtual studio device with an engine and a station.
struct Media : ctltest::Controller {
    Media() {
        useStudio();
        lib.Input = device({0, 1});
        lib.Output = device({0, 1});
        choose(ctltest::makeStation("127.0.0.1:5004", PROTOCOL_RTP));
        lib.m_station.channels = 1;
        lib.m_init.channels = 1;
        lib.m_engine = new livelib();
        lib.m_engine->Init(&lib.m_init);
    }
    // Audio on, the output side at 48 kHz in stereo, 20 ms engine blocks.
    void outputOn() {
        ASSERT_EQ(lib.AudioOn(), AUDIO_ON_OK);
        lib.m_init.outputRate = 48000;
        lib.m_init.outputDeviceChannels = 2;
        lib.m_init.decodeAheadMs = 20;
        lib.m_outputBits = 32;
    }
    // Runs the output entry for `blocks` blocks of 20 ms.
    void playBlocks(int blocks) {
        for (int i = 0; i < blocks; ++i) {
            std::vector<int32_t> out(960 * 2);
            lib.AudioOutputBuffer(out.data(), int(out.size() * 4));
        }
    }
    bool saw(int code) {
        std::lock_guard<std::mutex> g(lock);
        for (const auto& c : calls)
            if (c.second == code) return true;
        return false;
    }
    QString textOf(int code) {
        std::lock_guard<std::mutex> g(lock);
        for (const auto& c : calls)
            if (c.second == code) return c.first;
        return QString();
    }
};

// A tmpfs of the given size, unmounted when it goes; empty path when none can be mounted.
struct SmallVolume {
    std::string path;
    explicit SmallVolume(long long bytes) {
        path = vexatest::makeTempDir("vexa-vol");
        const std::string options = "size=" + std::to_string(bytes);
        if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            rmdir(path.c_str());
            path.clear();
        }
    }
    ~SmallVolume() {
        if (path.empty()) return;
        umount2(path.c_str(), MNT_DETACH);
        rmdir(path.c_str());
    }
};

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TEST(ControllerRecord, NamesOfTheRecorderAndTheDisplay) {
    Media m;
    ScratchDir dir("vexa-media");
    ASSERT_FALSE(m.lib.SetRecordFile(q(dir.path), "Studio_A.1", 7, "%b_%n"));
    EXPECT_EQ(QFileInfo(m.lib.m_outRecorder->FullFileName()).fileName(), "Studio A 1_007.wav");
    EXPECT_EQ(m.lib.ExpandRecordName(), "Studio A 1 (007)");
    ASSERT_FALSE(m.lib.SetRecordFile(q(dir.path), "Take", 123, "%n"));
    EXPECT_EQ(m.lib.ExpandRecordName(), "(123)");
    std::snprintf(m.lib.m_station.name, sizeof m.lib.m_station.name, "Rome");
    ASSERT_FALSE(m.lib.SetRecordFile(q(dir.path), "Take", 3, "%d_%s"));
    EXPECT_TRUE(QFileInfo(m.lib.m_outRecorder->FullFileName())
                    .fileName()
                    .contains(QRegularExpression("^Rome_\\d{6}-\\d{6}\\.wav$")));
    EXPECT_EQ(m.lib.ExpandRecordName(), "Rome (..)");
    // An empty template counts on from the highest number in the folder.
    vexatest::writeFile(dir.file("Take_999.wav"), "x");
    vexatest::writeFile(dir.file("Take_1000.wav"), "x");
    ASSERT_FALSE(m.lib.SetRecordFile(q(dir.path), "Take", 4, ""));
    EXPECT_EQ(m.lib.m_recordCounter, 1001);
    QString cleaned = " a<b>:c ";
    SanitizeFileName(cleaned);
    EXPECT_EQ(cleaned, "abc");
    // A folder that cannot be made is reported and keeps the prepared recorder.
    QSignalSpy folderError(&m.lib, &CZuzeLib::DefaultRecordingFolderError);
    const QString before = m.lib.m_outRecorder->FullFileName();
    EXPECT_TRUE(m.lib.SetRecordFile(q(dir.file("Take_999.wav") + "/x"), "Take", 1, "%b_%n"));
    EXPECT_EQ(folderError.count(), 1);
    EXPECT_EQ(m.lib.m_outRecorder->FullFileName(), before);
}

TEST(ControllerRecord, RecordsTheInputEntryAndPreparesTheNextFile) {
    Media m;
    ScratchDir dir("vexa-media");
    ASSERT_EQ(m.lib.AudioOn(), AUDIO_ON_OK);
    ASSERT_FALSE(m.lib.SetRecordFile(q(dir.path), "Desk", 1, "%b_%n"));
    QSignalSpy counter(&m.lib, &CZuzeLib::RecordFileIncremented);
    m.lib.m_callButton = true;
    ASSERT_EQ(m.lib.Record(true), MEDIA_DONE);
    EXPECT_TRUE(m.saw(CALLCODE_RECORDING));
    const QString file = m.lib.m_outRecorder->FullFileName();
    const auto tone = vexatest::SineSamples(4800, 2, 48000, 1000, 0.25);
    for (int i = 0; i < 20; ++i) {
        std::vector<int32_t> block(tone);
        ASSERT_EQ(m.lib.AudioInputBuffer(block.data(), int(block.size() * 4)), int(block.size() * 4));
        if (i % 2) m.lib.myrecordTimer();
    }
    EXPECT_EQ(m.lib.m_recordSeconds.load(), 2);
    ASSERT_EQ(m.lib.Record(false), MEDIA_DONE);
    EXPECT_TRUE(m.saw(CALLCODE_RECORD_STOPPED));
    ASSERT_EQ(counter.count(), 1);
    EXPECT_EQ(counter.at(0).at(0).toInt(), 2);
    EXPECT_EQ(QFileInfo(m.lib.m_outRecorder->FullFileName()).fileName(), "Desk_002.wav");
    const auto decoded = vexatest::SoxDecode(file.toStdString());
    ASSERT_EQ(decoded.size(), size_t(96000)) << "2 s of the mono station";
    // A stopped recorder without audio leaves no file and is used again.
    ASSERT_EQ(m.lib.Record(true), MEDIA_DONE);
    ASSERT_EQ(m.lib.Record(false), MEDIA_DONE);
    EXPECT_FALSE(QFileInfo::exists(m.lib.m_outRecorder->FullFileName()));
    EXPECT_EQ(m.lib.m_recordCounter, 2);
    m.lib.AudioOff();
}

// The record thread's ticker is stopped by a queued signal, so its tick may
// still run while a recording stops and the next file is prepared: every
// take keeps each block once, and no tick reaches a replaced recorder.
TEST(ControllerRecord, ATickDuringTheStopWritesEachBlockOnce) {
    Media m;
    ScratchDir dir("vexa-media");
    ASSERT_EQ(m.lib.AudioOn(), AUDIO_ON_OK);
    ASSERT_FALSE(m.lib.SetRecordFile(q(dir.path), "Race", 1, "%b_%n"));
    m.lib.m_callButton = true;
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        while (!stop.load()) m.lib.myrecordTimer();
    });
    const auto tone = vexatest::SineSamples(4800, 2, 48000, 1000, 0.25);
    constexpr int kBlocks = 8;
    std::vector<QString> files;
    for (int take = 0; take < 400; ++take) {
        ASSERT_EQ(m.lib.Record(true), MEDIA_DONE);
        files.push_back(m.lib.m_outRecorder->FullFileName());
        // Several whole buffers of the recorder's ring, written while it stops.
        for (int i = 0; i < kBlocks; ++i) {
            std::vector<int32_t> block(tone);
            m.lib.AudioInputBuffer(block.data(), int(block.size() * 4));
        }
        ASSERT_EQ(m.lib.Record(false), MEDIA_DONE);
    }
    stop = true;
    ticker.join();
    m.lib.AudioOff();
    // The data size in each header: a buffer written twice makes it larger.
    for (const QString& file : files) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        const QByteArray header = f.read(656);
        ASSERT_EQ(header.size(), 656);
        const auto u16 = [&](int at) { return int(uint8_t(header[at])) | int(uint8_t(header[at + 1])) << 8; };
        const long long bytes = u16(652) | (long long)u16(654) << 16;
        const int sampleBytes = u16(646) / 8;
        EXPECT_EQ(bytes, (long long)kBlocks * 4800 * sampleBytes) << file.toStdString();
    }
    EXPECT_EQ(vexatest::SoxDecode(files.back().toStdString()).size(), size_t(kBlocks * 4800));
}

TEST(ControllerRecord, FreeSpaceDecidesTheStartAndWarnsWhileRecording) {
    // Mono 16-bit 48 kHz: 96000 bytes a second; 1860 s need 178560000 bytes.
    struct Case {
        long long bytes;
        bool starts;
    } cases[] = {{178464000, false}, {178560000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        SmallVolume volume(c.bytes);
        if (volume.path.empty()) GTEST_SKIP() << "tmpfs cannot be mounted here";
        Media m;
        ASSERT_FALSE(m.lib.SetRecordFile(q(volume.path), "Desk", 1, "%b_%n"));
        m.lib.m_autoRecord = true;
        const int result = m.lib.Record(true);
        EXPECT_EQ(result, c.starts ? MEDIA_DONE : MEDIA_NOT_DONE);
        EXPECT_EQ(m.saw(CALLCODE_RECORD_MESSAGE), !c.starts);
        if (!c.starts) {
            EXPECT_EQ(m.textOf(CALLCODE_RECORD_MESSAGE),
                      "The remaining recording capacity is 30 minutes or less. Recording is not possible.");
            EXPECT_FALSE(m.lib.m_autoRecord);
            // Every start checks again: still refused, and said so again.
            m.calls.clear();
            EXPECT_EQ(m.lib.Record(true), MEDIA_NOT_DONE);
            EXPECT_TRUE(m.saw(CALLCODE_RECORD_MESSAGE));
        }
        m.lib.Record(false);
    }
    // 960 s left while recording: nothing; 959 s: code 300.
    for (long long seconds : {960LL, 959LL}) {
        SmallVolume volume(seconds * 96000 + 4095);
        if (volume.path.empty()) GTEST_SKIP();
        Media m;
        const QString text = m.lib.getRecordRemainTime(q(volume.path), 1, 16, false);
        // Under 16 minutes left the time is drawn in the attention colour.
        EXPECT_TRUE(text.contains(QString("color:%1;").arg(QLatin1String(StatusColour(false)))))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QString("Remaining: 0h:%1m").arg(seconds / 60))) << text.toStdString();
        EXPECT_EQ(m.saw(CALLCODE_RECORD_LOW_SPACE), seconds == 959);
    }
    Media m;
    ScratchDir dir("vexa-media");
    m.lib.m_init.inputRate = 48000;
    const QString text = m.lib.getRecordRemainTime(q(dir.path), 2, 24, false);
    EXPECT_TRUE(text.startsWith("<html><head/><body><p><span style=\" color:")) << text.toStdString();
}

TEST(ControllerRecord, AFullDiskStopsTheRecordingAndKeepsItReadable) {
    SmallVolume volume(512 * 1024);
    if (volume.path.empty()) GTEST_SKIP() << "tmpfs cannot be mounted here";
    Media m;
    ASSERT_EQ(m.lib.AudioOn(), AUDIO_ON_OK);
    ASSERT_FALSE(m.lib.SetRecordFile(q(volume.path), "Full", 1, "%b_%n"));
    m.lib.m_callButton = true;
    const QString file = m.lib.m_outRecorder->FullFileName();
    // Start the file directly past the space check, as a volume filling during a recording would.
    ASSERT_TRUE(m.lib.m_outRecorder->StartFile(1, 48000, 16));
    m.lib.m_recording = true;
    const auto tone = vexatest::SineSamples(4800, 2, 48000, 1000, 0.25);
    for (int i = 0; i < 200 && !m.saw(CALLCODE_RECORD_MESSAGE); ++i) {
        std::vector<int32_t> block(tone);
        m.lib.AudioInputBuffer(block.data(), int(block.size() * 4));
        m.lib.myrecordTimer();
    }
    ASSERT_TRUE(m.saw(CALLCODE_RECORD_MESSAGE));
    EXPECT_EQ(m.textOf(CALLCODE_RECORD_MESSAGE), "Recording stopped: can not write to\n" + q(volume.path));
    ASSERT_TRUE(ctltest::waitFor([&] { return !m.lib.m_recording.load(); }, 5000));
    std::string out;
    vexatest::runCommand("python3 -c \"import wave,os,sys; w=wave.open(sys.argv[1]); "
                         "print(w.getnframes()*2+656+0 == os.path.getsize(sys.argv[1]), w.getnframes())\" '" +
                             file.toStdString() + "' 2>&1",
                         &out);
    EXPECT_EQ(out.substr(0, 5), "True ") << out;
    EXPECT_GT(std::atoi(out.c_str() + 5), 100000) << out;
    m.lib.AudioOff();
}

TEST(ControllerRecord, MonitoringSettingsAndStatusTags) {
    Media m;
    m.lib.m_showQuality = true;
    m.lib.m_init.receiveStatus = RECEIVE_FLOWING;
    struct Case {
        int codec;
        int channels;
        const char* tag;
    } cases[] = {{CODEC_L16_SURR, 6, "5.1"}, {CODEC_L24_SURR, 8, "7.1"}, {0, 2, "S"}, {0, 4, "4C"}, {0, 1, " "}};
    for (const Case& c : cases) {
        m.lib.m_init.codec = c.codec;
        m.lib.m_init.channels = c.channels;
        m.lib.m_init.returnCodec = -1;
        m.lib.m_init.returnChannels = 0;
        m.lib.GetConnectionStatus(false);
        ASSERT_FALSE(m.lib.m_statusTags.isEmpty());
        EXPECT_EQ(m.lib.m_statusTags.first(), c.tag);
    }
    m.lib.m_init.codec = CODEC_L16_SURR;
    m.lib.m_init.channels = 4;
    m.lib.GetConnectionStatus(true);
    EXPECT_EQ(m.lib.m_statusTags, (QStringList{"\n", "SC", "\n", " "}));
    m.lib.m_init.channels = 2;
    m.lib.m_init.codec = 0;
    EXPECT_TRUE(m.lib.GetConnectionStatus(false));
    EXPECT_FALSE(m.lib.GetConnectionStatus(false));

    level sent{}, received{};
    EXPECT_TRUE(m.lib.GetLevels(&sent, &received));
    EXPECT_EQ(sent.channels, 2);
    delete m.lib.m_engine;
    m.lib.m_engine = nullptr;
    EXPECT_FALSE(m.lib.GetLevels(&sent, &received));
    EXPECT_EQ(sent.channels, LEVEL_NO_ENGINE);
    EXPECT_EQ(received.peak[3], LEVEL_NOTHING);
    m.lib.m_init.protocol = PROTOCOL_MULTICAST_RECEIVER;
    m.lib.GetLevels(&sent, &received);
    EXPECT_EQ(sent.channels, 0);

    m.lib.setCueLevel(-10);
    m.lib.setCueOn(true);
    m.lib.setPostHPCue(false);
    EXPECT_TRUE(m.lib.isCueOn());
    EXPECT_EQ(m.lib.cueLevel(), -10);
    m.lib.setLoCut(true);
    EXPECT_EQ(m.lib.m_processing.filterType[0], FILTER_LOW_CUT);
    m.lib.setLoCut(false);
    EXPECT_EQ(m.lib.m_processing.filterType[0], FILTER_OFF);
}

TEST(ControllerEntries, OutputLimitAndTheReceivedRecording) {
    Media m;
    ScratchDir dir("vexa-media");
    ASSERT_NO_FATAL_FAILURE(m.outputOn());
    // A 32-bit stereo output at 48 kHz fills a block of up to 4096 frames
    // whole (in 20 ms engine blocks) and lowers a longer one to 4096 frames.
    std::vector<int32_t> block(2 * 8192);
    EXPECT_EQ(m.lib.AudioOutputBuffer(block.data(), 16384), 16384);
    EXPECT_EQ(m.lib.AudioOutputBuffer(block.data(), 65536), 32768);

    // Separate files: the received side is recorded from the output entry.
    m.lib.m_recordMode = RECORD_MODE_SEPARATE_FILES;
    ASSERT_FALSE(m.lib.SetRecordFile(q(dir.path), "Both", 1, "%b_%n"));
    ASSERT_TRUE(m.lib.m_inRecorder);
    EXPECT_EQ(QFileInfo(m.lib.m_inRecorder->FullFileName()).fileName(), "Both_001.in.wav");
    m.lib.m_callButton = true;
    ASSERT_EQ(m.lib.Record(true), MEDIA_DONE);
    m.playBlocks(10);
    const QString in = m.lib.m_inRecorder->FullFileName();
    ASSERT_EQ(m.lib.Record(false), MEDIA_DONE);
    std::string probe;
    vexatest::runCommand("ffprobe -v error -show_entries stream=duration -of default=nw=1 '" + in.toStdString() + "'",
                         &probe);
    EXPECT_NE(probe.find("duration=0.2"), std::string::npos) << probe;

    m.lib.AudioOff();
}

// Separate files on a connection that only receives: the ".in" take holds
// the audio, the ".out" one nothing; the take is kept, and the next one
// gets the next number instead of writing over it.
TEST(ControllerRecord, ATakeWhoseReceivedSideAloneHoldsAudioIsKept) {
    Media m;
    ScratchDir dir("vexa-media");
    ASSERT_NO_FATAL_FAILURE(m.outputOn());
    // A receiver's connection: it takes the stream without the call button.
    m.lib.m_callState = CALL_CONNECTED;
    m.lib.m_receiveAlways = true;
    m.lib.m_recordMode = RECORD_MODE_SEPARATE_FILES;
    ASSERT_FALSE(m.lib.SetRecordFile(q(dir.path), "Feed", 1, "%b_%n"));
    QSignalSpy incremented(&m.lib, &CZuzeLib::RecordFileIncremented);
    // Takes of 10 and 5 output blocks of 20 ms; the input stays silent.
    const int blocks[] = {10, 5};
    for (int take = 0; take < 2; ++take) {
        ASSERT_EQ(m.lib.Record(true), MEDIA_DONE);
        m.playBlocks(blocks[take]);
        ASSERT_EQ(m.lib.Record(false), MEDIA_DONE);
    }
    ASSERT_EQ(incremented.size(), 2);
    EXPECT_EQ(incremented.at(1).at(0).toInt(), 3);
    for (int take = 0; take < 2; ++take) {
        const std::string in = dir.file("Feed_00" + std::to_string(take + 1) + ".in.wav");
        std::string probe;
        vexatest::runCommand("ffprobe -v error -show_entries stream=duration -of default=nw=1 '" + in + "'", &probe);
        EXPECT_NE(probe.find(take == 0 ? "duration=0.2" : "duration=0.1"), std::string::npos) << in << probe;
        EXPECT_FALSE(QFileInfo::exists(q(dir.file("Feed_00" + std::to_string(take + 1) + ".out.wav"))))
            << "an empty take side is not kept";
    }
    EXPECT_TRUE(AudioIsOn.load()) << "the receiver goes on playing";
    m.lib.m_callState = CALL_IDLE;
    m.lib.AudioOff();
}

TEST(ControllerRecord, AFileThatCannotBeOpenedIsReportedNotRecorded) {
    Media m;
    ScratchDir dir("vexa-media");
    ASSERT_FALSE(m.lib.SetRecordFile(q(dir.path), "Desk", 1, "%b_%n"));
    // Something else took the name meanwhile: a folder cannot be opened as the file.
    ASSERT_TRUE(QDir().mkpath(m.lib.m_outRecorder->FullFileName()));
    QSignalSpy folderError(&m.lib, &CZuzeLib::DefaultRecordingFolderError);
    EXPECT_EQ(m.lib.Record(true), MEDIA_NOT_DONE);
    EXPECT_EQ(folderError.count(), 1);
    EXPECT_FALSE(m.lib.m_recording.load());
    EXPECT_FALSE(m.saw(CALLCODE_RECORDING));
}
