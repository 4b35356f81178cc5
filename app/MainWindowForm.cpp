/*
 * Builds the fixed parts of the main window in code: the actions behind its commands, an empty
 * central widget and a menu bar without menus. setupUi creates them with the window as parent, so
 * they are destroyed with it, and finishes by calling retranslateUi for the texts, shortcuts and
 * tool tips. retranslateUi only sets properties on existing actions, so it can be run again after
 * a language change, but not before setupUi. Connecting the actions and placing them in menus is
 * left to the code that uses the form.
 */
#include "MainWindowForm.h"

#include <QAction>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QWidget>

namespace {
// The action has no text yet; retranslateUi supplies it. With the default role, macOS builds of Qt
// judge from the text whether an entry belongs in the application menu, so Exit, About and Options
// are given their roles outright, which keeps their place independent of the translation.
QAction* makeAction(QMainWindow* window, const char* name, QAction::MenuRole role = QAction::TextHeuristicRole) {
    auto* action = new QAction(window);
    action->setObjectName(QString::fromLatin1(name));
    action->setMenuRole(role);
    return action;
}

// The menu texts are marked where they are set (QT_TRANSLATE_NOOP) and
// translated here in the main window's context.
QString tr(const char* text) { return QCoreApplication::translate("MainWindow", text); }

// A null shortcut or tip leaves the action's present value alone and does not clear it. The
// shortcut is looked up like the text, so a translation may name another key; without an entry the
// lookup returns its input, and "L" stays L.
void setTexts(QAction* action, const char* text, const char* shortcut = nullptr, const char* tip = nullptr) {
    action->setText(tr(text));
    if (shortcut) action->setShortcut(QKeySequence(tr(shortcut)));
    if (tip) action->setToolTip(tr(tip));
}
}  // namespace

void MainWindowForm::setupUi(QMainWindow* window) {
    window->setObjectName(QStringLiteral("MainWindow"));
    window->resize(320, 480);
    // The same as the starting size, so the window can grow but not be made smaller than it opens.
    window->setMinimumSize(320, 480);
    window->setUnifiedTitleAndToolBarOnMac(false);

    actionOpen_file_for_playing = makeAction(window, "actionOpen_file_for_playing");
    actionExit = makeAction(window, "actionExit", QAction::QuitRole);
    actionChoose_file_for_recording = makeAction(window, "actionChoose_file_for_recording");
    actionSelect_a_station = makeAction(window, "actionSelect_a_station");
    actionAbout = makeAction(window, "actionAbout", QAction::AboutRole);
    actionAbout->setIconVisibleInMenu(false);
    actionFrom_file = makeAction(window, "actionFrom_file");
    actionFrom_internet = makeAction(window, "actionFrom_internet");
    actionSelect_audio_I_O = makeAction(window, "actionSelect_audio_I_O");
    actionAdd_Station = makeAction(window, "actionAdd_Station");
    actionOptions = makeAction(window, "actionOptions", QAction::ApplicationSpecificRole);
    actionAudio_Editor = makeAction(window, "actionAudio_Editor");
    actionWZT = makeAction(window, "actionWZT");
    actionFTP = makeAction(window, "actionFTP");
    actionSelect_video_I_O = makeAction(window, "actionSelect_video_I_O");
    actionSTORY = makeAction(window, "actionSTORY");
    actionInvite_guest = makeAction(window, "actionInvite_guest");
    actionMixing_console = makeAction(window, "actionMixing_console");
    actionGuest_list = makeAction(window, "actionGuest_list");
    actionLogging = makeAction(window, "actionLogging");
    actionManager = makeAction(window, "actionManager");
    actionAnswering_Machine = makeAction(window, "actionAnswering_Machine");
    actionSound_file_Player = makeAction(window, "actionSound_file_Player");
    actionKeyboard_shortcuts = makeAction(window, "actionKeyboard_shortcuts");
    actionShow_SIPplus = makeAction(window, "actionShow_SIPplus");

    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    // Without a selector the rule also reaches the widgets placed inside the central widget, so
    // they lose their borders unless they set their own.
    centralwidget->setStyleSheet(QStringLiteral("border: 0"));
    window->setCentralWidget(centralwidget);
    menuBar = new QMenuBar(window);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    window->setMenuBar(menuBar);

    // Has to stay last: retranslateUi uses the actions without checking that they exist.
    retranslateUi(window);
}

void MainWindowForm::retranslateUi(QMainWindow* window) {
    window->setWindowTitle(QCoreApplication::translate("MainWindow", "Vexa Beacon"));
    // The shortcuts are single letters without a modifier, so each letter may be used once only:
    // Qt triggers neither of two enabled actions that share a key in one window. A disabled action
    // does not answer to its key either.
    setTexts(actionOpen_file_for_playing, QT_TRANSLATE_NOOP("MainWindow", "Open file for playing..."), "L");
    setTexts(actionExit, QT_TRANSLATE_NOOP("MainWindow", "Exit"));
    setTexts(actionChoose_file_for_recording, QT_TRANSLATE_NOOP("MainWindow", "Choose file to record to..."), "R");
    setTexts(actionSelect_a_station, QT_TRANSLATE_NOOP("MainWindow", "Select a station..."), "S");
    setTexts(actionAbout, QT_TRANSLATE_NOOP("MainWindow", "About"));
    setTexts(actionFrom_file, QT_TRANSLATE_NOOP("MainWindow", "From a file"));
    setTexts(actionFrom_internet, QT_TRANSLATE_NOOP("MainWindow", "From a URL"));
    setTexts(actionSelect_audio_I_O, QT_TRANSLATE_NOOP("MainWindow", "Select audio I/O..."), "A");
    setTexts(actionAdd_Station, QT_TRANSLATE_NOOP("MainWindow", "Add Station..."));
    setTexts(actionOptions, QT_TRANSLATE_NOOP("MainWindow", "Options..."), "O");
    setTexts(actionAudio_Editor, QT_TRANSLATE_NOOP("MainWindow", "Audio Editor"), "E");
    setTexts(actionWZT, QT_TRANSLATE_NOOP("MainWindow", "WZT"), "U");
    setTexts(actionFTP, QT_TRANSLATE_NOOP("MainWindow", "FTP"), "F");
    setTexts(actionSelect_video_I_O, QT_TRANSLATE_NOOP("MainWindow", "Select video ..."),
             "V", QT_TRANSLATE_NOOP("MainWindow", "Select video"));
    setTexts(actionSTORY, QT_TRANSLATE_NOOP("MainWindow", "STORY"),
             "T", QT_TRANSLATE_NOOP("MainWindow", "Story transfer"));
    // Null stands in for the shortcut so that the tool tip can follow it; this action gets no key.
    setTexts(actionInvite_guest, QT_TRANSLATE_NOOP("MainWindow", "Invite guest..."),
             nullptr, QT_TRANSLATE_NOOP("MainWindow", "Invite guest via email"));
    setTexts(actionMixing_console, QT_TRANSLATE_NOOP("MainWindow", "Mixing console..."),
             nullptr, QT_TRANSLATE_NOOP("MainWindow", "Open Mixing console"));
    setTexts(actionGuest_list, QT_TRANSLATE_NOOP("MainWindow", "Guest list"));
    setTexts(actionLogging, QT_TRANSLATE_NOOP("MainWindow", "Logging"));
    setTexts(actionManager, QT_TRANSLATE_NOOP("MainWindow", "Manage ..."),
             nullptr, QT_TRANSLATE_NOOP("MainWindow", "Open Rooms Manager "));
    setTexts(actionAnswering_Machine, QT_TRANSLATE_NOOP("MainWindow", "Answering Machine"), "M");
    setTexts(actionSound_file_Player, QT_TRANSLATE_NOOP("MainWindow", "Sound file Player"), "P");
    setTexts(actionKeyboard_shortcuts, QT_TRANSLATE_NOOP("MainWindow", "Keyboard shortcuts ..."),
             nullptr, QT_TRANSLATE_NOOP("MainWindow", "Edit keyboard shortcuts"));
    setTexts(actionShow_SIPplus, QT_TRANSLATE_NOOP("MainWindow", "Show SIP+"),
             "I", QT_TRANSLATE_NOOP("MainWindow", "Show SIP+ window"));
}
