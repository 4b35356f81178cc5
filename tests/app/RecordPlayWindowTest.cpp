// Recording from the main window while on air (an RTP stream to a peer on
// 127.0.0.1 with the microphone on): on a fresh settings store the record
// button records the virtual studio's input into the default recordings
// folder under the default name at the first press (a broadcast WAVE of the
// recorded length and level); the record-file label and "Choose file to
// record to..." open the name prompt, whose name the next recording takes,
// in the folder the settings' Recording page chose; a folder chosen there
// and then cancelled is never recorded to; the page's format and automatic
// recording reach the recordings; a language change keeps the names shown.
// A file chosen with the play-file label and played with the play button
// goes into the stream: the peer sends the stream back and the studio's
// output carries the file's tone.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "CZuzeLib.h"
#include "ConsoleWindowKit.h"
#include "LoopbackUdpServer.h"
#include "MainWindow.h"
#include "Options.h"
#include "OptionsForm.h"
#include "ShellApp.h"
#include "StationProfile.h"
#include "StationProtocol.h"
#include "ToneAnalysis.h"
#include "WaveFiles.h"
#include "ZuzeWindow.h"
#include "ZuzeWindowForm.h"
#include "choosename.h"

namespace {

constexpr int kRate = 48000;
constexpr double kInputHz = 1000.0;
constexpr double kFileHz = 2500.0;
constexpr double kFileLevel = 0.5;
constexpr double kInputLevel = 0.25;  // -12 dBFS on both input channels
// Recorded length against the time the button was down: the device's
// buffers at either end.
constexpr double kLengthToleranceSeconds = 0.6;

// What a recording holds, read chunk by chunk.
struct WaveLayout {
    bool riff = false;
    bool riffSizeMatches = false;
    uint16_t tag = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    bool bext = false;
    bool levl = false;
    uint32_t dataBytes = 0;
    double seconds() const { return channels && bits && rate ? double(dataBytes) / (channels * bits / 8) / rate : 0; }
};

WaveLayout readLayout(const QString& path) {
    WaveLayout w;
    const std::vector<uint8_t> b = vexatest::ReadBytes(path.toStdString());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) return w;
    w.riff = true;
    w.riffSizeMatches = vexatest::Le32(b, 4) + 8 == b.size();
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = vexatest::Le32(b, at + 4);
        const char* id = reinterpret_cast<const char*>(b.data() + at);
        if (std::memcmp(id, "fmt ", 4) == 0 && at + 24 <= b.size()) {
            w.tag = vexatest::Le16(b, at + 8);
            w.channels = vexatest::Le16(b, at + 10);
            w.rate = vexatest::Le32(b, at + 12);
            w.bits = vexatest::Le16(b, at + 22);
        } else if (std::memcmp(id, "bext", 4) == 0) {
            w.bext = true;
        } else if (std::memcmp(id, "levl", 4) == 0) {
            w.levl = true;
        } else if (std::memcmp(id, "data", 4) == 0) {
            w.dataBytes = size;
        }
        at += 8 + size + (size & 1);
    }
    return w;
}

// The input tone's level in a recording (first channel), decoded by sox.
double toneLevel(const QString& path, int channels, int rate) {
    const std::vector<int32_t> samples = vexatest::SoxDecode(path.toStdString());
    const int frames = int(samples.size()) / std::max(1, channels);
    // A second from the middle, clear of the start and the end.
    const int count = std::min(rate, frames / 2);
    if (count <= 0) return 0;
    const int32_t* from = samples.data() + size_t(frames / 4) * channels;
    return vexatest::ToneAmplitude(from, count, channels, kInputHz, rate);
}

class RecordPlayWindowTest : public ConsoleWindowTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startOnStudio(kInputHz, kInputLevel)); }

    // An RTP station streaming to the peer, connected with the microphone.
    void goOnAir() {
        station = consolekit::g722Station("Studio R", QString("127.0.0.1:%1").arg(peer.port()), PROTOCOL_RTP);
        consolekit::choose(console, &station);
        const int before = received.load();
        ui().MicButton->click();
        ASSERT_TRUE(ui().MicButton->isChecked());
        ASSERT_TRUE(vexatest::processUntil([&] { return received.load() > before + 10; }));
    }

    // Records for about this long with the record button; the time from
    // the start to the stop. The next recording is prepared meanwhile.
    double recordFor(int ms) {
        const QString before = ui().RecordFile->text();
        QElapsedTimer down;
        ui().RecordButton->click();
        down.start();
        EXPECT_TRUE(ui().RecordButton->isChecked()) << "the recording started";
        vexatest::processFor(ms);
        const double seconds = down.elapsed() / 1000.0;
        ui().RecordButton->click();
        EXPECT_FALSE(ui().RecordButton->isChecked());
        EXPECT_TRUE(vexatest::processUntil([&] { return ui().RecordFile->text() != before; }));
        return seconds;
    }

    double outputTone(double frequency) const { return consolekit::studioOutputTone(studio, frequency); }

    // The Recording page of the settings, shown, with folder chosen there.
    OptionsForm& recordingPageWithFolder(const QString& folder) {
        window->ShowOptions(window->options()->ixTabRecording());
        EXPECT_TRUE(vexatest::processUntil([&] { return window->options()->isVisible(); }));
        OptionsForm& f = *window->options()->form();
        EXPECT_EQ(f.tabWidget->currentWidget(), f.tab_Recording);
        consolekit::answerNextFileDialog(window.get(), folder);
        f.ChooseLocation->click();
        EXPECT_EQ(f.recordinglocation->text(), folder);
        return f;
    }
    // Leaves the settings with their OK or Cancel.
    void closeSettings(QPushButton* button) {
        button->click();
        ASSERT_TRUE(vexatest::processUntil([&] { return !window->options()->isVisible(); }));
    }

    std::atomic<int> received{0};
    // The peer sends every datagram back, so the stream is never silent.
    vexatest::LoopbackUdpServer peer{[this](const std::string& datagram) {
        ++received;
        return datagram;
    }};
    StationProfile station{};
};

TEST_F(RecordPlayWindowTest, FreshStoreRecordsIntoTheDefaultFolderUnderTheDefaultNameAtTheFirstPress) {
    const QString folder = window->options()->DefaultRecordingFolder;
    ASSERT_FALSE(folder.isEmpty());
    for (const QString& old : QDir(folder).entryList({"Recording_*"}, QDir::Files)) QFile::remove(folder + "/" + old);

    for (QWidget* w : {static_cast<QWidget*>(ui().RecordButton), static_cast<QWidget*>(ui().RecordFile),
                       static_cast<QWidget*>(ui().recordcounter), static_cast<QWidget*>(ui().DisplayRecord)})
        EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
    EXPECT_EQ(ui().RecordFile->text(), "Recording (001)");
    EXPECT_EQ(ui().recordcounter->text(), "0:00");

    ASSERT_NO_FATAL_FAILURE(goOnAir());
    const double seconds = recordFor(3000);
    const QString file = folder + "/Recording_001.wav";
    ASSERT_TRUE(QFileInfo::exists(file)) << QDir(folder).entryList().join(", ").toStdString();
    const WaveLayout w = readLayout(file);
    EXPECT_TRUE(w.riff);
    EXPECT_TRUE(w.riffSizeMatches);
    EXPECT_TRUE(w.bext) << "a broadcast WAVE";
    EXPECT_TRUE(w.levl) << "with its peak envelope";
    EXPECT_EQ(w.tag, 1);
    EXPECT_EQ(w.bits, 16);
    EXPECT_EQ(w.rate, 48000u);
    EXPECT_GE(w.channels, 1);
    EXPECT_NEAR(w.seconds(), seconds, kLengthToleranceSeconds);
    EXPECT_NEAR(20 * std::log10(toneLevel(file, w.channels, int(w.rate))), 20 * std::log10(kInputLevel), 1.5);

    // The next recording is prepared, and shown again after a language change.
    EXPECT_EQ(ui().RecordFile->text(), "Recording (002)");
    console->retranslate();
    EXPECT_EQ(ui().RecordFile->text(), "Recording (002)");
    ui().MicButton->click();
}

TEST_F(RecordPlayWindowTest, PromptAndRecordingPageChooseNameFolderAndFormat) {
    QTemporaryDir chosen, cancelled;
    ASSERT_TRUE(chosen.isValid() && cancelled.isValid());

    // The Recording page: folder, then 24 bits and stereo.
    OptionsForm& f = recordingPageWithFolder(chosen.path());
    f.check24bit->click();
    f.checkStereo->click();
    ASSERT_NO_FATAL_FAILURE(closeSettings(f.OK));
    EXPECT_EQ(console->recordFolder(), chosen.path());

    // Another folder chosen and cancelled changes nothing.
    ASSERT_NO_FATAL_FAILURE(closeSettings(recordingPageWithFolder(cancelled.path()).Cancel));

    // The menu's "Choose file to record to..." and the record-file label
    // open the prompt with the record name, the template and the folder.
    window->form().actionChoose_file_for_recording->trigger();
    ASSERT_TRUE(vexatest::processUntil([&] { return window->namePrompt() && window->namePrompt()->isVisible(); }));
    window->namePrompt()->findChild<QPushButton*>("Cancel")->click();
    ASSERT_TRUE(vexatest::processUntil([&] { return !window->namePrompt()->isVisible(); }));
    ui().RecordFile->click();
    ASSERT_TRUE(vexatest::processUntil([&] { return window->namePrompt() && window->namePrompt()->isVisible(); }));
    choosename* prompt = window->namePrompt();
    auto* name = prompt->findChild<QLineEdit*>("name");
    EXPECT_EQ(name->text(), "Recording");
    EXPECT_TRUE(prompt->findChild<QLabel*>("statustext")->text().contains(QDir::toNativeSeparators(chosen.path())));
    name->setText("Interview Rome");
    prompt->findChild<QPushButton*>("OK")->click();
    ASSERT_TRUE(vexatest::processUntil([&] { return ui().RecordFile->text() == "Interview Rome (001)"; }))
        << ui().RecordFile->text().toStdString();

    ASSERT_NO_FATAL_FAILURE(goOnAir());
    const double seconds = recordFor(2000);
    const QString file = chosen.filePath("Interview Rome_001.wav");
    ASSERT_TRUE(QFileInfo::exists(file)) << QDir(chosen.path()).entryList().join(", ").toStdString();
    EXPECT_TRUE(QDir(cancelled.path()).entryList(QDir::Files).isEmpty());
    const WaveLayout w = readLayout(file);
    EXPECT_TRUE(w.bext);
    EXPECT_EQ(w.bits, 24);
    EXPECT_EQ(w.channels, 2);
    EXPECT_NEAR(w.seconds(), seconds, kLengthToleranceSeconds);
    EXPECT_EQ(ui().RecordFile->text(), "Interview Rome (002)");
    ui().MicButton->click();
}

TEST_F(RecordPlayWindowTest, AutomaticRecordingFollowsTheConnection) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    OptionsForm& f = recordingPageWithFolder(folder.path());
    EXPECT_TRUE(f.autoRecord->isVisible());
    f.autoRecord->setChecked(true);
    ASSERT_NO_FATAL_FAILURE(closeSettings(f.OK));
    ASSERT_TRUE(ControlZuzeLib->m_autoRecord);

    ASSERT_NO_FATAL_FAILURE(goOnAir());
    ASSERT_TRUE(vexatest::processUntil([&] { return ui().RecordButton->isChecked(); })) << "recording with the connection";
    vexatest::processFor(1500);
    ui().MicButton->click();
    ASSERT_TRUE(vexatest::processUntil([&] { return !ui().RecordButton->isChecked(); })) << "and ends with it";
    const QString file = folder.filePath("Recording_001.wav");
    ASSERT_TRUE(QFileInfo::exists(file)) << QDir(folder.path()).entryList().join(", ").toStdString();
    EXPECT_GT(readLayout(file).seconds(), 1.0);

    // A recording the user stops keeps the connection; the next connection
    // records again.
    ui().MicButton->click();
    ASSERT_TRUE(vexatest::processUntil([&] { return ui().RecordButton->isChecked(); }));
    ui().RecordButton->click();
    EXPECT_TRUE(ui().MicButton->isChecked());
    ui().MicButton->click();
    EXPECT_FALSE(ui().RecordButton->isChecked());
}

TEST_F(RecordPlayWindowTest, ChosenFilePlaysIntoTheStream) {
    vexatest::ScratchDir dir("vexa-playwindow");
    const QString file = QString::fromStdString(
        dir.wave("Jingle.wav", 2, 16, vexatest::SineSamples(kRate * 6, 2, kRate, kFileHz, kFileLevel), kRate));
    for (QWidget* w : {static_cast<QWidget*>(ui().PlayButton), static_cast<QWidget*>(ui().PlayFile),
                       static_cast<QWidget*>(ui().playcounter), static_cast<QWidget*>(ui().DisplayPlay)})
        EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();

    ASSERT_NO_FATAL_FAILURE(goOnAir());
    consolekit::answerNextFileDialog(window.get(), file);
    ui().PlayFile->click();
    ASSERT_TRUE(vexatest::processUntil([&] { return ControlZuzeLib->m_playFile == file; }));
    EXPECT_EQ(ui().PlayFile->text(), ControlZuzeLib->PlayName());
    const QString counter = ui().playcounter->text();
    EXPECT_FALSE(counter.isEmpty());

    // The stream comes back with the input's tone and without the file's.
    ASSERT_TRUE(vexatest::processUntil([&] { return outputTone(kInputHz) > kInputLevel / 4; }, 10000))
        << outputTone(kInputHz);
    EXPECT_LT(outputTone(kFileHz), kFileLevel / 20);

    ui().PlayButton->click();
    ASSERT_TRUE(ui().PlayButton->isChecked());
    EXPECT_TRUE(vexatest::processUntil([&] { return outputTone(kFileHz) > kFileLevel / 4; }, 10000))
        << outputTone(kFileHz);
    EXPECT_TRUE(vexatest::processUntil([&] { return ui().playcounter->text() != counter; }, 10000))
        << "the counter runs: " << ui().playcounter->text().toStdString();
    ui().PlayButton->click();
    EXPECT_FALSE(ui().PlayButton->isChecked());
    EXPECT_TRUE(vexatest::processUntil([&] { return outputTone(kFileHz) < kFileLevel / 20; }, 10000));
    ui().MicButton->click();
}

TEST_F(RecordPlayWindowTest, AStationNamedRecordingFollowsTheChosenStation) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_NO_FATAL_FAILURE(closeSettings(recordingPageWithFolder(folder.path()).OK));
    ui().RecordFile->click();
    ASSERT_TRUE(vexatest::processUntil([&] { return window->namePrompt() && window->namePrompt()->isVisible(); }));
    choosename* prompt = window->namePrompt();
    auto* names = prompt->findChild<QComboBox*>("comboName");
    names->setCurrentIndex(names->findData("%d"));
    prompt->findChild<QPushButton*>("OK")->click();

    ASSERT_NO_FATAL_FAILURE(goOnAir());
    EXPECT_TRUE(vexatest::processUntil([&] { return ui().RecordFile->text() == "Studio R (001)"; }))
        << ui().RecordFile->text().toStdString();
    recordFor(1500);
    EXPECT_TRUE(QFileInfo::exists(folder.filePath("Studio R_001.wav")))
        << QDir(folder.path()).entryList().join(", ").toStdString();
    ui().MicButton->click();
}

}  // namespace
