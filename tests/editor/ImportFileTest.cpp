// The import question on real files: an MP3 imported into the recordings
// folder through the controller, and a text file that can only be cancelled.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "CZuzeLib.h"
#include "EditorFixture.h"
#include "ImportFile.h"
#include "PeerProcess.h"

namespace {
// Presses a button of the dialog once it runs.
void pressWhenShown(ImportFile& dialog, QPushButton* button) {
    QTimer::singleShot(0, &dialog, [&dialog, button] {
        vexatest::processUntil([&] { return dialog.isVisible(); });
        button->click();
    });
}
}  // namespace

TEST(ImportFile, Mp3IsImportedAsARecording) {
    EditorEnv env;
    const std::string mp3 = env.file("x.mp3");
    ASSERT_EQ(0, vexatest::runCommand("ffmpeg -loglevel error -y -f lavfi -i sine=f=1000:d=3 '" + mp3 + "'"));
    QDir().mkpath(QString::fromStdString(env.file("rec")));
    CZuzeLib lib;
    CZuzeLib* before = ControlZuzeLib;
    ControlZuzeLib = &lib;
    lib.m_recordFolder = QString::fromStdString(env.file("rec"));
    ImportFile dialog;
    pressWhenShown(dialog, dialog.pushButton_PLAYEDIT);
    const int code = dialog.askOptions(QString::fromStdString(mp3), lib.m_recordFolder, false, false, false);
    ControlZuzeLib = before;
    EXPECT_EQ(IMPORT_TO_RECORDINGS, code);
    EXPECT_EQ("Audio file import", dialog.windowTitle());
    EXPECT_EQ(QString::fromStdString(env.file("rec/x.wav")), dialog.resultText);
    EXPECT_NEAR(3.0, soxiSeconds(env.file("rec/x.wav")), 0.1);
}

TEST(ImportFile, TextFileOffersOnlyCancel) {
    EditorEnv env;
    const std::string notes = env.file("notes.txt");
    QFile f(QString::fromStdString(notes));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ImportFile dialog;
    pressWhenShown(dialog, dialog.Cancel);
    EXPECT_EQ(IMPORT_CANCEL, dialog.askOptions(QString::fromStdString(notes), "start", false, false, false));
    EXPECT_EQ("File import", dialog.windowTitle());
    EXPECT_EQ("File format is not supported", dialog.label->text());
    for (QPushButton* b : {dialog.pushButton_PLAYEDIT, dialog.pushButton_STORY, dialog.pushButton_Notes,
                           dialog.pushButton_WebView})
        EXPECT_TRUE(b->isHidden()) << b->objectName().toStdString();
    EXPECT_FALSE(dialog.Cancel->isHidden());
    EXPECT_TRUE(dialog.resultText.isEmpty());
}
