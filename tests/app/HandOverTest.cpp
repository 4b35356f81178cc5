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
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

#include "CZuzeLib.h"
#include "DataFolder.h"
#include "LocalHandOver.h"
#include "ImportFile.h"
#include "MainWindow.h"
#include "ShellApp.h"
#include "asktocall.h"
#include "choosename.h"
#include "commandline.h"

namespace {

class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        shellApp();
        QSettings store("Quorvan", "v4all");
        store.clear();
        store.sync();
        QDir(StandardDataFolder()).removeRecursively();
        commandline = {QByteArray("vexa")};
        // The import question for a handed-over file is answered "cancel".
        importQuestions = 0;
        importAnswer.setInterval(20);
        QObject::connect(&importAnswer, &QTimer::timeout, [this] {
            if (auto* question = qobject_cast<ImportFile*>(QApplication::activeModalWidget())) {
                ++importQuestions;
                question->reject();
            }
        });
        importAnswer.start();
    }
    QTimer importAnswer;
    int importQuestions = 0;
    void TearDown() override {
        if (ControlZuzeLib) resetController();
        window.reset();
    }

    bool start() {
        window = std::make_unique<MainWindow>(nullptr);
        window->show();
        return vexatest::processUntil([&] { return !window->starting(); });
    }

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
        QLocalSocket socket;
        socket.connectToServer(LocalHandOver::serverName());
        ASSERT_TRUE(socket.waitForConnected(5000)) << socket.errorString().toStdString();
        qint64 written = 0;
        while (written < payload.size()) {
            const qint64 n = socket.write(payload.constData() + written, payload.size() - written);
            ASSERT_GE(n, 0);
            written += n;
            socket.flush();
        }
        while (socket.bytesToWrite() > 0) {
            if (!socket.waitForBytesWritten(100)) vexatest::processUntil([] { return true; }, 10);
        }
        socket.disconnectFromServer();
    }

    std::unique_ptr<MainWindow> window;
};

}  // namespace

TEST_F(HandOverTest, ServerMessagesAreTheFirstArgumentOfASecondStart) {
    ASSERT_TRUE(start());
    QSignalSpy handed(window.get(), &MainWindow::handOverRequested);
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
        vexatest::processUntil([] { return false; }, 50);
        ASSERT_EQ(handed.count(), 1);
        const QString text = handed.at(0).at(1).toString();
        if (c.handedOn)
            EXPECT_EQ(text, QString::fromLocal8Bit(c.payload.startsWith("file:") ? QByteArray("/music/b.wav") : c.payload));
        else
            EXPECT_EQ(text, "/marker.wav");
    }
}

TEST_F(HandOverTest, ServerIsTheUsersOnlyAndNeverTakenFromALiveInstance) {
    ASSERT_TRUE(start());
    const QString socketPath = LocalHandOver::serverName();
    ASSERT_TRUE(QFileInfo(socketPath).isAbsolute());
    ASSERT_TRUE(QFileInfo::exists(socketPath));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(socketPath).permissions() & others, QFile::Permissions());

    // A second server must not take the name while this one answers.
    QObject owner;
    EXPECT_EQ(LocalHandOver::listen(&owner), nullptr);
    QSignalSpy handed(window.get(), &MainWindow::handOverRequested);
    sendRaw("/still/here.wav");
    ASSERT_TRUE(vexatest::processUntil([&] { return handed.count() == 1; }));
    EXPECT_EQ(handed.at(0).at(1).toString(), "/still/here.wav");
    window.reset();

    // A socket file left by a crashed instance is replaced.
    QFile stale(socketPath);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    ASSERT_TRUE(start());
    QSignalSpy again(window.get(), &MainWindow::handOverRequested);
    sendRaw("/after/crash.wav");
    ASSERT_TRUE(vexatest::processUntil([&] { return again.count() == 1; }));
}

TEST_F(HandOverTest, BusyControllerDropsLinks) {
    ASSERT_TRUE(start());
    ASSERT_NE(ControlZuzeLib, nullptr);
    QSignalSpy handed(window.get(), &MainWindow::handOverRequested);
    struct Case {
        const char* name;
        std::function<void()> set;
        bool dropped;
    };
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
        resetController();
        c.set();
        handed.clear();
        window->openDropFile(QUrl("file:///music/c.wav"));
        EXPECT_EQ(handed.count(), c.dropped ? 0 : 1);
        EXPECT_TRUE(window->pendingUri().isEmpty()) << "a dropped link does not wait";
    }
    resetController();
}

TEST_F(HandOverTest, StationLinkAsksBeforeCallingAndNeverPressesCall) {
    ASSERT_TRUE(start());
    for (const char* link : {"vexaatlas://?Name=nobody&Connect=1", "VEXAATLAS://?Name=nobody&Connect=1"}) {
        SCOPED_TRACE(link);
        window->newURL(link);
        ASSERT_NE(window->callPrompt(), nullptr);
        ASSERT_TRUE(vexatest::processUntil([&] { return window->callPrompt()->isVisible(); }));
        vexatest::processUntil([] { return false; }, 1500);
        EXPECT_FALSE(ControlZuzeLib->m_callButton) << "no call before the user presses call";
        window->HideAskToCall();
    }
}

namespace {

QProcessEnvironment programEnvironment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(home + "/run");
    QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return env;
}

}  // namespace

TEST(HandOverProgram, SecondStartHandsItsArgumentOverAndExitsWithZero) {
    shellApp();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QProcessEnvironment env = programEnvironment(home.path());
    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(VEXA_PROGRAM, {});
    ASSERT_TRUE(first.waitForStarted());
    const QString socketPath = home.path() + "/run/com.quorvan.vqcm";
    ASSERT_TRUE(vexatest::processUntil([&] { return QFileInfo::exists(socketPath); }, 60000));

    for (const QStringList& arguments : {QStringList{"file:///music/x.wav"}, QStringList{}, QStringList{"-x"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess second;
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(VEXA_PROGRAM, arguments);
        ASSERT_TRUE(second.waitForStarted());
        ASSERT_TRUE(second.waitForFinished(60000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
        EXPECT_EQ(first.state(), QProcess::Running);
    }
    EXPECT_TRUE(QFileInfo::exists(socketPath)) << "the first instance keeps its server";
    first.terminate();
    if (!first.waitForFinished(20000)) first.kill();
    first.waitForFinished(5000);
}

TEST(HandOverProgram, DesktopFileInstallsAsTheLinkHandlerAndAgainUnchanged) {
    if (QStandardPaths::findExecutable("xdg-mime").isEmpty()) GTEST_SKIP() << "xdg-mime is needed";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = programEnvironment(home.path());
    const QString program = home.filePath("a dir/vexa");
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
    EXPECT_EQ(mimeapps.readAll().count("x-scheme-handler/vexa="), 1);
}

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
    EXPECT_EQ(prompts.size(), 1);
}
