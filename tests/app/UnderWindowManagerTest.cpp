// The dialogs the window reaches, shown on a real X server (Xvfb) under a
// window manager (openbox) that frames them as a desktop does: the menus,
// the settings' Upload and Recording pages, the station editor from the
// chooser's New and Edit, the upload dialog, the editor's close prompt and
// the restore error box. No text of them is cut at the size they open with,
// and with VEXA_SCREENSHOT_DIR set a screenshot of the screen with each is
// kept there.
//
// WindowManagerRun starts this test program again on such a display; the
// tests of UnderWindowManager run only there.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTimer>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "CutTexts.h"
#include "Edit.h"
#include "Envelope.h"
#include "MainWindow.h"
#include "Options.h"
#include "OptionsForm.h"
#include "ShellApp.h"
#include "CodecId.h"
#include "StationProfile.h"
#include "StationProtocol.h"
#include "Upload.h"
#include "WaveFiles.h"
#include "ZuzeWindow.h"
#include "addstation.h"
#include "choosestation.h"
#include "phonebookIO.h"

namespace {

const char kUnderXVariable[] = "VEXA_UNDER_X";
// How long a window is given to be mapped and framed before it is looked at.
constexpr int kSettleMs = 800;

bool underX() { return qEnvironmentVariableIsSet(kUnderXVariable); }

// A message box is at least as wide as its title in bold, beside room for
// the title bar's own buttons.
void expectTitleRoom(QWidget* box) {
    QFont bold = box->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    EXPECT_GE(box->width(), metrics.horizontalAdvance(box->windowTitle()) + 5 * metrics.height())
        << box->windowTitle().toStdString();
}

class UnderWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        if (!underX()) GTEST_SKIP() << "runs on the display of WindowManagerRun";
        shellApp();
        freshProgramFiles();
        window = startedWindow();
        ASSERT_NE(window, nullptr);
        vexatest::processFor(kSettleMs);
    }

    // Lets the window manager frame what was opened, then keeps a
    // screenshot of the whole screen under name (with VEXA_SCREENSHOT_DIR).
    static void shot(const QString& name) {
        vexatest::processFor(kSettleMs);
        const QString dir = qEnvironmentVariable("VEXA_SCREENSHOT_DIR");
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(dir + "/" + name + ".png")) << name.toStdString();
    }

    static void expectNothingCut(QWidget* w) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible());
        const QStringList cut = cutTexts(w);
        EXPECT_TRUE(cut.isEmpty()) << w->windowTitle().toStdString() << ": " << cut.join("; ").toStdString();
    }

    // One modal dialog to wait for: looked at once it is framed, then ended
    // with answer (its done() code).
    struct Modal {
        std::function<void(QDialog*)> look;
        int answer;
    };
    // Runs action, which opens the modal dialogs of steps one after another.
    static void withModals(const std::function<void()>& action, std::vector<Modal> steps) {
        size_t next = 0;
        QDialog* seen = nullptr;
        QElapsedTimer since;
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || next >= steps.size()) return;
            if (dialog != seen) {
                seen = dialog;
                since.start();
                return;
            }
            if (since.elapsed() < kSettleMs) return;
            const Modal& step = steps[next++];
            step.look(dialog);
            seen = nullptr;
            dialog->done(step.answer);
        });
        poll.start();
        action();
        EXPECT_EQ(next, steps.size()) << "every dialog came";
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(UnderWindowManager, MenusOpenFromTheMenuBar) {
    QMenuBar* bar = window->menuBar();
    for (QMenu* menu : {window->fileMenu(), window->toolsMenu(), window->helpMenu()}) {
        SCOPED_TRACE(menu->title().toStdString());
        window->activateWindow();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(menu->menuAction()).center());
        ASSERT_TRUE(vexatest::processUntil([&] { return menu->isVisible(); }, 5000));
        if (menu == window->fileMenu()) {
            // The phone-book submenu opened beside it.
            window->phonebookMenu()->popup(menu->mapToGlobal(menu->actionGeometry(menu->actions().first()).topRight()));
        }
        shot("menu-" + menu->title().toLower());
        window->phonebookMenu()->hide();
        menu->hide();
        vexatest::processUntil([&] { return !menu->isVisible(); }, 5000);
    }
}

TEST_F(UnderWindowManager, SettingsPagesRecordingAndUpload) {
    window->form().actionOptions->trigger();
    Options* options = window->options();
    ASSERT_TRUE(options->isVisible());
    OptionsForm& f = *options->form();
    f.tabWidget->setCurrentWidget(f.tab_Recording);
    shot("options-recording");
    expectNothingCut(options);
    f.tabWidget->setCurrentWidget(f.tab_upload);
    f.FTP->setChecked(true);
    shot("options-upload");
    expectNothingCut(options);
    f.Cancel->click();
}

TEST_F(UnderWindowManager, StationEditorFromTheChoosersNewAndEdit) {
    StationProfile studio = rtpStation("Studio Berlin");
    window->phonebooks()->AddStation(0, studio, -1);

    window->form().actionSelect_a_station->trigger();
    choosestation* chooser = window->chooser();
    ASSERT_TRUE(chooser->isVisible());
    shot("chooser");
    expectNothingCut(chooser);

    chooser->addButton()->click();
    ASSERT_NE(window->stationEditor(), nullptr);
    ASSERT_TRUE(window->stationEditor()->isVisible());
    shot("station-editor-new");
    expectNothingCut(window->stationEditor());
    window->stationEditor()->findChild<QPushButton*>("Cancel")->click();
    ASSERT_TRUE(vexatest::processUntil([&] { return !window->stationEditor()->isVisible(); }));

    chooser->editButton()->click();
    ASSERT_TRUE(window->stationEditor()->isVisible());
    EXPECT_EQ(window->stationEditor()->findChild<QLineEdit*>("Name")->text(), "Studio Berlin");
    shot("station-editor-edit");
    expectNothingCut(window->stationEditor());
    window->stationEditor()->findChild<QPushButton*>("Cancel")->click();
}

// The station editor on an MP2 station at 128 kbit/s, in the dark and the
// light style: the frames choice shows its whole text ("1 Rb=143744 p/s=41"
// lost its last digit); switching to Icecast grows the window for its
// fields, and back to RTP it takes its height again (a large empty area
// stayed).
TEST_F(UnderWindowManager, StationEditorFitsItsTextsAndGivesBackTheRoomOfAnotherKind) {
    StationProfile mp2 = rtpStation("Studio MP2");
    mp2.encoder = CODEC_MP2;
    mp2.bitrate = 128000;
    mp2.sampleRate = 48000;
    mp2.channels = 2;
    mp2.frames = 1;
    window->phonebooks()->AddStation(0, mp2, -1);
    for (const auto& [style, theme] : {std::pair{1, "dark"}, std::pair{0, "light"}}) {
        SCOPED_TRACE(theme);
        window->options()->ThemeStyle = style;
        window->SetOptions();
        vexatest::processFor(kSettleMs);
        window->form().actionSelect_a_station->trigger();
        choosestation* chooser = window->chooser();
        ASSERT_TRUE(chooser->isVisible());
        // Framed and active before the editor opens over it.
        vexatest::processFor(kSettleMs);
        chooser->editButton()->click();
        addstation* editor = window->stationEditor();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->isVisible());
        auto* frames = editor->findChild<QComboBox*>("frames");
        ASSERT_TRUE(frames->isVisible());
        EXPECT_EQ(frames->currentText(), "1 Rb=143744 p/s=41");
        shot(QString("station-editor-mp2-%1").arg(theme));
        expectNothingCut(editor);

        auto* protocol = editor->findChild<QComboBox*>("Protocol");
        const int rtpHeight = editor->height();
        protocol->setCurrentIndex(protocol->findData(PROTOCOL_ICECAST));
        EXPECT_TRUE(vexatest::processUntil([&] { return editor->height() > rtpHeight; }, 5000))
            << editor->height() << " after " << rtpHeight;
        shot(QString("station-editor-icecast-%1").arg(theme));
        expectNothingCut(editor);
        protocol->setCurrentIndex(protocol->findData(PROTOCOL_RTP));
        EXPECT_TRUE(vexatest::processUntil([&] { return editor->height() == rtpHeight; }, 5000))
            << editor->height() << " instead of " << rtpHeight;
        shot(QString("station-editor-rtp-again-%1").arg(theme));
        expectNothingCut(editor);
        editor->findChild<QPushButton*>("Cancel")->click();
        ASSERT_TRUE(vexatest::processUntil([&] { return !editor->isVisible(); }));
        emit chooser->hideme();
        vexatest::processFor(kSettleMs);
    }
}

// The file dialogs as they open, in the dark and the light style: the
// console's play-file choice and the editor's import show every column of
// their detail view whole ("Date Modified" was cut).
TEST_F(UnderWindowManager, FileDialogsShowEveryColumnWhole) {
    const QString music = QDir(QStandardPaths::writableLocation(QStandardPaths::MusicLocation)).filePath("Vexa");
    QDir().mkpath(music);
    ASSERT_TRUE(vexatest::WriteWave((music + "/take1.wav").toStdString(), 1, 16, std::vector<int32_t>(4800, 0)));
    auto lookAtColumns = [](QDialog* dialog) {
        auto* view = dialog->findChild<QTreeView*>("treeView");
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->isVisible());
        QHeaderView* header = view->header();
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column)) continue;
            const QString title = view->model()->headerData(column, Qt::Horizontal).toString();
            EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column),
                      view->viewport()->width())
                << title.toStdString() << " lies beyond the view";
            EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << title.toStdString();
            // Each row's text of the column fits too.
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
                const QModelIndex index = view->model()->index(row, column, view->rootIndex());
                const QRect cell = view->visualRect(index);
                const int text = view->fontMetrics().horizontalAdvance(index.data().toString());
                EXPECT_LE(text, cell.width()) << title.toStdString() << " \"" << index.data().toString().toStdString()
                                               << "\"";
            }
        }
    };
    for (const auto& [style, theme] : {std::pair{1, "dark"}, std::pair{0, "light"}}) {
        SCOPED_TRACE(theme);
        window->options()->ThemeStyle = style;
        window->SetOptions();
        auto* console = window->findChild<ZuzeWindow*>();
        ASSERT_NE(console, nullptr);
        console->NewPlayName(music + "/take1.wav");
        withModals([&] { console->PlayFileClicked(); },
                   {{[&](QDialog* dialog) {
                         shot(QString("open-file-play-%1").arg(theme));
                         lookAtColumns(dialog);
                         expectNothingCut(dialog);
                     },
                     QDialog::Rejected}});
        // The settings' choice of a backup to restore (a file of a folder
        // that holds a long name).
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QDir().mkpath(documents);
        QFile archive(documents + "/VEXAATLAS-Backup-2024-12-16-before-the-evening-news.zip");
        ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
        archive.close();
        withModals([&] { window->options()->on_RestoreData_clicked(); },
                   {{[&](QDialog* dialog) {
                         shot(QString("open-file-restore-%1").arg(theme));
                         lookAtColumns(dialog);
                         expectNothingCut(dialog);
                     },
                     QDialog::Rejected}});
    }
}

TEST_F(UnderWindowManager, UploadDialogFromTheMenu) {
    window->options()->FTPOn = true;
    window->NewOptions();
    window->form().actionFTP->trigger();
    ASSERT_NE(window->upload(), nullptr);
    shot("upload");
    expectNothingCut(window->upload());
    emit window->upload()->hideme();
}

TEST_F(UnderWindowManager, EditorClosePromptShowsWholeButtons) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString take = folder.filePath("take.wav");
    std::vector<int32_t> samples(48000 * 4);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int32_t(8000 * std::sin(i * 0.0575));
    ASSERT_TRUE(vexatest::WriteWave(take.toStdString(), 1, 16, samples));
    window->findChild<ZuzeWindow*>()->NewPlayName(take);
    window->form().actionAudio_Editor->trigger();
    Edit* editor = window->findChild<Edit*>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(vexatest::processUntil([&] { return editor->m_currentEntry != nullptr; }));
    shot("editor");
    // A cut, so that leaving asks.
    const int framesPerUnit = editor->m_currentEntry->sampleRate / ENVELOPE_UNITS_PER_SECOND;
    editor->env->selStart = 1000 / ENVELOPE_MS_PER_UNIT;
    editor->env->selEnd = 2000 / ENVELOPE_MS_PER_UNIT;
    editor->m_currentEntry->parts[0].start = int64_t(editor->env->selStart) * framesPerUnit;
    editor->m_currentEntry->parts[0].end = int64_t(editor->env->selEnd) * framesPerUnit;
    editor->on_DelAction();

    QStringList buttons;
    withModals([&] { editor->on_DoneAction(); },
               {{[&](QDialog* box) {
                     EXPECT_EQ(box->windowTitle(), "Closing Editor");
                     for (QAbstractButton* b : qobject_cast<QMessageBox*>(box)->buttons()) buttons << b->text();
                     shot("editor-close-prompt");
                     expectNothingCut(box);
                     expectTitleRoom(box);
                 },
                 QMessageBox::Yes}});
    EXPECT_EQ(buttons.size(), 4);
}

TEST_F(UnderWindowManager, RestoreErrorBoxShowsItsWholeTitle) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString archive = folder.filePath("missing-backup.zip");
    withModals([&] { window->doRestoreData(archive); },
               {{[&](QDialog* prompt) {
                     shot("restore-password");
                     expectNothingCut(prompt);
                     prompt->findChild<QLineEdit*>("name")->setText("secret");
                 },
                 QDialog::Accepted},
                {[&](QDialog* box) {
                     EXPECT_EQ(box->windowTitle(), "Restore data error");
                     shot("restore-error");
                     expectNothingCut(box);
                     expectTitleRoom(box);
                 },
                 QMessageBox::Ok}});
}

// Starts this test program again on an Xvfb display under openbox and runs
// the tests above there.
TEST(WindowManagerRun, DialogsUnderXvfbAndOpenbox) {
    if (underX()) GTEST_SKIP() << "this is the run";
    shellApp();
    for (const char* tool : {"Xvfb", "openbox", "xprop"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " is needed";
    QString output;
    EXPECT_EQ(rerunUnderWindowManager(kUnderXVariable, "UnderWindowManager.*", {}, &output, 480000), 0)
        << output.toStdString();
    // Every case ran there and passed: none skipped, none failed.
    EXPECT_TRUE(output.contains(QRegularExpression(QStringLiteral("\\[  PASSED  \\] [1-9][0-9]* test"))))
        << output.toStdString();
    EXPECT_FALSE(output.contains("[  SKIPPED ]")) << output.toStdString();
    EXPECT_FALSE(output.contains("[  FAILED  ]")) << output.toStdString();
}

}  // namespace
