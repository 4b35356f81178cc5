// The main window's menus on the real window offscreen: how the entries are
// grouped, that each entry and its one-letter key opens its dialog or does
// its action, and which entries a running connection locks.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "CZuzeLib.h"
#include "ChooseURL.h"
#include "Edit.h"
#include "MainWindow.h"
#include "Options.h"
#include "ShellApp.h"
#include "Upload.h"
#include "ZuzeWindow.h"
#include "about.h"
#include "addstation.h"
#include "chooseaudioio.h"
#include "choosename.h"
#include "choosestation.h"
#include "phonebookIO.h"

namespace {

// The texts of a menu's entries, "-" for a separator and "[title]" for a
// submenu.
QStringList entries(const QMenu* menu) {
    QStringList texts;
    for (const QAction* a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->menu() ? "[" + a->text() + "]" : a->text());
    return texts;
}

class MenusTest : public ::testing::Test {
protected:
    void SetUp() override {
        shellApp();
        freshProgramFiles();
        // Modal dialogs (file choosers) are closed and their titles noted.
        modalCloser.setInterval(20);
        QObject::connect(&modalCloser, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == window->options()) return;
            modalTitles << modal->windowTitle();
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        });
        modalCloser.start();
    }

    void start(bool ftpOn = false) {
        {
            QSettings seed("Quorvan", "v4all");
            seed.setValue("Upload/FTP/On", ftpOn);
            seed.sync();
        }
        window = startedWindow();
        ASSERT_NE(window, nullptr);
        console = window->findChild<ZuzeWindow*>();
        ASSERT_NE(console, nullptr);
    }

    // Makes the window the active one, so that its keys reach the menus.
    void activate() {
        window->activateWindow();
        ASSERT_TRUE(vexatest::processUntil([&] { return QApplication::activeWindow() == window.get(); }));
    }

    // Closes every window the entries may have opened, except the main one.
    void closeDialogs() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != window.get() && w->isVisible() && !qobject_cast<QMenu*>(w)) w->hide();
        if (Edit* editor = window->findChild<Edit*>()) editor->on_DoneAction();
        vexatest::processUntil([&] { return window->findChild<Edit*>() == nullptr; });
        QApplication::processEvents();
    }

    const MainWindowForm& form() const { return window->form(); }

    std::unique_ptr<MainWindow> window;
    ZuzeWindow* console = nullptr;
    QTimer modalCloser;
    QStringList modalTitles;
};

TEST_F(MenusTest, FileToolsAndHelpHoldTheEntriesWithTheirKeys) {
    start();
    QStringList titles;
    for (QAction* a : window->menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles, QStringList({"File", "Tools", "Help"}));

    ASSERT_NE(window->fileMenu(), nullptr);
    ASSERT_NE(window->phonebookMenu(), nullptr);
    ASSERT_NE(window->helpMenu(), nullptr);
    EXPECT_EQ(entries(window->fileMenu()), QStringList({"[Phone book]", "-", "Open file for playing...",
                                                        "Choose file to record to...", "-", "Exit"}));
    EXPECT_EQ(entries(window->phonebookMenu()), QStringList({"From a file", "From a URL"}));
    EXPECT_EQ(entries(window->toolsMenu()), QStringList({"Select a station...", "Add Station...",
                                                         "Select audio I/O...", "-", "Options...", "Audio Editor",
                                                         "FTP"}));
    EXPECT_EQ(entries(window->helpMenu()), QStringList({"About VEXA Atlas"}));

    const std::vector<std::pair<QAction*, const char*>> keys = {
        {form().actionOpen_file_for_playing, "L"}, {form().actionChoose_file_for_recording, "R"},
        {form().actionSelect_a_station, "S"},      {form().actionSelect_audio_I_O, "A"},
        {form().actionOptions, "O"},               {form().actionAudio_Editor, "E"},
        {form().actionFTP, "F"}};
    for (const auto& [action, key] : keys)
        EXPECT_EQ(action->shortcut(), QKeySequence(key)) << action->text().toStdString();
    EXPECT_TRUE(form().actionAudio_Editor->isVisible());
    EXPECT_FALSE(form().actionFTP->isVisible()) << "the FTP upload is off";
    EXPECT_EQ(form().actionExit->menuRole(), QAction::QuitRole);
    EXPECT_EQ(form().actionAbout->menuRole(), QAction::AboutRole);
}

// Each entry, chosen in its menu or by its key, opens its dialog or does its
// action.
TEST_F(MenusTest, EveryEntryAndItsKeyOpensItsDialog) {
    start(true);
    ASSERT_TRUE(form().actionFTP->isVisible()) << "the FTP upload is on";
    struct Case {
        const char* name;
        QAction* action;
        Qt::Key key;  // Qt::Key_unknown: the entry has no key
        std::function<bool()> opened;
    };
    const auto shown = [](QWidget* w) { return w && w->isVisible(); };
    const auto modal = [this](const char* title) { return modalTitles.contains(QString::fromLatin1(title)); };
    const std::vector<Case> cases = {
        {"from a file", form().actionFrom_file, Qt::Key_unknown, [&] { return modal("Add phonebook from file"); }},
        {"from a URL", form().actionFrom_internet, Qt::Key_unknown, [&] { return shown(window->addressDialog()); }},
        {"play file", form().actionOpen_file_for_playing, Qt::Key_L, [&] { return modal("Open file for playing"); }},
        {"record file", form().actionChoose_file_for_recording, Qt::Key_R,
         [&] {
             return shown(window->namePrompt()) && window->namePrompt()->windowTitle() == "Choose file to record to";
         }},
        {"station", form().actionSelect_a_station, Qt::Key_S, [&] { return shown(window->chooser()); }},
        {"add station", form().actionAdd_Station, Qt::Key_unknown,
         [&] {
             return shown(window->stationEditor()) && window->stationEditor()->windowTitle() == "Add a station";
         }},
        {"audio I/O", form().actionSelect_audio_I_O, Qt::Key_A, [&] { return shown(window->audioIO()); }},
        {"options", form().actionOptions, Qt::Key_O, [&] { return shown(window->options()); }},
        {"editor", form().actionAudio_Editor, Qt::Key_E, [&] { return shown(window->findChild<Edit*>()); }},
        {"FTP", form().actionFTP, Qt::Key_F, [&] { return shown(window->upload()); }},
        {"about", form().actionAbout, Qt::Key_unknown, [&] { return shown(window->aboutBox()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.action->isEnabled());
        modalTitles.clear();
        c.action->trigger();
        EXPECT_TRUE(vexatest::processUntil(c.opened, 5000)) << "from the menu";
        closeDialogs();
        if (c.key == Qt::Key_unknown) continue;
        modalTitles.clear();
        activate();
        QTest::keyClick(window.get(), c.key);
        EXPECT_TRUE(vexatest::processUntil(c.opened, 5000)) << "from the key";
        closeDialogs();
    }

    // Exit closes the window (nothing is on air, so nothing is asked).
    form().actionExit->trigger();
    EXPECT_TRUE(vexatest::processUntil([&] { return !window->isVisible(); }));
}

// The recording-name prompt hands the name and pattern to the console,
// which makes them the controller's record name.
TEST_F(MenusTest, RecordEntryNamesTheNextRecording) {
    start();
    form().actionChoose_file_for_recording->trigger();
    choosename* prompt = window->namePrompt();
    ASSERT_NE(prompt, nullptr);
    auto* name = prompt->findChild<QLineEdit*>("name");
    ASSERT_NE(name, nullptr);
    EXPECT_FALSE(name->text().isEmpty()) << "the current name is offered";
    name->setText("Morning show");
    auto* ok = prompt->findChild<QPushButton*>("OK");
    ASSERT_NE(ok, nullptr);
    ok->click();
    EXPECT_TRUE(vexatest::processUntil([&] { return ControlZuzeLib->m_recordBaseName == "Morning show"; }))
        << ControlZuzeLib->m_recordBaseName.toStdString();
    EXPECT_EQ(ControlZuzeLib->m_recordFolder, console->recordFolder());
    EXPECT_TRUE(vexatest::processUntil([&] { return !prompt->isVisible(); }));
}

// While the console is on air the entries that would change the station,
// the settings, the phone books or the recording are locked, keys included;
// the editor, the play file and Exit stay.
TEST_F(MenusTest, OnAirLocksEverythingButTheEditorThePlayFileAndExit) {
    start(true);
    emit console->EnableMenu(false);
    const std::vector<QAction*> locked = {form().actionSelect_a_station, form().actionAdd_Station,
                                          form().actionSelect_audio_I_O, form().actionOptions,
                                          form().actionFTP, form().actionFrom_file, form().actionFrom_internet,
                                          window->phonebookMenu()->menuAction(),
                                          form().actionChoose_file_for_recording, form().actionAbout};
    for (QAction* a : locked) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    for (QAction* a : {form().actionAudio_Editor, form().actionOpen_file_for_playing, form().actionExit})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();

    activate();
    for (Qt::Key key : {Qt::Key_O, Qt::Key_S, Qt::Key_A, Qt::Key_R, Qt::Key_F}) QTest::keyClick(window.get(), key);
    QApplication::processEvents();
    EXPECT_FALSE(window->options()->isVisible());
    EXPECT_FALSE(window->chooser()->isVisible());
    EXPECT_FALSE(window->audioIO()->isVisible());
    EXPECT_EQ(window->namePrompt(), nullptr);
    EXPECT_EQ(window->upload(), nullptr);
    QTest::keyClick(window.get(), Qt::Key_E);
    EXPECT_TRUE(vexatest::processUntil([&] { return window->findChild<Edit*>() != nullptr; }))
        << "the editor stays at hand";
    closeDialogs();

    emit console->EnableMenu(true);
    for (QAction* a : locked) EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
}

// Without any station yet (no echo-test host provisioned) Add Station starts
// from the editor's own defaults, an RTP station, not from an empty record.
TEST_F(MenusTest, AddStationWithoutAStationStartsAsAnRtpStation) {
    start();
    ASSERT_LT(window->phonebooks()->currentBook, 0) << "a fresh installation has no station";
    form().actionAdd_Station->trigger();
    addstation* editor = window->stationEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isVisible());
    auto* protocol = editor->findChild<QComboBox*>("Protocol");
    ASSERT_NE(protocol, nullptr);
    EXPECT_EQ(protocol->currentData().toInt(), 32) << protocol->currentText().toStdString();
}

// The FTP entry follows the switch of the settings.
TEST_F(MenusTest, FtpEntryFollowsTheUploadSwitch) {
    start();
    EXPECT_FALSE(form().actionFTP->isVisible());
    window->options()->FTPOn = true;
    window->NewOptions();
    EXPECT_TRUE(form().actionFTP->isVisible());
    window->options()->FTPOn = false;
    window->NewOptions();
    EXPECT_FALSE(form().actionFTP->isVisible());
    form().actionFTP->trigger();
    EXPECT_EQ(window->upload(), nullptr) << "nothing opens while the upload is off";
}

}  // namespace
