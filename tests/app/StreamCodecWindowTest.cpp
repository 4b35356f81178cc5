// An Icecast station whose codec its server's feed cannot carry, as a user
// meets it in the main window: fetched from a station list with Opus Audio,
// the connect button (or the microphone button, which connects first) shows
// "Unsupported settings.", nothing stays on and icecast2 sees no source
// login. Opened in the station editor from the station chooser, the station
// is offered only the codecs the feed carries, with MP2 chosen; stored so,
// it connects and a listener hears the studio's tone.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTreeWidget>
#include <string>

#include "AudioSystem.h"
#include "CZuzeLib.h"
#include "ConsoleWindowKit.h"
#include "IcecastPeer.h"
#include "MainWindow.h"
#include "PeerProcess.h"
#include "TestApplication.h"
#include "ZuzeWindow.h"
#include "ZuzeWindowForm.h"
#include "addstation.h"
#include "choosestation.h"
#include "livelib.h"
#include "phonebookIO.h"
#include "shoutlib.h"

namespace {

constexpr double kToneHz = 1000;
constexpr double kToneLevel = 0.5;
constexpr double kToneTolerance = 0.1;
constexpr double kListenSeconds = 3;
constexpr char kStation[] = "Opus feed";
constexpr char kMount[] = "/feed";
const QString kUnsupported = QStringLiteral("Unsupported settings.");

class StreamCodecWindowTest : public ConsoleWindowTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startOnStudio(kToneHz, kToneLevel));
        shouttest::IcecastOptions options;
        options.burstSize = 0;
        icecast = std::make_unique<shouttest::IcecastPeer>(options);
        ASSERT_TRUE(icecast->start()) << icecast->log();
        dir = vexatest::makeTempDir("vexa-codecs");
    }
    void TearDown() override {
        ConsoleWindowTest::TearDown();
        vexatest::runCommand("rm -rf '" + dir + "'");
    }

    // A station list, as a server or a user writes one, fetched as a phone
    // book; its station is chosen as a station link chooses it.
    void fetchOpusStation() {
        const std::string path = dir + "/streams.csv";
        vexatest::writeFile(path, "profile,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate,User,Password,Mount,Locked\n" +
                                      std::string(kStation) + ",127.0.0.1:" + std::to_string(icecast->port()) +
                                      ",icecast,Opus Audio,stereo,48000,128000,source,srcpass," + kMount + ",no\n");
        ASSERT_FALSE(window->phonebooks()->AddPhonebookFrom(QString::fromStdString(path))) << "loaded";
        ASSERT_GE(window->phonebooks()->selectProfilebyName(QString::fromLatin1(kStation)), 0);
        ASSERT_EQ(ControlZuzeLib->m_station.encoder, CODEC_OPUS_AUDIO);
        ASSERT_EQ(ControlZuzeLib->m_station.protocol, PROTOCOL_ICECAST);
    }

    // The box shown, nothing on, nothing at the server.
    void expectRefused() {
        ASSERT_TRUE(vexatest::processUntil([&] { return !boxes->texts.isEmpty(); }));
        vexatest::processFor(200);
        EXPECT_EQ(boxes->texts.join(" | ").toStdString(), kUnsupported.toStdString());
        boxes->texts.clear();
        EXPECT_FALSE(ui().ConnectButton->isChecked());
        EXPECT_FALSE(ui().MicButton->isChecked());
        EXPECT_EQ(ControlZuzeLib->m_callState.load(), CALL_IDLE);
        EXPECT_FALSE(ControlZuzeLib->m_callButton.load());
        EXPECT_EQ(ControlZuzeLib->m_engine, nullptr);
        EXPECT_FALSE(AudioIsOn.load());
        EXPECT_EQ(icecast->sourceLogins(kMount), 0) << icecast->log();
        EXPECT_EQ(icecast->statusJson().find(kMount), std::string::npos) << icecast->statusJson();
    }

    std::unique_ptr<shouttest::IcecastPeer> icecast;
    std::string dir;
};

TEST_F(StreamCodecWindowTest, AnOpusIcecastStationIsRefusedAndMendedInTheEditor) {
    ASSERT_NO_FATAL_FAILURE(fetchOpusStation());

    ui().ConnectButton->setChecked(true);
    ASSERT_NO_FATAL_FAILURE(expectRefused());
    ui().MicButton->setChecked(true);
    ASSERT_NO_FATAL_FAILURE(expectRefused());

    // The station editor, opened on it from the chooser.
    window->ChooseStations();
    choosestation* chooser = window->chooser();
    ASSERT_NE(chooser, nullptr);
    const auto rows = chooser->stationList()->findItems(kStation, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(rows.size(), 1);
    chooser->stationList()->setCurrentItem(rows.first());
    ASSERT_TRUE(chooser->editButton()->isEnabled());
    chooser->editButton()->click();
    addstation* editor = window->stationEditor();
    ASSERT_TRUE(editor && editor->isVisible());
    auto* format = editor->findChild<QComboBox*>("Format");
    ASSERT_NE(format, nullptr);
    QStringList offered;
    for (int i = 0; i < format->count(); ++i) offered << format->itemText(i);
    EXPECT_EQ(offered, (QStringList{"AAC-HE", "AAC-HEv2", "AAC-LC", "MP2", "MP2 Dual Mono"}));
    EXPECT_EQ(format->currentText(), "MP2");
    EXPECT_EQ(editor->findChild<QComboBox*>("channels")->currentText(), "Stereo");
    EXPECT_EQ(editor->findChild<QComboBox*>("Samplerate")->currentText(), "48000");
    EXPECT_EQ(editor->findChild<QComboBox*>("Bitrate")->currentText(), "128000");
    editor->findChild<QPushButton*>("OK")->click();
    ASSERT_TRUE(vexatest::processUntil([&] { return !editor->isVisible(); }));
    chooser->hide();
    EXPECT_EQ(ControlZuzeLib->m_station.encoder, CODEC_MP2) << "the stored station is the current one";

    // Now it streams: one login, the tone on air.
    ui().ConnectButton->setChecked(true);
    ASSERT_TRUE(vexatest::processUntil([&] {
        return ControlZuzeLib->m_engine && ControlZuzeLib->m_engine->StreamStatus() == SHOUTLIB_STREAMING;
    }));
    ui().MicButton->setChecked(true);
    ASSERT_TRUE(vexatest::processUntil([&] { return ControlZuzeLib->m_callButton.load(); }));
    const shouttest::Heard heard = shouttest::listenTo(*icecast, kMount, kListenSeconds, kToneHz);
    ASSERT_TRUE(heard.heard) << icecast->log();
    EXPECT_NEAR(heard.tone, kToneLevel, kToneTolerance);
    EXPECT_EQ(icecast->sourceLogins(kMount), 1);
    ui().MicButton->setChecked(false);
    ui().ConnectButton->setChecked(false);
    EXPECT_TRUE(vexatest::processUntil([&] { return ControlZuzeLib->m_callState.load() == CALL_IDLE; }));
}

}  // namespace
