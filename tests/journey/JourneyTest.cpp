// A reporter's whole day in one main window, on a real X display (Xvfb)
// under a window manager (openbox), driven through the window's menus,
// buttons and dialogs from fresh settings on:
//   the SIP account, the recordings folder and the FTP upload set in the
//   settings opened from the Tools menu; a station added with Tools' "Add
//   Station..." and chosen in the station chooser; a call to baresip through
//   kamailio (the account registers there) with the microphone button, heard
//   in the studio; the call recorded with the record button into the default
//   recordings folder; stations added with the chooser's New button that
//   wait for calls (Connect), with the account and without: calls from
//   baresip through kamailio and straight to the program rung, taken with
//   the microphone button and heard; the recording opened
//   for playing from the File menu, the editor opened from the Tools menu, a
//   part cut and the rest rendered; the rendered file uploaded by FTP to
//   vsftpd with the editor's upload entry and by SFTP to sshd with the Tools
//   menu's FTP entry; an Icecast station fed for a minute to icecast2.
// Every dialog the day reaches is kept as a screenshot (its own grab) in
// VEXA_SCREENSHOT_DIR (else "journey-screenshots" in the working folder),
// and no text of it may be cut.
//
// JourneyRun starts this program again on such a display; Journey runs only
// there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "BaresipPeer.h"
#include "CZuzeLib.h"
#include "CallUpdateCodes.h"
#include "ConsoleWindowKit.h"
#include "CutTexts.h"
#include "Edit.h"
#include "Envelope.h"
#include "FileServerPeers.h"
#include "IcecastPeer.h"
#include "KamailioPeer.h"
#include "MainWindow.h"
#include "Options.h"
#include "OptionsForm.h"
#include "ShellApp.h"
#include "SipAgentAddress.h"
#include "StationProtocol.h"
#include "ToneAnalysis.h"
#include "Upload.h"
#include "WaveFiles.h"
#include "ZuzeWindow.h"
#include "ZuzeWindowForm.h"
#include "addstation.h"
#include "callwarning.h"
#include "choosename.h"
#include "choosestation.h"

namespace {

const char kUnderXVariable[] = "VEXA_JOURNEY_UNDER_X";
constexpr double kInputHz = 1000.0;   // what the studio sends
constexpr double kInputLevel = 0.25;  // -12 dBFS
constexpr double kCallerHz = 440.0;   // what baresip sends
constexpr double kAbsent = 0.02;      // a tone below this is not there (-34 dBFS)
constexpr int kCallTimeoutMs = 30000;
constexpr int kUploadTimeoutMs = 120000;
constexpr int kRecordMs = 4000;
constexpr int kFeedSeconds = 60;
// How long a window is given to be mapped and framed before it is looked at.
constexpr int kSettleMs = 600;
// Lengths of files compared: a frame count rounded to the editor's units.
constexpr double kLengthToleranceSeconds = 0.05;
const std::string kLoginHome = std::string("/home/") + vexatest::kTestLogin + "/";

bool underX() { return qEnvironmentVariableIsSet(kUnderXVariable); }

std::string kamailioConfig() { return vexatest::sourceDir() + "/tests/sip/data/kamailio.cfg"; }

// A number sox tells of a file ("-D": seconds, "-c": channels, "-r": rate).
double soxInfo(const QString& path, const char* what) {
    std::string out;
    if (vexatest::runCommand(std::string("soxi ") + what + " '" + path.toStdString() + "' 2>/dev/null", &out) != 0)
        return 0;
    return std::atof(out.c_str());
}

// The level of a tone over the middle second of a file (first channel).
double fileTone(const QString& path, double frequency) {
    const int channels = std::max(1, int(soxInfo(path, "-c")));
    const int rate = int(soxInfo(path, "-r"));
    const std::vector<int32_t> samples = vexatest::SoxDecode(path.toStdString());
    const int frames = int(samples.size()) / channels;
    const int count = std::min(rate, frames / 2);
    if (count <= 0) return 0;
    return vexatest::ToneAmplitude(samples.data() + size_t(frames / 4) * channels, count, channels, frequency, rate);
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Journey : public ConsoleWindowTest {
protected:
    void SetUp() override {
        if (!underX()) GTEST_SKIP() << "runs on the display of JourneyRun";
        for (const char* peer : {"baresip", "kamailio", "vsftpd", "sshd", "icecast2", "soxi", "curl"})
            ASSERT_TRUE(vexatest::haveProgram(peer)) << peer << " is a required test peer";
        ASSERT_TRUE(vexatest::ensureTestLogin());
        ASSERT_NO_FATAL_FAILURE(startOnStudio(kInputHz, kInputLevel));
        QObject::connect(
            ControlZuzeLib, &CZuzeLib::UpdateCall, ControlZuzeLib,
            [this](QString, int code) {
                std::lock_guard<std::mutex> g(lock);
                codes.push_back(code);
            },
            Qt::DirectConnection);
        shots = qEnvironmentVariable("VEXA_SCREENSHOT_DIR", QDir::currentPath() + "/journey-screenshots");
        QDir().mkpath(shots);
        window->activateWindow();
        vexatest::processFor(kSettleMs);
    }
    void TearDown() override {
        ConsoleWindowTest::TearDown();
        if (!uploadFolder.empty()) vexatest::runCommand("rm -rf '" + uploadFolder + "'");
    }

    bool saw(int code) {
        std::lock_guard<std::mutex> g(lock);
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }
    int callState() const { return ControlZuzeLib->m_callState.load(); }
    double heard(double frequency) const { return consolekit::studioOutputTone(studio, frequency); }

    // Lets the window manager frame what was opened, keeps the widget's own
    // grab as name.png and checks that none of its texts is cut.
    void shot(QWidget* w, const QString& name) {
        ASSERT_NE(w, nullptr) << name.toStdString();
        ASSERT_TRUE(vexatest::processUntil([&] { return w->isVisible(); })) << name.toStdString();
        vexatest::processFor(kSettleMs);
        EXPECT_TRUE(w->grab().save(shots + "/" + name + ".png")) << name.toStdString();
        const QStringList cut = cutTexts(w);
        EXPECT_TRUE(cut.isEmpty()) << name.toStdString() << ": " << cut.join("; ").toStdString();
    }

    // Opens menu from the menu bar with the mouse and clicks its entry text.
    void chooseFromMenu(QMenu* menu, const QString& text) {
        QAction* entry = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == text) entry = a;
        ASSERT_NE(entry, nullptr) << text.toStdString() << " is in " << menu->title().toStdString();
        ASSERT_TRUE(entry->isVisible() && entry->isEnabled()) << text.toStdString();
        QMenuBar* bar = window->menuBar();
        window->activateWindow();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(menu->menuAction()).center());
        ASSERT_TRUE(vexatest::processUntil([&] { return menu->isVisible(); }, 10000)) << menu->title().toStdString();
        vexatest::processFor(200);
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(entry).center());
        EXPECT_TRUE(vexatest::processUntil([&] { return !menu->isVisible(); }, 10000));
    }

    // Types text into a field in place of what it held.
    static void type(QLineEdit* field, const QString& text) {
        ASSERT_NE(field, nullptr);
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        EXPECT_EQ(field->text(), text) << field->objectName().toStdString();
    }
    static void pick(QComboBox* box, int index) {
        ASSERT_NE(box, nullptr);
        ASSERT_GE(index, 0) << box->objectName().toStdString();
        box->setCurrentIndex(index);
    }

    OptionsForm& settingsPage() { return *window->options()->form(); }
    void openSettings(QWidget* page) {
        ASSERT_NO_FATAL_FAILURE(chooseFromMenu(window->toolsMenu(), "Options..."));
        ASSERT_TRUE(vexatest::processUntil([&] { return window->options()->isVisible(); }));
        QTabWidget* tabs = settingsPage().tabWidget;
        ASSERT_GE(tabs->indexOf(page), 0) << "the page is offered";
        tabs->setCurrentWidget(page);
    }
    void confirmSettings() {
        settingsPage().OK->click();
        ASSERT_TRUE(vexatest::processUntil([&] { return !window->options()->isVisible(); }));
    }
    // The Upload page's default server set to url (directory "in", the test login).
    void setUploadServer(const QString& url) {
        OptionsForm& f = settingsPage();
        if (!f.FTP->isChecked()) f.FTP->click();
        ASSERT_TRUE(f.FTP_uploadURL->isVisible());
        type(f.FTP_uploadURL, url);
        type(f.FTP_uploadDir, "in");
        type(f.FTP_uploadUser, vexatest::kTestLogin);
        type(f.FTP_uploadPassword, vexatest::kTestLoginPassword);
    }

    addstation* stationEditor() const {
        addstation* e = window->stationEditor();
        return e && e->isVisible() ? e : nullptr;
    }
    // Fills the shown station editor: name, protocol, format, destination;
    // more() sets the rest; then Ok.
    void fillStation(const QString& name, int protocol, const QString& format, const QString& server,
                     const QString& shotName, const std::function<void(addstation&)>& more) {
        ASSERT_TRUE(vexatest::processUntil([&] { return stationEditor() != nullptr; }));
        addstation& e = *stationEditor();
        type(e.findChild<QLineEdit*>("Name"), name);
        auto* kind = e.findChild<QComboBox*>("Protocol");
        ASSERT_NO_FATAL_FAILURE(pick(kind, kind->findData(protocol)));
        auto* formats = e.findChild<QComboBox*>("Format");
        ASSERT_NO_FATAL_FAILURE(pick(formats, formats->findText(format)));
        if (!server.isEmpty()) type(e.findChild<QLineEdit*>("Server"), server);
        more(e);
        ASSERT_NO_FATAL_FAILURE(shot(&e, shotName));
        auto* ok = e.findChild<QPushButton*>("OK");
        ASSERT_TRUE(ok->isEnabled());
        ok->click();
        ASSERT_TRUE(vexatest::processUntil([&] { return stationEditor() == nullptr; }));
    }

    // Clicks the station's row in the shown chooser, which takes it and closes.
    void chooseInChooser(const QString& name) {
        choosestation* chooser = window->chooser();
        ASSERT_TRUE(vexatest::processUntil([&] { return chooser->isVisible(); }));
        QTreeWidget* list = chooser->stationList();
        const auto rows = list->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(rows.size(), 1) << name.toStdString();
        list->scrollToItem(rows.first());
        vexatest::processFor(200);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(rows.first()).center());
        ASSERT_TRUE(vexatest::processUntil([&] { return !chooser->isVisible(); })) << "the chooser closes";
        EXPECT_EQ(QString::fromUtf8(ControlZuzeLib->m_station.name), name) << "the station is taken";
    }

    // Waits for the last line of the shown upload dialog after Send.
    QString send(Upload& dialog, QByteArray* rendered) {
        QStringList statuses;
        const auto keep = QObject::connect(&dialog, &Upload::statusChanged, &dialog, [&](const QString& text) {
            statuses << text;
            if (text.startsWith("Uploading: ")) *rendered = fileBytes(dialog.temporaryPath());
        });
        auto* button = dialog.findChild<QPushButton*>("Send");
        EXPECT_TRUE(button && button->isEnabled());
        if (!button || !button->isEnabled()) return {};
        button->click();
        vexatest::processUntil([&] { return !statuses.isEmpty() && dialog.state() == UPLOAD_IDLE; }, kUploadTimeoutMs);
        QObject::disconnect(keep);
        return statuses.join(" | ");
    }

    // The upload dialog shown, sending fileName to the server the settings
    // hold: what arrived in the login's upload folder is what it rendered.
    void uploadShownFile(const QString& shotName) {
        Upload* dialog = window->upload();
        ASSERT_NO_FATAL_FAILURE(shot(dialog, shotName));
        const QString name = dialog->findChild<QLineEdit*>("filename")->text();
        ASSERT_FALSE(name.isEmpty());
        QByteArray rendered;
        const QString statuses = send(*dialog, &rendered);
        ASSERT_TRUE(statuses.contains("Upload ready: ")) << statuses.toStdString();
        const QString stored = statuses.section("Upload ready: ", -1).section(" | ", 0, 0);
        const QByteArray arrived = fileBytes(QString::fromStdString(uploadFolder) + "/in/" + stored);
        EXPECT_FALSE(rendered.isEmpty());
        EXPECT_EQ(arrived.size(), rendered.size()) << stored.toStdString();
        EXPECT_TRUE(arrived == rendered) << "the bytes that arrived are the ones sent";
        dialog->findChild<QPushButton*>("Exit")->click();
        ASSERT_TRUE(vexatest::processUntil([&] { return !dialog->isVisible(); }));
    }

    // A SIP station that waits for calls, with the account or without,
    // added with the chooser's New button and chosen.
    void addWaitingStation(const QString& name, bool account) {
        ASSERT_NO_FATAL_FAILURE(chooseFromMenu(window->toolsMenu(), "Select a station..."));
        ASSERT_TRUE(vexatest::processUntil([&] { return window->chooser()->isVisible(); }));
        window->chooser()->addButton()->click();
        ASSERT_NO_FATAL_FAILURE(fillStation(
            name, PROTOCOL_SIP, "G722", QString(), account ? "station-editor-wait" : "station-editor-wait-no-account",
            [account](addstation& e) {
                auto* wait = e.findChild<QCheckBox*>("checkUseDialPad");
                // The current station is the new one's template: the
                // choice may be made already.
                ASSERT_TRUE(wait->isVisible());
                if (!wait->isChecked()) wait->click();
                EXPECT_EQ(e.findChild<QLineEdit*>("Server")->text(), "waitforcall");
                auto* useAccount = e.findChild<QCheckBox*>("UseDefaultUser");
                if (useAccount->isChecked() != account) useAccount->click();
            }));
        ASSERT_NO_FATAL_FAILURE(chooseInChooser(name));
    }

    // Connect with the microphone off: the station waits for calls.
    void waitForCalls() {
        {
            std::lock_guard<std::mutex> g(lock);
            codes.clear();
        }
        ASSERT_TRUE(ui().ConnectButton->isVisible());
        ASSERT_FALSE(ui().MicButton->isChecked());
        ui().ConnectButton->click();
        ASSERT_TRUE(vexatest::processUntil([&] { return callState() == CALL_SIP_FREE && saw(CALLCODE_CONNECTING); },
                                           kCallTimeoutMs));
    }

    // baresip calls uri; the call rings, the microphone button takes it,
    // baresip is heard; the program hangs up and stops waiting.
    void takeCallFrom(const std::string& uri, const QString& shotName) {
        vexatest::BaresipPeer caller(kCallerHz);
        ASSERT_TRUE(caller.startDialling(uri)) << caller.log();
        ASSERT_TRUE(vexatest::processUntil([&] { return callState() == CALL_INCOMING_RINGING; }, kCallTimeoutMs))
            << caller.log();
        EXPECT_TRUE(saw(CALLCODE_INCOMING));
        EXPECT_TRUE(vexatest::processUntil([&] { return callNotice() != nullptr; })) << "the call notice";
        if (callNotice()) ASSERT_NO_FATAL_FAILURE(shot(callNotice(), "call-notice-" + shotName));
        ASSERT_NO_FATAL_FAILURE(shot(window.get(), "main-window-ringing-" + shotName));
        ui().MicButton->click();
        ASSERT_TRUE(vexatest::processUntil([&] { return callState() == CALL_CONNECTED && saw(CALLCODE_STREAM_UP); },
                                           kCallTimeoutMs))
            << caller.log();
        EXPECT_TRUE(vexatest::processUntil([&] { return callNotice() == nullptr; })) << "the notice goes";
        EXPECT_TRUE(vexatest::processUntil([&] { return heard(kCallerHz) > kAbsent; }, 10000)) << heard(kCallerHz);
        ui().MicButton->click();
        EXPECT_TRUE(vexatest::processUntil([&] { return callState() == CALL_SIP_FREE; }, kCallTimeoutMs));
        // baresip ends the call on the program's BYE.
        EXPECT_TRUE(vexatest::processUntil([&] {
            const std::string log = caller.log();
            return log.find("terminated") != std::string::npos || log.find("session closed") != std::string::npos;
        })) << caller.log();
        ui().ConnectButton->click();
        EXPECT_TRUE(vexatest::processUntil([&] { return callState() == CALL_IDLE; }));
    }

    // The visible incoming-call notice, or null.
    static callwarning* callNotice() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* notice = qobject_cast<callwarning*>(w); notice && notice->isVisible()) return notice;
        return nullptr;
    }

    QString shots;
    std::mutex lock;
    std::vector<int> codes;
    std::string uploadFolder;
};

TEST_F(Journey, AReportersDayInOneWindow) {
    vexatest::KamailioPeer kamailio(kamailioConfig());
    ASSERT_TRUE(kamailio.start()) << kamailio.log();
    const QString registrar = QString("127.0.0.1:%1").arg(kamailio.port());
    vexatest::ScratchDir peers("vexa-journey");
    vexatest::runCommand("chmod 755 '" + peers.path + "'");
    vexatest::VsftpdPeer ftp;
    ASSERT_TRUE(ftp.start(peers.path, "", "", {false, 0})) << vexatest::readFile(peers.file("vsftpd.out"));
    ASSERT_TRUE(vexatest::makeHostKey(peers.file("hostkey")));
    vexatest::SshdPeer sshd;
    ASSERT_TRUE(sshd.start(peers.path, peers.file("hostkey"))) << sshd.log();
    uploadFolder = vexatest::makeLoginFolder("vexa-journey");
    ASSERT_FALSE(uploadFolder.empty());
    vexatest::runCommand("mkdir -p '" + uploadFolder + "/in' && chown " + vexatest::kTestLogin + " '" +
                         uploadFolder + "/in'");
    const QString loginPath = QString::fromStdString(uploadFolder.substr(kLoginHome.size()));

    // Morning: the account, the recordings and the upload in the settings.
    ASSERT_NO_FATAL_FAILURE(openSettings(settingsPage().tab_SIP));
    {
        OptionsForm& f = settingsPage();
        type(f.User, "alice@" + registrar);
        type(f.Password, "secret");
        ASSERT_NO_FATAL_FAILURE(shot(window->options(), "options-account"));
        f.tabWidget->setCurrentWidget(f.tab_Recording);
        EXPECT_EQ(f.recordinglocation->text(), window->options()->DefaultRecordingFolder);
        ASSERT_NO_FATAL_FAILURE(shot(window->options(), "options-recording"));
        f.tabWidget->setCurrentWidget(f.tab_upload);
        ASSERT_NO_FATAL_FAILURE(setUploadServer(QString("ftp://127.0.0.1:%1/%2").arg(ftp.port()).arg(loginPath)));
        ASSERT_NO_FATAL_FAILURE(shot(window->options(), "options-upload"));
    }
    ASSERT_NO_FATAL_FAILURE(confirmSettings());
    EXPECT_EQ(window->options()->DefaultUser, "alice@" + registrar);
    EXPECT_TRUE(window->form().actionFTP->isVisible()) << "the FTP upload is on";
    ASSERT_NO_FATAL_FAILURE(shot(window.get(), "main-window"));

    // A station for the studio's baresip, called with the account.
    vexatest::BaresipPeer bob(kCallerHz);
    ASSERT_TRUE(bob.startAnswering()) << bob.log();
    ASSERT_NO_FATAL_FAILURE(chooseFromMenu(window->toolsMenu(), "Add Station..."));
    ASSERT_NO_FATAL_FAILURE(fillStation("Bob at the studio", PROTOCOL_SIP, "G722", QString("bob@127.0.0.1:%1").arg(bob.port()),
                                        "station-editor-sip", [](addstation& e) {
                                            auto* account = e.findChild<QCheckBox*>("UseDefaultUser");
                                            ASSERT_TRUE(account->isVisible());
                                            if (!account->isChecked()) account->click();
                                            EXPECT_FALSE(e.findChild<QLineEdit*>("User")->isEnabled());
                                        }));
    ASSERT_NO_FATAL_FAILURE(chooseFromMenu(window->toolsMenu(), "Select a station..."));
    ASSERT_NO_FATAL_FAILURE(shot(window->chooser(), "chooser"));
    ASSERT_NO_FATAL_FAILURE(chooseInChooser("Bob at the studio"));

    // The call: registered with kamailio, through it to baresip, heard.
    ui().MicButton->click();
    ASSERT_TRUE(vexatest::processUntil([&] { return callState() == CALL_CONNECTED && saw(CALLCODE_STREAM_UP); },
                                       kCallTimeoutMs))
        << bob.log() << kamailio.log();
    EXPECT_TRUE(saw(CALLCODE_REGISTERING));
    EXPECT_TRUE(kamailio.waitForContact("alice", true)) << kamailio.contacts();
    EXPECT_NE(bob.log().find("Record-Route: <sip:127.0.0.1:" + std::to_string(kamailio.port())), std::string::npos)
        << "the call came through kamailio: " << bob.log();
    EXPECT_TRUE(vexatest::processUntil([&] { return heard(kCallerHz) > kAbsent; }, 10000)) << heard(kCallerHz);
    ASSERT_NO_FATAL_FAILURE(shot(window.get(), "main-window-call"));

    // The call recorded from the record button, into the default folder.
    const QString folder = window->options()->DefaultRecordingFolder;
    const QString recording = folder + "/Recording_001.wav";
    QFile::remove(recording);
    const QString recordName = ui().RecordFile->text();
    ui().RecordButton->click();
    EXPECT_TRUE(ui().RecordButton->isChecked()) << "recording";
    vexatest::processFor(kRecordMs);
    ui().RecordButton->click();
    EXPECT_FALSE(ui().RecordButton->isChecked());
    EXPECT_TRUE(vexatest::processUntil([&] { return ui().RecordFile->text() != recordName; }));
    ASSERT_TRUE(QFileInfo::exists(recording)) << QDir(folder).entryList().join(", ").toStdString();
    const double recorded = soxInfo(recording, "-D");
    EXPECT_GT(recorded, kRecordMs / 1000.0 - 1.0) << "a WAVE file sox reads, as long as the button was down";
    EXPECT_GT(fileTone(recording, kInputHz), kInputLevel / 2) << "the call's sent tone";

    // Hung up with the microphone button.
    ui().MicButton->click();
    ASSERT_TRUE(vexatest::processUntil([&] { return callState() != CALL_CONNECTED; }, kCallTimeoutMs));
    EXPECT_TRUE(vexatest::processUntil([&] { return bob.log().find("BYE") != std::string::npos; })) << bob.log();
    if (ui().ConnectButton->isChecked()) ui().ConnectButton->click();
    ASSERT_TRUE(vexatest::processUntil([&] { return callState() == CALL_IDLE; }, kCallTimeoutMs));
    bob.stop();

    // Stations that wait for calls, from the chooser's New button: with
    // the account, a call from baresip through kamailio; without, a call
    // straight to the program.
    ASSERT_NO_FATAL_FAILURE(addWaitingStation("Waiting for calls", true));
    ASSERT_NO_FATAL_FAILURE(waitForCalls());
    EXPECT_TRUE(saw(CALLCODE_REGISTERING));
    EXPECT_TRUE(kamailio.waitForContact("alice", true)) << kamailio.contacts();
    ASSERT_NO_FATAL_FAILURE(takeCallFrom("sip:alice@" + registrar.toStdString(), "with-registrar"));
    EXPECT_TRUE(kamailio.waitForContact("alice", false)) << "unregistered: " << kamailio.contacts();

    ASSERT_NO_FATAL_FAILURE(addWaitingStation("Waiting without account", false));
    ASSERT_NO_FATAL_FAILURE(waitForCalls());
    EXPECT_FALSE(saw(CALLCODE_REGISTERING));
    const std::string address = SipAgentAddress(ControlZuzeLib->m_engine);
    ASSERT_FALSE(address.empty()) << "the program listens for calls";
    ASSERT_NO_FATAL_FAILURE(takeCallFrom("sip:alice@" + address, "direct"));

    // The recording opened for playing from the File menu, then in the
    // editor from the Tools menu: a second cut out, the rest rendered.
    consolekit::answerNextFileDialog(window.get(), recording);
    ASSERT_NO_FATAL_FAILURE(chooseFromMenu(window->fileMenu(), "Open file for playing..."));
    ASSERT_TRUE(vexatest::processUntil([&] { return ControlZuzeLib->PlayFilePath() == recording; }))
        << ControlZuzeLib->PlayFilePath().toStdString();
    ASSERT_NO_FATAL_FAILURE(chooseFromMenu(window->toolsMenu(), "Audio Editor"));
    Edit* editor = nullptr;
    ASSERT_TRUE(vexatest::processUntil([&] {
        editor = window->findChild<Edit*>();
        return editor && editor->isVisible() && editor->m_currentEntry != nullptr;
    }));
    ASSERT_NO_FATAL_FAILURE(shot(editor, "editor"));
    const int rate = editor->m_currentEntry->sampleRate;
    ASSERT_GT(rate, 0);
    // The cursor put at a quarter and at a half with the mouse, the
    // selection set from it with the Start and End buttons.
    Envelope* wave = editor->env;
    for (auto [fraction, button] : {std::pair<double, const char*>{0.25, "SetStart"}, {0.5, "SetEnd"}}) {
        QTest::mouseClick(wave, Qt::LeftButton, Qt::NoModifier,
                          QPoint(int(wave->width() * fraction), wave->height() / 2));
        auto* set = editor->findChild<QPushButton*>(button);
        ASSERT_NE(set, nullptr) << button;
        set->click();
    }
    const PublishPart part = editor->m_currentEntry->parts[0];
    const double cutSeconds = double(part.end - part.start) / rate;
    ASSERT_GT(cutSeconds, 0.3) << part.start << ".." << part.end;
    ASSERT_NO_FATAL_FAILURE(shot(editor, "editor-selection"));
    editor->DelAction->trigger();
    ASSERT_TRUE(vexatest::processUntil([&] { return editor->isEnabled(); }));
    const double afterCut = soxInfo(recording, "-D");
    EXPECT_NEAR(afterCut, recorded - cutSeconds, kLengthToleranceSeconds) << recorded << " - " << cutSeconds;

    editor->RenderAction->trigger();
    ASSERT_TRUE(vexatest::processUntil([&] { return window->namePrompt() && window->namePrompt()->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(shot(window->namePrompt(), "render-name"));
    EXPECT_EQ(window->namePrompt()->findChild<QLineEdit*>("name")->text(), "Recording_001_final");
    window->namePrompt()->findChild<QPushButton*>("OK")->click();
    const QString rendered = folder + "/Recording_001_final.wav";
    ASSERT_TRUE(vexatest::processUntil([&] { return QFileInfo::exists(rendered) && editor->isEnabled(); }))
        << QDir(folder).entryList().join(", ").toStdString();
    EXPECT_NEAR(soxInfo(rendered, "-D"), afterCut, kLengthToleranceSeconds);
    EXPECT_GT(fileTone(rendered, kInputHz), kInputLevel / 2);

    // Uploads: by FTP from the editor's upload entry, then by SFTP from the
    // Tools menu once the settings name the SSH server.
    ASSERT_TRUE(editor->UploadFTPAction->isVisible());
    ASSERT_TRUE(vexatest::processUntil([&] { return editor->UploadFTPAction->isEnabled(); }));
    editor->UploadFTPAction->trigger();
    ASSERT_TRUE(vexatest::processUntil([&] { return window->upload() && window->upload()->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(uploadShownFile("upload-ftp"));
    EXPECT_NE(ftp.log().find("STOR"), std::string::npos) << ftp.log();
    // Leaving asks whether the cut stays; it does.
    boxes.reset();
    QStringList asked;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        asked << box->text();
        box->done(QMessageBox::Yes);
    });
    answer.start(50);
    editor->DoneEdit->click();
    ASSERT_TRUE(vexatest::processUntil([&] { return window->findChild<Edit*>() == nullptr; }));
    answer.stop();
    EXPECT_EQ(asked, QStringList{"Save the changes on closing the Editor?"});
    EXPECT_NEAR(soxInfo(recording, "-D"), afterCut, kLengthToleranceSeconds) << "the cut stays";
    boxes = std::make_unique<BoxAnswerer>();

    ASSERT_NO_FATAL_FAILURE(openSettings(settingsPage().tab_upload));
    ASSERT_NO_FATAL_FAILURE(setUploadServer(QString("sftp://127.0.0.1:%1/%2").arg(sshd.port()).arg(loginPath)));
    ASSERT_NO_FATAL_FAILURE(confirmSettings());
    vexatest::runCommand("rm -f '" + uploadFolder + "/in/'*");
    ASSERT_NO_FATAL_FAILURE(chooseFromMenu(window->toolsMenu(), "FTP"));
    ASSERT_TRUE(vexatest::processUntil([&] { return window->upload() && window->upload()->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(uploadShownFile("upload-sftp"));

    // Evening: an Icecast feed for a minute, still up at its end.
    shouttest::IcecastPeer icecast;
    ASSERT_TRUE(icecast.start()) << icecast.log();
    ASSERT_NO_FATAL_FAILURE(chooseFromMenu(window->toolsMenu(), "Select a station..."));
    ASSERT_TRUE(vexatest::processUntil([&] { return window->chooser()->isVisible(); }));
    window->chooser()->addButton()->click();
    ASSERT_NO_FATAL_FAILURE(fillStation("Evening feed", PROTOCOL_ICECAST, "MP2", QString("127.0.0.1:%1").arg(icecast.port()),
                                        "station-editor-icecast", [](addstation& e) {
                                            type(e.findChild<QLineEdit*>("Mount"), "/feed");
                                            auto* account = e.findChild<QCheckBox*>("UseDefaultUser");
                                            if (account->isChecked()) account->click();
                                            type(e.findChild<QLineEdit*>("User"), "source");
                                            type(e.findChild<QLineEdit*>("Password"), "srcpass");
                                        }));
    ASSERT_NO_FATAL_FAILURE(chooseInChooser("Evening feed"));
    ui().MicButton->click();
    ASSERT_TRUE(vexatest::processUntil([&] { return callState() == CALL_CONNECTED; }, kCallTimeoutMs))
        << icecast.log();
    ASSERT_TRUE(vexatest::processUntil(
        [&] { return icecast.statusJson().find("/feed") != std::string::npos; }, kCallTimeoutMs))
        << icecast.statusJson();
    ASSERT_NO_FATAL_FAILURE(shot(window.get(), "main-window-icecast"));
    QElapsedTimer feed;
    feed.start();
    while (feed.elapsed() < kFeedSeconds * 1000 && ui().MicButton->isChecked()) vexatest::processFor(500);
    EXPECT_TRUE(ui().MicButton->isChecked()) << "the feed ran for " << feed.elapsed() / 1000 << " s";
    EXPECT_EQ(callState(), CALL_CONNECTED);
    EXPECT_FALSE(saw(CALLCODE_RECEIVE_TIMEOUT)) << "no receive time-out ended it";
    EXPECT_NE(icecast.statusJson().find("/feed"), std::string::npos) << icecast.statusJson();
    std::string head;
    shouttest::runWithTimeout("curl -s -m 2 " + icecast.url("/feed") + " | head -c 4096 | wc -c", 10, &head);
    EXPECT_EQ(std::atoi(head.c_str()), 4096) << "a listener gets the stream: " << head;
    ui().MicButton->click();
    EXPECT_TRUE(vexatest::processUntil([&] { return callState() == CALL_IDLE; }, kCallTimeoutMs));
}

// Starts this test program again on an Xvfb display under openbox and runs
// the day there.
TEST(JourneyRun, UnderXvfbAndOpenbox) {
    if (underX()) GTEST_SKIP() << "this is the run";
    shellApp();
    for (const char* tool : {"Xvfb", "openbox", "xprop"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is needed";
    QProcessEnvironment shots;
    shots.insert("VEXA_SCREENSHOT_DIR",
                 qEnvironmentVariable("VEXA_SCREENSHOT_DIR", QDir::currentPath() + "/journey-screenshots"));
    QString output;
    EXPECT_EQ(rerunUnderWindowManager(kUnderXVariable, "Journey.*", shots, &output, 540000), 0)
        << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
    std::printf("screenshots in %s\n", qPrintable(shots.value("VEXA_SCREENSHOT_DIR")));
}

}  // namespace
