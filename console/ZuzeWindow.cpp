// The console's form, show and hide handling, splitter, themes, sizes and
// indicators. The buttons are in ZuzeWindowButtons.cpp, the call-state
// display in ZuzeWindowCallState.cpp.
#include "ZuzeWindow.h"

#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpacerItem>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>

#include "ButtonLongPress.h"
#include "CZuzeLib.h"
#include "CodecId.h"
#include "ConsoleResources.h"
#include "ConsoleSettings.h"
#include "ConsoleTimeTexts.h"
#include "ControllerLinks.h"
#include "LevelMeterWidget.h"
#include "MicFaderLaw.h"
#include "MicPopup.h"
#include "PhoneBook.h"
#include "PushButtonIcon.h"
#include "StationButtonIcon.h"
#include "StationProtocol.h"
#include "ZuzeWindowForm.h"
#include "inisettings.h"
#include "xplatform.h"

namespace {

// Index into m_antennaStyle: 0 is the dark antenna, 1 the full one, and the animation frames
// follow from 2, as reloadTheme(int) fills them.
constexpr int kFullAntenna = 1;
// Clock font height at scale 1. showTime() multiplies it by m_scale and cuts off the fraction, so
// scale 1.3 gives 31 px.
constexpr int kClockPx = 24;
// Room the faders need at scale 1, in pixels; splitterMoved() scales it, so at scale 1.5 it asks
// for 375.
constexpr int kFaderNeed = 250;

// The fallback serves when there is no settings object or the key is missing. A stored value that
// is not a number comes back as 0, not as the fallback.
int settingInt(const char* key, int fallback) {
    return inisettings ? inisettings->value(QLatin1String(key), fallback).toInt() : fallback;
}

}  // namespace

ZuzeWindow::ZuzeWindow(QWidget* parent) : ZuzeBase(parent), ui(std::make_unique<ZuzeWindowForm>()) {
    InitConsoleResources();
    ui->setupUi(this);
    ui->_LevelMeter->setSource(ControllerMeterSource(m_lib));
    ui->pushInfo->hide();

    // Qt emits customContextMenuRequested only under this policy, so the connection below depends
    // on it.
    ui->CueButton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->CueButton, &QWidget::customContextMenuRequested, this, &ZuzeBase::on_micContextMenu);
    connect(ui->CueButton, &ButtonLongPress::longpressed, this, &ZuzeBase::CueButtonLongpressed);

    // setParent() also hides a widget, and from here on its position counts from BackGround.
    // Whoever wants one of these three on screen has to show it explicitly.
    ui->pushMuteBell->setParent(ui->BackGround);
    ui->labelHPdB->setParent(ui->BackGround);
    ui->labelMicDB->setParent(ui->BackGround);

    // Explicitly hidden widgets stay hidden when the window is shown, so each of these appears
    // only after its own show() or setVisible(true).
    for (QWidget* w : {static_cast<QWidget*>(ui->stationPresence), static_cast<QWidget*>(ui->rt_clock),
                       static_cast<QWidget*>(ui->labelHPdB), static_cast<QWidget*>(ui->labelMicDB),
                       static_cast<QWidget*>(ui->labelMh), static_cast<QWidget*>(ui->labelMm)})
        w->hide();
    ui->labelHPdB->setTextInteractionFlags(Qt::NoTextInteraction);
    ui->labelMicDB->setTextInteractionFlags(Qt::NoTextInteraction);

    connect(ui->PlayFile, &QPushButton::clicked, this, &ZuzeWindow::PlayFileClicked);
    connect(ui->RecordFile, &QPushButton::clicked, this, &ZuzeWindow::RecordFileClicked);
    connect(ui->CueButton, &QPushButton::toggled, this, &ZuzeWindow::CueButtonToggled);
    connect(ui->splitter, &QSplitter::splitterMoved, this, &ZuzeWindow::splitterMoved);
    ui->splitter->setChildrenCollapsible(false);

    for (QWidget* w : {static_cast<QWidget*>(ui->DisplayButtonPage), static_cast<QWidget*>(ui->pageSelector),
                       static_cast<QWidget*>(ui->pageBites), static_cast<QWidget*>(ui->pageWebview),
                       static_cast<QWidget*>(ui->pagePrompter), static_cast<QWidget*>(ui->pageSipPlus)})
        w->hide();

    // Collects splitter moves into one theme pass. splitterMoved() starts the timer with
    // THEME_DELAY_MS, which replaces the zero interval, and each new start begins the wait again.
    // The empty qOverload picks the reloadTheme() without an argument.
    m_themeTimer.setInterval(0);
    m_themeTimer.setSingleShot(true);
    connect(&m_themeTimer, &QTimer::timeout, this, qOverload<>(&ZuzeWindow::reloadTheme));
    // Although setupWindow() is virtual, a call from the constructor runs this class's version,
    // not an override in a subclass.
    setupWindow();
}

// The form is still alive here, because members are destroyed after the destructor body. The
// destructor must stay in a file that includes ZuzeWindowForm.h: the header only forward-declares
// the type, and unique_ptr needs it complete to delete it.
ZuzeWindow::~ZuzeWindow() { saveFaders(); }

// Stores slider positions, not decibels. A microphone position therefore has a meaning only
// together with the fader type in use, which setupWindow() selects before it restores the value.
void ZuzeWindow::saveFaders() {
    if (!inisettings) return;
    inisettings->setValue(QLatin1String(ConsoleSettings::kMicLevel), ui->MicLevel->value());
    inisettings->setValue(QLatin1String(ConsoleSettings::kHPLevel), ui->HeadPhoneLevel->value());
}

void ZuzeWindow::setupWindow() {
    // Connecting (to wait for calls), recording and playing are reached
    // from the console: their buttons, file labels and counters are shown.
    ui->firstButtonSpacer->changeSize(0, 20, QSizePolicy::Ignored, QSizePolicy::Fixed);
    ui->DirButton->hide();
    ui->pushMuteBell->hide();
    ui->playcounter->setText(QStringLiteral("0:00"));
    ui->recordcounter->setText(QStringLiteral("0:00"));

    // The fader type comes before the stored position because it can change the slider's range,
    // and setValue() clamps to the range in force.
    setMicFaderType();
    ui->MicLevel->setValue(settingInt(ConsoleSettings::kMicLevel, FADER_DESIGN_ZERO));
    const int hp = settingInt(ConsoleSettings::kHPLevel, FADER_DESIGN_ZERO);
    ui->HeadPhoneLevel->setValue(hp);
    // Called directly because setValue() emits nothing when the slider already stands at the
    // value, and the level, tooltip and label would then not be set. A stored 26 becomes 26 - 20 =
    // 6 dB.
    on_HeadPhoneLevel_valueChanged(hp);
    ui->HeadPhoneButton->setChecked(m_lib->m_hpMute != 0);

    // Talk-back stays off until NewProfile() takes the mode from a station.
    m_pushToTalkMode = TALKBACK_OFF;
    ui->PushToTalk->hide();
    ui->pushPhoneUI->hide();
}

void ZuzeWindow::retranslate() {
    ZuzeBase::retranslate();
    ui->retranslateUi(this);
    // The form's texts replace the record and play names and counters:
    // what is prepared is shown again.
    if (m_lib->m_outRecorder) UpdateRecFileName(m_lib->ExpandRecordName());
    if (!m_lib->PlayName().isEmpty()) UpdatePlayFileName(m_lib->PlayName());
    redrawPlay();
    redrawRecord();
    // Runs the idle refresh without a real Qt event; showEvent() passes nothing to the base class
    // when it gets null.
    if (isVisible()) showEvent(nullptr);
}

// Refreshes the whole console, but only while no state bit is set. During a connection, microphone
// use, playing or recording it stops early, so the text on the station button is not replaced by
// the plain name.
void ZuzeWindow::showEvent(QShowEvent* e) {
    if (e) ZuzeBase::showEvent(e);
    if (m_zuzeState != 0) return;
    UpdateStationName(m_stationName);
    redrawPlay();
    redrawRecord();
    // A splitter state stored under the old key is taken over once: the key is removed afterwards,
    // so later shows skip this block.
    if (inisettings && inisettings->contains(QLatin1String(ConsoleSettings::kOldSplitter))) {
        // The three start hidden, and splitterMoved() below brings them back if the restored pane
        // has room for them.
        ui->HeadPhoneLevel->hide();
        ui->MicLevel->hide();
        ui->About->hide();
        // restoreState() also brings back the orientation kept in the saved bytes. The current
        // one, which checkLandscapeView() chooses from the window's shape, is remembered and set
        // again.
        const Qt::Orientation orientation = ui->splitter->orientation();
        ui->splitter->restoreState(inisettings->value(QLatin1String(ConsoleSettings::kOldSplitter)).toByteArray());
        ui->splitter->setOrientation(orientation);
        inisettings->remove(QLatin1String(ConsoleSettings::kOldSplitter));
        // Restoring a state is not a drag of the handle, so the check for room is called by hand.
        // Its two arguments are not used.
        splitterMoved(0, 0);
    }
    newsize(rect());
    CheckDisplayIndicators();
}

void ZuzeWindow::hideEvent(QHideEvent* e) {
    // Levels are stored on hiding as well as in the destructor, so they are kept even if the
    // console is only hidden.
    saveFaders();
    ZuzeBase::hideEvent(e);
}

bool ZuzeWindow::askClose() { return testButtonGuard(0); }

// Shows or hides both faders and the About button together, depending on the size of the
// splitter's second pane. At scale 1.5 with a 30 px clock the pane must be larger than 375 + 30 =
// 405; exactly 405 hides them.
void ZuzeWindow::splitterMoved(int, int) {
    int need = int(m_scale * kFaderNeed);
    if (m_showClock) need += ui->rt_clock->height();
    const QList<int> sizes = ui->splitter->sizes();
    bool fits = true;
    // A size of 0 means the pane is hidden or not laid out yet, which says nothing about room, so
    // the controls then count as fitting.
    if (sizes.size() > 1 && sizes[1] != 0 && ui->splitter->handleWidth() != 0) fits = need < sizes[1];
    if (fits != ui->HeadPhoneLevel->isVisible()) {
        ui->HeadPhoneLevel->setVisible(fits);
        ui->MicLevel->setVisible(fits);
        ui->About->setVisible(fits);
    }
    m_themeTimer.start(THEME_DELAY_MS);
}

void ZuzeWindow::checkLandscapeView(QSize size) {
    // Only a window wider than high puts the panes side by side; a square one stacks them.
    ui->splitter->setOrientation(size.height() < size.width() ? Qt::Horizontal : Qt::Vertical);
}

// A negative index keeps the current page, and one past the end falls back to page 0: with 3
// pages, 5 selects page 0 and -1 changes nothing.
void ZuzeWindow::setZuzePage(int ix) {
    for (int i = 0; i < ui->ZuzePages->count(); ++i) ui->ZuzePages->widget(i)->hide();
    if (ix >= 0) ui->ZuzePages->setCurrentIndex(ix < ui->ZuzePages->count() ? ix : 0);
    // setCurrentIndex() does nothing when the page is already current, so the page hidden by the
    // loop above has to be shown explicitly.
    ui->ZuzePages->currentWidget()->show();
    ui->pageMain->setChecked(true);
}

void ZuzeWindow::showDisplayMenuZuzePages() { ui->pageSelector->hide(); }

void ZuzeWindow::setMicFaderType() {
    const bool asLevel =
        inisettings && inisettings->value(QLatin1String(ConsoleSettings::kMicFaderAsLevel), false).toBool();
    const int t = asLevel ? MIC_FADER_LEVEL : MIC_FADER_STEPS;
    if (t == m_faderType) return;
    // The gain is read under the old type, before m_faderType changes, so that MicdBtoValue() can
    // find the position for the same gain under the new type.
    const double d = MicValuetodB(ui->MicLevel->value());
    m_faderType = t;
    {
        // setRange() may clamp the old position and emit valueChanged, which would send a wrong
        // gain on the way. With signals blocked, the handler runs once, below, with the final
        // position.
        const QSignalBlocker block(ui->MicLevel);
        ui->MicLevel->setRange(0, MicFaderMaximum(t));
        ui->MicLevel->setValue(MicdBtoValue(d));
    }
    on_MicLevel_valueChanged(ui->MicLevel->value());
}

void ZuzeWindow::setMicSliderLock(bool lock) { ui->MicLevel->setEnabled(!lock); }

void ZuzeWindow::setDifferentiateWithoutColor(bool on) { m_differentiateWithoutColor = on; }

void ZuzeWindow::StartLevelMeter(bool on) { ui->_LevelMeter->Start(on); }

void ZuzeWindow::RequestAccess() { platform.RequestMicAccess(); }

void ZuzeWindow::UpdateStationName(const QString& name) { setButtonText(ui->Station, name); }

void ZuzeWindow::UpdatePlayFileName(const QString& name) { setButtonText(ui->PlayFile, name); }

void ZuzeWindow::UpdateRecFileName(const QString& name) { setButtonText(ui->RecordFile, name); }

// --- Sizes, themes and indicators ---

void ZuzeWindow::newsize(QRect r) {
    // The smaller of the two ratios, so that the scaled form fits both ways. With a minimum of
    // 400x600, a rectangle of 800x900 gives min(2.0, 1.5) = 1.5. Both minimum sizes must be above
    // zero.
    m_scale = std::min(float(r.width()) / minimumWidth(), float(r.height()) / minimumHeight());
    // A negative theme applies the new scale and keeps the colours and style strings as they are.
    reloadTheme(-1);
    AutoSizeFont(ui->Station);
    AutoSizeFont(ui->PlayFile);
    AutoSizeFont(ui->RecordFile);
}

void ZuzeWindow::reloadTheme() { reloadTheme(-1); }

// Tells the theme pass whether the station carries sound in one direction only. Either of the two
// encoder values decides this for every protocol; otherwise the protocol does, and the list holds
// both sending and receiving kinds.
bool ZuzeWindow::oneWayStation() const {
    const StationProfile& s = m_lib->m_station;
    if (s.encoder == CODEC_NO_ENCODING || s.encoder == CODEC_KEEP_ALIVE) return true;
    switch (s.protocol) {
    case PROTOCOL_ICECAST:
    case PROTOCOL_SHOUTCAST:
    case PROTOCOL_MULTICAST_RECEIVER:
    case PROTOCOL_MULTICAST_SOURCE:
    case PROTOCOL_SRT_TX:
    case PROTOCOL_SRT_RX:
        return true;
    default:
        return false;
    }
}

// A theme of 0 or more also rebuilds the colours and style strings and puts them on the buttons. A
// negative one only repeats the pass for a new scale or station.
void ZuzeWindow::reloadTheme(int theme) {
    ApplyConsoleTheme(*ui, theme, m_scale, oneWayStation(), m_themeState);
    m_sliderScale = m_themeState.sliderScale;
    reloadAboutIcon();
    if (theme >= 0) {
        m_displayColor = m_themeState.colors.displayColor;
        m_textColor = m_themeState.colors.textColor;
        m_meterUnlitColor = m_themeState.colors.meterUnlitColor;
        m_antennaStyle[0] = QStringLiteral("QPushButton{image: url(:/DisplayAntenna-Off);}");
        m_antennaStyle[1] = QStringLiteral("QPushButton{image: url(:/DisplayAntenna-Full);}");
        // Slot i holds frame i - 2, so slot 2 shows DisplayAntenna-0 and slot 5 DisplayAntenna-3.
        // Indices from AntennaFrameIndex() are used with this same layout.
        for (int i = 2; i < ANTENNA_STYLES; ++i)
            m_antennaStyle[i] = QStringLiteral("QPushButton{image: url(:/DisplayAntenna-%1);}").arg(i - 2);
        // The alt strings belong to the microphone and play buttons, the plain ones to connect and
        // record. Here both sets get the same pictures.
        m_buttonOffStyle = m_altButtonOffStyle = QStringLiteral("QToolButton{image: url(theme:ButtonOff);}");
        m_buttonOnStyle = m_altButtonOnStyle = QStringLiteral("QToolButton{image: url(theme:ButtonOn);}");
        m_buttonTryingStyle = m_altButtonTryingStyle = QStringLiteral("QToolButton{image: url(theme:ButtonTrying);}");
        // Checked means muted for this button, hence the HeadPhoneOff picture in the checked
        // state.
        m_headPhoneStyle = QStringLiteral(
            "QPushButton{image: url(theme:HeadPhoneOn);} QPushButton:checked{ image: url(theme:HeadPhoneOff); }");
        // The cue button shows two facts at once. In cue mode, the checked state carries the cue
        // and the choice of style sheet the mute; in mic-mute mode, the two strings further down
        // swap these roles. updateCueButton() picks the string.
        m_cueStyle = QStringLiteral("QPushButton{image: url(theme:CueOff);} QPushButton:checked{ image: url(theme:CueOn); }");
        m_cueMutedStyle =
            QStringLiteral("QPushButton{image: url(theme:CueOffMute);} QPushButton:checked{ image: url(theme:CueOnMute); }");
        m_muteCueOnStyle =
            QStringLiteral("QPushButton{image: url(theme:CueOn);} QPushButton:checked{ image: url(theme:CueOnMute); }");
        m_muteCueOffStyle =
            QStringLiteral("QPushButton{image: url(theme:CueOff);} QPushButton:checked{ image: url(theme:CueOffMute); }");
        updateButton(ui->RecordButton, QStringLiteral(":/RecordButton"), false);
        updateButton(ui->PlayButton, QStringLiteral(":/PlayButton"), true);
        updateButton(ui->MicButton, QStringLiteral(":/MicButton"), true);
        updateButton(ui->ConnectButton, QStringLiteral(":/ConnectButton"), false);
        ui->DirButton->setIcon(QIcon(QStringLiteral(":/DirButton")));
        ui->DirButton->setStyleSheet(ui->DirButton->isChecked() ? m_buttonOnStyle : m_buttonOffStyle);
        ui->HeadPhoneButton->setStyleSheet(m_headPhoneStyle);
        ui->CueButton->setStyleSheet(m_cueStyle);
    }
    if (isVisible()) CheckDisplayIndicators();
}

void ZuzeWindow::reloadAboutIcon() {
    // The station's icon from the phone books; a station without one (or
    // whose icon is not loaded) shows the product picture.
    if (!m_stationIcon.isEmpty() && !PhoneBook::getIcon(m_stationIcon).isNull()) {
        SetPushButtonIcon(ui->About, m_stationIcon);
        return;
    }
    SetPushButtonIcon(ui->About, QString());
    SetPushButtonIcon(ui->About, QIcon(QStringLiteral(":/ButtonAbout")));
}

// Derives the lamps and the enabled buttons from m_zuzeState and the library, so callers must
// change the state bits before they call it.
void ZuzeWindow::CheckDisplayIndicators() {
    const bool connected = m_zuzeState & ZuzeConnected;
    const bool playing = m_zuzeState & ZuzePlaying;
    const bool micOn = m_zuzeState & ZuzeMicOn;
    const bool recording = m_zuzeState & ZuzeRecording;
    if (!connected) ui->connectTime->clear();
    const bool playlist = m_lib->m_playSetup.fileCount >= 2;
    if (playing)
        ui->DisplayPlay->setStyleSheet(playlist ? QStringLiteral("QPushButton{image: url(:/DisplayPlaylist);}")
                                                : QStringLiteral("QPushButton{image: url(:/DisplayPlay);}"));
    else
        ui->DisplayPlay->setStyleSheet(playlist ? QStringLiteral("QPushButton{image: url(:/DisplayPlaylistOff);}")
                                                : QStringLiteral("QPushButton{image: url(:/DisplayPlayOff);}"));
    // The record lamp needs the microphone as well: a recording with the microphone off shows the
    // dark picture.
    ui->DisplayRecord->setStyleSheet(recording && micOn ? QStringLiteral("QPushButton{image: url(:/DisplayRecord);}")
                                                        : QStringLiteral("QPushButton{image: url(:/DisplayRecordOff);}"));
    // A connection that only waits for calls leaves the antenna dark; it takes playing or an open
    // microphone to light it.
    ui->DisplayAntenna->setStyleSheet(m_antennaStyle[connected && (playing || micOn) ? kFullAntenna : 0]);
    // A bare connection leaves About usable, while the settings button and menu also require that
    // there is no connection.
    const bool aboutEnabled = !(playing || recording || micOn);
    ui->About->setEnabled(aboutEnabled);
    // The settings button follows the menu that also opens the settings.
    ui->Settings->setEnabled(!connected && aboutEnabled);
    emit EnableMenu(!connected && aboutEnabled);
    // Each refresh puts talk-back into its listening state, or hides it when the microphone or
    // connection is gone. As this may change the mute, the cue button is updated after it.
    setPushToTalk(connected && micOn, false);
    updateCueButton();
}

// --- Counters, clock, LED and status ---

QString ZuzeWindow::PlayCounterText() const {
    // Without a prepared file the play counter is blank, whereas the record counter shows 0:00
    // without a recorder.
    if (m_lib->m_playSetup.fileCount <= 0) return QString();
    return CounterText(m_lib->m_playMinutes, m_lib->m_playSeconds);
}

QString ZuzeWindow::RecordCounterText() const {
    if (!m_lib->m_outRecorder) return QStringLiteral("0:00");
    return CounterText(m_lib->m_recordMinutes, m_lib->m_recordSeconds);
}

void ZuzeWindow::redrawPlay() { ui->playcounter->setText(PlayCounterText()); }

void ZuzeWindow::redrawRecord() { ui->recordcounter->setText(RecordCounterText()); }

void ZuzeWindow::redrawConnectionTime() {
    // Negative times are raised to 0 before the conversion; as an unsigned number, -1 would become
    // an enormous duration.
    const unsigned long long t = static_cast<unsigned long long>(std::max<qint64>(0, m_lib->m_connectedTime));
    ui->connectTime->setText(ConnectionTimeText(t));
    ui->DisplayAntenna->setStyleSheet(m_antennaStyle[AntennaFrameIndex(m_lib->m_callState >= CALL_CONNECTED, t)]);
}

void ZuzeWindow::RecordFileIncremented(int i) {
    ZuzeBase::RecordFileIncremented(i);
    redrawRecord();
}

void ZuzeWindow::setShowClock(bool show) {
    // Remembered even when nothing changes on screen, because splitterMoved() adds the clock's
    // height whenever this flag is set.
    m_showClock = show;
    if (ui->rt_clock->isVisible() == show) return;
    startShowClock(show);
}

void ZuzeWindow::startShowClock(bool on) {
    ZuzeBase::startShowClock(on);
    ui->rt_clock->setVisible(on);
}

void ZuzeWindow::showTime() {
    ui->rt_clock->setText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")));
    const QString style = QStringLiteral("QLabel{ color: #eeeeee; font: normal %1px; font-family: \"Arial\";}")
                              .arg(int(m_scale * kClockPx));
    // Setting a style sheet makes Qt restyle the label, so it is done only when the scaled font
    // size has changed.
    if (ui->rt_clock->styleSheet() != style) ui->rt_clock->setStyleSheet(style);
}

void ZuzeWindow::DrawLED(int err) {
    static const QString gray = QStringLiteral("QPushButton{image: url(:/LEDGray);}");
    static const QString green = QStringLiteral("QPushButton{image: url(:/LEDGreen);}");
    // From PROTOCOL_RTP upwards the code in err picks the colour, so this relies on the order of
    // the protocol values. Below it err is ignored, and green needs both the connection and the
    // microphone.
    if (m_lib->m_station.protocol >= PROTOCOL_RTP) {
        switch (err) {
        case 0:
            ui->_LED->setStyleSheet(green);
            break;
        case 2:
        case 6:
            ui->_LED->setStyleSheet(QStringLiteral("QPushButton{image: url(:/LEDAmber);}"));
            break;
        case 3:
            ui->_LED->setStyleSheet(QStringLiteral("QPushButton{image: url(:/LEDRed);}"));
            break;
        default:
            ui->_LED->setStyleSheet(gray);
            break;
        }
        return;
    }
    const bool live = (m_zuzeState & ZuzeConnected) && (m_zuzeState & ZuzeMicOn);
    ui->_LED->setStyleSheet(live ? green : gray);
}

// The parts are joined without a separator, so each must bring its own spaces: "a" and "b" become
// "ab".
void ZuzeWindow::UpdateStatusLabel(QStringList text) { ui->status_label->setText(text.join(QString())); }
