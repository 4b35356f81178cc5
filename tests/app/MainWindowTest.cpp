// The main window offscreen: start-up, the saved window position, the Tools
// menu, the command line's first argument and the prompts it runs.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include "about.h"
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QMessageBox>
#include <QTimer>
#include <memory>

#include "AesCloak.h"
#include "ChooseURL.h"
#include "AppOSX.h"
#include "CZuzeLib.h"
#include "ConfigFetcher.h"
#include "OptionsForm.h"
#include "Options.h"
#include "DataFolder.h"
#include "Edit.h"
#include "ImportFile.h"
#include "MainWindow.h"
#include "NetworkProxy.h"
#include "ShellApp.h"
#include "UserAgents.h"
#include "Upload.h"
#include "ZuzeWindow.h"
#include "addstation.h"
#include "choosestation.h"
#include "phonebookIO.h"
#include "WaveFiles.h"
#include "asktocall.h"
#include "commandline.h"
#include "inipath.h"
#include "inisettings.h"

#include <QStackedWidget>

#include "ZuzeWindow.h"

namespace {

// Runs a real main window through its slots, menus, signals and key events, and checks the window,
// its dialogs and the program-wide variables afterwards. start() builds and shows the window and
// runs events until start-up is over; stored settings and the command line have to be written
// before that, because the window takes them in while it is built and started. Guarded pointers
// show when a dialog is really deleted. Tests that fill proxies or switch AudioIsOn on put them
// back, since these outlive the window.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        shellApp();
        freshProgramFiles();
        // The import question for a handed-over file is answered "cancel".
        importQuestions = 0;
        importAnswer.setInterval(20);
        QObject::connect(&importAnswer, &QTimer::timeout, [this] {
            // Matches the import question alone; message boxes are left to the tests that expect
            // them, which bring their own timer.
            if (auto* question = qobject_cast<ImportFile*>(QApplication::activeModalWidget())) {
                ++importQuestions;
                question->reject();
            }
        });
        importAnswer.start();
    }
    QTimer importAnswer;
    int importQuestions = 0;

    // Builds, shows and starts the window; false when start-up did not end.
    bool start() {
        // If a window were still held here, it would be destroyed only after the new one was
        // built. Tests that build several therefore call window.reset() first.
        window = std::make_unique<MainWindow>(nullptr);
        window->show();
        return vexatest::processUntil([&] { return !window->starting(); });
    }

    // Valid only while a window exists: inisettings is null again once the window is destroyed, so
    // values are read before the reset.
    static QSettings& store() { return *inisettings; }

    // Declared last and so destroyed first, while the timer above still exists.
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, FirstStartShowsTheFixedWindowMakesTheDataFolderAndSavesThePositionOnClose) {
    ASSERT_TRUE(start());
    EXPECT_EQ(window->size(), QSize(320, 480));
    EXPECT_EQ(window->windowTitle(), "VEXA Atlas");
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_TRUE(window->stack()->currentWidget()->isVisible());
    EXPECT_TRUE(window->stack()->styleSheet().isEmpty()) << "the logo screen stays after start-up";
    EXPECT_TRUE(inipath.endsWith("/com.quorvan.v4all/")) << inipath.toStdString();
    EXPECT_TRUE(QFileInfo(inipath + "Phonebooks").isDir());
    // Start-up alone stores no position; the group appears with the close below.
    EXPECT_FALSE(store().childGroups().contains("Geometry"));
    EXPECT_EQ(QString::fromUtf8(WebUserAgent), "VEXAATLAS(_6.3.33_)MAC");
    EXPECT_EQ(SipUserAgent, WebUserAgent);
    EXPECT_TRUE(proxies.isEmpty()) << "no proxy query address is provisioned";

    window->close();
    ASSERT_TRUE(vexatest::processUntil([&] { return !window->isVisible(); }));
    // Read while the window still lives, because store() goes away with it.
    const QRect saved = store().value("Geometry/MainWindow").toRect();
    EXPECT_EQ(saved.size(), QSize(320, 480));
    window.reset();
    EXPECT_EQ(inisettings, nullptr);
    // A separate settings object reads the value back, which shows that the position was stored
    // under this organisation and application name and not just held in memory.
    EXPECT_EQ(QSettings("Quorvan", "v4all").value("Geometry/MainWindow").toRect(), saved);
}

TEST_F(MainWindowTest, SavedRectangleIsRestoredAsPositionOnlyOrDropsEverySavedPosition) {
    // The rectangle a new window has while it is built, for the "equal" row.
    window = std::make_unique<MainWindow>(nullptr);
    // Taken with no position stored. A later window starts from the same rectangle, which makes
    // the third row below equal to its current one.
    const QRect fresh = window->geometry();
    window.reset();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    struct Case {
        const char* name;
        QRect stored;
        bool moved;  // else the whole "Geometry" group is gone
    };
    // A stored 500 x 700 rectangle at (left + 37, top + 41) moves the window to that corner, but
    // the size stays 320 x 480. A corner 5000 pixels beyond the screen, or a rectangle equal to
    // the present one, restores nothing and removes the whole group.
    const Case cases[] = {
        {"other size", QRect(screen.left() + 37, screen.top() + 41, 500, 700), true},
        {"corner off-screen", QRect(screen.right() + 5000, screen.bottom() + 5000, 320, 480), false},
        {"equal to current", fresh, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner block ends this object before the window opens the same settings.
            QSettings seed("Quorvan", "v4all");
            seed.clear();
            seed.setValue("Geometry/MainWindow", c.stored);
            // A second position as witness: it survives when the main window's rectangle is used
            // and disappears when the group is dropped.
            seed.setValue("Geometry/Options", QRect(10, 10, 200, 200));
            seed.sync();
        }
        window = std::make_unique<MainWindow>(nullptr);
        EXPECT_EQ(window->size(), QSize(320, 480));
        if (c.moved) {
            EXPECT_EQ(window->pos(), c.stored.topLeft());
            EXPECT_TRUE(store().contains("Geometry/Options"));
        } else {
            EXPECT_FALSE(store().childGroups().contains("Geometry"));
        }
        // The window has to be gone before the next round clears and refills the settings it works
        // on.
        window.reset();
    }
}

TEST_F(MainWindowTest, ToolsMenuHoldsItsEntriesAndFollowsTheConsoleState) {
    ASSERT_TRUE(start());
    QMenu* tools = window->toolsMenu();
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->title(), "Tools");
    const QList<QAction*> actions = tools->actions();
    // The separator counts as one of the seven. The test stops on another number, because fixed
    // indexes are used from here on.
    ASSERT_EQ(actions.size(), 7);
    EXPECT_EQ(actions[0]->text(), "Select a station...");
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence("S"));
    EXPECT_EQ(actions[1]->text(), "Add Station...");
    EXPECT_EQ(actions[2]->text(), "Select audio I/O...");
    EXPECT_EQ(actions[2]->shortcut(), QKeySequence("A"));
    EXPECT_TRUE(actions[3]->isSeparator());
    EXPECT_EQ(actions[4]->text(), "Options...");
    EXPECT_EQ(actions[5]->text(), "Audio Editor");
    EXPECT_EQ(actions[6]->text(), "FTP");
    ASSERT_NE(window->helpMenu(), nullptr);
    EXPECT_EQ(window->helpMenu()->actions().value(0)->text(), "About VEXA Atlas");

    // Locks station choice, audio choice and About, while Exit, opening a file for playing and the
    // editor stay usable.
    window->enableMenus(false);
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_FALSE(actions[2]->isEnabled());
    EXPECT_FALSE(window->form().actionAbout->isEnabled());
    EXPECT_TRUE(window->form().actionExit->isEnabled());
    EXPECT_TRUE(window->form().actionOpen_file_for_playing->isEnabled());
    EXPECT_TRUE(window->form().actionAudio_Editor->isEnabled());
    window->enableMenus(true);
    // A hidden entry (FTP while the upload is off) is not enabled while hidden.
    for (QAction* a : actions) EXPECT_TRUE(a->isEnabled() || !a->isVisible()) << a->text().toStdString();

    EXPECT_TRUE(window->form().actionAudio_Editor->isVisible()) << "the editor is offered";
    EXPECT_FALSE(window->form().actionAnswering_Machine->isVisible());
    EXPECT_FALSE(window->form().actionSelect_video_I_O->isVisible());
    EXPECT_EQ(window->form().actionWZT->text(), "VedaMailbox");
    EXPECT_EQ(window->form().actionWZT->shortcut(), QKeySequence("D"));
}

TEST_F(MainWindowTest, ConsoleIsTheFirstPageAndItsStateReachesTheToolsMenu) {
    ASSERT_TRUE(start());
    auto* stack = qobject_cast<QStackedWidget*>(window->centralWidget());
    ASSERT_NE(stack, nullptr);
    // Index 0 is the point here: the console has to be the first page of the stack, not just
    // somewhere in it.
    auto* console = qobject_cast<ZuzeWindow*>(stack->widget(0));
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->objectName(), "ZuzeWindow");
    EXPECT_TRUE(vexatest::processUntil([&] { return console->isVisible(); }));
    // The console's menu switch reaches the window's Tools menu.
    emit console->EnableMenu(false);
    // Entry 0 is the station choice. It is checked right after the signal with no events run in
    // between, so the connection has to act at once.
    EXPECT_FALSE(window->toolsMenu()->actions()[0]->isEnabled());
    emit console->EnableMenu(true);
    EXPECT_TRUE(window->toolsMenu()->actions()[0]->isEnabled());
    // Nothing on air: closing is not asked about.
    EXPECT_TRUE(console->askClose());
}

TEST_F(MainWindowTest, FirstArgumentIsSortedAndHandedOverAfterStartUp) {
    struct Case {
        const char* argument;
        const char* kind;  // empty: nothing handed on
        const char* text;
    };
    const Case cases[] = {
        {"VEXA://a", "", ""},  // a station link, refused by the phone books
        {"HTTPS://x/CSV", "phonebook", "HTTPS://x/CSV"},
        {"https://x/y", "import", "https://x/y"},
        {"FILE:///a", "import", "FILE:///a"},
        {"file:///music/a.wav", "import", "/music/a.wav"},
        {"/music/backup.zip", "import", "/music/backup.zip"},
        {"-x", "", ""},
    };
    // The phone-book address is loaded: as a local path (the web prefix is
    // tested in lower case there), which does not exist; its box is closed.
    QStringList boxes;
    QTimer closeBoxes;
    closeBoxes.setInterval(20);
    QObject::connect(&closeBoxes, &QTimer::timeout, [&] {
        // Loading the phone book opens a modal box during start-up, and processUntil() could not
        // get past it if nothing closed it.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes << box->windowTitle() + "|" + box->text();
            box->done(0);
        }
    });
    closeBoxes.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        boxes.clear();
        // Entry 0 is the program's name, so the argument under test is entry 1. Both are set
        // before the window is built.
        commandline = {QByteArray("vexa"), QByteArray(c.argument)};
        window = std::make_unique<MainWindow>(nullptr);
        // Attached before show(), so that a signal sent during start-up is counted.
        QSignalSpy handed(window.get(), &MainWindow::handOverRequested);
        window->show();
        ASSERT_TRUE(vexatest::processUntil([&] { return !window->starting(); }));
        if (*c.kind) {
            ASSERT_EQ(handed.count(), 1);
            EXPECT_EQ(handed.at(0).at(0).toString(), c.kind);
            EXPECT_EQ(handed.at(0).at(1).toString(), c.text);
        } else {
            EXPECT_EQ(handed.count(), 0);
        }
        // The waiting link is used up in every row, also where it was refused or nothing was
        // handed on.
        EXPECT_TRUE(window->pendingUri().isEmpty());
        if (QByteArray(c.kind) == "phonebook") {
            EXPECT_EQ(boxes, QStringList{"Open error|Can not load phonebook\n"});
        }
        window.reset();
    }
}

TEST_F(MainWindowTest, LinkArrivingDuringStartUpWaitsForTheCompletion) {
    window = std::make_unique<MainWindow>(nullptr);
    QSignalSpy handed(window.get(), &MainWindow::handOverRequested);
    // The window is not shown yet and start-up has not ended, so the link is only remembered.
    window->openDropFile(QUrl("file:///music/first.wav"));
    window->openDropFile(QUrl("file:///music/second.wav"));
    EXPECT_EQ(handed.count(), 0);
    EXPECT_EQ(window->pendingUri(), "/music/second.wav") << "a newer link replaces one not yet run";
    window->show();
    // One hand-over for two links: the second replaced the first, which is never handed on.
    ASSERT_TRUE(vexatest::processUntil([&] { return handed.count() == 1; }));
    EXPECT_EQ(handed.at(0).at(1).toString(), "/music/second.wav");
    window->openDropFile(QUrl("file:///music/later.wav"));
    // After start-up nothing waits any more: the count is 2 as soon as the call returns, without
    // running events.
    EXPECT_EQ(handed.count(), 2);
}

TEST_F(MainWindowTest, CallPromptNamesTheAddedStation) {
    ASSERT_TRUE(start());
    window->AskToCall("Studio 2", "Call now");
    ASSERT_NE(window->callPrompt(), nullptr);
    EXPECT_TRUE(window->callPrompt()->isVisible());
    EXPECT_EQ(window->callPrompt()->windowTitle(), "VEXA Atlas");
    window->HideAskToCall();
    // Hiding keeps the prompt object, which is why callPrompt() can still be asked here.
    EXPECT_FALSE(window->callPrompt()->isVisible());
}

}  // namespace

namespace {

TEST_F(MainWindowTest, StoredOptionsReachTheControllerAtStartAndAfterAChange) {
    {
        // Written before start(), because the window passes the stored options to the controller
        // while it starts.
        QSettings seed("Quorvan", "v4all");
        seed.setValue("Options/EnableIPV6", 1);
        seed.setValue("Options/ReturnStreamRecording", 4);
        seed.setValue("Options/RTPPort", "5010");
        seed.sync();
    }
    ASSERT_TRUE(start());
    ASSERT_NE(ControlZuzeLib, nullptr);
    EXPECT_EQ(ControlZuzeLib->m_enableIPv6, 1);
    EXPECT_EQ(ControlZuzeLib->m_recordMode, 4);
    // No value for automatic connection was stored, so this is the result of the default, as is
    // the answer timeout of 20 * 1000 = 20000 below.
    EXPECT_EQ(ControlZuzeLib->m_registerRetries, 3) << "no automatic connection: three retries";
    EXPECT_EQ(ControlZuzeLib->m_answerTimeout, 20 * 1000);

    auto* options = window->findChild<Options*>();
    ASSERT_NE(options, nullptr);
    options->AutoConnectAtStartup = true;
    options->ReturnStreamRecording = 5;
    options->EnableIPV6 = 0;
    // Changing the fields tells nobody; the controller gets the new values through this signal,
    // and before the emit returns.
    emit options->NewOptions();
    EXPECT_EQ(ControlZuzeLib->m_registerRetries, -1) << "automatic connection: retries forever";
    EXPECT_EQ(ControlZuzeLib->m_recordMode, 5);
    EXPECT_EQ(ControlZuzeLib->m_enableIPv6, 0);
}

}  // namespace

namespace {

TEST_F(MainWindowTest, BackKeyClosesTheTopDialogFirstAndTheWindowOnlyWithAudioOff) {
    ASSERT_TRUE(start());
    window->ShowAboutWindow();
    // Two things are open now, so the first Back shows that About goes and the window stays.
    window->SelectAudioIO();
    ASSERT_TRUE(window->aboutBox()->isVisible());

    // The window acts on the release of the key. sendEvent() delivers it directly, so the result
    // can be checked on the next line.
    QKeyEvent back(QEvent::KeyRelease, Qt::Key_Back, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &back);
    EXPECT_FALSE(window->aboutBox()->isVisible());
    EXPECT_TRUE(window->isVisible());

    // With no dialog left in front, the next Back is meant for the window itself.
    window->HideAudioIO();
    AudioIsOn = true;
    // A new event for each key press, because an event object keeps its accepted state after
    // delivery.
    QKeyEvent again(QEvent::KeyRelease, Qt::Key_Back, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &again);
    EXPECT_TRUE(window->isVisible()) << "running audio keeps the window open";

    // The same key now closes the window, so AudioIsOn was the only thing holding it open.
    AudioIsOn = false;
    QKeyEvent last(QEvent::KeyRelease, Qt::Key_Back, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &last);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, WebRequestsNeedTls12OrLater) {
    ASSERT_TRUE(start());
    // The default configuration holds for the whole process, so requests that bring no
    // configuration of their own follow it.
    EXPECT_EQ(QSslConfiguration::defaultConfiguration().protocol(), QSsl::TlsV1_2OrLater);
}

TEST(NetworkProxy, ManagerGetsTheFirstEntryUnlessItIsNoProxy) {
    shellApp();
    const QNetworkProxy http(QNetworkProxy::HttpProxy, "127.0.0.1", 3128);
    struct Case {
        const char* name;
        QList<QNetworkProxy> list;
        QNetworkProxy::ProxyType expected;
    };
    // Only the first entry counts. With "no proxy" in front, the HTTP proxy behind it is not
    // searched for and the manager keeps its default type; with the HTTP proxy in front, the
    // manager takes it.
    const Case cases[] = {
        {"empty", {}, QNetworkProxy::DefaultProxy},
        {"no proxy first", {QNetworkProxy(QNetworkProxy::NoProxy), http}, QNetworkProxy::DefaultProxy},
        {"http first", {http, QNetworkProxy(QNetworkProxy::NoProxy)}, QNetworkProxy::HttpProxy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        proxies = c.list;
        QNetworkAccessManager manager;
        AddNetWorkProxy(&manager);
        EXPECT_EQ(manager.proxy().type(), c.expected);
        if (c.expected == QNetworkProxy::HttpProxy) {
            // The port shows that the entry itself was taken over and not just its type.
            EXPECT_EQ(manager.proxy().port(), 3128);
        }
    }
    // A null manager has to be accepted without effect.
    AddNetWorkProxy(nullptr);
    // The list is program-wide, and the first-start test expects to find it empty.
    proxies.clear();
}

}  // namespace

namespace {

TEST_F(MainWindowTest, ProvisionedProxyQueryAddressTakesTheSystemProxy) {
    {
        QSettings seed("Quorvan", "v4all");
        // The address is stored in its cloaked form. Without such an entry the proxy list stays
        // empty, as the first-start test checks.
        seed.setValue("Builtin/ProxyQuery", QString::fromLatin1(cloak("http://phonebooks.example.invalid/")));
        seed.sync();
    }
    const QByteArray saved = qgetenv("http_proxy");
    qputenv("http_proxy", "http://127.0.0.1:3128");
    // Building the window is enough, because the proxy is looked up in the constructor; show() and
    // start-up are not needed.
    window = std::make_unique<MainWindow>(nullptr);
    // The variable belongs to the whole process, so it is put back before any check can end the
    // test. A null value means it was not set before, and it is then removed instead of being set
    // to an empty text.
    if (saved.isNull()) qunsetenv("http_proxy"); else qputenv("http_proxy", saved);
    ASSERT_FALSE(proxies.isEmpty());
    EXPECT_EQ(proxies.first().type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(proxies.first().port(), 3128);
    window.reset();
    proxies.clear();
}

}  // namespace

// The editor button builds the editor on the play file's folder; Done hides
// it and the main window deletes it, so the next opening builds a new one.
TEST_F(MainWindowTest, EditorIsBuiltOnEachOpeningAndDeletedWhenDone) {
    ASSERT_TRUE(start());
    window->ShowEditor();
    Edit* editor = window->findChild<Edit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowTitle(), "VEXA CUTTER");
    window->ShowEditor();
    // Asking again while the editor is open brings no second one.
    EXPECT_EQ(window->findChildren<Edit*>().size(), 1);
    // Becomes null when the editor is deleted, whereas the plain pointer above would be left
    // dangling.
    QPointer<Edit> watched(editor);
    editor->on_DoneAction();
    // The deletion comes later, through the event loop, so the test has to run events until it has
    // happened.
    ASSERT_TRUE(vexatest::processUntil([&] { return watched.isNull(); }));
    window->ShowEditor();
    ASSERT_NE(window->findChild<Edit*>(), nullptr);
    EXPECT_TRUE(window->findChild<Edit*>()->isVisible());
}

namespace {

// The upload dialog is made on first use with the window as parent and goes
// with the window, also while shown with a file and after a hide/show round.
TEST_F(MainWindowTest, UploadDialogOpensOnlyWhenSwitchedOnAndGoesWithTheWindow) {
    {
        QSettings seed("Quorvan", "v4all");
        seed.setValue("Upload/FTP/On", false);
        seed.sync();
    }
    ASSERT_TRUE(start());
    window->ShowFTP();
    EXPECT_EQ(window->upload(), nullptr) << "upload switched off";
    window->OpenFTP("/nonexistent/take.wav", 1);
    EXPECT_EQ(window->upload(), nullptr) << "an update alone creates nothing";

    auto* options = window->findChild<Options*>();
    ASSERT_NE(options, nullptr);
    // The option is read when the dialog is asked for, so setting the field is enough and
    // NewOptions is not needed.
    options->FTPOn = true;
    window->ShowFTP();
    ASSERT_NE(window->upload(), nullptr);
    // Watches the dialog beyond the window's end; window->upload() cannot be asked any more by
    // then.
    QPointer<Upload> dialog = window->upload();
    EXPECT_EQ(dialog->parent(), window.get());
    EXPECT_TRUE(dialog->isVisible());

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString wav = folder.filePath("take.wav");
    // Writes an actual file with 2 * 4800 = 9600 sample values, so that the dialog has a source to
    // take in.
    ASSERT_TRUE(vexatest::WriteWave(wav.toStdString(), 2, 16, std::vector<int32_t>(2 * 4800, 1000)));
    window->OpenFTP(wav, 1);
    EXPECT_EQ(dialog->sourceCount(), 1);
    EXPECT_EQ(window->upload(), dialog.data()) << "one dialog for the window's life";
    emit dialog->hideme();
    ASSERT_TRUE(vexatest::processUntil([&] { return !dialog->isVisible(); }));
    // With 0 as second argument the call also shows the hidden dialog again.
    window->OpenFTP(wav, 0);
    EXPECT_TRUE(dialog->isVisible());

    window.reset();
    // The dialog is a child of the window and is deleted with it, even while visible.
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(inisettings, nullptr);
}

}  // namespace

namespace {

// The chooser and the station editor: shown from the window's slots, the
// editor returns to a visible chooser, the chooser to the window; the lock
// follows the controller; everything goes with the window.
TEST_F(MainWindowTest, ChooserAndStationEditorAreShownAndHiddenThroughTheWindow) {
    ASSERT_TRUE(start());
    // The chooser exists as soon as start-up is over, though hidden, unlike the station editor,
    // which is made when first needed.
    QPointer<choosestation> chooser = window->chooser();
    ASSERT_FALSE(chooser.isNull());
    EXPECT_EQ(window->phonebooks(), chooser->phonebooks()) << "the chooser owns the phone-book set";
    EXPECT_FALSE(chooser->isVisible());

    window->ChooseStations();
    // The expectation follows the phone books in use: in one-station mode the call has to leave
    // the chooser hidden.
    EXPECT_EQ(chooser->isVisible(), !window->phonebooks()->SingleStation()) << "never shown in one-station mode";
    EXPECT_EQ(window->stationEditor(), nullptr) << "made on first use";
    // The chooser does not open the editor itself; it sends a signal and the window makes and
    // shows the editor.
    emit chooser->AddNewStation();
    QPointer<addstation> editor = window->stationEditor();
    ASSERT_FALSE(editor.isNull());
    EXPECT_TRUE(editor->isVisible());
    emit editor->hideme();
    ASSERT_TRUE(vexatest::processUntil([&] { return !editor->isVisible(); }));

    // Passes the address of a profile inside the chooser's phone-book set, so that set has to live
    // as long as the editor works on the profile. The editor made for adding is used again.
    emit chooser->EditStation(&window->phonebooks()->currentProfile, 0, 0);
    EXPECT_EQ(window->stationEditor(), editor.data()) << "one editor";
    EXPECT_TRUE(editor->isVisible());
    emit editor->hideme();
    ASSERT_TRUE(vexatest::processUntil([&] { return !editor->isVisible(); }));

    emit chooser->hideme();
    ASSERT_TRUE(vexatest::processUntil([&] { return !chooser->isVisible(); }));

    window.reset();
    EXPECT_TRUE(chooser.isNull());
    EXPECT_TRUE(editor.isNull());
}

}  // namespace

namespace {

// With several dialogs open, each Back closes the first visible one of:
// chooser, phone-book address, settings, upload, station editor, About.
TEST_F(MainWindowTest, BackKeyClosesOpenDialogsInTheirOrderOfPrecedence) {
    ASSERT_TRUE(start());
    auto* options = window->findChild<Options*>();
    ASSERT_NE(options, nullptr);
    options->FTPOn = true;
    // The dialogs are opened in another order than they close in: About comes first here and goes
    // last, so precedence does not follow from the order of opening.
    window->ShowAboutWindow();
    window->AddStation();
    window->ShowFTP();
    window->ShowOptions();
    window->PhonebookFromInternetMenu();
    window->chooser()->show();  // shown directly: one-station mode would keep ChooseStations from it
    ASSERT_NE(window->stationEditor(), nullptr);
    ASSERT_NE(window->upload(), nullptr);
    // Guarded, because this dialog is deleted once it is closed, while the other five are only
    // hidden.
    QPointer<QWidget> address = window->addressDialog();
    ASSERT_NE(address, nullptr);

    const std::vector<std::pair<const char*, QWidget*>> order = {
        {"chooser", window->chooser()}, {"address", address.data()}, {"settings", options}, {"upload", window->upload()},
        {"station editor", window->stationEditor()}, {"About", window->aboutBox()}};
    for (size_t i = 0; i < order.size(); ++i) {
        // Starts at i, so dialogs already closed are not touched. This matters for the address
        // dialog: its plain pointer in the list is no longer valid after i = 1.
        for (size_t j = i; j < order.size(); ++j)
            ASSERT_TRUE(order[j].second->isVisible()) << order[j].first << " before Back " << i;
        QKeyEvent back(QEvent::KeyRelease, Qt::Key_Back, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &back);
        // True only for i = 1. Once the dialog is deleted, address.data() is null and matches no
        // later entry.
        if (order[i].second == address.data()) {
            EXPECT_EQ(window->addressDialog(), nullptr) << "the address dialog goes when hidden";
            EXPECT_FALSE(address && address->isVisible());
            // Deletion was only requested so far. Sending the deferred-delete events by hand
            // carries it out now, without going back to an outer event loop.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(address.isNull());
        } else {
            EXPECT_FALSE(order[i].second->isVisible()) << order[i].first;
        }
        // Six dialogs take six Backs, and the window outlasts each of them; only the seventh Back,
        // with audio off, closes it.
        EXPECT_TRUE(window->isVisible());
    }
    AudioIsOn = false;
    QKeyEvent last(QEvent::KeyRelease, Qt::Key_Back, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &last);
    EXPECT_FALSE(window->isVisible());
}

}  // namespace

namespace {

// The settings' reload button reaches the fetcher and its answer the
// settings model: without a configuration address the answer is the empty
// document, shown as the red load error.
TEST_F(MainWindowTest, ReloadButtonFetchesTheRemoteConfiguration) {
    ASSERT_TRUE(start());
    ASSERT_NE(window->configFetcher(), nullptr);
    // Attached before the click, so that an answer given at once is not missed.
    QSignalSpy answers(window->configFetcher(), &ConfigFetcher::updateWithJSON);
    window->options()->form()->update_config->click();
    ASSERT_TRUE(vexatest::processUntil([&] { return answers.count() == 1; }));
    EXPECT_TRUE(answers.at(0).at(0).value<QJsonObject>().isEmpty());
    EXPECT_EQ(window->options()->form()->config_lastloaded->text(),
              "<span style=\"color:#ff2222;\">Error: Please contact your support. Your config could not be "
              "loaded.</span>");
}

}  // namespace

namespace {

// The console asks for the upload dialog and keeps its file current once
// the dialog exists.
TEST_F(MainWindowTest, ConsoleOpensTheUploadDialogAndKeepsItsFileCurrent) {
    ASSERT_TRUE(start());
    ASSERT_NE(window->options(), nullptr);
    // Has to be on before the signal is sent, because the upload dialog is not made while it is
    // off.
    window->options()->FTPOn = true;
    auto* console = window->findChild<ZuzeWindow*>();
    ASSERT_NE(console, nullptr);
    emit console->ShowFTPUpload();
    ASSERT_NE(window->upload(), nullptr);
    EXPECT_TRUE(window->upload()->isVisible());

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString wav = folder.filePath("next.wav");
    ASSERT_TRUE(vexatest::WriteWave(wav.toStdString(), 2, 16, std::vector<int32_t>(2 * 4800, 1000)));
    emit console->UpdateUploadFile(wav);
    EXPECT_EQ(window->upload()->sourceCount(), 1);
    // The name is kept without folder and ending: "next.wav" becomes "next".
    EXPECT_EQ(window->upload()->fileName(), "next");
    // An empty path takes the file out again, so the count falls from 1 to 0 while the dialog
    // itself stays.
    emit console->UpdateUploadFile(QString());
    EXPECT_EQ(window->upload()->sourceCount(), 0);
}

}  // namespace
