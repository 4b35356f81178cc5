// Links and files handed to the running program: the single-instance server
// and its messages, the busy controller, station links that ask before a
// call, a second start of the real program and the .desktop installation.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <memory>

#include "AudioSystem.h"
#include "CZuzeLib.h"
#include "CodecId.h"
#include "DataFolder.h"
#include "LocalHandOver.h"
#include "ImportFile.h"
#include "MainWindow.h"
#include "Options.h"
#include "ShellApp.h"
#include "SippPeer.h"
#include "StationProfile.h"
#include "StationProtocol.h"
#include "VirtualAudioBackend.h"
#include "phonebookIO.h"
#include "asktocall.h"
#include "choosename.h"
#include "commandline.h"
#include "inisettings.h"
#include "StudioChannels.h"

namespace {

// Owns the MainWindow that a test works with and answers import questions in the background, so
// that no modal ImportFile dialog can hold a test up. The window is not built in SetUp: tests call
// start() themselves, because some must do work first, such as installing another audio backend.
class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        shellApp();
        freshProgramFiles();
        // The import question for a handed-over file is answered "cancel".
        importQuestions = 0;
        importAnswer.setInterval(20);
        QObject::connect(&importAnswer, &QTimer::timeout, [this] {
            // With no modal window open activeModalWidget() gives null, and the cast gives null
            // for that and for other dialog types, so such ticks do nothing and other modal
            // dialogs are left to the test's own timers.
            if (auto* question = qobject_cast<ImportFile*>(QApplication::activeModalWidget())) {
                ++importQuestions;
                question->reject();
            }
        });
        importAnswer.start();
    }
    QTimer importAnswer;
    // Import questions rejected since SetUp. Tests compare it with an earlier reading to learn
    // that a file really reached the import.
    int importQuestions = 0;
    void TearDown() override {
        // The controller pointer can still be null when a test ended before its window came up.
        // The flags are cleared while the window still exists, then the window goes.
        if (ControlZuzeLib) resetController();
        window.reset();
    }

    // Returns false when the window is still starting as processUntil gives up, so callers wrap it
    // in ASSERT_TRUE. The new window is built before the assignment destroys the one held so far;
    // a test that starts twice therefore resets window first, or both would exist at once.
    bool start() {
        window = std::make_unique<MainWindow>(nullptr);
        window->show();
        return vexatest::processUntil([&] { return !window->starting(); });
    }

    // Writes the state fields directly and ends no call or audio, so a test that really called
    // must do that itself. ControlZuzeLib must not be null here.
    static void resetController() {
        ControlZuzeLib->m_recording = false;
        ControlZuzeLib->m_playing = false;
        ControlZuzeLib->m_callButton = false;
        ControlZuzeLib->m_serverMode = false;
        ControlZuzeLib->m_receiveAlways = false;
        ControlZuzeLib->m_callState = CALL_IDLE;
    }

    // Writes payload as one connection to the server and closes.
    static void sendRaw(const QByteArray& payload) {
        // The ASSERT macros return from this helper alone: after a failure here the calling test
        // goes on, with the failure recorded.
        QLocalSocket socket;
        socket.connectToServer(LocalHandOver::serverName());
        ASSERT_TRUE(socket.waitForConnected(5000)) << socket.errorString().toStdString();
        qint64 written = 0;
        // write() may take less than it is offered, so the loop goes on from the count taken so
        // far; -1 fails the assertion. An empty payload skips the loop, which gives a connection
        // that opens and closes without a byte.
        while (written < payload.size()) {
            const qint64 n = socket.write(payload.constData() + written, payload.size() - written);
            ASSERT_GE(n, 0);
            written += n;
            socket.flush();
        }
        while (socket.bytesToWrite() > 0) {
            // The receiving window lives in this same process. Once the socket's buffer is full,
            // nothing more can be written until that side reads, so after 100 ms without progress
            // the event loop gets a turn; blocking here without it could wait for ever on a long
            // payload.
            if (!socket.waitForBytesWritten(100)) vexatest::processUntil([] { return true; }, 10);
        }
        socket.disconnectFromServer();
    }

    // Null before start() and after a reset; destroying the window also ends its server.
    std::unique_ptr<MainWindow> window;
};

}  // namespace

// Sends each payload over the real socket and counts handOverRequested. In both kinds of case
// exactly one signal is expected: the payload's own, or that of the marker sent after a payload
// that must be ignored.
TEST_F(HandOverTest, ServerMessagesAreTheFirstArgumentOfASecondStart) {
    ASSERT_TRUE(start());
    QSignalSpy handed(window.get(), &MainWindow::handOverRequested);
    // The prefix has 8 characters, so this is 8 bytes over the limit. The last case below is one
    // slash plus kMaxMessageBytes - 1 letters, exactly the limit, and must still pass.
    const QByteArray tooLong = "file:///" + QByteArray(LocalHandOver::kMaxMessageBytes, 'a');
    struct Case {
        const char* name;
        QByteArray payload;
        bool handedOn;
    };
    const Case cases[] = {
        {"dropped file", "file:///music/b.wav", true},
        {"option", "-x", false},
        {"empty", "", false},
        {"longer than the limit", tooLong, false},
        {"at the limit", "/" + QByteArray(LocalHandOver::kMaxMessageBytes - 1, 'b'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handed.clear();
        sendRaw(c.payload);
        // A message that is handed on is seen; one that is not is followed
        // by a marker so the test knows it was read.
        if (!c.handedOn) sendRaw("/marker.wav");
        ASSERT_TRUE(vexatest::processUntil([&] { return !handed.isEmpty(); }));
        // The condition never holds, so this simply runs events for 50 ms. A payload that was
        // wrongly handed on besides the marker would then show as a count of 2.
        vexatest::processUntil([] { return false; }, 50);
        ASSERT_EQ(handed.count(), 1);
        const QString text = handed.at(0).at(1).toString();
        if (c.handedOn)
            EXPECT_EQ(text, QString::fromLocal8Bit(c.payload.startsWith("file:") ? QByteArray("/music/b.wav") : c.payload));
        else
            EXPECT_EQ(text, "/marker.wav");
    }
}

// Checks the socket file itself: who may open it, that a second listener is refused while the
// first answers, and that a leftover file does not stop a new start.
TEST_F(HandOverTest, ServerIsTheUsersOnlyAndNeverTakenFromALiveInstance) {
    ASSERT_TRUE(start());
    // The name is an absolute path, so it is also the socket's place in the file system and can be
    // examined as a file.
    const QString socketPath = LocalHandOver::serverName();
    ASSERT_TRUE(QFileInfo(socketPath).isAbsolute());
    ASSERT_TRUE(QFileInfo::exists(socketPath));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther;
    // Masking leaves the group and other bits alone. Mode 0700 gives an empty result and passes;
    // 0750 would leave ReadGroup and ExeGroup and fail.
    EXPECT_EQ(QFileInfo(socketPath).permissions() & others, QFile::Permissions());

    // A second server must not take the name while this one answers.
    QObject owner;
    // The null result alone would not show that the first server survived the attempt; the message
    // sent next does, because it still has to reach the window.
    EXPECT_EQ(LocalHandOver::listen(&owner), nullptr);
    QSignalSpy handed(window.get(), &MainWindow::handOverRequested);
    sendRaw("/still/here.wav");
    ASSERT_TRUE(vexatest::processUntil([&] { return handed.count() == 1; }));
    EXPECT_EQ(handed.at(0).at(1).toString(), "/still/here.wav");
    // The server has to be gone before the leftover is made, since its name must be free for the
    // plain file created below.
    window.reset();

    // A socket file left by a crashed instance is replaced.
    QFile stale(socketPath);
    // Opening for writing creates an ordinary file at the path. This would fail on a socket file,
    // so it also shows that the closed window removed its own. Nobody answers at the new file,
    // just as with a dead socket.
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    ASSERT_TRUE(start());
    QSignalSpy again(window.get(), &MainWindow::handOverRequested);
    sendRaw("/after/crash.wav");
    ASSERT_TRUE(vexatest::processUntil([&] { return again.count() == 1; }));
}

// Sets the controller's fields by hand, without real audio or a call, and passes a link straight
// to openDropFile.
TEST_F(HandOverTest, BusyControllerDropsLinks) {
    ASSERT_TRUE(start());
    ASSERT_NE(ControlZuzeLib, nullptr);
    QSignalSpy handed(window.get(), &MainWindow::handOverRequested);
    struct Case {
        const char* name;
        std::function<void()> set;
        bool dropped;
    };
    // Recording or playing is enough to drop a link. A connected call drops it when the call
    // button, server mode or receiving always is on as well; connected with all three off, or
    // waiting for a peer with the button on, lets it through.
    const Case cases[] = {
        {"recording", [] { ControlZuzeLib->m_recording = true; }, true},
        {"playing", [] { ControlZuzeLib->m_playing = true; }, true},
        {"call with the call button on",
         [] {
             ControlZuzeLib->m_callState = CALL_CONNECTED;
             ControlZuzeLib->m_callButton = true;
         },
         true},
        {"call in server mode",
         [] {
             ControlZuzeLib->m_callState = CALL_CONNECTED;
             ControlZuzeLib->m_serverMode = true;
         },
         true},
        {"call receiving always",
         [] {
             ControlZuzeLib->m_callState = CALL_CONNECTED;
             ControlZuzeLib->m_receiveAlways = true;
         },
         true},
        {"call with everything off", [] { ControlZuzeLib->m_callState = CALL_CONNECTED; }, false},
        {"waiting with the call button on",
         [] {
             ControlZuzeLib->m_callState = CALL_WAITING_FOR_PEER;
             ControlZuzeLib->m_callButton = true;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the row before has set. Without it "call with everything off" would inherit
        // m_receiveAlways from the row above and be dropped.
        resetController();
        c.set();
        handed.clear();
        window->openDropFile(QUrl("file:///music/c.wav"));
        // The count is read without running the event loop in between, so the signal has to be
        // emitted before openDropFile returns.
        EXPECT_EQ(handed.count(), c.dropped ? 0 : 1);
        EXPECT_TRUE(window->pendingUri().isEmpty()) << "a dropped link does not wait";
    }
    resetController();
}

// The same link comes in small and in capital letters, as URL schemes do not depend on case.
TEST_F(HandOverTest, StationLinkAsksBeforeCallingAndNeverPressesCall) {
    ASSERT_TRUE(start());
    for (const char* link : {"vexaatlas://?Name=nobody&Connect=1", "VEXAATLAS://?Name=nobody&Connect=1"}) {
        SCOPED_TRACE(link);
        window->newURL(link);
        ASSERT_NE(window->callPrompt(), nullptr);
        ASSERT_TRUE(vexatest::processUntil([&] { return window->callPrompt()->isVisible(); }));
        // Keeps the event loop going for 1.5 s with the prompt open, so that a call started by
        // some timer would have the time to switch the button on.
        vexatest::processUntil([] { return false; }, 1500);
        EXPECT_FALSE(ControlZuzeLib->m_callButton) << "no call before the user presses call";
        // The prompt must be hidden before the next link, or the visibility check of the second
        // round would be met by the prompt of the first.
        window->HideAskToCall();
    }
}

// Takes a link the whole way: a second process hands it over, the prompt opens for the stored
// station, a click sends the INVITE, and the refusal comes back as a message box. A SIPp process
// plays the called side and answers 486, Busy Here.
TEST_F(HandOverTest, StationLinkCallsOnlyWhenTheUserPressesCall) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    vexatest::SippPeer callee;
    ASSERT_TRUE(callee.start(
        callee.instantiate(vexatest::sourceDir() + "/tests/sip/scenarios/uas_refuse.xml", {{"CODE", "486"}}), ""));
    // A studio device of its own, so the call can go out.
    VirtualDeviceConfig device;
    device.name = "Studio";
    device.inputBuffers = {2};
    device.outputBuffers = {2};
    device.defaultInput = device.defaultOutput = true;
    // Installed before start(), so that the window comes up with this device already there.
    InstallAudioBackend(std::make_unique<VirtualAudioBackend>(VirtualAudioConfig{false, {device}}));
    ASSERT_TRUE(start());
    ControlZuzeLib->Input = vexatest::studioChannels();
    ControlZuzeLib->Output = vexatest::studioChannels();

    StationProfile station;
    // Zeroes the fields that are not set below, so the station holds no leftover stack bytes when
    // it is added.
    std::memset(&station, 0, sizeof station);
    std::snprintf(station.name, sizeof station.name, "%s", "Sipp Studio");
    std::snprintf(station.server, sizeof station.server, "bob@127.0.0.1:%d", callee.port());
    station.protocol = PROTOCOL_SIP;
    station.encoder = static_cast<int8_t>(CODEC_G722);
    station.bitrate = 64000;
    station.channels = 1;
    station.sampleRate = 48000;
    station.jitterBuffer = 100;
    station.answerMode = 255;
    window->phonebooks()->AddStation(0, station, -1);

    QStringList boxes;
    QTimer closeBoxes;
    closeBoxes.setInterval(20);
    QObject::connect(&closeBoxes, &QTimer::timeout, [&] {
        // Message boxes are closed within about 20 ms and kept as "title|text". Left open, a modal
        // box would have nobody to answer it.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes << box->windowTitle() + "|" + box->text();
            box->done(QMessageBox::Ok);
        }
    });
    closeBoxes.start();

    // A second start of the program hands the link over and ends.
    QProcess second;
    // Starts from this process's own environment, which the child needs in order to find the same
    // server; only the Qt platform is set on top.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    // The %20 has to be decoded for the name to match the stored "Sipp Studio"; the profile check
    // after the prompt relies on this.
    second.start(VEXA_PROGRAM, {"vexaatlas://?Name=Sipp%20Studio&Connect=1"});
    ASSERT_TRUE(second.waitForStarted());
    // Waits with the event loop running, because this process is the server. A plain
    // waitForFinished would keep the window from reading the link while the child is trying to
    // hand it over.
    ASSERT_TRUE(vexatest::processUntil([&] { return second.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    ASSERT_TRUE(vexatest::processUntil([&] { return window->callPrompt() && window->callPrompt()->isVisible(); }));
    EXPECT_EQ(QString::fromLatin1(window->phonebooks()->currentProfile.name), "Sipp Studio");
    // Well past the second after which a link used to call by itself.
    vexatest::processUntil([] { return false; }, 3000);
    EXPECT_TRUE(callee.messages().empty()) << "no INVITE before the user presses call";
    EXPECT_FALSE(ControlZuzeLib->m_callButton);

    // Found by object name and clicked like a user would, so the call passes through the button's
    // own handler and not through a direct call to the controller.
    auto* call = window->callPrompt()->findChild<QPushButton*>("call");
    ASSERT_NE(call, nullptr);
    QTest::mouseClick(call, Qt::LeftButton);
    // rfind with position 0 tests whether the start line begins with "INVITE ", so other received
    // requests do not count.
    const auto invites = callee.waitForMessages(
        [](const vexatest::SippMessage& m) { return m.received && m.startLine().rfind("INVITE ", 0) == 0; });
    ASSERT_EQ(invites.size(), 1u) << callee.log();
    EXPECT_NE(invites[0].startLine().find("bob@127.0.0.1"), std::string::npos) << invites[0].startLine();
    // The callee is busy: the console says so and releases the call.
    ASSERT_TRUE(vexatest::processUntil([&] { return !boxes.isEmpty(); }, 30000));
    // The box was stored with its title in front, hence the comparison with the end of the text.
    EXPECT_TRUE(boxes[0].endsWith("\nBut that user is busy.")) << boxes[0].toStdString();
    EXPECT_EQ(callee.wait(15000), 0) << callee.log();
    // The call and the audio are ended before the window goes and the backend is exchanged, so
    // that nothing is still running on the virtual device when it is replaced.
    ControlZuzeLib->Connect(false);
    ControlZuzeLib->AudioOff();
    // The process's own audio backend again for the tests that follow.
    window.reset();
    InstallAudioBackend(CreateAudioBackend(ChosenAudioBackendName()));
}

// Both instances are real processes here, and no window lives in the test. They share one
// environment under a temporary home, which keeps them away from a program the user has running
// and lets them meet at the same socket.
TEST(HandOverProgram, SecondStartHandsItsArgumentOverAndExitsWithZero) {
    shellApp();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QProcessEnvironment env = offscreenProgram(home.path());
    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(VEXA_PROGRAM, {});
    ASSERT_TRUE(first.waitForStarted());
    const QString socketPath = home.path() + "/run/com.quorvan.vqcm";
    // The socket file is the sign that the first instance is listening; a second start before that
    // would find no server and could stay up itself.
    ASSERT_TRUE(vexatest::processUntil([&] { return QFileInfo::exists(socketPath); }, 60000));

    // A file, no argument and an option must look alike from outside: the second process ends with
    // 0 and the first keeps running, even though an option is not handed on.
    for (const QStringList& arguments : {QStringList{"file:///music/x.wav"}, QStringList{}, QStringList{"-x"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess second;
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(VEXA_PROGRAM, arguments);
        ASSERT_TRUE(second.waitForStarted());
        // Blocking is fine here, since the server that has to answer runs in another process.
        ASSERT_TRUE(second.waitForFinished(60000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
        EXPECT_EQ(first.state(), QProcess::Running);
    }
    EXPECT_TRUE(QFileInfo::exists(socketPath)) << "the first instance keeps its server";
    first.terminate();
    // terminate() asks the program to end; kill() follows if it has not done so in 20 s. The last
    // wait lets a killed process end before the temporary home is deleted.
    if (!first.waitForFinished(20000)) first.kill();
    first.waitForFinished(5000);
}

// Runs the install script twice on a copy of the program. The second run must produce the same
// .desktop file byte for byte and add no second entry to mimeapps.list.
TEST(HandOverProgram, DesktopFileInstallsAsTheLinkHandlerAndAgainUnchanged) {
    if (QStandardPaths::findExecutable("xdg-mime").isEmpty()) GTEST_SKIP() << "xdg-mime is needed";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = offscreenProgram(home.path());
    // The space in the folder name makes the quotes around the path in the Exec line necessary.
    const QString program = home.filePath("a dir/vexa");
    // QFile::copy does not create folders, so the target folder has to exist first.
    QDir().mkpath(home.filePath("a dir"));
    ASSERT_TRUE(QFile::copy(VEXA_PROGRAM, program));
    const QString script = VEXA_TEST_SOURCE_DIR "/../../scripts/install-desktop.sh";
    const QString desktop = home.path() + "/data/applications/vexa.desktop";
    QByteArray firstContent;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QProcess install;
        install.setProcessEnvironment(env);
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start("bash", {script, program});
        ASSERT_TRUE(install.waitForFinished(60000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
        QFile file(desktop);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        // The line breaks at both ends make this match a whole line, so a longer or differently
        // quoted Exec line fails.
        EXPECT_TRUE(content.contains("\nExec=\"" + program.toUtf8() + "\" %u\n")) << content.toStdString();
        EXPECT_TRUE(content.contains("\nMimeType=x-scheme-handler/vexa;x-scheme-handler/vexaatlas;\n"));
        if (round == 0) firstContent = content;
        else EXPECT_EQ(content, firstContent);
        for (const char* scheme : {"x-scheme-handler/vexa", "x-scheme-handler/vexaatlas"}) {
            QProcess query;
            query.setProcessEnvironment(env);
            query.start("xdg-mime", {"query", "default", scheme});
            ASSERT_TRUE(query.waitForFinished(30000));
            EXPECT_EQ(query.readAllStandardOutput().trimmed(), "vexa.desktop") << scheme;
        }
    }
    QFile mimeapps(home.path() + "/config/mimeapps.list");
    ASSERT_TRUE(mimeapps.open(QIODevice::ReadOnly));
    // The equals sign keeps the vexaatlas line out of the count, so 1 means that the second round
    // did not add the vexa handler again.
    EXPECT_EQ(mimeapps.readAll().count("x-scheme-handler/vexa="), 1);
}

// Goes through the desktop's own route: xdg-open looks up the handler that the script registered
// and starts the program with the link, and that second start passes it to the first.
TEST(HandOverProgram, XdgOpenOfALinkReachesTheRunningProgram) {
    if (QStandardPaths::findExecutable("xdg-open").isEmpty() || QStandardPaths::findExecutable("xdg-mime").isEmpty())
        GTEST_SKIP() << "xdg-utils are needed";
    shellApp();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = offscreenProgram(home.path());
    // xdg-open's own launcher runs only where a display is named; the
    // program itself stays offscreen.
    env.insert("DISPLAY", ":99");
    // xdg-open picks its method by the desktop it detects, and may fall back to BROWSER. With
    // these removed it takes the generic route, which uses the registered handler.
    for (const char* desktop : {"XDG_CURRENT_DESKTOP", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "BROWSER"})
        env.remove(desktop);
    const QString script = VEXA_TEST_SOURCE_DIR "/../../scripts/install-desktop.sh";
    // The script runs in the same environment as xdg-open later does, so the handler is registered
    // in the folders under the temporary home where xdg-open looks.
    QProcess install;
    install.setProcessEnvironment(env);
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start("bash", {script, VEXA_PROGRAM});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(VEXA_PROGRAM, {});
    ASSERT_TRUE(first.waitForStarted());
    const QString socketPath = home.path() + "/run/com.quorvan.vqcm";
    ASSERT_TRUE(vexatest::processUntil([&] { return QFileInfo::exists(socketPath); }, 60000));

    // A "vexa" link naming a server the phone books do not know: the
    // running program's phone-book set refuses it and says so in its log,
    // naming the scheme and host only.
    QProcess open;
    open.setProcessEnvironment(env);
    open.setProcessChannelMode(QProcess::MergedChannels);
    open.start("xdg-open", {"vexa://127.0.0.1?Protocol=34&Username=secret-user&Connect=1"});
    ASSERT_TRUE(open.waitForFinished(60000));
    EXPECT_EQ(open.exitCode(), 0) << open.readAll().toStdString();
    QByteArray output;
    const bool reached = vexatest::processUntil(
        [&] {
            // readAll() returns just what has arrived since the last call, and a log line may come
            // in pieces, so the text is collected before it is searched.
            output += first.readAll();
            return output.contains("station links: vexa://127.0.0.1 refused: server not in the known book");
        },
        30000);
    EXPECT_TRUE(reached) << output.toStdString();
    // The link carries a user name on purpose, to show that the refusal in the log does not repeat
    // it.
    EXPECT_FALSE(output.contains("secret-user"));
    EXPECT_EQ(first.state(), QProcess::Running) << "the link went to the running program";
    first.terminate();
    if (!first.waitForFinished(20000)) first.kill();
    first.waitForFinished(5000);
}

namespace {

// Writes payload to the running window's server with socat, as another
// program of this user would; waits for socat to end. A payload that the
// server drops part way (too long) may end socat with a write error, which
// counts only when refusalAllowed is false.
bool socatSend(const QByteArray& payload, bool refusalAllowed = false) {
    // The payload goes through a file and not the command line, so zero bytes and an empty payload
    // reach the server unchanged. The file is closed before socat starts, which writes out what
    // QFile still buffers.
    QTemporaryDir dir;
    QFile file(dir.filePath("payload"));
    if (!file.open(QIODevice::WriteOnly) || file.write(payload) != payload.size()) return false;
    file.close();
    QProcess socat;
    // With -u the data flows one way, from the file to the socket, and socat ends when the file
    // does.
    socat.start("socat", {"-u", "OPEN:" + file.fileName(), "UNIX-CONNECT:" + LocalHandOver::serverName()});
    if (!socat.waitForStarted()) return false;
    // The event loop may take socat's end itself, after which waiting for
    // it reports false: ask for its state, not only the wait.
    const bool done = vexatest::processUntil(
        [&] { return socat.state() == QProcess::NotRunning || socat.waitForFinished(10); }, 30000);
    return done && socat.exitStatus() == QProcess::NormalExit && (refusalAllowed || socat.exitCode() == 0);
}

// A shell pipeline feeding socat (for senders that take their time); runs
// in the background, the caller waits.
void socatFrom(QProcess& sender, const QString& pipeline) {
    // The single quotes keep the shell from splitting or expanding the server's path. The pipeline
    // decides when bytes are written and when the connection closes.
    sender.start("bash", {"-c", pipeline + " | socat -u - UNIX-CONNECT:'" + LocalHandOver::serverName() + "'"});
}

}  // namespace

// Sends through one window, block after block, from a foreign program. The blocks share the lists
// of prompts and questions, so several compare with the count before them; their order matters.
TEST_F(HandOverTest, PayloadsOfOtherProgramsAreSortedLikeLinks) {
    if (QStandardPaths::findExecutable("socat").isEmpty()) GTEST_SKIP() << "socat is needed";
    ASSERT_TRUE(start());
    QSignalSpy handed(window.get(), &MainWindow::handOverRequested);
    QStringList prompts;
    QTimer cancel;
    cancel.setInterval(20);
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        // Restore prompts are rejected here and their titles kept; import questions are still
        // answered by the fixture's timer.
        if (auto* prompt = qobject_cast<choosename*>(QApplication::activeModalWidget())) {
            prompts.append(prompt->windowTitle());
            prompt->reject();
        }
    });
    cancel.start();
    // Each payload is followed by a marker file; once the marker's import
    // question has come, the payload before it has been read and acted on.
    const auto sendThenMarker = [&](const QByteArray& payload, bool refusalAllowed = false) {
        // The question count alone would not do, as the payload itself may raise an import
        // question. The last signal must carry the marker's path too.
        const int questions = importQuestions;
        handed.clear();
        if (!socatSend(payload, refusalAllowed)) return false;
        if (!socatSend("/marker.wav")) return false;
        return vexatest::processUntil([&] { return importQuestions > questions && !handed.isEmpty() &&
                                         handed.last().at(1).toString() == "/marker.wav"; });
    };

    {
        SCOPED_TRACE("an option");
        ASSERT_TRUE(sendThenMarker("-x"));
        // The one signal is the marker's, so the option before it raised none.
        EXPECT_EQ(handed.count(), 1);
        EXPECT_TRUE(prompts.isEmpty());
    }
    {
        SCOPED_TRACE("a station link in capitals");
        ASSERT_TRUE(socatSend("VEXAATLAS://?Name=nobody&Connect=1"));
        ASSERT_TRUE(vexatest::processUntil([&] { return window->callPrompt() && window->callPrompt()->isVisible(); }));
        EXPECT_FALSE(ControlZuzeLib->m_callButton);
        window->HideAskToCall();
    }
    {
        SCOPED_TRACE("a backup archive");
        ASSERT_TRUE(socatSend("/home/me/a Backup.zip"));
        ASSERT_TRUE(vexatest::processUntil([&] { return prompts == QStringList{"Restore data"}; }));
    }
    {
        SCOPED_TRACE("a lower-case backup name");
        // This file is its own proof of arrival, so no marker follows. The prompt count must stay
        // at the 1 left by the archive above.
        const int questions = importQuestions;
        handed.clear();
        ASSERT_TRUE(socatSend("/home/me/backup.zip"));
        ASSERT_TRUE(vexatest::processUntil([&] { return importQuestions == questions + 1; }));
        ASSERT_EQ(handed.count(), 1);
        EXPECT_EQ(handed.at(0).at(0).toString(), "import");
        EXPECT_EQ(handed.at(0).at(1).toString(), "/home/me/backup.zip");
        EXPECT_EQ(prompts.size(), 1);
    }
    {
        SCOPED_TRACE("longer than the limit");
        // Written as an option: should a loaded machine let the wait end
        // before all of it came, the part read is ignored as well (the
        // exact limit is tested with the program's own sender above).
        ASSERT_TRUE(sendThenMarker("-" + QByteArray(LocalHandOver::kMaxMessageBytes + 1, 'x'), true));
        EXPECT_EQ(handed.count(), 1);
    }
    {
        SCOPED_TRACE("garbage");
        QByteArray garbage;
        // 131 is odd, so the low byte runs through all 256 values before it repeats: 7, 138, 13
        // and so on. The 4096 bytes hold every value 16 times, zero bytes included.
        for (int i = 0; i < 4096; ++i) garbage.append(static_cast<char>((i * 131 + 7) & 0xff));
        // Two further questions are allowed: one for the garbage taken as a name and one for the
        // marker.
        const int questions = importQuestions;
        ASSERT_TRUE(sendThenMarker(garbage));
        // Taken as a file name and offered to the import, which declines.
        EXPECT_LE(importQuestions, questions + 2);
        EXPECT_TRUE(window->isVisible());
    }
    {
        SCOPED_TRACE("a slow sender");
        handed.clear();
        QProcess sender;
        // Two writes 0.4 s apart on one connection have to come out as one message, so the server
        // may not act on the first piece alone.
        socatFrom(sender, "(printf /slow/; sleep 0.4; printf one.wav)");
        ASSERT_TRUE(vexatest::processUntil([&] { return !handed.isEmpty(); }));
        EXPECT_EQ(handed.at(0).at(1).toString(), "/slow/one.wav");
        sender.waitForFinished(10000);
    }
    {
        SCOPED_TRACE("a sender that stalls");
        handed.clear();
        QProcess sender;
        // The sender keeps the connection open for 8 s after its text. The wait below ends after 6
        // s, so the message has to be taken before the sender closes.
        socatFrom(sender, "(printf /stalled.wav; sleep 8)");
        ASSERT_TRUE(sender.waitForStarted());
        // What came within the wait is taken; the stalled connection does
        // not hold the program.
        ASSERT_TRUE(vexatest::processUntil([&] { return !handed.isEmpty(); }, 6000));
        EXPECT_EQ(handed.at(0).at(1).toString(), "/stalled.wav");
        EXPECT_EQ(sender.state(), QProcess::Running);
        // A whole exchange over new connections must work while the stalled sender may still hold
        // its own.
        ASSERT_TRUE(sendThenMarker("-y"));
        sender.kill();
        sender.waitForFinished(5000);
    }
    {
        SCOPED_TRACE("nothing: the window comes to the front");
        // Takes the focus away first; if the main window were active already, its becoming active
        // would prove nothing.
        QWidget other;
        other.show();
        other.activateWindow();
        ASSERT_TRUE(vexatest::processUntil([&] { return QApplication::activeWindow() == &other; }));
        handed.clear();
        ASSERT_TRUE(socatSend(""));
        EXPECT_TRUE(vexatest::processUntil([&] { return QApplication::activeWindow() == window.get(); }));
        EXPECT_EQ(handed.count(), 0);
    }
}

namespace {
// Qt's message handler is a plain function pointer and cannot capture, so the list is reached
// through this pointer. It points to a list local to a test: it is set before the handler is
// installed and cleared after the old one is back. Null means nothing is kept.
QStringList* loggedMessages = nullptr;
void keepMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (loggedMessages) loggedMessages->append(text);
}
}  // namespace

// Hands over a link with an account, first declined and then accepted, and looks at the settings,
// the file behind them and the log after that.
TEST_F(HandOverTest, SipCredentialLinkAsksAndStoresTheAccountEnciphered) {
    ASSERT_TRUE(start());
    ASSERT_NE(window->options(), nullptr);
    // An existing account is stored first, so a declined link can be shown to leave the old values
    // in place.
    inisettings->setValue("Options/eDefaultUser", Options::encrypt(QString("alice")));
    inisettings->setValue("Options/eDefaultPassword", Options::encrypt(QString("alice-pw")));
    inisettings->setValue("Options/DefaultSipServer", "old.example.test");
    inisettings->sync();
    const QString link = "vexa://sip_creds?user=carol@127.0.0.1&pw=Hidden-pw";
    QStringList messages;
    loggedMessages = &messages;
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);

    // Declining comes first because it is checked against the old account, which accepting
    // overwrites.
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accepted" : "declined");
        QStringList questions;
        QTimer answer;
        answer.setInterval(20);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            // The question holds nothing: it is one of the windows shown.
            auto* box = shownWindow<QMessageBox>();
            if (!box) return;
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            questions << box->windowTitle() + "|" + box->text();
            box->button(accept ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        answer.start();
        const int stationsBefore = window->phonebooks()->phonebookCount;
        sendRaw(link.toLatin1());
        ASSERT_TRUE(vexatest::processUntil([&] { return !questions.isEmpty(); }));
        // Gives the click time to take effect and a second question time to appear, which the size
        // check would then catch.
        vexatest::processUntil([] { return false; }, 100);
        answer.stop();
        ASSERT_EQ(questions.size(), 1);
        EXPECT_TRUE(questions[0].contains("carol@127.0.0.1")) << questions[0].toStdString();
        EXPECT_FALSE(questions[0].contains("Hidden-pw"));
        EXPECT_EQ(window->phonebooks()->phonebookCount, stationsBefore);
        // Writes the settings out, so that the file read further down holds the values just
        // compared.
        inisettings->sync();
        const QString user = inisettings->value("Options/eDefaultUser").toString();
        const QString password = inisettings->value("Options/eDefaultPassword").toString();
        EXPECT_EQ(Options::decrypt(user), accept ? "carol" : "alice");
        EXPECT_EQ(Options::decrypt(password), accept ? "Hidden-pw" : "alice-pw");
        EXPECT_EQ(inisettings->value("Options/DefaultSipServer").toString(),
                  accept ? "127.0.0.1" : "old.example.test");
        QFile store(inisettings->fileName());
        ASSERT_TRUE(store.open(QIODevice::ReadOnly));
        EXPECT_FALSE(store.readAll().contains("Hidden-pw")) << "stored enciphered only";
    }
    // The old handler returns before the pointer is cleared. The messages of both rounds are
    // searched afterwards.
    qInstallMessageHandler(previous);
    loggedMessages = nullptr;
    for (const QString& m : messages) EXPECT_FALSE(m.contains("Hidden-pw")) << m.toStdString();
}

// The two names differ in more than case, but it is the capital "Backup" against "backup" that an
// earlier test shows to matter. An archive of the first kind leads to the restore prompt without a
// handOverRequested signal; the other goes to the import with one.
TEST_F(HandOverTest, BackupArchiveAsksForTheRestorePasswordOtherZipsAreImported) {
    ASSERT_TRUE(start());
    QSignalSpy handed(window.get(), &MainWindow::handOverRequested);
    QStringList prompts;
    QTimer cancel;
    cancel.setInterval(20);
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        if (auto* prompt = qobject_cast<choosename*>(QApplication::activeModalWidget())) {
            prompts.append(prompt->windowTitle());
            prompt->reject();
        }
    });
    cancel.start();
    sendRaw("/home/me/Vexa Backup.zip");
    ASSERT_TRUE(vexatest::processUntil([&] { return !prompts.isEmpty(); }));
    EXPECT_EQ(prompts, QStringList{"Restore data"});
    EXPECT_EQ(handed.count(), 0);

    sendRaw("/home/me/backup.zip");
    ASSERT_TRUE(vexatest::processUntil([&] { return handed.count() == 1; }));
    EXPECT_EQ(handed.at(0).at(0).toString(), "import");
    ASSERT_TRUE(vexatest::processUntil([&] { return importQuestions == 1; })) << "the file is offered to the import";
    // Still the single prompt from the archive: the second file did not ask for a password.
    EXPECT_EQ(prompts.size(), 1);
}

// Two backup archives handed over together: the second prompt waits until
// the first has been answered (it used to delete the first while open).
// Six come while the first is open: four of them wait their turn, the
// other two are dropped with a log line.
TEST_F(HandOverTest, TwoBackupArchivesAreAskedAboutOneAfterTheOther) {
    constexpr int kWaiting = 4;  // what the user is told
    const QStringList later{"Second", "Third", "Fourth", "Fifth", "Sixth", "Seventh"};
    ASSERT_TRUE(start());
    QStringList messages;
    loggedMessages = &messages;
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    // A failed ASSERT returns from the middle of the test. The guard then still puts the old
    // handler back, before the local list that loggedMessages points to is destroyed.
    const auto restoreHandler = qScopeGuard([&] {
        qInstallMessageHandler(previous);
        loggedMessages = nullptr;
    });
    // Dropped requests leave no window behind, so they are counted by their log lines.
    const auto dropped = [&] { return static_cast<int>(messages.filter("request was dropped").size()); };
    QStringList asked;
    int openAtOnce = 0;
    int firstTicks = 0;
    bool firstAnswered = false;
    bool secondBeforeFirstAnswered = false;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // The highest number of prompts seen on a tick; it must never pass 1.
        openAtOnce = std::max(openAtOnce, shownWindows<choosename>());
        auto* prompt = qobject_cast<choosename*>(QApplication::activeModalWidget());
        if (!prompt) return;
        const QString comment = prompt->findChild<QLabel*>("statustext")->text();
        // The status text contains the archive's path and so tells the prompts apart. The same
        // text on the next tick is the same prompt and is not listed again.
        if (asked.isEmpty() || asked.last() != comment) {
            asked << comment;
            if (asked.size() == 2) secondBeforeFirstAnswered = !firstAnswered;
        }
        if (asked.size() == 1) {
            // The first stays open while the others come and are read: the
            // last two dropped, or 5 s at most.
            if (firstTicks++ == 0)
                for (const QString& name : later) sendRaw(("/home/me/" + name + " Backup.zip").toUtf8());
            // At 20 ms a tick, the first prompt stays for 25 ticks, about half a second, in any
            // case. After that it waits until 6 - 4 = 2 requests have been dropped, or until tick
            // 250, about 5 s.
            if (firstTicks < 25 || (dropped() < later.size() - kWaiting && firstTicks < 250)) return;
            firstAnswered = true;
        }
        prompt->reject();
    });
    answer.start();
    sendRaw("/home/me/First Backup.zip");
    ASSERT_TRUE(vexatest::processUntil([&] { return asked.size() == 1 + kWaiting; }, 30000))
        << asked.join('|').toStdString();
    // Waits a little longer after the fifth prompt, so that a sixth, which should have been
    // dropped, would still be noticed.
    vexatest::processUntil([] { return false; }, 300);
    answer.stop();
    ASSERT_EQ(asked.size(), 1 + kWaiting) << asked.join('|').toStdString();
    EXPECT_EQ(dropped(), later.size() - kWaiting);
    EXPECT_TRUE(asked[0].contains("/home/me/First Backup.zip")) << asked[0].toStdString();
    // Second follows First, so the waiting requests are taken from the front in the order they
    // came.
    EXPECT_TRUE(asked[1].contains("/home/me/Second Backup.zip")) << asked[1].toStdString();
    EXPECT_EQ(openAtOnce, 1);
    EXPECT_FALSE(secondBeforeFirstAnswered) << "the first prompt went before it was answered";
}
