// How the main window joins the console, the editor, the chooser, the
// audio dialog and the platform: the console's menu lock is ignored while
// the editor is in front, a hidden upload dialog leaves the editor open, the
// console's requests reach the window, the selected station reaches the
// chooser, the call notice the platform reports is the window's to show.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <memory>

#include "DataFolder.h"
#include "Edit.h"
#include "MainWindow.h"
#include "Options.h"
#include "ShellApp.h"
#include "Upload.h"
#include "ZuzeWindow.h"
#include "chooseaudioio.h"
#include "choosename.h"
#include "commandline.h"
#include "MicPopup.h"
#include <QCoreApplication>
#include <QKeyEvent>
#include "choosestation.h"
#include "phonebookIO.h"
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "callwarning.h"
#include "xplatform.h"

namespace {

// The call notices on screen, and any at all.
QList<callwarning*> callNotices(bool shownOnly) {
    QList<callwarning*> found;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* notice = qobject_cast<callwarning*>(top); notice && (!shownOnly || notice->isVisible()))
            found << notice;
    return found;
}

class WindowWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        shellApp();
        freshProgramFiles();
        window = std::make_unique<MainWindow>(nullptr);
        window->show();
        ASSERT_TRUE(vexatest::processUntil([&] { return !window->starting(); }));
        console = window->findChild<ZuzeWindow*>();
        ASSERT_NE(console, nullptr);
    }

    bool toolsEnabled() const { return window->toolsMenu()->actions().at(0)->isEnabled(); }

    std::unique_ptr<MainWindow> window;
    ZuzeWindow* console = nullptr;
};

TEST_F(WindowWiringTest, ConsoleLockIsIgnoredWhileTheEditorIsVisible) {
    window->ShowEditor();
    QPointer<Edit> editor = window->findChild<Edit*>();
    ASSERT_FALSE(editor.isNull());
    ASSERT_TRUE(editor->isVisible());
    emit console->EnableMenu(false);
    EXPECT_TRUE(toolsEnabled()) << "the editor in front keeps the menu usable";
    // Other callers are obeyed.
    window->enableMenus(false);
    EXPECT_FALSE(toolsEnabled());
    window->enableMenus(true);

    editor->on_DoneAction();
    ASSERT_TRUE(vexatest::processUntil([&] { return editor.isNull(); }));
    emit console->EnableMenu(false);
    EXPECT_FALSE(toolsEnabled());
    emit console->EnableMenu(true);
    EXPECT_TRUE(toolsEnabled());
}

TEST_F(WindowWiringTest, HiddenUploadGoesBackToTheOpenEditor) {
    ASSERT_NE(window->options(), nullptr);
    window->options()->FTPOn = true;
    window->ShowEditor();
    Edit* editor = window->findChild<Edit*>();
    ASSERT_NE(editor, nullptr);
    emit editor->OpenFTP(QString(), 0);
    ASSERT_NE(window->upload(), nullptr) << "the editor's upload entry opens the upload dialog";
    EXPECT_TRUE(window->upload()->isVisible());
    emit window->upload()->hideme();
    ASSERT_TRUE(vexatest::processUntil([&] { return !window->upload()->isVisible(); }));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(window->findChild<Edit*>(), editor) << "the editor stays";
}

// The console's requests reach the window: the editor button opens the
// editor, a name prompt is run by the window, and the audio dialog's cue
// request is answered by the console.
TEST_F(WindowWiringTest, ConsoleRequestsReachTheWindow) {
    emit console->AudioEditor();
    Edit* editor = window->findChild<Edit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());

    emit console->ChooseName(window.get(), SLOT(receiveCommand(QString)), "Record name", "Name:", QString(), "take",
                             QString());
    ASSERT_NE(window->namePrompt(), nullptr);
    EXPECT_TRUE(window->namePrompt()->isVisible());
    window->HideChooseName();

    ASSERT_NE(window->audioIO(), nullptr);
    EXPECT_TRUE(emit window->audioIO()->zuze_cue(false)) << "the console answers: cue is off";
}

// The station the phone books select reaches the chooser: a locked one
// can be neither edited nor removed there.
TEST_F(WindowWiringTest, SelectedStationReachesTheChooser) {
    choosestation* chooser = window->chooser();
    ASSERT_NE(chooser, nullptr);
    StationProfile locked = window->phonebooks()->currentProfile;
    locked.locked = 1;
    emit window->phonebooks()->NewProfile(&locked, 0);
    EXPECT_FALSE(chooser->editButton()->isEnabled());
    EXPECT_FALSE(chooser->removeStationAction()->isEnabled());
    StationProfile open = window->phonebooks()->currentProfile;
    open.locked = 0;
    emit window->phonebooks()->NewProfile(&open, 0);
    EXPECT_TRUE(chooser->editButton()->isEnabled());
}

// The Menu key does what a long press on the cue button does: it opens the
// microphone popup.
TEST_F(WindowWiringTest, MenuKeyOpensTheMicrophonePopup) {
    ASSERT_NE(console->micPopup(), nullptr);
    EXPECT_FALSE(console->micPopup()->isVisible());
    QKeyEvent menu(QEvent::KeyRelease, Qt::Key_Menu, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &menu);
    EXPECT_TRUE(console->micPopup()->isVisible());
    console->micPopup()->hide();
}

// The platform keeps the notice's state and ring; the window shows it, one
// window for every call, and hands its buttons back to the platform.
TEST_F(WindowWiringTest, TheWindowShowsTheCallNoticeThePlatformReports) {
    // A pickup would switch the console's microphone on: only counted here.
    QObject::disconnect(&platform, &xplatform::Pickup, window.get(), nullptr);
    QSignalSpy pickups(&platform, &xplatform::Pickup);
    QSignalSpy dismissals(&platform, &xplatform::Dismiss);
    platform.CallStatus(xplatform::CallNoticeIncoming, "A", 34);
    ASSERT_EQ(callNotices(true).size(), 1);
    callwarning* notice = callNotices(true).at(0);
    EXPECT_EQ(notice->windowTitle(), "VEXA Atlas");
    EXPECT_EQ(notice->findChild<QLabel*>("label")->text(), "Incoming call from:\nA");
    EXPECT_TRUE(notice->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(notice->parentWidget(), nullptr) << "a window of its own, above the others";

    const struct {
        const char* button;
        int pickups;
        int dismissals;
    } answers[] = {{"pickup", 1, 0}, {"reject", 1, 1}, {"ignore", 1, 1}};
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.button);
        platform.CallStatus(xplatform::CallNoticeClear, QString(), 34);
        platform.CallStatus(xplatform::CallNoticeIncoming, answer.button, 34);
        ASSERT_EQ(callNotices(true), QList<callwarning*>{notice}) << "one notice for every call";
        EXPECT_EQ(notice->findChild<QLabel*>("label")->text(), QString("Incoming call from:\n") + answer.button);
        QTest::mouseClick(notice->findChild<QPushButton*>(answer.button), Qt::LeftButton);
        EXPECT_EQ(pickups.count(), answer.pickups);
        EXPECT_EQ(dismissals.count(), answer.dismissals);
        EXPECT_TRUE(callNotices(true).isEmpty()) << "an answer takes the notice down";
    }

    // The controller's clearing call takes it down unanswered.
    platform.CallStatus(xplatform::CallNoticeClear, QString(), 34);
    platform.CallStatus(xplatform::CallNoticeIncoming, "B", 34);
    EXPECT_EQ(callNotices(true).size(), 1);
    platform.CallStatus(xplatform::CallNoticeClear, QString(), 34);
    EXPECT_TRUE(callNotices(true).isEmpty());
    window.reset();
    EXPECT_TRUE(callNotices(false).isEmpty()) << "the notice goes with the window";
}

}  // namespace
