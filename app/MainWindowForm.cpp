#include "MainWindowForm.h"

#include <QAction>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QWidget>

namespace {
QAction* makeAction(QMainWindow* window, const char* name, QAction::MenuRole role = QAction::TextHeuristicRole) {
    auto* action = new QAction(window);
    action->setObjectName(QString::fromLatin1(name));
    action->setMenuRole(role);
    return action;
}

QString tr(const char* text) { return QCoreApplication::translate("MainWindow", text); }

void setTexts(QAction* action, const char* text, const char* shortcut = nullptr, const char* tip = nullptr) {
    action->setText(tr(text));
    if (shortcut) action->setShortcut(QKeySequence(tr(shortcut)));
    if (tip) action->setToolTip(tr(tip));
}
}  // namespace

void MainWindowForm::setupUi(QMainWindow* window) {
    window->setObjectName(QStringLiteral("MainWindow"));
    window->resize(320, 480);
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
    centralwidget->setStyleSheet(QStringLiteral("border: 0"));
    window->setCentralWidget(centralwidget);
    menuBar = new QMenuBar(window);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    window->setMenuBar(menuBar);

    retranslateUi(window);
}

void MainWindowForm::retranslateUi(QMainWindow* window) {
    window->setWindowTitle(tr("Vexa Beacon"));
    setTexts(actionOpen_file_for_playing, "Open file for playing...", "L");
    setTexts(actionExit, "Exit");
    setTexts(actionChoose_file_for_recording, "Choose file to record to...", "R");
    setTexts(actionSelect_a_station, "Select a station...", "S");
    setTexts(actionAbout, "About");
    setTexts(actionFrom_file, "From a file");
    setTexts(actionFrom_internet, "From a URL");
    setTexts(actionSelect_audio_I_O, "Select audio I/O...", "A");
    setTexts(actionAdd_Station, "Add Station...");
    setTexts(actionOptions, "Options...", "O");
    setTexts(actionAudio_Editor, "Audio Editor", "E");
    setTexts(actionWZT, "WZT", "U");
    setTexts(actionFTP, "FTP", "F");
    setTexts(actionSelect_video_I_O, "Select video ...", "V", "Select video");
    setTexts(actionSTORY, "STORY", "T", "Story transfer");
    setTexts(actionInvite_guest, "Invite guest...", nullptr, "Invite guest via email");
    setTexts(actionMixing_console, "Mixing console...", nullptr, "Open Mixing console");
    setTexts(actionGuest_list, "Guest list");
    setTexts(actionLogging, "Logging");
    setTexts(actionManager, "Manage ...", nullptr, "Open Rooms Manager ");
    setTexts(actionAnswering_Machine, "Answering Machine", "M");
    setTexts(actionSound_file_Player, "Sound file Player", "P");
    setTexts(actionKeyboard_shortcuts, "Keyboard shortcuts ...", nullptr, "Edit keyboard shortcuts");
    setTexts(actionShow_SIPplus, "Show SIP+", "I", "Show SIP+ window");
}
