// Files handed to the running window (the command line's argument, a drop
// on the window, the editor's Add entry) reach the import question, and an
// import lands in the recordings folder as the console's play file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "CZuzeLib.h"
#include "DataFolder.h"
#include "Edit.h"
#include "ImportFile.h"
#include "MainWindow.h"
#include "PeerProcess.h"
#include "ShellApp.h"
#include "commandline.h"

namespace {

// What the import question showed, answered with one of its buttons.
struct Question {
    QString title;
    QString text;
    QStringList buttons;  // the visible ones
};

// The import question is modal and would hold a test until somebody answers it, so a timer on the
// test's own thread looks for it, notes what it shows and clicks a button. Each test sets the
// command line and the button to press first, calls start(), hands its files over and then reads
// the noted questions. All of this runs on one thread, so the list needs no lock.
class ImportHandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        shellApp();
        ASSERT_TRUE(media.isValid());
        recordings = media.filePath("Recordings");
        QSettings store("Quorvan", "v4all");
        store.clear();
        store.setValue("Options/DefaultRecordingFolder", recordings);
        store.sync();
        // Settings and data folder are emptied before start() builds the window, so nothing a
        // former test stored carries over.
        QDir(StandardDataFolder()).removeRecursively();
        // The command line is a global that outlives a test; without this reset, a file named by
        // one test would be handed to the next test's window.
        commandline = {QByteArray("vexa")};
        answer.setInterval(20);
        // The timer also fires inside the dialog's own event loop, which is what lets it answer
        // while the code that opened the dialog is still waiting.
        QObject::connect(&answer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<ImportFile*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) return;
            Question q{dialog->windowTitle(), dialog->label->text(), {}};
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->isVisible()) q.buttons << b->text();
            // Noted before the click, so a test that sees the entry cannot yet take the import for
            // finished.
            questions.push_back(q);
            (press == "Import to Recordings" ? dialog->pushButton_PLAYEDIT : dialog->Cancel)->click();
        });
        answer.start();
    }
    void TearDown() override {
        answer.stop();
        window.reset();
    }

    bool start() {
        window = std::make_unique<MainWindow>(nullptr);
        window->show();
        return vexatest::processUntil([&] { return !window->starting(); });
    }
    QString makeMp3(const QString& name) {
        const QString path = media.filePath(name);
        vexatest::runCommand("ffmpeg -loglevel error -y -f lavfi -i sine=f=1000:d=3 '" + path.toStdString() + "'");
        return path;
    }
    // The length as soxi prints it. A missing or unreadable file gives -1, which fails the tests'
    // check for 3.0 within 0.1.
    static double seconds(const QString& path) {
        std::string out;
        if (vexatest::runCommand("soxi -D '" + path.toStdString() + "'", &out) != 0) return -1;
        return std::atof(out.c_str());
    }

    QTemporaryDir media;
    QString recordings;
    // Any other text than this one clicks Cancel.
    QString press = "Import to Recordings";
    QTimer answer;
    std::vector<Question> questions;
    std::unique_ptr<MainWindow> window;
};

}  // namespace

TEST_F(ImportHandOverTest, Mp3OnTheCommandLineIsImportedAndBecomesThePlayFile) {
    const QString mp3 = makeMp3("x.mp3");
    ASSERT_TRUE(QFileInfo::exists(mp3));
    commandline = {QByteArray("vexa"), mp3.toLocal8Bit()};
    ASSERT_TRUE(start());
    const QString imported = recordings + "/x.wav";
    ASSERT_TRUE(vexatest::processUntil([&] { return !questions.empty(); }));
    EXPECT_EQ("Audio file import", questions[0].title);
    EXPECT_EQ("What do you want to do ?", questions[0].text);
    EXPECT_EQ((QStringList{"Import to Recordings", "Cancel"}), questions[0].buttons);
    // The question is noted before its button is clicked, so the import's end is awaited
    // separately.
    ASSERT_TRUE(vexatest::processUntil([&] { return ControlZuzeLib->m_playFile == imported; }))
        << ControlZuzeLib->m_playFile.toStdString();
    EXPECT_NEAR(3.0, seconds(imported), 0.1);
    EXPECT_TRUE(QFileInfo::exists(mp3)) << "the handed-over file stays";
}

TEST_F(ImportHandOverTest, FilesDroppedOnTheWindowAreAskedForOneByOne) {
    ASSERT_TRUE(start());
    const QString mp3 = makeMp3("y.mp3");
    const QString notes = media.filePath("notes.txt");
    QFile text(notes);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.close();
    press = "Cancel";
    QMimeData data;
    // The unsupported file comes first, so the test also shows that refusing it does not stop the
    // one after it.
    data.setUrls({QUrl::fromLocalFile(notes), QUrl::fromLocalFile(mp3)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    // The drop ends before anything is asked.
    EXPECT_TRUE(drop.isAccepted());
    // sendEvent returns only when the handler is done, and a dialog opened within it would have
    // been noted by the timer by now.
    EXPECT_TRUE(questions.empty());
    ASSERT_TRUE(vexatest::processUntil([&] { return questions.size() == 2; }));
    EXPECT_EQ("File import", questions[0].title);
    EXPECT_EQ("File format is not supported", questions[0].text);
    EXPECT_EQ(QStringList{"Cancel"}, questions[0].buttons);
    EXPECT_EQ("Audio file import", questions[1].title);
    EXPECT_FALSE(QFileInfo::exists(recordings + "/y.wav")) << "cancelled";
    EXPECT_FALSE(QFileInfo::exists(recordings + "/notes.txt"));
}

TEST_F(ImportHandOverTest, TheEditorsAddEntryImportsThroughTheWindow) {
    ASSERT_TRUE(start());
    const QString mp3 = makeMp3("z.mp3");
    window->ShowEditor();
    Edit* editor = window->findChild<Edit*>();
    ASSERT_NE(editor, nullptr);
    emit editor->importFile(mp3);
    // Checked without handling further events: the question must be asked and answered within the
    // emit itself.
    ASSERT_EQ(1u, questions.size());
    const QString imported = recordings + "/z.wav";
    EXPECT_NEAR(3.0, seconds(imported), 0.1);
    ASSERT_TRUE(vexatest::processUntil([&] { return ControlZuzeLib->m_playFile == imported; }));
}
