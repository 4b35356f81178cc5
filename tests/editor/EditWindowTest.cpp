// The editor window on real files: the leave policy, renames and deletions
// followed in the folder's playlists, Save as, Render, the file list model,
// the transport signals and the form.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QToolButton>
#include <QTreeView>
#include <cstring>

#include "DropList.h"
#include "EditorFixture.h"
#include "Envelope.h"
#include "PlaylistModel.h"
#include "fileview.h"
#include "inisettings.h"
#include "playlist.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// A settings store of the test's own for the editor's keys.
struct Store {
    // Points the global inisettings at this object, so the editor's keys land in the given file
    // and not in the user's own settings.
    explicit Store(const std::string& path) : settings(q(path), QSettings::IniFormat) { inisettings = &settings; }
    // Clears the global before the settings member is destroyed, so inisettings never points at a
    // dead object.
    ~Store() { inisettings = nullptr; }
    QSettings settings;
};

// sox writes WAVE; a ".bwf" is the same bytes under the other suffix.
void makeRecording(const std::string& path, double seconds) {
    // The tone is first written under a ".wav" name, because sox picks the format from the suffix,
    // and then renamed. For "b.bwf" the steps are "b.bwf.tmp.wav" and then "b.bwf". QFile::rename
    // does not overwrite, so the target must not exist yet.
    const std::string wave = path + ".tmp.wav";
    makeSine(wave, seconds);
    ASSERT_TRUE(QFile::rename(q(wave), q(path)));
}

// Writes a playlist straight through the playlist class, without an editor. The ASSERT macros need
// a void function, and a failure leaves only this helper, not the calling test.
void writePlaylist(const std::string& path, const QStringList& files) {
    std::vector<FileToPublish> entries(size_t(files.size()));
    for (int i = 0; i < files.size(); ++i) {
        std::memset(&entries[size_t(i)], 0, sizeof(FileToPublish));
        ASSERT_TRUE(SetPublishPath(entries[size_t(i)], files[i]));
    }
    playlist p;
    ASSERT_TRUE(p.NewFile(q(path), int(entries.size()), entries.data()));
}

// Reads the list back from disk, so a test checks what was stored and not what the editor holds in
// memory. A load that returns zero or less gives an empty list.
QStringList playlistPaths(const std::string& path) {
    playlist p;
    QStringList paths;
    const int n = p.LoadFile(q(path), true);
    for (int i = 0; i < n; ++i) paths << PublishPath(p.entries()[i]);
    return paths;
}

// An editor with its own folder and settings. Members are destroyed in reverse order, so the
// editor goes before the store and the store before the folder. Keep edit declared after store, or
// the editor would be torn down with inisettings already null.
struct Window {
    EditorEnv env;
    std::unique_ptr<Store> store;
    std::unique_ptr<Edit> edit;
    Window() { store = std::make_unique<Store>(env.file("vexa.ini")); }
    // Answers NewPlayFile as the console does: an empty text re-reads the
    // current play file.
    void open(const std::string& path) {
        // The constructor has already installed the store, so the editor finds the test's settings
        // from its first read on.
        edit = openEditor(path);
        playFile = q(path);
        answerAsConsole(*edit, playFile, false);
    }
    QString playFile;
    // Makes the file the current row of the file list, as a click would. Needed where an action
    // works on the selected row and not just on the open file.
    void selectFile(const std::string& path) {
        const QModelIndex index = edit->fileModel->index(q(path));
        edit->fileView->setCurrentIndex(index);
    }
};

}  // namespace

// One answer to the closing question and what must follow from it. The answer is the button text
// including its "&" mnemonic, and doneText is the new label of the Done action once the policy is
// stored.
struct LeaveCase {
    const char* answer;
    bool reverted;
    int storedPolicy;
    const char* doneText;
};

TEST(EditWindow, LeavePolicyAskAnsweredForAll) {
    const LeaveCase cases[] = {{"N&o to All", true, 0, "Revert"}, {"Yes to &All", false, 1, "Save"}};
    for (const LeaveCase& c : cases) {
        SCOPED_TRACE(c.answer);
        // Each case needs a new window: with the first answer still stored as policy, the second
        // round would not start with "Done" and would not ask.
        Window w;
        const std::string path = w.env.file("t.wav");
        makeSine(path, 6);
        w.open(path);
        const std::string original = copyOf(path, w.env.file("original.wav"));
        EXPECT_EQ("Done", w.edit->DoneAction->text());
        selectMs(*w.edit, 1000, 2000);
        w.edit->on_DelAction();
        // An edit changes the file on disk at once, before any saving. Leaving therefore decides
        // between keeping the changed file and putting the original back, and the copies of both
        // states serve to tell which happened.
        ASSERT_FALSE(sameBytes(original, path));
        const std::string edited = copyOf(path, w.env.file("edited.wav"));
        // The spies start after the edit, so their counts cover only what leaving the editor
        // emits.
        QSignalSpy hidden(w.edit.get(), &Edit::hideme);
        QSignalSpy shown(w.edit.get(), &Edit::EditShow);
        {
            BoxWatcher boxes(c.answer);
            w.edit->on_DoneAction();
            EXPECT_EQ(QStringList{"Closing Editor"}, boxes.titles);
        }
        EXPECT_EQ(1, hidden.count());
        ASSERT_EQ(1, shown.count());
        EXPECT_EQ(-1, shown.first().first().toLongLong());
        EXPECT_TRUE(sameBytes(c.reverted ? original : edited, path));
        EXPECT_EQ(c.storedPolicy, w.store->settings.value("Options/onLeavingEditor").toInt());
        EXPECT_EQ(c.doneText, w.edit->DoneAction->text());
    }
}

TEST(EditWindow, LeavingWithoutEditAsksNothing) {
    Window w;
    const std::string path = w.env.file("t.wav");
    makeSine(path, 2);
    w.open(path);
    const std::string original = copyOf(path, w.env.file("original.wav"));
    // The watcher has no answer to give here. It only records, and an empty title list shows that
    // no box came up.
    BoxWatcher boxes;
    w.edit->on_DoneAction();
    EXPECT_TRUE(boxes.titles.isEmpty());
    EXPECT_TRUE(sameBytes(original, path));
}

TEST(EditWindow, RenameFollowsInEveryPlaylistOfTheFolder) {
    // Both suffixes go through the same steps, because the new name is given without one and the
    // editor has to put back the suffix the file had.
    for (const char* suffix : {"wav", "bwf"}) {
        SCOPED_TRACE(suffix);
        Window w;
        const std::string a = w.env.file(std::string("a.") + suffix);
        const std::string b = w.env.file(std::string("b.") + suffix);
        makeRecording(a, 1);
        const std::string other = w.env.file("other.wav");
        makeSine(other, 1);
        writePlaylist(w.env.file("p1.lpl"), {q(a)});
        // The second list has a foreign entry in front, which must keep its place and its path
        // when the entry behind it is rewritten.
        writePlaylist(w.env.file("p2.lpl"), {q(other), q(a)});
        w.open(a);
        QSignalSpy opened(w.edit.get(), &Edit::NewPlayFile);
        QSignalSpy asked(w.edit.get(), &Edit::ChooseName);
        w.edit->on_RenameAction();
        ASSERT_EQ(1, asked.count());
        // Argument 5 of ChooseName is the proposed name, without folder or suffix. The other tests
        // read it from the same place.
        EXPECT_EQ("a", asked.first().at(5).toString());
        // Stands in for the name dialog: on_RenameAction only emits the question, and the rename
        // happens when the answer arrives here.
        w.edit->onfileRenamed("b", QString());
        EXPECT_TRUE(QFile::exists(q(b)));
        EXPECT_FALSE(QFile::exists(q(a)));
        EXPECT_EQ(QStringList{q(b)}, playlistPaths(w.env.file("p1.lpl")));
        EXPECT_EQ((QStringList{q(other), q(b)}), playlistPaths(w.env.file("p2.lpl")));
        ASSERT_GE(opened.count(), 1);
        EXPECT_EQ(q(b), opened.first().first().toString());
    }
}

TEST(EditWindow, FailedRenameIsReportedAndPlaylistsStay) {
    Window w;
    const std::string a = w.env.file("a.wav");
    makeSine(a, 1);
    makeSine(w.env.file("b.wav"), 1);  // the name is taken
    writePlaylist(w.env.file("p1.lpl"), {q(a)});
    w.open(a);
    BoxWatcher boxes;
    // The answer is delivered directly, without on_RenameAction, since only the handling of the
    // taken name matters. The playlist must still name the old file, which shows that entries are
    // not rewritten when the rename fails.
    w.edit->onfileRenamed("b", QString());
    EXPECT_EQ(QStringList{"File error"}, boxes.titles);
    EXPECT_EQ(QStringList{"File cannot be renamed"}, boxes.texts);
    EXPECT_TRUE(QFile::exists(q(a)));
    EXPECT_EQ(QStringList{q(a)}, playlistPaths(w.env.file("p1.lpl")));
}

// Deletion is all or nothing: on OK the recording, the video of the same base name and both
// referring playlists go, and on Cancel all four stay.
TEST(EditWindow, DeleteAsksForReferringPlaylists) {
    struct Case {
        const char* suffix;
        const char* answer;
        bool removed;
    };
    const Case cases[] = {{"wav", "OK", true}, {"wav", "Cancel", false}, {"bwf", "OK", true}, {"bwf", "Cancel", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.suffix) + " " + c.answer);
        Window w;
        const std::string b = w.env.file(std::string("b.") + c.suffix);
        makeRecording(b, 1);
        const std::string video = w.env.file("b.mp4");
        // Opening for writing creates an empty file, and the temporary closes it at once. An
        // existing name is all the test needs from the video.
        QFile(q(video)).open(QIODevice::WriteOnly);
        writePlaylist(w.env.file("p1.lpl"), {q(b)});
        writePlaylist(w.env.file("p2.lpl"), {q(b)});
        w.open(b);
        w.selectFile(b);
        {
            BoxWatcher boxes(c.answer);
            w.edit->on_TrashcanAction();
            EXPECT_EQ(QStringList{"File referral"}, boxes.titles);
            // The count covers the playlists only. The video beside the recording is deleted too
            // but does not make it 3.
            EXPECT_EQ(QStringList{"This file is referred to by 2 other files.\nDelete all files ?"}, boxes.texts);
        }
        for (const std::string& f : {b, video, w.env.file("p1.lpl"), w.env.file("p2.lpl")})
            EXPECT_EQ(!c.removed, QFile::exists(q(f))) << f;
    }
}

// After Save as, the edited audio is in the new file and the old file is back to its state before
// the edit.
TEST(EditWindow, SaveAsKeepsTheEditsInTheNewFileOnly) {
    Window w;
    const std::string path = w.env.file("t.wav");
    makeSine(path, 6);
    w.open(path);
    const std::string original = copyOf(path, w.env.file("original.wav"));
    selectMs(*w.edit, 1000, 2000);
    w.edit->on_DelAction();
    const std::string edited = copyOf(path, w.env.file("edited.wav"));
    QSignalSpy asked(w.edit.get(), &Edit::ChooseName);
    w.edit->on_SaveAction();
    ASSERT_EQ(1, asked.count());
    EXPECT_EQ("t_copy", asked.first().at(5).toString());
    // The name differs from the proposed "t_copy", so the test also shows that the answer counts
    // and not the proposal.
    w.edit->saveAsname("new", QString());
    EXPECT_TRUE(sameBytes(edited, w.env.file("new.wav")));
    EXPECT_TRUE(sameBytes(original, path));
    // Six seconds less the deleted second from 1000 to 2000 ms leaves 5.0.
    EXPECT_NEAR(5.0, soxiSeconds(w.env.file("new.wav")), 0.01);
}

// A copy that cannot be made is reported and changes nothing: the file
// under edit keeps its edits and its undo history.
TEST(EditWindow, SaveAsThatCannotCopyKeepsTheEdits) {
    Window w;
    const std::string path = w.env.file("t.wav");
    makeSine(path, 6);
    w.open(path);
    selectMs(*w.edit, 1000, 2000);
    w.edit->on_DelAction();
    const std::string edited = copyOf(path, w.env.file("edited.wav"));
    // One deletion leaves two items on the undo stack. The same number is checked after the failed
    // copy, so a change in how the stack is filled must be followed in both places.
    ASSERT_EQ(2, w.edit->undoStack.items.size());
    QSignalSpy opened(w.edit.get(), &Edit::NewPlayFile);
    {
        BoxWatcher boxes;
        // The folder in the name does not exist, so the copy fails while the file under edit stays
        // readable and writable.
        w.edit->saveAsname("no-such-folder/new", QString());
        EXPECT_EQ(QStringList{"File error"}, boxes.titles);
        EXPECT_EQ(QStringList{"File cannot be saved"}, boxes.texts);
    }
    EXPECT_TRUE(sameBytes(edited, path));
    EXPECT_EQ(2, w.edit->undoStack.items.size());
    EXPECT_TRUE(w.edit->UndoAction->isVisible());
    EXPECT_TRUE(w.edit->RevertAction->isVisible());
    // No NewPlayFile means that the editor did not switch to the file it failed to create.
    EXPECT_EQ(0, opened.count());
    EXPECT_FALSE(QFile::exists(q(w.env.file("no-such-folder/new.wav"))));
}

TEST(EditWindow, RenderProposesAFreeNameAndWritesTheSelection) {
    Window w;
    const std::string path = w.env.file("take_1.wav");
    makeSine(path, 5);
    // Takes the name that will be proposed. The proposal stays "take_1_final" all the same, and
    // the free name with "_0" is only looked for once the answer comes in.
    makeSine(w.env.file("take_1_final.wav"), 1);
    w.open(path);
    QSignalSpy asked(w.edit.get(), &Edit::ChooseName);
    w.edit->on_RenderAction();
    ASSERT_EQ(1, asked.count());
    EXPECT_EQ("take_1_final", asked.first().at(5).toString());
    // The selection is made after the question and before the answer, so it must be read when the
    // name arrives. From 1000 to 3000 ms gives 2.0 s, and the tolerance of 0.0005 s is 24 samples
    // at 48 kHz.
    selectMs(*w.edit, 1000, 3000);
    {
        BoxWatcher boxes("OK");
        w.edit->newRendername("take_1_final", QString());
        EXPECT_EQ(QStringList{"Use take_1_final_0.wav instead ?"}, boxes.texts);
    }
    EXPECT_NEAR(2.0, soxiSeconds(w.env.file("take_1_final_0.wav")), 0.0005);
}

TEST(EditWindow, RenderIntoAFolderThatCannotBeWrittenIsReported) {
    Window w;
    const std::string path = w.env.file("take.wav");
    makeSine(path, 2);
    w.open(path);
    // Changed only after opening, so the source loads normally and just the render target is out
    // of reach.
    w.edit->m_recordFolder = q(w.env.file("no-such-folder"));
    BoxWatcher boxes;
    w.edit->newRendername("out", QString());
    EXPECT_EQ(QStringList{"File error"}, boxes.titles);
    EXPECT_EQ(QStringList{"File cannot be saved"}, boxes.texts);
}

TEST(EditWindow, FileListMarksVideosAndRenamesInPlaceKeepingTheSuffix) {
    Window w;
    const std::string take = w.env.file("take1.wav");
    const std::string alone = w.env.file("alone.wav");
    makeSine(take, 1);
    makeSine(alone, 1);
    // An empty file with the base name of take1.wav is enough to give that row the video icon.
    QFile(q(w.env.file("take1.mp4"))).open(QIODevice::WriteOnly);
    w.open(take);
    fileview* model = w.edit->fileModel;
    // The model fills while events are processed, so the rows have to be waited for. Two rows for
    // the folder also show that the mp4 gets no row of its own.
    ASSERT_TRUE(vexatest::processUntil([&] { return model->index(q(alone)).isValid() && model->rowCount(model->index(q(w.env.root))) == 2; }));
    const QModelIndex video = model->index(q(take));
    // QIcon has no comparison operator, so the cache keys are compared to tell whether it is the
    // same icon.
    EXPECT_EQ(model->videoIcon.cacheKey(), model->data(video, Qt::DecorationRole).value<QIcon>().cacheKey());
    EXPECT_NE(model->videoIcon.cacheKey(), model->data(model->index(q(alone)), Qt::DecorationRole).value<QIcon>().cacheKey());
    // The edit text leaves the suffix out while the shown text has it. A user renaming in place
    // thus cannot change the suffix, and "take2" below becomes take2.wav.
    EXPECT_EQ("take1", model->data(video, Qt::EditRole).toString());
    EXPECT_EQ("take1.wav", model->data(video, Qt::DisplayRole).toString());
    QSignalSpy opened(w.edit.get(), &Edit::NewPlayFile);
    ASSERT_TRUE(model->setData(video, "take2", Qt::EditRole));
    EXPECT_TRUE(QFile::exists(q(w.env.file("take2.wav"))));
    // The signal may come after setData has returned, so events are processed until it is there.
    ASSERT_TRUE(vexatest::processUntil([&] { return opened.count() > 0; }));
    EXPECT_EQ(q(w.env.file("take2.wav")), opened.first().first().toString());
}

TEST(EditWindow, PlayAndStopGoThroughTheConsole) {
    Window w;
    const std::string path = w.env.file("t.wav");
    makeSine(path, 10);
    w.open(path);
    QSignalSpy play(w.edit.get(), &Edit::EditPlay);
    QSignalSpy stop(w.edit.get(), &Edit::EditStop);
    // The cursor counts envelope units of 20 ms, so 250 units are the 5000 ms that EditPlay must
    // carry.
    w.edit->env->cursor = 250;  // 5 s
    w.edit->Play->click();
    ASSERT_EQ(1, play.count());
    EXPECT_EQ(5000, play.first().first().toLongLong());
    EXPECT_TRUE(w.edit->Play->isChecked());
    w.edit->Stop->click();
    EXPECT_EQ(1, stop.count());
    EXPECT_FALSE(w.edit->Play->isChecked());
    w.edit->Play->click();
    // The second way to stop: the console reports that playback has ended, without a click on
    // Stop. The button and m_playing have to be reset here as well, or the editor would still look
    // as if it were playing.
    w.edit->EditStopped();
    EXPECT_FALSE(w.edit->Play->isChecked());
    EXPECT_FALSE(w.edit->m_playing);
}

TEST(EditWindow, FormMenusAndScreenshot) {
    Window w;
    const std::string path = w.env.file("t.wav");
    makeSine(path, 4);
    w.open(path);
    Edit& e = *w.edit;
    EXPECT_EQ("VEXA CUTTER", e.windowTitle());
    QStringList file;
    // Separators have no text, so a "-" takes their place and the grouping of the menu is checked
    // along with its order.
    for (QAction* a : e.fileMenu->actions()) file << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ((QStringList{"Open", "Import", "-", "Save as..", "-", "Create playlist", "-", "Rename", "Delete file"}),
              file);
    EXPECT_EQ("File ...", e.toolFile->text());
    EXPECT_FALSE(e.ShareAction->isVisible());
    EXPECT_FALSE(e.UploadFTPAction->isVisible());
    e.setFTP(true);
    EXPECT_TRUE(e.UploadFTPAction->isVisible());
    EXPECT_TRUE(e.RenameAction->isEnabled());
    // A file that does not exist leaves nothing open, and the actions that need a file are
    // disabled.
    e.newfileselected(q(w.env.file("missing.wav")), 0);
    EXPECT_FALSE(e.RenameAction->isEnabled());
    EXPECT_EQ(EDIT_OPEN_NONE, e.m_openMode);
    // Opens the real file again, so that the window shown and grabbed below has content.
    e.newfileselected(q(path), 0);
    e.resize(915, 516);
    e.show();
    ASSERT_TRUE(vexatest::processUntil([&] { return e.isVisible(); }));
    // The picture is optional and is saved only when the variable names a folder.
    if (const char* shot = std::getenv("VEXA_SCREENSHOT_DIR"))
        e.grab().save(QString("%1/editor.png").arg(shot));
    // The lookup goes by object name, so renaming one of these widgets in the form breaks this
    // check even if the code still builds.
    for (const char* name : {"fileView", "Playlistview", "env", "sliderback", "SetStart", "Play", "ZoomIn"})
        EXPECT_NE(nullptr, e.findChild<QWidget*>(name)) << name;
    // Has meaning only while the window is shown, since a child of a hidden window is never
    // visible. With a recording open, the playlist panel stays hidden.
    EXPECT_FALSE(e.Playlistview->isVisible());
    e.hide();
}

TEST(EditWindow, PlaylistModelFindsWholeTexts) {
    PlaylistModel model;
    EXPECT_EQ(-1, model.findFriendlyName("x"));
    // The first name is contained in the second, so a search by part of the text could return the
    // wrong row.
    for (const char* name : {"take1.wav", "1_take1.wav"}) {
        // The model takes ownership of the item with appendRow, so nothing is deleted here.
        auto* item = new QStandardItem(name);
        item->setData(QString("/r/") + name, PLAYLIST_PATH_ROLE);
        model.appendRow(item);
    }
    EXPECT_EQ(1, model.findFriendlyName("1_take1.wav"));
    EXPECT_EQ(0, model.findPath("/r/take1.wav"));
    // The path without its suffix is a prefix of a stored one and must not match.
    EXPECT_EQ(-1, model.findPath("/r/take1"));
    EXPECT_EQ(Qt::MoveAction, model.supportedDropActions());
}

namespace {
// The sample offsets of the "cue " chunk's points, read with Python.
std::string cueOffsets(const std::string& path) {
    // Walks the RIFF chunks from byte 12, behind the file header. Each chunk has an 8-byte header
    // and is padded to an even size, hence the s&1. In "cue " a 4-byte count is followed by points
    // of 24 bytes, with the sample offset in the last four: for the first point, bytes 32 to 35 of
    // the chunk. Sorting is done on numbers, so 48000 comes before 144000.
    const std::string script =
        "import struct,sys\n"
        "d=open(sys.argv[1],'rb').read();i=12;o=[]\n"
        "while i+8<=len(d):\n"
        " n=d[i:i+4];s=struct.unpack('<I',d[i+4:i+8])[0]\n"
        " if n==b'cue ':\n"
        "  c=struct.unpack('<I',d[i+8:i+12])[0]\n"
        "  o=[struct.unpack('<I',d[i+12+24*k+20:i+12+24*k+24])[0] for k in range(c)]\n"
        " i+=8+s+(s&1)\n"
        "print(' '.join(map(str,sorted(o))))\n";
    const std::string file = path + ".py";
    QFile f(q(file));
    f.open(QIODevice::WriteOnly);
    f.write(script.c_str());
    // Closing flushes the script to disk before python3 reads it.
    f.close();
    std::string out;
    // If the pipe cannot be opened, the result is an empty string, which then fails the caller's
    // comparison.
    FILE* p = popen(("python3 '" + file + "' '" + path + "'").c_str(), "r");
    char buf[256];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}
}  // namespace

TEST(EditWindow, SetStartAndEndStoreTheSelectionAtOnce) {
    Window w;
    const std::string path = w.env.file("t.wav");
    makeSine(path, 6);
    w.open(path);
    // Taken after opening, so the comparison covers only what showing the file a second time does.
    const std::string shown = copyOf(path, w.env.file("shown.wav"));
    w.edit->newfileselected(q(path), 0);  // showing it again writes nothing
    EXPECT_TRUE(sameBytes(shown, path));
    QSignalSpy reread(w.edit.get(), &Edit::NewPlayFile);
    w.edit->env->cursor = 50;  // 1 s
    w.edit->on_SetStart_clicked();
    w.edit->env->cursor = 150;  // 3 s
    w.edit->on_SetEnd_clicked();
    // Each of the two buttons stores its mark and asks for a reread. The empty text in the last
    // signal means the current play file.
    ASSERT_GE(reread.count(), 2);
    EXPECT_EQ(QString(), reread.last().first().toString());
    EXPECT_EQ("2s.00", w.edit->LengthTime->text());
    // 50 units of 20 ms are 1 s and 150 are 3 s, which at 48 kHz gives samples 48000 and 144000.
    // Reading the chunk with separate code keeps the check independent of the editor's own reader.
    EXPECT_EQ("48000 144000", cueOffsets(path));
    // A reopened file brings the stored selection back.
    auto again = openEditor(path);
    // Stops the test here when no entry was loaded, because the next lines dereference it.
    ASSERT_NE(nullptr, again->m_currentEntry);
    EXPECT_EQ(48000, again->m_currentEntry->parts[0].start);
    EXPECT_EQ(144000, again->m_currentEntry->parts[0].end);
}

TEST(EditWindow, SelectionThatCannotBeStoredIsReported) {
    Window w;
    const std::string path = w.env.file("t.wav");
    makeSine(path, 4);
    w.open(path);
    // Removed while open, so the editor still has its envelope and cursor but nothing to write the
    // mark to.
    ASSERT_TRUE(QFile::remove(q(path)));
    BoxWatcher boxes;
    w.edit->env->cursor = 50;
    w.edit->on_SetStart_clicked();
    EXPECT_EQ(QStringList{"File error"}, boxes.titles);
    EXPECT_EQ(QStringList{"The selection could not be stored in the file.\nThe file stays as it was."}, boxes.texts);
}

// A stop shortly before the selection end moves the cursor onto the end, and one further away
// leaves it alone. The two cases lie on either side of that limit.
TEST(EditWindow, StopNearTheSelectionEndLandsOnIt) {
    struct Case {
        int beforeEndMs;
        bool onEnd;
    };
    for (const Case c : {Case{150, true}, Case{250, false}}) {
        SCOPED_TRACE(c.beforeEndMs);
        Window w;
        const std::string path = w.env.file("t.wav");
        makeSine(path, 6);
        w.open(path);
        selectMs(*w.edit, 1000, 4000);
        // Division drops the fraction: 150 ms before the end is 3850 / 20 = 192, which must move
        // to 200, and 250 ms before is 3750 / 20 = 187, which must stay.
        w.edit->env->cursor = (4000 - c.beforeEndMs) / ENVELOPE_MS_PER_UNIT;
        const int before = w.edit->env->cursor;
        w.edit->Play->click();
        // Reports the end of playback by hand. Nothing here moves the cursor in between, so it is
        // still where the test put it.
        w.edit->EditStopped();
        EXPECT_EQ(c.onEnd ? 4000 / ENVELOPE_MS_PER_UNIT : before, w.edit->env->cursor);
    }
}

namespace {
// Reads the display names and not the paths. They are the only way to tell entries apart when
// several point to the same file.
QStringList playlistNames(const std::string& path) {
    playlist p;
    QStringList names;
    const int n = p.LoadFile(q(path), true);
    for (int i = 0; i < n; ++i) names << PublishDisplayName(p.entries()[i]);
    return names;
}
}  // namespace

TEST(EditWindow, NewPlaylistTakesAFreeNameAndTheSelectedFile) {
    Window w;
    const std::string take = w.env.file("take1.wav");
    makeSine(take, 2);
    writePlaylist(w.env.file("intro.lpl"), {q(take)});
    // With "intro" and "intro_0" both taken, the search for a free name has to go on to "intro_1".
    writePlaylist(w.env.file("intro_0.lpl"), {q(take)});
    w.open(take);
    w.selectFile(take);
    QSignalSpy asked(w.edit.get(), &Edit::ChooseName);
    w.edit->on_CreateplaylistAction();
    ASSERT_EQ(1, asked.count());
    EXPECT_EQ("take1", asked.first().at(5).toString());
    {
        BoxWatcher boxes("OK");
        w.edit->newPlaylistname("intro", QString());
        EXPECT_EQ(QStringList{"Use intro_1.lpl instead ?"}, boxes.texts);
    }
    EXPECT_EQ(QStringList{q(take)}, playlistPaths(w.env.file("intro_1.lpl")));
    // With a playlist open, creating one does nothing.
    w.edit->newfileselected(q(w.env.file("intro_1.lpl")), 0);
    EXPECT_EQ(EDIT_OPEN_PLAYLIST, w.edit->m_openMode);
    // Drops the signal from the first request, so that a count of 0 belongs to the second one
    // alone.
    asked.clear();
    w.edit->on_CreateplaylistAction();
    EXPECT_EQ(0, asked.count());
}

TEST(EditWindow, DroppedFilesGetUniqueRowsAndADragReordersTheFile) {
    Window w;
    const std::string take = w.env.file("take1.wav");
    makeSine(take, 2);
    const std::string list = w.env.file("show.lpl");
    writePlaylist(list, {q(take)});
    w.open(list);
    ASSERT_EQ(EDIT_OPEN_PLAYLIST, w.edit->m_openMode);
    PlaylistModel& model = *w.edit->playlistModel;
    ASSERT_EQ(1, model.rowCount());
    // isHidden is asked because this window is never shown, and isVisible would be false whatever
    // the panel's own state.
    EXPECT_FALSE(w.edit->Playlistview->isHidden());
    // The same file is dropped twice on a list that already has it. The display names get a
    // counting prefix to stay unique, while all three paths remain the same.
    w.edit->filesdropped({QUrl::fromLocalFile(q(take))});
    w.edit->filesdropped({QUrl::fromLocalFile(q(take))});
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) rows << model.index(r, 0).data().toString();
    EXPECT_EQ((QStringList{"take1.wav", "1_take1.wav", "2_take1.wav"}), rows);
    // No save is called: the playlist file already holds the dropped rows.
    EXPECT_EQ((QStringList{q(take), q(take), q(take)}), playlistPaths(list));
    // A drag inside the panel: a copy of row 3 inserted above row 1, then the original removed.
    auto* copy = new QStandardItem("2_take1.wav");
    copy->setData(q(take), PLAYLIST_PATH_ROLE);
    model.insertRow(0, copy);
    // The dragged row was at index 2, and the copy inserted at 0 has pushed it to 3. Between the
    // two calls the model has four rows, one name twice, and the stored list must come out right
    // after the removal.
    model.removeRow(3);
    EXPECT_EQ((QStringList{"2_take1.wav", "take1.wav", "1_take1.wav"}), playlistNames(list));
}
