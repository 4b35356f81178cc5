// Uploads from the window: the settings' Upload page with its FTP server,
// the user's FTP switch kept from one start to the next, and the menu entry
// and the editor's upload entry that then open the upload dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <memory>

#include "Edit.h"
#include "MainWindow.h"
#include "Options.h"
#include "OptionsForm.h"
#include "ShellApp.h"
#include "Upload.h"
#include "WaveFiles.h"
#include "ZuzeWindow.h"

namespace {

class UploadSwitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        shellApp();
        freshProgramFiles();
        start();
    }
    void start() {
        window = startedWindow();
        ASSERT_NE(window, nullptr);
    }
    OptionsForm& page() { return *window->options()->form(); }
    // Opens the settings from the menu on the Upload page.
    void openUploadPage() {
        window->form().actionOptions->trigger();
        ASSERT_TRUE(window->options()->isVisible());
        QTabWidget* tabs = page().tabWidget;
        const int upload = tabs->indexOf(page().tab_upload);
        ASSERT_GE(upload, 0) << "the Upload page is offered";
        EXPECT_EQ(tabs->tabText(upload), "Upload");
        tabs->setCurrentIndex(upload);
    }
    void confirm() {
        page().OK->click();
        ASSERT_TRUE(vexatest::processUntil([&] { return !window->options()->isVisible(); }));
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(UploadSwitchTest, TheUserSwitchesTheFtpUploadOnAndItOpensFromTheMenuAndTheEditor) {
    EXPECT_FALSE(window->form().actionFTP->isVisible());
    openUploadPage();
    EXPECT_TRUE(page().FTP_exportgroup->isVisible()) << "the FTP server group is shown";
    EXPECT_FALSE(page().WZT_exportgroup->isVisible()) << "the archive upload stays off";
    EXPECT_FALSE(page().FTP->isChecked());
    EXPECT_FALSE(page().FTP_uploadURL->isVisible());

    page().FTP->click();
    ASSERT_TRUE(page().FTP_uploadURL->isVisible());
    EXPECT_EQ(page().FTPservername->text(), "Default");
    page().FTP_uploadURL->setText("ftp://127.0.0.1:2121/");
    page().FTP_uploadDir->setText("takes");
    page().FTP_uploadUser->setText("reporter");
    page().FTP_uploadPassword->setText("pa55");
    confirm();

    EXPECT_TRUE(window->options()->FTPOn);
    {
        QSettings stored("Quorvan", "v4all");
        EXPECT_TRUE(stored.value("Upload/FTP/On").toBool());
        EXPECT_EQ(stored.value("Upload/FTP/URL").toString(), "ftp://127.0.0.1:2121/");
        EXPECT_FALSE(stored.value("Upload/FTP/Password").toString().contains("pa55")) << "stored enciphered";
    }
    ASSERT_TRUE(window->form().actionFTP->isVisible());
    window->form().actionFTP->trigger();
    ASSERT_NE(window->upload(), nullptr);
    EXPECT_TRUE(window->upload()->isVisible());
    emit window->upload()->hideme();
    ASSERT_TRUE(vexatest::processUntil([&] { return !window->upload()->isVisible(); }));

    // The editor's upload entry opens the same dialog with the file in the
    // editor.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString take = folder.filePath("take.wav");
    ASSERT_TRUE(vexatest::WriteWave(take.toStdString(), 2, 16, std::vector<int32_t>(2 * 4800, 1000)));
    auto* console = window->findChild<ZuzeWindow*>();
    ASSERT_NE(console, nullptr);
    console->NewPlayName(take);
    window->form().actionAudio_Editor->trigger();
    Edit* editor = window->findChild<Edit*>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->UploadFTPAction->isVisible());
    ASSERT_TRUE(vexatest::processUntil([&] { return editor->UploadFTPAction->isEnabled(); }));
    editor->UploadFTPAction->trigger();
    EXPECT_TRUE(vexatest::processUntil([&] { return window->upload()->isVisible(); }));
    EXPECT_EQ(window->upload()->fileName(), "take");

    // The switch and the server stay for the next start.
    window.reset();
    start();
    EXPECT_TRUE(window->options()->FTPOn);
    EXPECT_TRUE(window->form().actionFTP->isVisible());
    openUploadPage();
    EXPECT_TRUE(page().FTP->isChecked());
    EXPECT_EQ(page().FTP_uploadURL->text(), "ftp://127.0.0.1:2121/");
    EXPECT_EQ(page().FTP_uploadUser->text(), "reporter");

    // Switched off again: no entry, no dialog.
    page().FTP->click();
    confirm();
    EXPECT_FALSE(window->form().actionFTP->isVisible());
    EXPECT_FALSE(QSettings("Quorvan", "v4all").value("Upload/FTP/On").toBool());
    window->ShowFTP();
    EXPECT_EQ(window->upload(), nullptr);
}

}  // namespace
