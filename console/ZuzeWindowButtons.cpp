// The console's buttons: microphone and connect, play, record, headphone,
// cue, the faders, talk-back and its keys, the station and file buttons.
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QThread>
#include <QToolButton>
#include <QUrl>

#include "ButtonLongPress.h"
#include "CZuzeLib.h"
#include "FaderTexts.h"
#include "FileDialogs.h"
#include "MicPopup.h"
#include "StationProfile.h"
#include "ZuzeWindow.h"
#include "ZuzeWindowForm.h"
#include "livelib.h"

namespace {

// Level sent to the engine to silence the headphones; m_hpLevel keeps the user's own level for the
// return.
constexpr double kMutedDb = -100.0;

}  // namespace

// Gets the busy picture painted before a library call blocks the GUI thread. processEvents() also
// delivers other waiting events, so other handlers can run before this returns, and callers must
// not count on unchanged state across it.
void ZuzeWindow::showBusy(QToolButton* button, const QString& style) {
    button->setStyleSheet(style);
    QThread::msleep(BUSY_PAINT_MS);
    QCoreApplication::processEvents();
}

QString ZuzeWindow::micButtonImage() const {
    return m_pushToTalkMode != TALKBACK_OFF ? QStringLiteral(":/ConnectButton") : QStringLiteral(":/MicButton");
}

// --- Microphone and connect ---

void ZuzeWindow::on_MicButton_toggled(bool checked) {
    // Mic() returns an empty text on success and an error text otherwise. After a success the
    // connect button is pressed too, unless it is already down or its signals are blocked, as
    // on_MicAndCue() does to open the microphone without a connection.
    if (checked) {
        showBusy(ui->MicButton, m_altButtonTryingStyle);
        const QString t = m_lib->Mic(true);
        if (!t.isEmpty()) {
            QThread::msleep(FAILURE_PAUSE_MS);
            // Re-enters this handler with false, so the switching-off half below runs before the
            // message appears. kSilentOffText ends the attempt without a message.
            ui->MicButton->setChecked(false);
            if (t != QLatin1String(kSilentOffText)) showBox(tr("Mic error"), t, false);
        } else {
            m_zuzeState |= ZuzeMicOn;
            // A connection made for this call ends with it; one the user
            // made with the connect button (waiting for calls) stays.
            if (!ui->ConnectButton->isChecked() && !ui->ConnectButton->signalsBlocked()) {
                // Set before the button is checked: setChecked() runs the connect handler at once,
                // and that handler reads the flag on failure to release the microphone too.
                m_micPressedConnect = true;
                ui->ConnectButton->setChecked(true);
            }
        }
        CheckDisplayIndicators();
        return;
    }
    // When the guard refuses, the microphone stays on and the button is pressed in again. Signals
    // are blocked for that, or this handler would call Mic(true) a second time.
    if (!testButtonGuard(8)) {
        const QSignalBlocker block(ui->MicButton);
        ui->MicButton->setChecked(true);
        return;
    }
    showBusy(ui->MicButton, m_altButtonTryingStyle);
    m_lib->Mic(false);
    updateButton(ui->MicButton, micButtonImage(), true);
    m_zuzeState &= ~ZuzeMicOn;
    CheckDisplayIndicators();
    // Ends a connection that the microphone button made, or one whose button is hidden. The
    // connect handler releases the microphone button in turn, but that is already up, and
    // setChecked() emits nothing without a change, so the two do not loop.
    if (m_micPressedConnect || ui->ConnectButton->isHidden()) ui->ConnectButton->setChecked(false);
    m_micPressedConnect = false;
    // If the connection stayed open to wait for calls, its waiting text returns; otherwise the
    // connect handler has cleared that text and the station name shows.
    UpdateStationName(restingText());
}

void ZuzeWindow::on_ConnectButton_toggled(bool checked) {
    if (checked) {
        showBusy(ui->ConnectButton, m_buttonTryingStyle);
        // The timer starts before the attempt; a failure stops it again through the switching-off
        // half, which setChecked(false) reaches.
        StartStopLibTimer(POLL_MS);
        QString e;
        // Only a station with a seed is checked, and a refusal skips Connect() altogether. The
        // answer is the return value of the connected slot; with no slot connected, a signal
        // returns false, which counts as an incorrect pin.
        if (!m_stationSeed.isEmpty() && !emit CheckStationPinCode(m_stationName, m_stationSeed, m_stationIcon))
            e = tr("Pincode incorrect");
        if (e.isEmpty()) e = m_lib->Connect(true);
        if (e.isEmpty()) {
            emit UpdateLastUsed();
            m_zuzeState |= ZuzeConnected;
        } else {
            QThread::msleep(FAILURE_PAUSE_MS);
            // Releasing the microphone can already take the connect button with it through
            // on_MicButton_toggled(). The line below then changes nothing; it serves connections
            // started with the connect button itself.
            if (ui->ConnectButton->isHidden() || m_micPressedConnect) ui->MicButton->setChecked(false);
            ui->ConnectButton->setChecked(false);
            if (e != QLatin1String(kSilentOffText)) showBox(tr("Connect error"), e, false);
        }
        CheckDisplayIndicators();
        return;
    }
    // As with the microphone, a refusal restores the pressed button with signals blocked, so that
    // no second connection is attempted.
    if (!testButtonGuard(4)) {
        const QSignalBlocker block(ui->ConnectButton);
        ui->ConnectButton->setChecked(true);
        return;
    }
    showBusy(ui->ConnectButton, m_buttonTryingStyle);
    m_lib->Connect(false);
    StartStopLibTimer(0);
    updateButton(ui->ConnectButton, QStringLiteral(":/ConnectButton"), false);
    m_zuzeState &= ~ZuzeConnected;
    CheckDisplayIndicators();
    // Set directly because DrawLED() colours by error code from PROTOCOL_RTP upwards and would not
    // look at the lost connection.
    ui->_LED->setStyleSheet(QStringLiteral("QPushButton{image: url(:/LEDGray);}"));
    m_waitingText.clear();
    UpdateStationName(m_stationName);
    // Nothing stays on air without the connection.
    m_micPressedConnect = false;
    if (ui->MicButton->isHidden() || ui->MicButton->isChecked()) ui->MicButton->setChecked(false);
}

void ZuzeWindow::StartStopMic(bool on) { ui->MicButton->setChecked(on); }

// Same as StartStopMic(): the microphone handler makes and ends the connection by itself.
void ZuzeWindow::StartStopMicConnect(bool on) { ui->MicButton->setChecked(on); }

void ZuzeWindow::AutoConnectOnStart() {
    // A station that only waits for calls is connected; others are called.
    if (ui->MicButton->isHidden() || (m_lib->StationWaitsForCalls() && !ui->ConnectButton->isHidden()))
        ui->ConnectButton->setChecked(true);
    else
        ui->MicButton->setChecked(true);
}

// Opens the microphone for a call without passing through on_MicButton_toggled(), so the connect
// button is not touched. On failure the microphone button is released, which does nothing if it
// was already up.
void ZuzeWindow::AutoAnswer() {
    const QString t = m_lib->Mic(true);
    if (!t.isEmpty()) {
        QThread::msleep(FAILURE_PAUSE_MS);
        ui->MicButton->setChecked(false);
        if (t != QLatin1String(kSilentOffText)) showBox(tr("Mic error"), t, false);
    } else {
        m_zuzeState |= ZuzeMicOn;
    }
    CheckDisplayIndicators();
}

// --- Play and record ---

void ZuzeWindow::on_PlayButton_toggled(bool checked) {
    if (checked) {
        // StartPlay() called on its own sets the playing bit without pressing the button. The next
        // press then arrives here as checked and is turned into a stop.
        if (m_zuzeState & ZuzePlaying) {
            ui->PlayButton->setChecked(false);
        } else {
            showBusy(ui->PlayButton, m_altButtonTryingStyle);
            StartPlay(-1);
            emit DisableEditWindow();
        }
        CheckDisplayIndicators();
        return;
    }
    showBusy(ui->PlayButton, m_altButtonTryingStyle);
    m_lib->Play(-2, false);
    updateButton(ui->PlayButton, QStringLiteral(":/PlayButton"), true);
    m_zuzeState &= ~ZuzePlaying;
    CheckDisplayIndicators();
    // Emitted last, when the playing bit is already cleared, so that receivers find the console
    // stopped.
    emit StopEditPlay();
}

void ZuzeWindow::StartPlay(long long ms) {
    // Any result but 0 is a failure, and releasing the button then runs the stop half of its
    // handler. The time is narrowed to int, so it must stay below about 24 days in milliseconds.
    if (m_lib->Play(int(ms), false) != 0) {
        ui->PlayButton->setChecked(false);
    } else {
        updateButton(ui->PlayButton, QStringLiteral(":/PlayButton"), true);
        m_zuzeState |= ZuzePlaying;
    }
    CheckDisplayIndicators();
}

void ZuzeWindow::StartEditPlay(long long ms) {
    if (m_lib->Play(int(ms), true) != 0) {
        ui->PlayButton->setChecked(false);
    } else {
        {
            // Pressing the button with signals on would run its handler, which finds the playing
            // bit not yet set and would start an ordinary play over this one.
            const QSignalBlocker block(ui->PlayButton);
            ui->PlayButton->setChecked(true);
        }
        updateButton(ui->PlayButton, QStringLiteral(":/PlayButton"), true);
        m_zuzeState |= ZuzePlaying;
    }
    CheckDisplayIndicators();
}

void ZuzeWindow::StopPlay() {
    // setChecked(false) emits nothing on a button that is already up, so in that case the handler
    // is called directly and Play() still gets its stop.
    if (ui->PlayButton->isChecked())
        ui->PlayButton->setChecked(false);
    else
        on_PlayButton_toggled(false);
}

void ZuzeWindow::NewPlayName(QString filename) {
    // Stops the running file before the base class takes the new name.
    if (m_zuzeState & ZuzePlaying) ui->PlayButton->setChecked(false);
    ZuzeBase::NewPlayName(filename);
}

void ZuzeWindow::PlayFileClicked() {
    if (m_zuzeState & ZuzePlaying) return;
    const QString current = m_lib->m_playFile;
    // Drops the part after the last slash: "/a/b/c.wav" gives "/a/b". A name without a slash, or
    // none at all, gives an empty text and leads to the record folder.
    QString folder = current.section(QLatin1Char('/'), 0, -2);
    if (folder.isEmpty()) folder = m_recordFolder + QLatin1Char('/');
    QFileDialog dialog(this, tr("Open file for playing"), folder,
                       tr("All supported files (*.wav *.bwf *.lpl);;Audio files (*.wav *.bwf);;Playlist (*.lpl)"));
    if (!current.isEmpty()) dialog.selectFile(current);
    if (RunFileDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    NewPlayName(dialog.selectedFiles().first());
}

void ZuzeWindow::RecordFileClicked() {
    // A running recording keeps its name.
    if (m_zuzeState & ZuzeRecording) return;
    QString name = m_lib->m_recordBaseName;
    if (name.isEmpty()) name = storedRecordName();
    // The chosen name comes back through the slot named here. SLOT() is matched as text at run
    // time, so a renamed or changed NewRecordName still compiles but is no longer found.
    emit ChooseName(this, SLOT(NewRecordName(QString, QString)), tr("Choose file to record to"), tr("Recording name"),
                    tr("Recordings are kept in %1").arg(QDir::toNativeSeparators(m_recordFolder)), name,
                    m_recordFormat);
}

void ZuzeWindow::on_RecordButton_toggled(bool checked) {
    if (checked) {
        showBusy(ui->RecordButton, m_buttonTryingStyle);
        // On failure the released button re-enters this handler with false, which calls
        // Record(false) and clears the recording bit before the refresh below.
        if (m_lib->Record(true) != 0)
            ui->RecordButton->setChecked(false);
        else
            m_zuzeState |= ZuzeRecording;
    } else {
        m_lib->Record(false);
        m_zuzeState &= ~ZuzeRecording;
        m_autoRecording = false;
    }
    CheckDisplayIndicators();
    updateButton(ui->RecordButton, QStringLiteral(":/RecordButton"), false);
}

void ZuzeWindow::StartStopRecording(bool on) { ui->RecordButton->setChecked(on); }

// --- Headphones, faders and cue ---

void ZuzeWindow::on_HeadPhoneButton_toggled(bool checked) {
    m_lib->m_hpMute = checked ? 1 : 0;
    applyHeadPhoneLevel();
}

void ZuzeWindow::on_HeadPhoneLevel_valueChanged(int value) {
    // Position 20 stands for 0 dB and each step is 1 dB, so 0 gives -20 dB and 26 gives +6 dB.
    const double d = value - FADER_DESIGN_ZERO;
    m_lib->m_hpLevel = d;
    applyHeadPhoneLevel();
    ui->HeadPhoneLevel->setToolTip(HeadPhoneLevelToolTip(d));
    setValueLabel(ui->HeadPhoneLevel, ui->labelHPdB, d);
}

void ZuzeWindow::on_MicLevel_valueChanged(int value) {
    // The gain depends on the fader type, so setMicFaderType() calls this handler after it has
    // moved the slider to the new scale.
    const double d = MicValuetodB(value);
    m_lib->m_micGain = d;
    applyInputGain();
    ui->MicLevel->setToolTip(MicLevelToolTip(d));
    setValueLabel(ui->MicLevel, ui->labelMicDB, d);
}

// Brings the button in line with the library. With m_micMuteNotCue set, checked means muted and
// the style shows the cue; otherwise checked means cue and the style shows the mute.
void ZuzeWindow::updateCueButton() {
    if (micPopup()) micPopup()->updateButtons();
    const bool muted = m_lib->m_inputMuted;
    const bool cue = m_lib->isCueOn();
    bool wanted;
    QString text;
    if (m_micMuteNotCue) {
        text = tr("Mic Mute On/Off");
        ui->CueButton->setStyleSheet(cue ? m_muteCueOnStyle : m_muteCueOffStyle);
        wanted = muted;
    } else {
        text = tr("Switch Cue On/Off");
        ui->CueButton->setStyleSheet(muted ? m_cueMutedStyle : m_cueStyle);
        wanted = cue;
    }
    ui->CueButton->setToolTip(text);
    ui->CueButton->setAccessibleName(text);
    ui->CueButton->setAccessibleDescription(text);
    if (ui->CueButton->isChecked() != wanted) {
        // Only the display follows here. With signals on, CueButtonToggled() would run as if the
        // user had pressed the button.
        const QSignalBlocker block(ui->CueButton);
        ui->CueButton->setChecked(wanted);
    }
}

// Switches microphone and cue together, with the headphones muted meanwhile. Blocking the connect
// button's signals keeps the microphone handler from making a connection.
bool ZuzeWindow::on_MicAndCue(bool on) {
    if (on) ui->ConnectButton->blockSignals(true);
    ui->HeadPhoneButton->setChecked(true);
    QThread::msleep(CUE_TEST_PAUSE_MS);
    ui->MicButton->setChecked(on);
    ui->ConnectButton->blockSignals(false);
    // The cue is switched on only if the microphone really opened, but switched off in any case.
    // The result tells whether the cue ended as asked, so a failed microphone normally gives
    // false.
    if (!on || (m_zuzeState & ZuzeMicOn)) on_Cue(on);
    ui->HeadPhoneButton->setChecked(false);
    return m_lib->isCueOn() == on;
}

// --- Talk-back ---

void ZuzeWindow::setHeadPhoneMute(bool mute) {
    m_lib->m_hpMute = mute ? 1 : 0;
    // Without an engine only the flag and the button change. The stored level is not overwritten,
    // so unmuting sends the user's own value again.
    if (m_lib->m_engine) {
        const double h = mute ? kMutedDb : m_lib->m_hpLevel;
        m_lib->m_engine->SetHPLevel(h, h);
    }
    // The level has been sent already; the button's handler would only apply it once more.
    const QSignalBlocker block(ui->HeadPhoneButton);
    ui->HeadPhoneButton->setChecked(mute);
}

// Talking opens the input, listening mutes it. With TALKBACK_MUTES_HEADPHONES, talking also mutes
// the headphones at once, and they return UNTALK_DELAY_MS after talking ends. Hiding the button
// lifts both mutes immediately.
void ZuzeWindow::setPushToTalk(bool show, bool talk) {
    if (m_pushToTalkMode == TALKBACK_OFF) return;
    if (show) {
        on_Mute(!talk);
        if (m_pushToTalkMode == TALKBACK_MUTES_HEADPHONES) {
            if (talk)
                setHeadPhoneMute(true);
            else if (ui->HeadPhoneButton->isChecked())
                QTimer::singleShot(UNTALK_DELAY_MS, this, &ZuzeWindow::unTalkDelayed);
        }
    } else {
        on_Mute(false);
        setHeadPhoneMute(false);
    }
    // Talk-back drives the input mute and the headphone mute itself while it is shown, so the
    // buttons that could change them are locked.
    ui->CueButton->setEnabled(!show);
    ui->HeadPhoneButton->setEnabled(!show);
    ui->PushToTalk->setStyleSheet(talk ? QStringLiteral("image: url(:/TalkBackOn);")
                                       : QStringLiteral("image: url(:/TalkBackOff);"));
    ui->PushToTalk->setVisible(show);
}

void ZuzeWindow::unTalkDelayed() {
    // Talking again before the delay ran out keeps the headphones muted.
    if (!m_lib->m_inputMuted && ui->PushToTalk->isVisible()) return;
    setHeadPhoneMute(false);
}

// Each press flips the side, as the input mute tells the current one: a muted input means
// listening, so the press starts talking. The release does nothing.
void ZuzeWindow::on_PushToTalk_pressed() { setPushToTalk(true, m_lib->m_inputMuted); }

void ZuzeWindow::PushToTalk_toggle() { on_PushToTalk_pressed(); }

// Space and the media keys work talk-back while its button is visible, and the microphone
// otherwise. Other keys are ignored, which lets Qt pass them on to the parent widget.
void ZuzeWindow::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Space:
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaPause:
        if (ui->PushToTalk->isVisible())
            on_PushToTalk_pressed();
        else
            ui->MicButton->toggle();
        e->accept();
        return;
    default:
        e->ignore();
        return;
    }
}

// --- Station, settings, folders, profile ---

void ZuzeWindow::on_Station_clicked() {
    // The station can be changed only while the console is fully idle, with no state bit set.
    if (m_zuzeState == 0) emit ChooseStations();
}

void ZuzeWindow::on_Settings_clicked() {
    // Adds up the offsets of the nested widgets to get the button's place in the coordinates of
    // the console's parent. Offsets (5,5), (0,200), (0,0) and (0,40) give (5,245). The sum must
    // follow the nesting of the form.
    const QPoint at = ui->Settings->pos() + ui->sliderswidget->pos() + ui->BackGround->pos() + pos();
    emit SettingsClicked(QRect(at, ui->Settings->size()));
}

// The new state does not matter: pressing and releasing both open the folder.
void ZuzeWindow::on_DirButton_toggled(bool) { QDesktopServices::openUrl(QUrl::fromLocalFile(m_recordFolder)); }

void ZuzeWindow::NewProfile(StationProfile* profile, int presence) {
    ZuzeBase::NewProfile(profile, presence);
    reloadAboutIcon();
    // Without a profile talk-back is off. The mode has to be set before micButtonImage() reads it
    // on the next line.
    m_pushToTalkMode = profile ? profile->pushToTalk : TALKBACK_OFF;
    updateButton(ui->MicButton, micButtonImage(), true);
    // The theme pass depends on whether the station is one-way, so it is repeated for the new
    // station, with the colours kept.
    reloadTheme(-1);
}
