// The console's reaction to the controller's call-state codes.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include "CZuzeLib.h"
#include "CallStateReaction.h"
#include "CenterBox.h"
#include "ConsoleTimeTexts.h"
#include "ZuzeWindow.h"
#include "ZuzeWindowForm.h"

namespace {

// The alternation of the incoming-call text and the ringing antenna.
int s_incomingBlink = 0;
// Both counters are file-level, so they keep their phase between calls of UpdateCall and are not
// tied to one window object.
int s_antennaBlink = 0;

// A change that is neither Press nor Release leaves the button in the state it has.
void setButton(QToolButton* button, CallStateReaction::Button change) {
    if (change == CallStateReaction::Press)
        button->setChecked(true);
    else if (change == CallStateReaction::Release)
        button->setChecked(false);
}

}  // namespace

// The reaction is worked out for each code, but its box and button changes take effect only in the
// cases that call runBox or runButtons. What callername holds depends on the code: a caller, a
// waiting address, progress text or an on/off word.
void ZuzeWindow::UpdateCall(QString callername, int state) {
    // Button changes made here never ask the guard question.
    const bool guard = m_buttonGuard;
    m_buttonGuard = false;
    const CallStateReaction reaction = ReactionToCallState(state, callername);
    // These two codes show their box before the buttons change. Since exec() waits for the user,
    // the buttons keep their old state until the box is closed; for the other codes of the default
    // branch they change first.
    const bool boxFirst = state == CALLCODE_NO_CLOCK_MIC || state == CALLCODE_NO_CLOCK_CONNECT;
    auto runBox = [&] {
        if (!reaction.showBox) return;
        QMessageBox box(reaction.icon == CallStateReaction::Warning ? QMessageBox::Warning : QMessageBox::Critical,
                        reaction.title, reaction.text, QMessageBox::NoButton, nullptr, Qt::Dialog);
        CenterBox(&box);
        if (state == CALLCODE_CANNOT_CONNECT) box.activateWindow();
        box.exec();
    };
    auto runButtons = [&] {
        setButton(ui->MicButton, reaction.mic);
        setButton(ui->ConnectButton, reaction.connect);
    };

    switch (state) {
    case CALLCODE_ENDED:
    case CALLCODE_PEER_HUNG_UP:
        UpdateStationName(restingText());
        if (ui->MicButton->isChecked()) ui->MicButton->setChecked(false);
        emit m_lib->ZuzeActive(m_lib->m_engine != nullptr);
        break;
    case CALLCODE_REMOTE_CHANGED:
        emit m_lib->ZuzeActive(m_lib->m_engine != nullptr);
        break;
    case CALLCODE_INCOMING: {
        QString text = tr("Incoming call from: ") + callername;
        // The first report finds 0, shows "Incoming call from: " with the name and sets 1; the
        // second finds 1, shows the bare name and sets 0 again.
        if (s_incomingBlink == 1) {
            text = callername;
            s_incomingBlink = 0;
        } else {
            ++s_incomingBlink;
        }
        UpdateStationName(text);
        break;
    }
    case CALLCODE_CONNECTING:
        updateButton(ui->ConnectButton, QStringLiteral(":/ConnectButton"), false);
        updateButton(ui->MicButton, micButtonImage(), true);
        break;
    case CALLCODE_WAITING_FOR_CALLS:
        m_waitingText = tr("Waiting for calls on %1").arg(callername);
        UpdateStationName(m_waitingText);
        break;
    case CALLCODE_CALL_ON:
        if (!callername.isEmpty()) UpdateStationName(callername);
        break;
    case CALLCODE_ANSWERED:
        updateButton(ui->MicButton, micButtonImage(), true);
        updateButton(ui->ConnectButton, QStringLiteral(":/ConnectButton"), false);
        redrawConnectionTime();
        break;
    case CALLCODE_RINGING:
        // Starting from 0, the first ring picks style 1, the next style 0, and so on.
        s_antennaBlink = !s_antennaBlink;
        ui->DisplayAntenna->setStyleSheet(m_antennaStyle[s_antennaBlink ? 1 : 0]);
        break;
    case CALLCODE_RECORD_MESSAGE:
        // Recording stops before the box opens, because runBox returns only when the user has
        // closed it.
        StartStopRecording(false);
        runBox();
        break;
    case CALLCODE_SENDER_ADOPTED:
        UpdateStationName(callername);
        runButtons();
        break;
    case CALLCODE_INCOMING_PROMPT:
        emit SwitchZuzeWindow();
        break;
    case CALLCODE_REGISTER_PROGRESS:
        if (!callername.isEmpty()) {
            UpdateStationName(tr("SIP registering.."));
            ui->connectTime->setText(callername);
        } else {
            // An empty text marks the end of the progress display: the station name returns and
            // the time label is cleared.
            UpdateStationName(m_stationName);
            ui->connectTime->clear();
        }
        break;
    case CALLCODE_STREAM_UP:
        // Automatic recording starts with the connection and, when it
        // started it, ends with it.
        if (m_lib->m_autoRecord && !ui->RecordButton->isChecked()) {
            StartStopRecording(true);
            // The button is read back after the start, so the flag is set only if recording left
            // it checked. A recording that was already running skips this block.
            m_autoRecording = ui->RecordButton->isChecked();
        }
        break;
    case CALLCODE_SOCKETS_CLOSED:
        if (m_autoRecording) StartStopRecording(false);
        break;
    case CALLCODE_RECORD_SWITCH:
        ui->RecordButton->setChecked(CallStateTextIsOn(callername));
        break;
    case CALLCODE_HANG_UP:
        // The guard goes back before the buttons change, so here, unlike in the other cases, their
        // handlers see the value that held before the call.
        m_buttonGuard = guard;
        runButtons();
        break;
    case CALLCODE_REGISTRATION_LOST:
        m_lib->Connect(false);
        m_lib->Connect(true);
        break;
    case CALLCODE_PLAY_SWITCH:
        ui->PlayButton->setChecked(CallStateTextIsOn(callername));
        break;
    case CALLCODE_RECORD_LOW_SPACE:
        StartStopRecording(false);
        break;
    case CALLCODE_RECORD_ON:
        StartStopRecording(true);
        break;
    default:
        if (boxFirst) {
            runBox();
            runButtons();
        } else {
            runButtons();
            runBox();
        }
        break;
    }
    // Each case leaves by break, not return, so that this line is reached; an early return would
    // leave the guard switched off.
    m_buttonGuard = guard;
}
