/*
 * Gives the tests one application object, first-start files, a started window, sample stations and
 * child processes with a chosen environment. The organization and application names set on the
 * application are the ones the settings store is opened with, so change them together. The
 * environment helpers stack: offscreenProgram() extends programEnvironment(), and
 * rerunUnderWindowManager() hands its forX() environment to runOnXvfb().
 */
#include "ShellApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <cstdio>

#include "AesCloak.h"
#include "AppOSX.h"
#include "CodecId.h"
#include "DataFolder.h"
#include "MainWindow.h"
#include "PhonebookFixture.h"
#include "StationProtocol.h"
#include "commandline.h"

AppOSX& shellApp() {
    // The static runs the lambda at most once. The cast holds only while testApplication() returns
    // the object made here.
    static AppOSX* instance = static_cast<AppOSX*>(&vexatest::testApplication([](int& argc, char** argv) {
        auto* app = new AppOSX(argc, argv);
        QCoreApplication::setOrganizationName("Quorvan");
        QCoreApplication::setApplicationName("v4all");
        initAesCloak();
        return app;
    }));
    return *instance;
}

void freshProgramFiles() {
    QSettings store("Quorvan", "v4all");
    store.clear();
    store.sync();
    QDir(StandardDataFolder()).removeRecursively();
    commandline = {QByteArray("vexa")};
}

std::unique_ptr<MainWindow> startedWindow() {
    auto window = std::make_unique<MainWindow>(nullptr);
    window->show();
    // On a time-out the unique_ptr destroys the window already shown.
    if (!vexatest::processUntil([&] { return !window->starting(); })) return nullptr;
    return window;
}

StationProfile rtpStation(const char* name) {
    StationProfile s{};
    std::snprintf(s.name, sizeof s.name, "%s", name);
    std::snprintf(s.server, sizeof s.server, "%s", "192.0.2.1:5004");
    s.protocol = PROTOCOL_RTP;
    s.encoder = CODEC_G722;
    s.channels = 1;
    s.sampleRate = 48000;
    s.bitrate = 64000;
    s.jitterBuffer = 100;
    return s;
}

QByteArray bookOf(const char* stationName) {
    return pbtest::csvOf({pbtest::station(stationName, "127.0.0.1:5062")});
}

int runOnXvfb(const QStringList& command, const QProcessEnvironment& env, QString* output, int timeoutMs) {
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    // The screen setting is one argument, spaces included, ahead of the command.
    run.start(VEXA_TEST_SOURCE_DIR "/../support/xvfb_display.sh", QStringList{"-screen 0 1280x800x24"} + command);
    const bool ended = run.waitForStarted() && run.waitForFinished(timeoutMs);
    if (!ended) run.kill();
    // After a kill this reaps the process, so that readAll() gets what it had still written.
    run.waitForFinished(5000);
    if (output) *output = QString::fromLocal8Bit(run.readAll());
    // A crash also gives -1, even when it came within the time.
    return ended && run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
}

int rerunUnderWindowManager(const char* variable, const QString& filter, const QProcessEnvironment& extra,
                            QString* output, int timeoutMs) {
    QProcessEnvironment env = forX(QProcessEnvironment::systemEnvironment());
    // extra may override the inherited values and forX()'s, but not the platform or variable,
    // which are inserted after it.
    env.insert(extra);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert(variable, "1");
    return runOnXvfb({VEXA_TEST_SOURCE_DIR "/under_x.sh", QCoreApplication::applicationFilePath(),
                      "--gtest_filter=" + filter},
                     env, output, timeoutMs);
}

QProcessEnvironment forX(QProcessEnvironment env) {
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
    return env;
}

QProcessEnvironment programEnvironment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    // The test process's own platform would otherwise be inherited.
    env.remove("QT_QPA_PLATFORM");
    QDir().mkpath(home + "/run");
    // Owner-only access (0700) is what the XDG rules ask of a runtime folder.
    QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return env;
}

QProcessEnvironment offscreenProgram(const QString& home) {
    QProcessEnvironment env = programEnvironment(home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}
