// A playlist row renamed through the main window's text prompt, with the
// editor joined to the real console and controller: Cancel changes
// nothing, OK renames the row and the playlist file.
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <cstring>
#include <memory>

#include "CZuzeLib.h"
#include "DataFolder.h"
#include "DropList.h"
#include "Edit.h"
#include "MainWindow.h"
#include "PeerProcess.h"
#include "PlaylistModel.h"
#include "ShellApp.h"
#include "choosename.h"
#include "commandline.h"
#include "playlist.h"

namespace {

// Reads the list back from disk through a playlist of its own, so it shows what was saved and not
// what the editor holds in memory. LoadFile's result is the entry count; zero or less gives an
// empty list.
QStringList storedNames(const QString& path) {
    playlist p;
    QStringList names;
    const int n = p.LoadFile(path, true);
    for (int i = 0; i < n; ++i) names << PublishDisplayName(p.entries()[i]);
    return names;
}

// The texts a user sees, taken from the first column's display role.
QStringList rows(const PlaylistModel& model) {
    QStringList texts;
    for (int r = 0; r < model.rowCount(); ++r) texts << model.index(r, 0).data().toString();
    return texts;
}

}  // namespace

TEST(EditorRenamePrompt, CancelChangesNothingAndOkRenamesTheRow) {
    shellApp();
    QTemporaryDir media;
    ASSERT_TRUE(media.isValid());
    const QString recordings = media.filePath("Recordings");
    QDir().mkpath(recordings);
    {
        // Clears what earlier runs stored. The settings object ends with this block, which writes
        // its changes out before the window is built.
        QSettings store("Quorvan", "v4all");
        store.clear();
        store.setValue("Options/DefaultRecordingFolder", recordings);
    }
    QDir(StandardDataFolder()).removeRecursively();
    commandline = {QByteArray("vexa")};
    std::vector<FileToPublish> entries(2);
    for (int i = 0; i < 2; ++i) {
        const QString wav = recordings + (i ? "/b.wav" : "/a.wav");
        ASSERT_EQ(0, vexatest::runCommand("sox -n -r 48000 -c 2 -b 16 '" + wav.toStdString() + "' synth 1 sine 440"));
        // Must come before SetPublishPath, as zeroing afterwards would wipe the path.
        std::memset(&entries[size_t(i)], 0, sizeof(FileToPublish));
        ASSERT_TRUE(SetPublishPath(entries[size_t(i)], wav));
    }
    const QString list = recordings + "/show.lpl";
    {
        playlist p;
        ASSERT_TRUE(p.NewFile(list, 2, entries.data()));
    }

    auto window = std::make_unique<MainWindow>(nullptr);
    window->show();
    ASSERT_TRUE(vexatest::processUntil([&] { return !window->starting(); }));
    window->ShowEditor();
    Edit* editor = window->findChild<Edit*>();
    ASSERT_NE(editor, nullptr);
    // Opening goes round the console and the controller.
    emit editor->NewPlayFile(list);
    ASSERT_TRUE(vexatest::processUntil([&] { return editor->m_openMode == EDIT_OPEN_PLAYLIST; }));
    PlaylistModel& model = *editor->playlistModel;
    ASSERT_EQ((QStringList{"a.wav", "b.wav"}), rows(model));
    editor->Playlistview->setCurrentIndex(model.index(1, 0));

    editor->on_RenameAction();
    choosename* prompt = window->findChild<choosename*>();
    ASSERT_NE(prompt, nullptr);
    ASSERT_TRUE(vexatest::processUntil([&] { return prompt->isVisible(); }));
    EXPECT_EQ("b.wav", prompt->theText());
    // Typed before Cancel, so that there is a new name to discard.
    prompt->findChild<QLineEdit*>()->setText("Closing");
    prompt->on_Cancel_clicked();
    // The condition is never true, so events run for the whole timeout and a late rename would
    // have time to show.
    vexatest::processUntil([] { return false; }, 300);
    EXPECT_EQ((QStringList{"a.wav", "b.wav"}), rows(model));
    EXPECT_EQ((QStringList{"", ""}), storedNames(list)) << "the file is not rewritten";

    editor->on_RenameAction();
    // Looked up again, so the test does not rely on the first prompt outliving Cancel.
    prompt = window->findChild<choosename*>();
    ASSERT_NE(prompt, nullptr);
    ASSERT_TRUE(vexatest::processUntil([&] { return prompt->isVisible(); }));
    // The name is already taken by row 0: row 1 becomes "1_a.wav" and row 0 keeps "a.wav".
    prompt->findChild<QLineEdit*>()->setText("a.wav");
    prompt->on_OK_clicked();
    // Waits on the model only; the file is read right after, so it must be written by the time the
    // row shows its new name.
    ASSERT_TRUE(vexatest::processUntil([&] { return rows(model) == QStringList{"a.wav", "1_a.wav"}; })) << rows(model).join(",").toStdString();
    EXPECT_EQ((QStringList{"a.wav", "1_a.wav"}), storedNames(list));
    // The editor and the prompt are children of the window and go with it, while the temporary
    // folder still exists.
    window.reset();
}
