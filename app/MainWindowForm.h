// The main window's form: its actions (texts, shortcuts, tool tips, menu
// roles) and its plain central widget. Built once by the main window, which
// owns it; the actions are Qt children of the window. GUI thread.
#pragma once

class QAction;
class QMainWindow;
class QMenuBar;
class QWidget;

struct MainWindowForm {
    QAction* actionOpen_file_for_playing = nullptr;
    QAction* actionExit = nullptr;
    QAction* actionChoose_file_for_recording = nullptr;
    QAction* actionSelect_a_station = nullptr;
    QAction* actionAbout = nullptr;
    QAction* actionFrom_file = nullptr;
    QAction* actionFrom_internet = nullptr;
    QAction* actionSelect_audio_I_O = nullptr;
    QAction* actionAdd_Station = nullptr;
    QAction* actionOptions = nullptr;
    QAction* actionAudio_Editor = nullptr;
    QAction* actionWZT = nullptr;
    QAction* actionFTP = nullptr;
    QAction* actionSelect_video_I_O = nullptr;
    QAction* actionSTORY = nullptr;
    QAction* actionInvite_guest = nullptr;
    QAction* actionMixing_console = nullptr;
    QAction* actionGuest_list = nullptr;
    QAction* actionLogging = nullptr;
    QAction* actionManager = nullptr;
    QAction* actionAnswering_Machine = nullptr;
    QAction* actionSound_file_Player = nullptr;
    QAction* actionKeyboard_shortcuts = nullptr;
    QAction* actionShow_SIPplus = nullptr;
    QWidget* centralwidget = nullptr;
    QMenuBar* menuBar = nullptr;

    // Creates every object on window (object name "MainWindow", 320 by 480,
    // title "Vexa Beacon") and sets the texts.
    void setupUi(QMainWindow* window);
    // Sets the translated texts, shortcuts and tool tips again.
    void retranslateUi(QMainWindow* window);
};
