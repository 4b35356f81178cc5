// The real program under Xvfb with a file handed over on the command line:
// an MP3 imported into the recordings folder, a text file that can only be
// cancelled.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "PeerProcess.h"
#include "ShellApp.h"

namespace {

// The program's own home; the recordings folder set in its settings.
QProcessEnvironment importEnvironment(const QString& home) {
    QSettings settings(home + "/config/Quorvan/v4all.conf", QSettings::IniFormat);
    settings.setValue("Options/DefaultRecordingFolder", home + "/Recordings");
    return forX(programEnvironment(home));
}

// Runs the program with file, answers the import question with key; the
// script's output.
QString runImport(const QString& home, const QString& file, const QString& key, const QString& waitFor) {
    const QString shot = QFileInfo(file).completeBaseName() + "-import.png";
    QString output;
    const QStringList command{VEXA_TEST_SOURCE_DIR "/import_x.sh", VEXA_PROGRAM, file, key, home + "/" + shot, waitFor};
    const int code = runOnXvfb(command, importEnvironment(home), &output, 180000);
    if (code < 0) return "did not finish: " + output;
    if (const char* keep = getenv("VEXA_SCREENSHOT_DIR")) QFile::copy(home + "/" + shot, QString(keep) + "/" + shot);
    return output + QString("\nexit %1").arg(code);
}

}  // namespace

TEST(RealProgramImport, Mp3OnTheCommandLineImportsAndATextFileOffersOnlyCancel) {
    shellApp();
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString mp3 = home.filePath("x.mp3");
    ASSERT_EQ(0, vexatest::runCommand("ffmpeg -loglevel error -y -f lavfi -i sine=f=1000:d=3 '" + mp3.toStdString() + "'"));
    const QString imported = home.filePath("Recordings/x.wav");
    // Return presses the question's first action, "Import to Recordings".
    QString output = runImport(home.path(), mp3, "Return", imported);
    EXPECT_TRUE(output.contains("title Audio file import")) << output.toStdString();
    EXPECT_TRUE(output.endsWith("exit 0")) << output.toStdString();
    std::string seconds;
    ASSERT_EQ(0, vexatest::runCommand("soxi -D '" + imported.toStdString() + "'", &seconds)) << output.toStdString();
    EXPECT_NEAR(3.0, std::atof(seconds.c_str()), 0.1);

    const QString notes = home.filePath("notes.txt");
    QFile text(notes);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.close();
    output = runImport(home.path(), notes, "Escape", QString());
    EXPECT_TRUE(output.contains("title File import")) << output.toStdString();
    EXPECT_TRUE(output.endsWith("exit 0")) << output.toStdString();
    EXPECT_EQ(QStringList{"x.wav"}, QDir(home.filePath("Recordings")).entryList(QDir::Files));
}
