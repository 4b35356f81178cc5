// The zuze console's form, built in code: every widget of the console page
// by object name, its layouts, initial states and texts. The console owns
// one and builds it on itself; the widgets are children of the console.
// GUI thread.
#pragma once

#include <QCoreApplication>

class ButtonLongPress;
class LevelMeter;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSlider;
class QSpacerItem;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;

class ZuzeWindowForm {
    Q_DECLARE_TR_FUNCTIONS(ZuzeWindow)
public:
    enum : int {
        INITIAL_WIDTH = 364,
        INITIAL_HEIGHT = 842,
        FADER_STEPS = 40,
        FADER_ZERO_DB = 20,
    };

    // Builds the form on the console, translates it, makes page 0 current
    // and connects the console's slots by name.
    void setupUi(QWidget* console);
    void retranslateUi(QWidget* console);

    QVBoxLayout* verticalLayout_2 = nullptr;
    QFrame* BackGround = nullptr;
    QVBoxLayout* verticalLayout_6 = nullptr;
    QSplitter* splitter = nullptr;
    QFrame* DisplayFrameMain = nullptr;
    QVBoxLayout* verticalLayout_8 = nullptr;
    QFrame* pageSelector = nullptr;
    QHBoxLayout* layoutPageSelector = nullptr;
    QToolButton* pageMain = nullptr;
    QToolButton* pageBites = nullptr;
    QToolButton* pagePrompter = nullptr;
    QToolButton* pageWebview = nullptr;
    QToolButton* pageSipPlus = nullptr;
    QStackedWidget* ZuzePages = nullptr;
    QFrame* DisplayFrame = nullptr;
    QGridLayout* gridLayoutDisplay = nullptr;
    QPushButton* DisplayAntenna = nullptr;
    QPushButton* Station = nullptr;
    QPushButton* stationPresence = nullptr;
    QLabel* connectTime = nullptr;
    QPushButton* DisplayRecord = nullptr;
    QPushButton* RecordFile = nullptr;
    QLabel* recordcounter = nullptr;
    QPushButton* DisplayPlay = nullptr;
    QPushButton* PlayFile = nullptr;
    QLabel* playcounter = nullptr;
    QFrame* DisplayButtonPage = nullptr;
    QGridLayout* gridLayout = nullptr;
    QWidget* DisplayPrompterPage = nullptr;
    QWidget* DisplayWebviewPage = nullptr;
    QWidget* DisplayPresencePage = nullptr;
    QFrame* DisplayFrameVU = nullptr;
    QGridLayout* gridLayoutDisplayVU = nullptr;
    QLabel* label = nullptr;
    QPushButton* _LED = nullptr;
    LevelMeter* _LevelMeter = nullptr;
    QLabel* status_label = nullptr;
    QFrame* viewwidget = nullptr;
    QVBoxLayout* verticalLayout_3 = nullptr;
    QFrame* buttonFrame = nullptr;
    QHBoxLayout* horizontalLayoutButtons = nullptr;
    QSpacerItem* firstButtonSpacer = nullptr;
    QVBoxLayout* verticalLayoutRec = nullptr;
    QVBoxLayout* verticalLayoutAnt = nullptr;
    QToolButton* RecordButton = nullptr;
    QToolButton* PlayButton = nullptr;
    QToolButton* MicButton = nullptr;
    QToolButton* ConnectButton = nullptr;
    QToolButton* DirButton = nullptr;
    QPushButton* pushMuteBell = nullptr;
    QWidget* sliderswidget = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QVBoxLayout* verticalLayout_5 = nullptr;
    QVBoxLayout* verticalLayout_4 = nullptr;
    QSlider* HeadPhoneLevel = nullptr;
    QLabel* labelMh = nullptr;
    QLabel* labelHPdB = nullptr;
    QPushButton* HeadPhoneButton = nullptr;
    QLabel* rt_clock = nullptr;
    QToolButton* About = nullptr;
    QPushButton* PushToTalk = nullptr;
    QPushButton* pushPhoneUI = nullptr;
    QPushButton* pushInfo = nullptr;
    QPushButton* Settings = nullptr;
    QSlider* MicLevel = nullptr;
    QLabel* labelMm = nullptr;
    QLabel* labelMicDB = nullptr;
    ButtonLongPress* CueButton = nullptr;
};
