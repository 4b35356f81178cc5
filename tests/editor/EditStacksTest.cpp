/*
 * Drives a real editor through deletes, inserts, undo, redo and revert, and compares the recording
 * byte for byte with copies taken along the way. Each test builds its own folders, opens or
 * prepares a recording, triggers actions and then looks at the recording, the stacks and the files
 * in the work folder. The undo files there link the two halves of the tests: a running editor
 * swaps them with the recording, and Edit::repairTest takes them back after a crash. Snapshots
 * have to be taken before the step under test, because edits and repairs change the recording in
 * place.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "EditorFixture.h"
#include "Envelope.h"
#include "PeerProcess.h"
#include "inipath.h"

namespace {

// An open editor on a 10 s recording, with an untouched copy beside it. The editor is declared
// after the folders, so it is destroyed first and can still clean up in them.
struct Edited {
    EditorEnv env;
    std::string path;
    std::string original;
    std::unique_ptr<Edit> edit;
    Edited() {
        path = env.file("t.wav");
        makeSine(path, 10);
        edit = openEditor(path);
        original = copyOf(path, env.file("original.wav"));
    }
    std::string work(const std::string& name) const { return env.workFolder() + "/" + name; }
    // Cuts the third second out of the recording, so 10 s become 9 s.
    void deleteSecond() {
        selectMs(*edit, 2000, 3000);
        edit->on_DelAction();
    }
};

TEST(EditStacks, OneEditKeepsTheOriginalTwiceAndUndoRedoSwapThem) {
    Edited e;
    e.deleteSecond();
    // One edit gives two undo entries, both holding the unedited sound. The menu text still counts
    // one step, so the number shown is one less than the stack size.
    ASSERT_EQ(2, e.edit->undoStack.items.size());
    EXPECT_TRUE(sameBytes(e.original, e.work("undo_0.wav")));
    EXPECT_TRUE(sameBytes(e.original, e.work("undo_1.wav")));
    EXPECT_TRUE(e.edit->redoStack.items.isEmpty());
    EXPECT_TRUE(e.edit->UndoAction->isVisible());
    EXPECT_EQ("Undo (1)", e.edit->UndoAction->text());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(e.work("temp.wav"))));
    // Undo overwrites the recording, so the edited state is saved now for the comparison after
    // redo.
    const std::string edited = copyOf(e.path, e.env.file("edited.wav"));

    e.edit->on_UndoAction();
    EXPECT_TRUE(sameBytes(e.original, e.path));
    // Undo moves one entry over to the redo stack. The single entry left is not a step that can be
    // undone, which is why the Undo action disappears although the stack is not empty.
    EXPECT_EQ(1, e.edit->undoStack.items.size());
    EXPECT_EQ(1, e.edit->redoStack.items.size());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(e.work("redo_0.wav"))));
    EXPECT_FALSE(e.edit->UndoAction->isVisible());
    EXPECT_TRUE(e.edit->RedoAction->isVisible());

    e.edit->on_RedoAction();
    EXPECT_TRUE(sameBytes(edited, e.path));
    EXPECT_EQ(2, e.edit->undoStack.items.size());
    EXPECT_TRUE(e.edit->redoStack.items.isEmpty());
}

TEST(EditStacks, RevertRestoresTheUneditedFile) {
    Edited e;
    e.deleteSecond();
    selectMs(*e.edit, 0, 1000);
    e.edit->on_DelAction();
    // Two cuts of one second each: 10 - 1 - 1 = 8 s. Revert has to go back past both, not just the
    // last one.
    EXPECT_NEAR(8.0, soxiSeconds(e.path), 1e-6);
    e.edit->revert();
    EXPECT_TRUE(sameBytes(e.original, e.path));
    EXPECT_TRUE(e.edit->undoStack.items.isEmpty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(e.work("undo_0.wav"))));
}

TEST(EditStacks, UndoWithItsTopFileGoneLeavesTheRecording) {
    Edited e;
    e.deleteSecond();
    const std::string edited = copyOf(e.path, e.env.file("edited.wav"));
    // With two entries on the stack, undo_1.wav is the top one. Undo has to notice the loss before
    // it touches the recording, and reports it in errorText.
    QFile::remove(QString::fromStdString(e.work("undo_1.wav")));
    e.edit->on_UndoAction();
    EXPECT_FALSE(e.edit->undoStack.errorText.isEmpty());
    EXPECT_TRUE(sameBytes(edited, e.path));
}

TEST(EditStacks, OpeningAnotherFileEmptiesUndoButKeepsTheClip) {
    Edited e;
    selectMs(*e.edit, 0, 1000);
    e.edit->on_CopyAction();
    e.deleteSecond();
    const std::string other = e.env.file("other.wav");
    makeSine(other, 3);
    const std::string edited = copyOf(e.path, e.env.file("edited.wav"));
    {
        // The question comes up inside newfileselected, so the watcher has to exist before the
        // call.
        BoxWatcher keep("&Yes");
        e.edit->newfileselected(QString::fromStdString(other), 0);
        EXPECT_EQ(QStringList{"Closing Editor"}, keep.titles);
    }
    EXPECT_TRUE(sameBytes(edited, e.path));
    EXPECT_TRUE(e.edit->undoStack.items.isEmpty());
    EXPECT_EQ(1, e.edit->copyStack.items.size());
    EXPECT_TRUE(e.edit->InsertAction->isVisible());
}

// Too little room in the work folder for the copies an edit makes: the edit
// is refused with a warning and nothing changes.
TEST(EditStacks, FullWorkFolderRefusesTheEdit) {
    EditorEnv env;
    SmallTmpfs disk("2m");
    ASSERT_TRUE(disk.ok) << "mounting a tmpfs needs root";
    // The data home has to point to the small disk before the editor opens, so that its work
    // folder lies there. Two copies would need 3.84 MB of about 2.1 MB.
    useDataHome(disk.path);
    const std::string path = env.file("t.wav");
    makeSine(path, 10);  // 1.92 MB: two copies do not fit
    auto edit = openEditor(path);
    const std::string before = copyOf(path, env.file("before.wav"));
    selectMs(*edit, 2000, 3000);
    BoxWatcher boxes;
    edit->on_DelAction();
    ASSERT_EQ(1, boxes.titles.size());
    EXPECT_EQ("Not enough disk space", boxes.titles[0]);
    EXPECT_TRUE(sameBytes(before, path));
    EXPECT_TRUE(edit->undoStack.items.isEmpty());
}

// The room check passes, but the render does not fit (the clip is large):
// the short write fails the render and the recording stays as it was.
TEST(EditStacks, RenderCutShortByAFullDiskLeavesTheRecording) {
    EditorEnv env;
    // Sound takes 192 kB a second here, so two copies of the 2 s recording need 768 kB, while the
    // render with the 4 s clip inserted is 6 s long, about 1.15 MB. Changing the disk size or a
    // duration can move the failure to the room check or make it vanish.
    SmallTmpfs disk("1920k");
    ASSERT_TRUE(disk.ok) << "mounting a tmpfs needs root";
    useDataHome(disk.path);
    const std::string clip = env.file("clip.wav");
    makeSine(clip, 4, 440);
    const std::string path = env.file("t.wav");
    makeSine(path, 2);
    auto edit = openEditor(clip);
    edit->on_CopyAction();
    ASSERT_EQ(1, edit->copyStack.items.size());
    edit->newfileselected(QString::fromStdString(path), 0);
    const std::string before = copyOf(path, env.file("before.wav"));
    // A unit is 20 ms, so the clip goes in at 1 s, the middle of the recording.
    edit->env->cursor = 50;
    BoxWatcher boxes;
    edit->on_InsertAction();
    // No warning box shows that the room check let the edit through and the render itself failed.
    EXPECT_TRUE(boxes.titles.isEmpty());
    EXPECT_TRUE(sameBytes(before, path));
    EXPECT_TRUE(edit->tempStack.items.isEmpty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(disk.path + "/com.quorvan.v4all/VexaShared/temp.wav")));
    EXPECT_NEAR(2.0, soxiSeconds(path), 1e-6);
}

TEST(EditStacks, PathsTooLongForTheRendererAreRefusedWithAWarning) {
    EditorEnv env;
    // Each round adds 61 characters until the folder has at least 300. The single names stay
    // short, so the file system accepts them and just the whole path is long.
    std::string folder = env.root;
    while (folder.size() < 300) folder += "/" + std::string(60, 'd');
    vexatest::runCommand("mkdir -p '" + folder + "'");
    const std::string path = folder + "/t.wav";
    makeSine(path, 2);
    auto edit = openEditor(path);
    const std::string before = copyOf(path, env.file("before.wav"));
    BoxWatcher boxes;
    edit->on_CropAction();
    edit->on_FadeInAction();
    ASSERT_EQ(2, boxes.titles.size());
    EXPECT_EQ("Cannot edit", boxes.titles[0]);
    EXPECT_TRUE(sameBytes(before, path));
}

// The child half of the crash test: edits the file named in the
// environment, says so, and waits to be killed.
TEST(EditCrashChild, DISABLED_EditThenWait) {
    const char* file = std::getenv("VEXA_EDIT_CRASH_FILE");
    // Without the variable, a run that includes disabled tests fails here instead of waiting
    // forever.
    ASSERT_NE(nullptr, file);
    vexatest::testApplication();
    // The parent hands its environment on, so the undo files land in the work folder that the
    // parent inspects.
    useDataHome(std::getenv("XDG_DATA_HOME"));
    auto edit = openEditor(file);
    selectMs(*edit, 2000, 3000);
    edit->on_DelAction();
    // Written after the edit has returned, so the parent cannot kill the child halfway through it.
    vexatest::writeFile(std::string(file) + ".ready", "1");
    // Returning would destroy the editor, which removes the work files the repair needs.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST(EditStacks, RepairAfterACrashRestoresTheRecordingNeverThePlaylist) {
    Edited e;  // only for its folders and fixture
    // Parent and child share one work folder, and a closing editor removes its work files, so this
    // one has to be gone before the child starts.
    e.edit.reset();
    const std::string path = e.path;
    // The playlist the console plays, naming the recording.
    const std::string playlist = e.env.file("list.lpl");
    vexatest::writeFile(playlist, "[General]\ncount=1\n[Entry0]\nname=" + path + "\n");
    const std::string playlistBefore = copyOf(playlist, e.env.file("list.before"));
    {
        // The scope ends the settings object, which writes the value to disk before anything else
        // reads it.
        QSettings store(QString::fromStdString(e.env.file("config/Quorvan/v4all.conf")), QSettings::IniFormat);
        store.setValue("Files/Play", QString::fromStdString(playlist));
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VEXA_EDIT_CRASH_FILE", QString::fromStdString(path));
    child.setProcessEnvironment(environment);
    // The test program starts itself again. The filter picks the child test, and the second option
    // is needed because gtest skips DISABLED_ tests otherwise.
    child.start(QCoreApplication::applicationFilePath().isEmpty() ? "/proc/self/exe"
                                                                  : QCoreApplication::applicationFilePath(),
                {"--gtest_filter=EditCrashChild.DISABLED_EditThenWait", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForStarted(20000));
    ASSERT_TRUE(vexatest::processUntil([&] { return QFile::exists(QString::fromStdString(path + ".ready")); }, 120000))
        << child.readAllStandardOutput().toStdString();
    child.kill();  // SIGKILL: no destructor runs
    ASSERT_TRUE(child.waitForFinished(20000));
    // Proves that the edit happened and left its undo file behind. Without this, the comparison
    // after the repair could pass with nothing repaired.
    EXPECT_NEAR(9.0, soxiSeconds(path), 1e-6);
    ASSERT_TRUE(QFile::exists(QString::fromStdString(e.work("undo_0.wav"))));

    Edit::repairTest();
    EXPECT_TRUE(sameBytes(e.original, path));
    EXPECT_TRUE(sameBytes(playlistBefore, playlist));
}

TEST(EditStacks, RepairWithoutAnInterruptedEditDoesNothing) {
    Edited e;
    const std::string before = copyOf(e.path, e.env.file("before.wav"));
    e.edit.reset();  // a normal end removes the work files
    Edit::repairTest();
    EXPECT_TRUE(sameBytes(before, e.path));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(e.work("undo_0.wav"))));
}

// A work copy cut short (a power cut while it was written) is not taken back.
TEST(EditStacks, RepairIgnoresAShortWorkCopy) {
    EditorEnv env;
    const std::string work = env.workFolder();
    vexatest::runCommand("mkdir -p '" + work + "'");
    const std::string path = env.file("t.wav");
    makeSine(path, 1);
    const std::string before = copyOf(path, env.file("before.wav"));
    // The note holds the bare path of the recording and is written once, so the last repair below
    // works only if the refused ones left it in place.
    vexatest::writeFile(work + "/undo_0.path", path);
    // An empty copy, and the first 20000 bytes of about 192 kB. The second still begins like a
    // proper wave file, so a look at its start is not enough to refuse it.
    for (const std::string& bytes : {std::string(), vexatest::readFile(before).substr(0, 20000)}) {
        vexatest::writeFile(work + "/undo_0.wav", bytes);
        Edit::repairTest();
        EXPECT_TRUE(sameBytes(before, path)) << bytes.size();
    }
    copyOf(before, work + "/undo_0.wav");
    // The target no longer holds wave data and is still restored, so damaged contents alone do not
    // rule out a repair.
    vexatest::writeFile(path, "damaged");
    Edit::repairTest();
    EXPECT_TRUE(sameBytes(before, path));
}

// A repair runs once: later starts leave alone what was recorded or edited
// in between. A repair whose copy fails keeps its files for the next start.
TEST(EditStacks, ARepairRunsOnceAndLaterChangesStay) {
    EditorEnv env;
    const std::string work = env.workFolder();
    vexatest::runCommand("mkdir -p '" + work + "'");
    const std::string path = env.file("t.wav");
    makeSine(path, 2);
    const std::string unedited = copyOf(path, env.file("unedited.wav"));
    copyOf(unedited, work + "/undo_0.wav");
    vexatest::writeFile(work + "/undo_0.path", path);
    makeSine(path, 1, 440);  // the interrupted edit
    Edit::repairTest();
    EXPECT_TRUE(sameBytes(unedited, path));
    // A successful repair removes both the copy and its note. If they stayed, the next start would
    // put the old sound over the newer recording made below.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(work + "/undo_0.wav")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(work + "/undo_0.path")));

    makeSine(path, 3, 880);  // changed outside the editor
    const std::string changed = copyOf(path, env.file("changed.wav"));
    Edit::repairTest();
    EXPECT_TRUE(sameBytes(changed, path));

    // The folder "gone" was not created, so the copy back fails. Both work files then have to
    // survive unchanged for another try.
    const std::string unreachable = env.file("gone/t.wav");
    copyOf(unedited, work + "/undo_0.wav");
    vexatest::writeFile(work + "/undo_0.path", unreachable);
    Edit::repairTest();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(unreachable)));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(work + "/undo_0.wav")));
    EXPECT_EQ(unreachable, vexatest::readFile(work + "/undo_0.path"));
}

// A note naming something that is not a recording is never written over.
TEST(EditStacks, RepairWritesOnlyOntoWaveFiles) {
    EditorEnv env;
    const std::string work = env.workFolder();
    vexatest::runCommand("mkdir -p '" + work + "'");
    // The work copy is a complete recording, so the refusal can only come from the target.
    makeSine(work + "/undo_0.wav", 1);
    const std::string playlist = env.file("list.lpl");
    vexatest::writeFile(playlist, "playlist");
    vexatest::writeFile(work + "/undo_0.path", playlist);
    Edit::repairTest();
    EXPECT_EQ("playlist", vexatest::readFile(playlist));
}

}  // namespace

namespace {

// Before the data folder is known the editor removes nothing (not the
// working folder either) and refuses to edit.
TEST(EditStacks, WithoutADataFolderNothingIsRemovedOrEdited) {
    EditorEnv env;
    const std::string path = env.file("t.wav");
    makeSine(path, 2);
    const std::string kept = env.file("kept.txt");
    vexatest::writeFile(kept, "kept");
    const QString oldCwd = QDir::currentPath();
    // An empty folder name would resolve to the current folder, so that is moved to where kept.txt
    // lies, and a stray cleanup would show as its loss.
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(env.root)));
    // Cleared after the fixture is set up and before the editor opens, so the editor finds no data
    // folder from the start.
    inipath.clear();
    std::string before;
    {
        // The editor lives in its own scope so that its closing cleanup also runs while the
        // current folder is the test folder.
        auto edit = openEditor(path);
        before = copyOf(path, env.file("before.wav"));
        EXPECT_TRUE(edit->m_workFolder.isEmpty());
        selectMs(*edit, 0, 1000);
        edit->on_DelAction();
        Edit::repairTest();
    }
    QDir::setCurrent(oldCwd);
    EXPECT_TRUE(sameBytes(before, path));
    EXPECT_EQ("kept", vexatest::readFile(kept));
}

}  // namespace
