// The archive upload dialog as the main window opens it: only while the
// archive upload is switched on (which the settings never allow by
// themselves), made once with the window as parent, answered with the
// settings' archive credentials, kept current by the console and the
// editor, and deleted with the window.
#include <gtest/gtest.h>

#include <QDir>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "DataFolder.h"
#include "Edit.h"
#include "MainWindow.h"
#include "Options.h"
#include "ShellApp.h"
#include "WaveFiles.h"
#include "ZuzeWindow.h"
#include "commandline.h"
#include "inisettings.h"
#include "uploadWZT.h"

namespace {

class ArchiveUploadWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        shellApp();
        QSettings store("Quorvan", "v4all");
        store.clear();
        // Asked for in the store: the settings switch it off again.
        store.setValue("Options/WZT", true);
        store.sync();
        QDir(StandardDataFolder()).removeRecursively();
        commandline = {QByteArray("vexa")};
        ASSERT_TRUE(folder.isValid());
        window = std::make_unique<MainWindow>(nullptr);
        window->show();
        ASSERT_TRUE(vexatest::processUntil([&] { return !window->starting(); }));
    }

    // A 48 kHz stereo WAVE file of the given frames in the test's folder.
    QString wave(const char* name, int frames) {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(vexatest::WriteWave(path.toStdString(), 2, 16, std::vector<int32_t>(2 * size_t(frames), 1000)));
        return path;
    }

    QTemporaryDir folder;
    std::unique_ptr<MainWindow> window;
};

TEST_F(ArchiveUploadWindowTest, SwitchedOffByTheSettingsNothingIsMade) {
    ASSERT_NE(window->options(), nullptr);
    EXPECT_FALSE(window->options()->WZTOn);
    EXPECT_FALSE(inisettings->contains("Options/WZT"));
    EXPECT_FALSE(window->form().actionWZT->isVisible());
    window->OpenWZT(wave("take.wav", 4800), 0);
    EXPECT_EQ(window->archiveUpload(), nullptr);
    window->OpenWZT(wave("take.wav", 4800), 1);
    EXPECT_EQ(window->archiveUpload(), nullptr) << "an update alone creates nothing";
    window->ShowWZT();
    EXPECT_EQ(window->archiveUpload(), nullptr);
}

TEST_F(ArchiveUploadWindowTest, SwitchedOnItIsMadeOnceWiredAndGoesWithTheWindow) {
    Options* options = window->options();
    ASSERT_NE(options, nullptr);
    options->WZTOn = true;
    options->WZTUser = "u";
    options->WZTPassword = "p";

    window->OpenWZT(wave("take.wav", 96000), 0);
    QPointer<uploadWZT> dialog = window->archiveUpload();
    ASSERT_FALSE(dialog.isNull());
    EXPECT_EQ(dialog->parent(), window.get());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->sourceCount(), 1);
    EXPECT_EQ(dialog->duration(), "2000");

    // The log-in asks the settings for the archive credentials.
    QString user, password;
    emit dialog->GetUploadCredentials(&user, &password);
    EXPECT_EQ(user, "u");
    EXPECT_EQ(password, "p");

    // The console's play file and an update from the editor reach it.
    auto* console = window->findChild<ZuzeWindow*>();
    ASSERT_NE(console, nullptr);
    emit console->UpdateUploadFile(wave("next.wav", 4800));
    EXPECT_EQ(dialog->duration(), "100");
    window->OpenWZT(wave("edited.wav", 9600), 1);
    EXPECT_EQ(dialog->duration(), "200");

    emit dialog->hideme();
    ASSERT_TRUE(vexatest::processUntil([&] { return !dialog->isVisible(); }));
    window->OpenWZT(wave("edited.wav", 9600), 1);
    EXPECT_FALSE(dialog->isVisible()) << "an update does not show it";

    // The editor's archive entry opens the same dialog.
    window->ShowEditor();
    Edit* editor = window->findChild<Edit*>();
    ASSERT_NE(editor, nullptr);
    emit editor->OpenWZT(wave("take.wav", 48000), 0);
    EXPECT_EQ(window->archiveUpload(), dialog.data()) << "one dialog for the window's life";
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->duration(), "1000");
    emit dialog->hideme();
    ASSERT_TRUE(vexatest::processUntil([&] { return !dialog->isVisible(); }));
    EXPECT_TRUE(editor->isVisible()) << "hiding the upload leaves the editor open";

    window.reset();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(inisettings, nullptr);
}

}  // namespace
