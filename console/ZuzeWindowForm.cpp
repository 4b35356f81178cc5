/*
 * Builds the console's tree of widgets and layouts and fills it with its first texts. A vertical
 * splitter holds two parts: above, the page selector, the stacked pages and the level meter strip;
 * below, the row of big buttons and the two faders with a column of small buttons between them.
 * Small helpers create each kind of widget with a parent and an object name, and the results are
 * kept in members that other code works with directly. The order matters: widgets are built first,
 * then texts are set through those members, and slots are connected by object name last.
 */
#include "ZuzeWindowForm.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QSlider>
#include <QSpacerItem>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "ButtonLongPress.h"
#include "LevelMeterWidget.h"

namespace {

// These two serve as the console's minimum size and also as its base size. The sizes below have to
// fit into them.
constexpr int kMinWidth = 320;
constexpr int kMinHeight = 457;
constexpr int kIndicatorWidth = 22;
constexpr int kIndicatorHeight = 18;
constexpr int kPresenceSize = 24;
constexpr int kLedSize = 14;
// At the minimum width of 320 the meter takes 260, the two side margins 12 and the two column gaps
// 8, which leaves 40 pixels for the labels on both sides, less what the frames draw. A larger
// value here squeezes those labels or widens the console.
constexpr int kMeterMinWidth = 260;
constexpr int kMeterMinHeight = 40;
constexpr int kSmallButton = 52;
constexpr int kSmallIcon = 25;
constexpr int kBigButton = 77;
constexpr int kBigIcon = 30;
constexpr int kBellMinWidth = 31;
constexpr int kBellMinHeight = 45;
constexpr int kBellIcon = 15;
constexpr int kFaderMinWidth = 44;
// The faders give way to the record and play rows of the display within
// the main window's fixed size; their look is drawn for a height of 198
// and scaled by the theme pass.
constexpr int kFaderMinHeight = 120;
constexpr int kFaderTickInterval = 4;
constexpr int kRoundButton = 45;
constexpr int kAboutWidth = 75;
constexpr int kAboutHeight = 100;
// In milliseconds, as Qt takes it.
constexpr int kAboutRepeatDelay = 200;
constexpr int kTalkBackMinWidth = 67;
constexpr int kSideButton = 40;
constexpr int kSideIcon = 24;
constexpr int kDisplaySpacing = 5;
constexpr int kVuSpacing = 4;
constexpr int kVuSideMargin = 6;
constexpr int kVuBottomMargin = 4;
constexpr int kDisplayMainSpacing = 6;

// The object name is more than a label: style sheet selectors such as #BackGround and the
// connection of slots by name both look it up. Renaming a widget here therefore silently detaches
// its style and its slots. T needs a constructor that takes just the parent.
template <typename T>
T* make(QWidget* parent, const char* name) {
    T* widget = new T(parent);  // owned by its parent
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QFrame* panel(QWidget* parent, const char* name) {
    QFrame* frame = make<QFrame>(parent, name);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    return frame;
}

// A push button used as a lamp: it is disabled and takes no focus, so the user cannot press it,
// while its look can still be changed by a style sheet, as UpdateCall does with DisplayAntenna.
QPushButton* indicator(QWidget* parent, const char* name) {
    QPushButton* button = make<QPushButton>(parent, name);
    button->setEnabled(false);
    button->setFixedSize(kIndicatorWidth, kIndicatorHeight);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The outer size and the picture size are given apart, so a margin stays around the picture: 77
// with a picture of 30 leaves 23 or 24 pixels on each side. The button is checkable, so its
// checked state can stand for an activity that is running.
QToolButton* bigButton(QWidget* parent, const char* name, int size, int icon) {
    QToolButton* button = make<QToolButton>(parent, name);
    button->setFixedSize(size, size);
    button->setIconSize(QSize(icon, icon));
    button->setCheckable(true);
    return button;
}

QSlider* fader(QWidget* parent, const char* name) {
    QSlider* slider = make<QSlider>(parent, name);
    slider->setOrientation(Qt::Vertical);
    slider->setMinimumSize(kFaderMinWidth, kFaderMinHeight);
    // The range has to come before the value. A slider starts with 0 to 99 and clamps what it is
    // given to the range it has at that moment.
    slider->setRange(0, ZuzeWindowForm::FADER_STEPS);
    slider->setSingleStep(1);
    // The page step is as small as the single step, so a click beside the handle moves the fader
    // by one step and not by a jump.
    slider->setPageStep(1);
    slider->setValue(ZuzeWindowForm::FADER_ZERO_DB);
    return slider;
}

// Despite the name, the text is centred only vertically; horizontally it is set against the right
// edge, which keeps the last digits of the counters in line under each other.
QLabel* centred(QWidget* parent, const char* name) {
    QLabel* label = make<QLabel>(parent, name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

}  // namespace

// The controls part of the console; a frame with no behaviour of its own.
class ViewFinder : public QFrame {
public:
    using QFrame::QFrame;
};

// Meant to run once for a console: Qt refuses a second top layout on a widget that already has
// one. The widgets belong to the console through their parents, so the member pointers are valid
// only as long as the console lives, and nothing here has to be deleted by hand.
void ZuzeWindowForm::setupUi(QWidget* console) {
    console->setObjectName(QStringLiteral("ZuzeWindow"));
    console->resize(INITIAL_WIDTH, INITIAL_HEIGHT);
    console->setMinimumSize(kMinWidth, kMinHeight);
    console->setBaseSize(kMinWidth, kMinHeight);
    // The console itself can take the keyboard focus, by Tab as well as by a click on a free spot.
    console->setFocusPolicy(Qt::StrongFocus);
    console->setAutoFillBackground(false);
    // The console sizes its buttons itself and fills them with its pictures:
    // the desktop padding the application's sheet gives buttons would
    // leave a picture a few pixels wide.
    console->setStyleSheet(QStringLiteral(
        "#BackGround QPushButton, #BackGround QToolButton { padding: 0; }"));

    verticalLayout_2 = new QVBoxLayout(console);  // owned by the console
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    // The console fills its window edge to edge: at the minimum width the
    // meter strip needs every pixel, and at the minimum height the faders
    // with their buttons below them.
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    // The name has to match the selector in the style sheet above, or the buttons get their
    // padding back.
    BackGround = panel(console, "BackGround");
    verticalLayout_2->addWidget(BackGround);
    verticalLayout_6 = new QVBoxLayout(BackGround);
    verticalLayout_6->setObjectName(QStringLiteral("verticalLayout_6"));
    verticalLayout_6->setContentsMargins(0, 0, 0, 0);
    splitter = make<QSplitter>(BackGround, "splitter");
    splitter->setOrientation(Qt::Vertical);
    // With no handle width the display and the controls meet without a gap, so the splitter costs
    // none of the scarce height.
    splitter->setHandleWidth(0);
    verticalLayout_6->addWidget(splitter);

    // Display part.
    DisplayFrameMain = panel(splitter, "DisplayFrameMain");
    // The order of the addWidget calls decides the position: the display comes first and so lies
    // on top, the controls are added later and lie below.
    splitter->addWidget(DisplayFrameMain);
    verticalLayout_8 = new QVBoxLayout(DisplayFrameMain);
    verticalLayout_8->setObjectName(QStringLiteral("verticalLayout_8"));
    verticalLayout_8->setSpacing(kDisplayMainSpacing);
    verticalLayout_8->setContentsMargins(0, 0, 0, 0);

    pageSelector = make<QFrame>(DisplayFrameMain, "pageSelector");
    layoutPageSelector = new QHBoxLayout(pageSelector);
    layoutPageSelector->setObjectName(QStringLiteral("layoutPageSelector"));
    // The loop runs over the addresses of the members, so that it can both fill each member and
    // tell by address which name it gets. In the third pass page equals &pagePrompter, so the
    // button is named "pagePrompter" and stored there. The last name is the fallback: a button
    // added to the list without its own branch would also be called "pageSipPlus".
    for (QToolButton** page : {&pageMain, &pageBites, &pagePrompter, &pageWebview, &pageSipPlus}) {
        const char* name = page == &pageMain      ? "pageMain"
                           : page == &pageBites   ? "pageBites"
                           : page == &pagePrompter ? "pagePrompter"
                           : page == &pageWebview ? "pageWebview"
                                                  : "pageSipPlus";
        *page = make<QToolButton>(pageSelector, name);
        (*page)->setCheckable(true);
        (*page)->setAutoExclusive(true);
        layoutPageSelector->addWidget(*page);
    }
    // The selector buttons share one parent and are auto-exclusive, so checking another one
    // releases this one. The choice matches page 0, which is selected at the end of the setup.
    pageMain->setChecked(true);
    verticalLayout_8->addWidget(pageSelector);

    // The pages are numbered by the order of the addWidget calls below, not by the order of
    // creation: DisplayFrame is 0, DisplayButtonPage 1, DisplayPrompterPage 2, DisplayWebviewPage
    // 3 and DisplayPresencePage 4. Inserting a page in between shifts the numbers of those after
    // it.
    ZuzePages = make<QStackedWidget>(DisplayFrameMain, "ZuzePages");
    verticalLayout_8->addWidget(ZuzePages);
    DisplayFrame = panel(ZuzePages, "DisplayFrame");
    gridLayoutDisplay = new QGridLayout(DisplayFrame);
    gridLayoutDisplay->setObjectName(QStringLiteral("gridLayoutDisplay"));
    gridLayoutDisplay->setHorizontalSpacing(kDisplaySpacing);
    gridLayoutDisplay->setVerticalSpacing(0);
    DisplayAntenna = indicator(DisplayFrame, "DisplayAntenna");
    Station = make<QPushButton>(DisplayFrame, "Station");
    Station->setFocusPolicy(Qt::TabFocus);
    // The name takes the room of its row whatever its text: the font is
    // shrunk to that room (not the room to the font) only for a long name.
    Station->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    stationPresence = make<QPushButton>(DisplayFrame, "stationPresence");
    stationPresence->setFixedSize(kPresenceSize, kPresenceSize);
    stationPresence->setIconSize(QSize(kPresenceSize, kPresenceSize));
    stationPresence->setFocusPolicy(Qt::NoFocus);
    connectTime = centred(DisplayFrame, "connectTime");
    // A link in this label's text is opened by the label itself, and linkActivated is then not
    // emitted.
    connectTime->setOpenExternalLinks(true);
    // The page is a grid of three rows, for station, recording and playing. Each has its lamp in
    // column 0 and its time in column 3, so the lamps and the times line up from row to row.
    gridLayoutDisplay->addWidget(DisplayAntenna, 0, 0);
    gridLayoutDisplay->addWidget(Station, 0, 1);
    gridLayoutDisplay->addWidget(stationPresence, 0, 2);
    gridLayoutDisplay->addWidget(connectTime, 0, 3);
    // Column 1 takes the spare width. The Station button needs this, since its Ignored policy
    // makes its own text width count for nothing.
    gridLayoutDisplay->setColumnStretch(1, 1);
    DisplayRecord = indicator(DisplayFrame, "DisplayRecord");
    RecordFile = make<QPushButton>(DisplayFrame, "RecordFile");
    recordcounter = centred(DisplayFrame, "recordcounter");
    gridLayoutDisplay->addWidget(DisplayRecord, 1, 0);
    // The file button spans columns 1 and 2, as only the station row has a presence button in
    // column 2. The counter thereby stays in column 3, under connectTime. The play row does the
    // same.
    gridLayoutDisplay->addWidget(RecordFile, 1, 1, 1, 2);
    gridLayoutDisplay->addWidget(recordcounter, 1, 3);
    DisplayPlay = indicator(DisplayFrame, "DisplayPlay");
    PlayFile = make<QPushButton>(DisplayFrame, "PlayFile");
    playcounter = centred(DisplayFrame, "playcounter");
    gridLayoutDisplay->addWidget(DisplayPlay, 2, 0);
    gridLayoutDisplay->addWidget(PlayFile, 2, 1, 1, 2);
    gridLayoutDisplay->addWidget(playcounter, 2, 3);
    ZuzePages->addWidget(DisplayFrame);
    DisplayButtonPage = make<QFrame>(ZuzePages, "DisplayButtonPage");
    gridLayout = new QGridLayout(DisplayButtonPage);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    ZuzePages->addWidget(DisplayButtonPage);
    // These three pages get no layout here, so whoever fills them has to install one.
    DisplayPrompterPage = make<QWidget>(ZuzePages, "DisplayPrompterPage");
    DisplayWebviewPage = make<QWidget>(ZuzePages, "DisplayWebviewPage");
    DisplayPresencePage = make<QWidget>(ZuzePages, "DisplayPresencePage");
    ZuzePages->addWidget(DisplayPrompterPage);
    ZuzePages->addWidget(DisplayWebviewPage);
    ZuzePages->addWidget(DisplayPresencePage);

    DisplayFrameVU = panel(DisplayFrameMain, "DisplayFrameVU");
    gridLayoutDisplayVU = new QGridLayout(DisplayFrameVU);
    gridLayoutDisplayVU->setObjectName(QStringLiteral("gridLayoutDisplayVU"));
    gridLayoutDisplayVU->setHorizontalSpacing(kVuSpacing);
    gridLayoutDisplayVU->setVerticalSpacing(0);
    // The top margin is left at zero and the bottom one is small, because height taken here is
    // lost to the faders.
    gridLayoutDisplayVU->setContentsMargins(kVuSideMargin, 0, kVuSideMargin, kVuBottomMargin);
    label = centred(DisplayFrameVU, "label");
    QFont arial(QStringLiteral("Arial"));
    arial.setBold(false);
    label->setFont(arial);
    _LED = make<QPushButton>(DisplayFrameVU, "_LED");
    _LED->setFixedSize(kLedSize, kLedSize);
    _LED->setFocusPolicy(Qt::NoFocus);
    _LevelMeter = make<LevelMeter>(DisplayFrameVU, "_LevelMeter");
    _LevelMeter->setMinimumSize(kMeterMinWidth, kMeterMinHeight);
    _LevelMeter->setFocusPolicy(Qt::NoFocus);
    status_label = make<QLabel>(DisplayFrameVU, "status_label");
    status_label->setFont(arial);
    gridLayoutDisplayVU->addWidget(label, 0, 0);
    // The lamp shares cell 0,0 with the label. The label's text is right-aligned and the lamp sits
    // at the lower left, so the two stand side by side without a column of their own. Being
    // created after the label, the lamp is drawn on top where they overlap.
    gridLayoutDisplayVU->addWidget(_LED, 0, 0, Qt::AlignLeft | Qt::AlignBottom);
    gridLayoutDisplayVU->addWidget(_LevelMeter, 0, 1);
    gridLayoutDisplayVU->addWidget(status_label, 0, 2);
    verticalLayout_8->addWidget(DisplayFrameVU);

    // Controls part.
    viewwidget = new ViewFinder(splitter);  // owned by the splitter
    // The controls frame is a class of its own without Q_OBJECT, so a style sheet or a search
    // finds it by this name rather than by its class.
    viewwidget->setObjectName(QStringLiteral("viewwidget"));
    splitter->addWidget(viewwidget);
    verticalLayout_3 = new QVBoxLayout(viewwidget);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));

    buttonFrame = make<QFrame>(viewwidget, "buttonFrame");
    horizontalLayoutButtons = new QHBoxLayout(buttonFrame);
    horizontalLayoutButtons->setObjectName(QStringLiteral("horizontalLayoutButtons"));
    {
        // Only the margins above and below are dropped, to save height; left and right keep what
        // the style gives them. They must be read before they are overwritten.
        const QMargins m = horizontalLayoutButtons->contentsMargins();
        horizontalLayoutButtons->setContentsMargins(m.left(), 0, m.right(), 0);
    }
    RecordButton = bigButton(buttonFrame, "RecordButton", kSmallButton, kSmallIcon);
    PlayButton = bigButton(buttonFrame, "PlayButton", kBigButton, kBigIcon);
    MicButton = bigButton(buttonFrame, "MicButton", kBigButton, kBigIcon);
    ConnectButton = bigButton(buttonFrame, "ConnectButton", kSmallButton, kSmallIcon);
    // Made without bigButton, so this one keeps the icon size of the style.
    DirButton = make<QToolButton>(buttonFrame, "DirButton");
    DirButton->setFixedSize(kSmallButton, kSmallButton);
    DirButton->setCheckable(true);
    pushMuteBell = make<QPushButton>(buttonFrame, "pushMuteBell");
    pushMuteBell->setMinimumSize(kBellMinWidth, kBellMinHeight);
    QIcon bell;
    // One icon carries both pictures, and the button picks by its checked state: On is shown while
    // it is checked, Off while it is not. No handler has to swap them.
    bell.addFile(QStringLiteral(":/BellOn"), QSize(), QIcon::Normal, QIcon::On);
    bell.addFile(QStringLiteral(":/BellOff"), QSize(), QIcon::Normal, QIcon::Off);
    pushMuteBell->setIcon(bell);
    pushMuteBell->setIconSize(QSize(kBellIcon, kBellIcon));
    pushMuteBell->setCheckable(true);

    // Created without a parent, the two columns become part of the row only through addLayout
    // below. A column that is not added would neither place its buttons nor be deleted.
    verticalLayoutRec = new QVBoxLayout;  // owned by the button row
    verticalLayoutRec->setObjectName(QStringLiteral("verticalLayoutRec"));
    verticalLayoutRec->addWidget(RecordButton);
    // The stretch below the button holds it at the top of its column. The column with
    // ConnectButton and DirButton ends in the same way, so both columns start at the same height.
    verticalLayoutRec->addStretch();
    verticalLayoutAnt = new QVBoxLayout;  // owned by the button row
    verticalLayoutAnt->setObjectName(QStringLiteral("verticalLayoutAnt"));
    verticalLayoutAnt->addWidget(ConnectButton);
    verticalLayoutAnt->addWidget(DirButton);
    verticalLayoutAnt->addStretch();
    firstButtonSpacer = new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayoutButtons->addItem(firstButtonSpacer);  // owned by the layout
    horizontalLayoutButtons->addLayout(verticalLayoutRec);
    // The stretches between the buttons share the spare width equally, so the gaps grow together
    // when the console gets wider.
    horizontalLayoutButtons->addStretch();
    horizontalLayoutButtons->addWidget(PlayButton, 0, Qt::AlignCenter);
    horizontalLayoutButtons->addStretch();
    horizontalLayoutButtons->addWidget(MicButton, 0, Qt::AlignCenter);
    horizontalLayoutButtons->addStretch();
    horizontalLayoutButtons->addLayout(verticalLayoutAnt);
    horizontalLayoutButtons->addStretch();
    horizontalLayoutButtons->addWidget(pushMuteBell, 0, Qt::AlignCenter);
    // The factor 1 works together with the 4 given to sliderswidget. As long as no minimum size
    // gets in the way, a height of 500 is split into 100 for the buttons and 400 for the faders.
    verticalLayout_3->addWidget(buttonFrame, 1);

    sliderswidget = make<QWidget>(viewwidget, "sliderswidget");
    horizontalLayout = new QHBoxLayout(sliderswidget);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(1, 1, 1, 1);
    // The numbers in the names do not give the order on screen. From left to right stand
    // verticalLayout with the headphone fader, verticalLayout_5 with the clock and small buttons,
    // and verticalLayout_4 with the microphone fader.
    verticalLayout = new QVBoxLayout;
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout_5 = new QVBoxLayout;
    verticalLayout_5->setObjectName(QStringLiteral("verticalLayout_5"));
    verticalLayout_4 = new QVBoxLayout;
    verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));
    horizontalLayout->addLayout(verticalLayout);
    horizontalLayout->addLayout(verticalLayout_5);
    horizontalLayout->addLayout(verticalLayout_4);

    HeadPhoneLevel = fader(sliderswidget, "HeadPhoneLevel");
    labelMh = make<QLabel>(sliderswidget, "labelMh");
    labelHPdB = make<QLabel>(sliderswidget, "labelHPdB");
    labelHPdB->setAlignment(Qt::AlignCenter);
    HeadPhoneButton = make<QPushButton>(sliderswidget, "HeadPhoneButton");
    HeadPhoneButton->setFixedSize(kRoundButton, kRoundButton);
    HeadPhoneButton->setCheckable(true);
    HeadPhoneButton->setChecked(false);
    verticalLayout->addWidget(HeadPhoneLevel, 0, Qt::AlignHCenter);
    verticalLayout->addWidget(labelMh);
    verticalLayout->addWidget(labelHPdB);
    // The mute button is held at the bottom of its column, as CueButton is in the microphone
    // column, so that the two stand level.
    verticalLayout->addWidget(HeadPhoneButton, 0, Qt::AlignHCenter | Qt::AlignBottom);

    rt_clock = make<QLabel>(sliderswidget, "rt_clock");
    rt_clock->setAlignment(Qt::AlignCenter);
    About = make<QToolButton>(sliderswidget, "About");
    About->setFixedSize(kAboutWidth, kAboutHeight);
    About->setAutoRaise(true);
    About->setAutoRepeatDelay(kAboutRepeatDelay);
    PushToTalk = make<QPushButton>(sliderswidget, "PushToTalk");
    // Only a minimum is set, so the button can grow with a longer text.
    PushToTalk->setMinimumSize(kTalkBackMinWidth, kSideButton);
    pushPhoneUI = make<QPushButton>(sliderswidget, "pushPhoneUI");
    pushPhoneUI->setMinimumSize(kSideButton, kSideButton);
    pushPhoneUI->setIconSize(QSize(kSideIcon, kSideIcon));
    pushPhoneUI->setCheckable(true);
    pushInfo = make<QPushButton>(sliderswidget, "pushInfo");
    pushInfo->setFixedSize(kSideButton, kSideButton);
    pushInfo->setIcon(QIcon(QStringLiteral(":/Info")));
    pushInfo->setIconSize(QSize(kSideIcon, kSideIcon));
    Settings = make<QPushButton>(sliderswidget, "Settings");
    Settings->setMinimumSize(kSideButton, kSideButton);
    verticalLayout_5->addWidget(rt_clock);
    // This stretch and the one after About share the spare height, which keeps About midway
    // between the clock at the top and the buttons at the bottom.
    verticalLayout_5->addStretch();
    verticalLayout_5->addWidget(About, 0, Qt::AlignHCenter);
    verticalLayout_5->addStretch();
    verticalLayout_5->addWidget(PushToTalk, 0, Qt::AlignHCenter);
    verticalLayout_5->addWidget(pushPhoneUI, 0, Qt::AlignHCenter);
    verticalLayout_5->addWidget(pushInfo, 0, Qt::AlignHCenter);
    verticalLayout_5->addWidget(Settings, 0, Qt::AlignHCenter);

    MicLevel = fader(sliderswidget, "MicLevel");
    MicLevel->setTickInterval(kFaderTickInterval);
    MicLevel->setTickPosition(QSlider::NoTicks);
    labelMm = make<QLabel>(sliderswidget, "labelMm");
    labelMicDB = make<QLabel>(sliderswidget, "labelMicDB");
    labelMicDB->setAlignment(Qt::AlignCenter);
    // Its own button class instead of QPushButton, so code that handles it has to use that type.
    CueButton = make<ButtonLongPress>(sliderswidget, "CueButton");
    CueButton->setFixedSize(kRoundButton, kRoundButton);
    CueButton->setCheckable(true);
    verticalLayout_4->addWidget(MicLevel, 0, Qt::AlignHCenter);
    verticalLayout_4->addWidget(labelMm);
    verticalLayout_4->addWidget(labelMicDB);
    verticalLayout_4->addWidget(CueButton, 0, Qt::AlignHCenter | Qt::AlignBottom);
    verticalLayout_3->addWidget(sliderswidget, 4);

    // The keyboard order follows this list: the page selector, the display, the button row, the
    // headphone and the microphone side, then the middle column. A new control that takes the
    // focus should be inserted at its place here, otherwise its position depends on when it was
    // created.
    QWidget* order[] = {pageMain,     pageBites,      pagePrompter,  pageWebview,    pageSipPlus,     Station,
                        RecordFile,   PlayFile,       RecordButton,  PlayButton,     MicButton,       ConnectButton,
                        DirButton,    pushMuteBell,   HeadPhoneLevel, HeadPhoneButton, MicLevel,       CueButton,
                        About,        PushToTalk,     pushPhoneUI,   pushInfo,       Settings};
    // Each step links a neighbouring pair, so the loop starts at 1: first pageMain to pageBites,
    // then pageBites to pagePrompter. The 23 entries give 22 links. The widgets have to be in the
    // same window already, which holds because they all descend from the console.
    for (size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);

    // This has to wait until here, because it writes through the member pointers, and one not yet
    // created would crash.
    retranslateUi(console);
    ZuzePages->setCurrentIndex(0);
    // This comes last on purpose. It looks for slots of the console named on_<object
    // name>_<signal> and matches them with children that exist and have their names by now. The
    // starting values set above, such as the fader positions and the checked page, were therefore
    // set before these slots could react to them.
    QMetaObject::connectSlotsByName(console);
}

// Sets texts only and creates nothing, so it can be run again after a change of language once
// setupUi has built the widgets. Such a call also overwrites running displays, namely the
// connection time, both counters, the clock, the decibel labels and the file names, with the
// starting texts below; the caller has to refresh them afterwards.
void ZuzeWindowForm::retranslateUi(QWidget* console) {
    console->setWindowTitle(tr("Vexa Beacon"));
    console->setAccessibleName(tr("Main Window"));
    console->setAccessibleDescription(tr("Main Window"));
    pageMain->setText(tr("Stream"));
    pageBites->setText(tr("Soundbites"));
    pagePrompter->setText(tr("Notes"));
    pageWebview->setText(tr("Web Control"));
    pageSipPlus->setText(tr("SIP+"));
    Station->setToolTip(tr("Select a station..."));
    Station->setAccessibleName(tr("Select a station"));
    Station->setAccessibleDescription(tr("Select a station"));
    // A starting text that stands until the first real time is written.
    connectTime->setText(tr("50:00"));
    RecordFile->setText(tr("Record to... press me"));
    RecordFile->setToolTip(tr("Choose file to record to..."));
    // Screen readers speak the accessible names, so these leave out the dots and slashes of the
    // tool tips: "Switch Cue On/Off" becomes "Switch Cue On Off". A change to a tool tip has to be
    // repeated here by hand.
    RecordFile->setAccessibleName(tr("Choose file to record to"));
    PlayFile->setText(tr("Play from... press me"));
    PlayFile->setToolTip(tr("Open file for playing..."));
    PlayFile->setAccessibleName(tr("Open file for playing"));
    recordcounter->setText(tr("0:00"));
    playcounter->setText(tr("0:00"));
    // Three lines with the middle one empty, which puts one word at the top and one at the bottom
    // beside the meter. It is not passed through tr(), so it stays the same in each language.
    label->setText(QStringLiteral("OUT\n\nIN"));
    RecordButton->setToolTip(tr("Record"));
    RecordButton->setAccessibleName(tr("Record"));
    PlayButton->setToolTip(tr("Play"));
    PlayButton->setAccessibleName(tr("Play"));
    MicButton->setToolTip(tr("Mic on/transmit"));
    MicButton->setAccessibleName(tr("Microphone on and transmit"));
    ConnectButton->setToolTip(tr("Connect"));
    ConnectButton->setWhatsThis(tr("Connect"));
    ConnectButton->setAccessibleName(tr("Connect"));
    // The button gets no text or tool tip here, so this name is what tells a screen reader its
    // purpose.
    DirButton->setAccessibleName(tr("Recordings"));
    pushMuteBell->setToolTip(tr("Mute Bell"));
    pushMuteBell->setAccessibleName(tr("Mute Bell"));
    HeadPhoneLevel->setToolTip(tr("Headphone level"));
    HeadPhoneLevel->setAccessibleName(tr("Headphone level"));
    labelMh->setText(QStringLiteral("M"));
    // A fixed text, not worked out from the position of HeadPhoneLevel. The label follows the
    // fader only when other code writes the level into it; the same goes for labelMicDB.
    labelHPdB->setText(tr("-20dB"));
    HeadPhoneButton->setToolTip(tr("Headphone Mute/Unmute"));
    HeadPhoneButton->setAccessibleName(tr("Headphone Mute Unmute"));
    rt_clock->setText(tr("00:00:00"));
    About->setToolTip(tr("About"));
    About->setAccessibleName(tr("About"));
    PushToTalk->setToolTip(tr("Talk Back"));
    PushToTalk->setAccessibleName(tr("Talk Back"));
    pushPhoneUI->setToolTip(tr("Dail Pad"));
    pushPhoneUI->setAccessibleName(tr("Dail Pad"));
    pushInfo->setAccessibleName(tr("Info"));
    Settings->setAccessibleName(tr("Settings"));
    Settings->setToolTip(tr("Settings"));
    MicLevel->setToolTip(tr("Mic level"));
    MicLevel->setAccessibleName(tr("Microphone level"));
    labelMm->setText(QStringLiteral("M"));
    labelMicDB->setText(tr("-20dB"));
    CueButton->setToolTip(tr("Switch Cue On/Off"));
    CueButton->setAccessibleName(tr("Switch Cue On Off"));
}
