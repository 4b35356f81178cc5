// The real program: a first start under Xvfb closed with the Back key, the
// window's place kept from start to start under a window manager, and two
// starts of one portable copy.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "ShellApp.h"
#include "WaitUntil.h"

namespace {

TEST(RealProgram, FirstStartUnderXvfbIsTheFixedWindowAndSavesItsPositionOnClose) {
    shellApp();
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QProcessEnvironment env = forX(programEnvironment(home.path()));
    const QString shot = home.filePath("main-window.png");
    QString output;
    EXPECT_EQ(runOnXvfb({VEXA_TEST_SOURCE_DIR "/first_start_x.sh", VEXA_PROGRAM, shot}, env, &output, 180000), 0)
        << output.toStdString();
    EXPECT_TRUE(output.contains("size 320x480")) << output.toStdString();

    QSettings saved(home.path() + "/config/Quorvan/v4all.conf", QSettings::IniFormat);
    EXPECT_EQ(saved.value("Geometry/MainWindow").toRect().size(), QSize(320, 480));
    EXPECT_TRUE(QFileInfo(home.path() + "/data/com.quorvan.v4all/Phonebooks").isDir());
    if (const char* keep = getenv("VEXA_SCREENSHOT_DIR")) QFile::copy(shot, QString(keep) + "/main-window.png");
}

// Under a window manager the window is framed: it comes back where the user
// left it, not lower by the height of its title bar at every start.
TEST(RealProgram, WindowComesBackWhereItWasLeftUnderAWindowManager) {
    shellApp();
    for (const char* tool : {"Xvfb", "xdotool", "openbox", "xprop"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " is needed";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QProcessEnvironment env = forX(programEnvironment(home.path()));
    QString output;
    ASSERT_EQ(runOnXvfb({VEXA_TEST_SOURCE_DIR "/under_x.sh", VEXA_TEST_SOURCE_DIR "/restart_x.sh", VEXA_PROGRAM,
                         "230", "170"},
                        env, &output, 300000),
              0)
        << output.toStdString();
    std::vector<std::string> positions;
    for (const QString& line : output.split('\n'))
        if (line.startsWith("position ")) positions.push_back(line.mid(9).trimmed().toStdString());
    ASSERT_EQ(positions.size(), 3u) << output.toStdString();
    EXPECT_FALSE(positions[0].empty());
    EXPECT_EQ(positions[1], positions[0]) << "second start";
    EXPECT_EQ(positions[2], positions[0]) << "third start";
}

TEST(RealProgram, SecondPortableStartHandsOverAndExitsWithOne) {
    shellApp();
    QTemporaryDir home;
    QTemporaryDir medium;
    ASSERT_TRUE(home.isValid() && medium.isValid());
    const QString program = medium.filePath("vexa");
    ASSERT_TRUE(QFile::copy(VEXA_PROGRAM, program));
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
    QDir().mkpath(medium.filePath("Windows"));
    QFile settings(medium.filePath("Windows/VexaBeaconSettings.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.close();

    const QProcessEnvironment env = offscreenProgram(home.path());
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted());
    // The first instance keeps its settings on the medium once it runs.
    ASSERT_TRUE(vexatest::waitUntil([&] {
        first.waitForFinished(20);
        return first.state() != QProcess::Running ||
               QSettings(settings.fileName(), QSettings::IniFormat).contains("Update check/last") ||
               QFileInfo(medium.filePath("Windows/Phonebooks")).isDir();
    }));
    ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo(medium.filePath("Windows/vexa.lock")).isFile());

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(program, {"vexa://studio"});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    if (!first.waitForFinished(20000)) first.kill();
    first.waitForFinished(20000);

    // The lock of an ended instance does not keep the next start out.
    QProcess again;
    again.setProcessEnvironment(env);
    again.start(program, {});
    ASSERT_TRUE(again.waitForStarted());
    EXPECT_FALSE(again.waitForFinished(3000)) << "exit " << again.exitCode();
    again.terminate();
    if (!again.waitForFinished(20000)) again.kill();
    again.waitForFinished(20000);
}

}  // namespace
