#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "EditorFixture.h"
#include "FileStack.h"
#include "PeerProcess.h"

namespace {

struct StackFolder {
    EditorEnv env;
    std::string folder = env.file("stack");
    std::string current = env.file("rec.wav");
    FileStack stack;
    StackFolder() {
        stack.init(QString::fromStdString(folder), "undo_%1.wav");
        vexatest::writeFile(current, "state-0");
        stack.current.setFileName(QString::fromStdString(current));
    }
};

TEST(FileStack, PushesAndPopsWholeFiles) {
    StackFolder s;
    s.stack.pushCurrent();
    vexatest::writeFile(s.current, "state-1");
    s.stack.pushCurrent();
    vexatest::writeFile(s.current, "state-2");
    ASSERT_EQ(2, s.stack.items.size());
    EXPECT_EQ("state-0", vexatest::readFile(s.folder + "/undo_0.wav"));
    EXPECT_EQ("state-1", vexatest::readFile(s.folder + "/undo_1.wav"));

    EXPECT_TRUE(s.stack.popToCurrent());
    EXPECT_EQ("state-1", vexatest::readFile(s.current));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(s.folder + "/undo_1.wav")));
    EXPECT_EQ(1, s.stack.items.size());
}

TEST(FileStack, RestoreFirstBringsBackTheOldestAndEmptiesTheStack) {
    StackFolder s;
    for (int i = 1; i <= 3; ++i) {
        s.stack.pushCurrent();
        vexatest::writeFile(s.current, "state-" + std::to_string(i));
    }
    EXPECT_TRUE(s.stack.restoreFirst());
    EXPECT_EQ("state-0", vexatest::readFile(s.current));
    EXPECT_TRUE(s.stack.items.isEmpty());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(QFile::exists(QString::fromStdString(s.folder + "/undo_" + std::to_string(i) + ".wav")));
    EXPECT_FALSE(s.stack.restoreFirst());  // nothing left
}

TEST(FileStack, MissingTopItemKeepsTheCurrentFileAndStaysFailedUntilCleared) {
    StackFolder s;
    s.stack.pushCurrent();
    s.stack.pushCurrent();
    vexatest::writeFile(s.current, "edited");
    QFile::remove(s.stack.items.last());
    EXPECT_FALSE(s.stack.popToCurrent());
    EXPECT_EQ("edited", vexatest::readFile(s.current));
    EXPECT_EQ(QString(kStackPopMissing), s.stack.errorText);
    // Sticky: the intact item below still reports failure.
    EXPECT_FALSE(s.stack.popToCurrent());
    EXPECT_EQ("state-0", vexatest::readFile(s.current));
    s.stack.pushCurrent();
    EXPECT_FALSE(s.stack.restoreFirst());
    s.stack.clear();
    EXPECT_TRUE(s.stack.errorText.isEmpty());
}

TEST(FileStack, EmptyPatternAndSingleNameClipboard) {
    EditorEnv env;
    FileStack temp;
    temp.init(QString::fromStdString(env.file("a/b")), "");
    QFile item;
    temp.newItem(item);
    EXPECT_EQ(QString::fromStdString(env.file("a/b/temp_0.bin")), item.fileName());

    FileStack clip;
    clip.init(QString::fromStdString(env.file("w")), "copy.wav");
    QFile first;
    clip.newItem(first);
    vexatest::writeFile(first.fileName().toStdString(), "clip-1");
    QFile second;
    clip.newItem(second);
    vexatest::writeFile(second.fileName().toStdString(), "clip-2");
    EXPECT_EQ(first.fileName(), second.fileName());
    EXPECT_EQ(2, clip.items.size());
    EXPECT_EQ("clip-2", vexatest::readFile(env.file("w/copy.wav")));
    clip.clear();
    EXPECT_TRUE(clip.items.isEmpty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(env.file("w/copy.wav"))));
}

TEST(FileStack, PushOfAMissingCurrentFileIsDropped) {
    StackFolder s;
    s.stack.current.setFileName(QString::fromStdString(s.env.file("gone.wav")));
    s.stack.pushCurrent();
    EXPECT_TRUE(s.stack.items.isEmpty());
    EXPECT_EQ(QString(kStackPushFailed), s.stack.errorText);
}

// A copy that cannot complete (full disk) never removes or truncates the
// file under edit: it keeps its old content.
TEST(FileStack, FailedCopyLeavesTheCurrentFileWhole) {
    EditorEnv env;
    SmallTmpfs disk("256k");
    ASSERT_TRUE(disk.ok) << "mounting a tmpfs needs root";
    const std::string current = disk.path + "/rec.wav";
    const std::string small(100 * 1024, 'a');
    vexatest::writeFile(current, small);
    FileStack stack;
    stack.init(QString::fromStdString(env.file("stack")), "undo_%1.wav");
    stack.current.setFileName(QString::fromStdString(current));
    QFile big;
    stack.newItem(big);
    vexatest::writeFile(big.fileName().toStdString(), std::string(200 * 1024, 'b'));
    EXPECT_FALSE(stack.popToCurrent());
    EXPECT_EQ(QString(kStackPopCopyFailed), stack.errorText);
    EXPECT_EQ(small, vexatest::readFile(current));
    EXPECT_TRUE(QFile::exists(big.fileName()));  // left for the next clean-up
    const QStringList left = QDir(QString::fromStdString(disk.path)).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(QStringList{"rec.wav"}, left);
}

}  // namespace
