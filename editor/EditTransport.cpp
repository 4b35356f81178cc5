// Transport through the console (play, stop, rewind and fast forward in
// 2 s steps), the selection controls, zoom and scrolling, the counters and
// the immediate storing of a changed selection into the recording's part
// markers or the open playlist.
#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

#include "DropList.h"
#include "Edit.h"
#include "Envelope.h"
#include "filepublish.h"
#include "playlist.h"
#include "slideback.h"

namespace {

enum : int {
    EDGE_UNITS = 25,  // 0.5 s: a set start or end this near the other end selects everything
    MS_PER_HOUR = 3600000,
    MS_PER_MINUTE = 60000,
    WIND_STEP_MS = 2000,      // each rewind or fast-forward step jumps this far
    WIND_TICK_MS = 500,       // and plays this long before the next step
    COUNTER_REFRESH_MS = 200, // playback moves the counters at most this often
    STOP_SNAP_DIVISOR = 5,    // playback ending within rate / 5 frames of the selection end stopped there
};

// Where the counters were last refreshed during playback (ms); the value
// outlives the editor, like the console's playback it follows.
qint64 s_lastRefreshMs = 0;

// The style sheets come in pairs for the kick buttons: both members show the same arrow image, and
// the on-edge one adds a green border image. CheckKickColor swaps them.
const char* const kKickBackOnEdge =
    "QPushButton { image: url(:/EditKickBack); }QPushButton { border-image: url(:/pushbuttongreen) stretch;}";
const char* const kKickFwdOnEdge =
    "QPushButton { image: url(:/EditKickFwd); }QPushButton { border-image: url(:/pushbuttongreen) stretch;}";
const char* const kKickBackOff = "image: url(:/EditKickBack);";
const char* const kKickFwdOff = "image: url(:/EditKickFwd);";

// Formats the magnitude of a length; a negative value, used to mean "display only", prints like
// its positive twin. Leading units that are zero are dropped, and hundredths are cut off rather
// than rounded: 3725040 ms gives "1h:02m:05s.04", 59999 ms gives "59s.99".
QString lengthText(qint64 v) {
    const qint64 a = v < 0 ? -v : v;
    const qint64 r = a % MS_PER_HOUR;
    if (a > MS_PER_HOUR - 1)
        return QString::asprintf("%dh:%02dm:%02ds.%02d", int(a / MS_PER_HOUR), int(r / MS_PER_MINUTE),
                                 int((r % MS_PER_MINUTE) / 1000), int((r % 1000) / 10));
    if (r > MS_PER_MINUTE - 1)
        return QString::asprintf("%dm:%02ds.%02d", int(r / MS_PER_MINUTE), int((r % MS_PER_MINUTE) / 1000),
                                 int((r % 1000) / 10));
    return QString::asprintf("%ds.%02d", int(r / 1000), int((r % 1000) / 10));
}

}  // namespace

// Moves the selection start to the cursor and mirrors it into the first part of the current entry.
// The waveform counts in units and the part in sample frames, so both copies must change together.
// The record has to be complete before Envelope_NewLength runs, because that call writes the
// entries to disk.
void Edit::on_SetStart_clicked() {
    if (!m_currentEntry || !m_currentEntry->parts) return;
    const int length = env->shownUnits();
    const int fpu = m_currentEntry->sampleRate / ENVELOPE_UNITS_PER_SECOND;
    env->selStart = env->cursor;
    // With 1000 units shown, a cursor at 976 is past 975 and selects everything, while 975 still
    // sets a start there.
    if (env->cursor > length - EDGE_UNITS) {
        env->selStart = 0;
        env->selEnd = length;
        // The whole recording ends at totalFrames, not at units times frames per unit, so a last
        // stretch shorter than one unit is kept.
        m_currentEntry->parts[0].end = m_currentEntry->totalFrames;
    } else if (env->selStart >= env->selEnd) {
        // A start at or behind the old end would leave an empty or reversed selection, so the end
        // moves to the end of the recording.
        env->selEnd = length;
        m_currentEntry->parts[0].end = m_currentEntry->totalFrames;
    }
    env->update();
    // Also covers the select-everything case, where selStart is 0. When the old end stays valid,
    // parts[0].end is left alone and keeps its frame-exact value.
    m_currentEntry->parts[0].start = static_cast<int64_t>(env->selStart) * fpu;
    Envelope_NewLength(static_cast<qint64>(env->selEnd - env->selStart) * ENVELOPE_MS_PER_UNIT);
    CheckKickColor();
    setFocus();
}

// Mirror image of on_SetStart_clicked: a cursor in the first half second selects everything, and
// an end at or before the start pulls the start back to 0. Here each branch stores its own end,
// since the full selection uses totalFrames and the other a multiple of the frames per unit.
void Edit::on_SetEnd_clicked() {
    if (!m_currentEntry || !m_currentEntry->parts) return;
    const int length = env->shownUnits();
    const int fpu = m_currentEntry->sampleRate / ENVELOPE_UNITS_PER_SECOND;
    env->selEnd = env->cursor;
    if (env->cursor < EDGE_UNITS) {
        env->selStart = 0;
        m_currentEntry->parts[0].start = 0;
        env->selEnd = length;
        m_currentEntry->parts[0].end = m_currentEntry->totalFrames;
        env->update();
    } else {
        if (env->selStart >= env->selEnd) {
            env->selStart = 0;
            m_currentEntry->parts[0].start = 0;
        }
        env->update();
        m_currentEntry->parts[0].end = static_cast<int64_t>(env->selEnd) * fpu;
    }
    Envelope_NewLength(static_cast<qint64>(env->selEnd - env->selStart) * ENVELOPE_MS_PER_UNIT);
    CheckKickColor();
    setFocus();
}

void Edit::on_KickBack_clicked() {
    env->KickTime(-1);
    CheckKickColor();
}

void Edit::on_KickFwd_clicked() {
    env->KickTime(1);
    CheckKickColor();
}

void Edit::on_Previous_clicked() {
    env->MoveToChg(-1);
    CheckKickColor();
}

void Edit::on_Next_clicked() {
    env->MoveToChg(1);
    CheckKickColor();
}

void Edit::on_ZoomIn_pressed() { env->setZoom(1); }
void Edit::on_ZoomOut_pressed() { env->setZoom(-1); }

void Edit::on_envslider_valueChanged(int value) { env->setDisplayStart(value); }

// The scroll bar's arrow steps zoom; pages and drags scroll.
void Edit::on_envslider_actionTriggered(int action) {
    if (action == QAbstractSlider::SliderSingleStepAdd)
        env->setZoom(1);
    else if (action == QAbstractSlider::SliderSingleStepSub)
        env->setZoom(-1);
}

void Edit::on_envslider_sliderMoved(int) {}

// Maps the visible stretch onto the scroll bar: with 1000 units in total and 200 shown the last
// start position is 800. The lower bound of 1 keeps the page step and the range valid when
// everything fits.
void Edit::NewZoomDisplay(int first, int total, int shown) {
    envslider->setPageStep(std::max(shown, 1));
    envslider->setMaximum(std::max(total - shown, 1));
    // The maximum must be set first, because Qt clamps a value to the current range. A changed
    // value comes back through on_envslider_valueChanged as the new display start; an equal one
    // emits nothing, which ends the round trip.
    envslider->setValue(first);
}

void Edit::CheckKickColor() {
    const bool onEdge = env->cursor == env->selStart || env->cursor == env->selEnd;
    KickBack->setStyleSheet(onEdge ? kKickBackOnEdge : kKickBackOff);
    KickFwd->setStyleSheet(onEdge ? kKickFwdOnEdge : kKickFwdOff);
}

// Common refresh after the cursor moved: the time text, the overview bar and the kick button
// colours all derive from env->cursor, so callers move the cursor first.
void Edit::Envelope_NewTime() {
    const int u = env->cursor;
    const qint64 ms = static_cast<qint64>(u) * ENVELOPE_MS_PER_UNIT;
    CursorTime->setText(lengthText(ms));
    updateOverview();
    CheckKickColor();
}

void Edit::updateOverview() {
    const int length = env->shownUnits();
    // Without any length there is nothing to scale against, and the divisions below would divide
    // by zero.
    if (length <= 0) {
        sliderback->selStart = sliderback->selLength = sliderback->cursor = 0;
    } else {
        // The overview works in thousandths of the recording: with 3000 units and a selection from
        // 600 to 1500 it gets start 200 and length 300.
        sliderback->selStart = env->selStart * 1000 / length;
        sliderback->selLength = (env->selEnd - env->selStart) * 1000 / length;
        sliderback->cursor = env->cursor < 1 ? 0 : env->cursor * 1000 / length;
    }
    sliderback->update();
}

// A negative length only updates the display: the waveform reports a newly
// shown selection that way, so showing a file never writes to it.
void Edit::Envelope_NewLength(qint64 ms) {
    LengthTime->setText(lengthText(ms));
    updateOverview();
    // The labels are already up to date here. Storing is skipped for display-only reports, while
    // m_handingOver is set, and when there are no entries.
    if (ms < 0 || m_handingOver || m_entryCount == 0 || m_entries.empty()) return;
    bool stored;
    if (m_playlist) {
        stored = m_playlist->WriteNewParts(m_entries.data(), m_entryCount);
    } else {
        // Without an open playlist the parts go through a filepublish made without a set-up. Its
        // WriteNewParts reports success as 0, whereas the playlist's returns true, hence the
        // comparison.
        filepublish parts(nullptr);
        stored = parts.WriteNewParts(m_entries.data(), m_entryCount) == 0;
    }
    if (!stored) {
        warn(tr("File error"), tr("The selection could not be stored in the file.\nThe file stays as it was."));
        return;
    }
    // Reached only after a successful store, so a failed one does not announce changed data.
    emit NewPlayFile(QString());
}

// --- Transport ---

qint64 Edit::lastCounterRefreshMs() { return s_lastRefreshMs; }

// Builds the actions and connects buttons, scroll bar, waveform and wind timer. The buttons,
// envslider and env must exist already, and it must run once: a second call would add second
// connections, so one click would run its slot twice.
void Edit::createTransportActions() {
    struct Spec {
        // A reference to the member pointer, so the assignment in the loop below sets the Edit
        // member itself, even though the table is const.
        QAction*& action;
        const char* name;
        QKeySequence shortcut;
        QPushButton* button;
        void (Edit::*slot)();
    };
    const Spec specs[] = {
        {SetStartAction, "SetStartAction", QKeySequence(Qt::Key_Home), SetStart, &Edit::on_SetStart_clicked},
        {SetEndAction, "SetEndAction", QKeySequence(Qt::Key_End), SetEnd, &Edit::on_SetEnd_clicked},
        {PreviousAction, "PreviousAction", QKeySequence(Qt::Key_BracketLeft), Previous, &Edit::on_Previous_clicked},
        {NextAction, "NextAction", QKeySequence(Qt::Key_BracketRight), Next, &Edit::on_Next_clicked},
        {KickFwdAction, "KickFwdAction", QKeySequence(Qt::Key_Right), KickFwd, &Edit::on_KickFwd_clicked},
        {KickBackAction, "KickBackAction", QKeySequence(Qt::Key_Left), KickBack, &Edit::on_KickBack_clicked},
        {FFwdAction, "FFwdAction", QKeySequence(Qt::Key_F), FFwd, &Edit::on_FFwd_clicked},
        {RewAction, "RewAction", QKeySequence(Qt::Key_R), Rew, &Edit::on_Rew_clicked},
        {StopAction, "StopAction", QKeySequence(), Stop, &Edit::on_Stop_pressed},
        {PlayStopAction, "PlayStopAction", QKeySequence(), Play, &Edit::on_PlayStopAction},
        {ZoomInAction, "ZoomInAction", QKeySequence(QKeySequence::ZoomIn), ZoomIn, &Edit::on_ZoomIn_pressed},
        {ZoomOutAction, "ZoomOutAction", QKeySequence(QKeySequence::ZoomOut), ZoomOut, &Edit::on_ZoomOut_pressed},
    };
    for (const Spec& spec : specs) {
        spec.action = new QAction(this);
        spec.action->setObjectName(spec.name);
        spec.action->setShortcut(spec.shortcut);
        connect(spec.action, &QAction::triggered, this, spec.slot);
        // A shortcut works only once its action belongs to a widget, so each action is added to
        // its button. The tooltip then shows the key, and is empty for Stop and Play, which have
        // none.
        spec.button->addAction(spec.action);
        spec.button->setToolTip(spec.shortcut.toString(QKeySequence::PortableText));
    }

    connect(SetStart, &QPushButton::clicked, this, &Edit::on_SetStart_clicked);
    connect(SetEnd, &QPushButton::clicked, this, &Edit::on_SetEnd_clicked);
    connect(Previous, &QPushButton::clicked, this, &Edit::on_Previous_clicked);
    connect(Next, &QPushButton::clicked, this, &Edit::on_Next_clicked);
    connect(KickBack, &QPushButton::clicked, this, &Edit::on_KickBack_clicked);
    connect(KickFwd, &QPushButton::clicked, this, &Edit::on_KickFwd_clicked);
    connect(Rew, &QPushButton::clicked, this, &Edit::on_Rew_clicked);
    connect(FFwd, &QPushButton::clicked, this, &Edit::on_FFwd_clicked);
    connect(Stop, &QPushButton::pressed, this, &Edit::on_Stop_pressed);
    connect(Play, &QPushButton::pressed, this, &Edit::on_Play_pressed);
    connect(Play, &QPushButton::released, this, &Edit::on_Play_released);
    connect(ZoomIn, &QPushButton::pressed, this, &Edit::on_ZoomIn_pressed);
    connect(ZoomOut, &QPushButton::pressed, this, &Edit::on_ZoomOut_pressed);
    connect(envslider, &QScrollBar::valueChanged, this, &Edit::on_envslider_valueChanged);
    connect(envslider, &QScrollBar::actionTriggered, this, &Edit::on_envslider_actionTriggered);
    connect(envslider, &QScrollBar::sliderMoved, this, &Edit::on_envslider_sliderMoved);

    connect(env, &Envelope::Clicked, this, &Edit::Envelope_clicked);
    connect(env, &Envelope::NewTime, this, &Edit::Envelope_NewTime);
    connect(env, &Envelope::NewLength, this, &Edit::Envelope_NewLength);
    connect(env, &Envelope::NewZoomDisplay, this, &Edit::NewZoomDisplay);

    fastTimer = new QTimer(this);
    connect(fastTimer, &QTimer::timeout, this, &Edit::myfasttimer);
    m_windDirection = EDIT_WIND_NONE;
}

// Locks or unlocks the controls around playback. The two lists are touched only when they have a
// model, so an unused view keeps its state.
void Edit::CheckPlayingButtons(bool on) {
    if (auto* controlbuttons = findChild<QFrame*>("controlbuttons")) controlbuttons->setEnabled(!on);
    if (fileView->model()) fileView->setEnabled(!on);
    if (Playlistview->model()) Playlistview->setEnabled(!on);
    for (QPushButton* b : {KickBack, KickFwd, Previous, Next}) b->setEnabled(!on);
    // While the mouse holds Play down, its check state is left alone: Qt toggles a checkable
    // button on release and would undo the change. on_Play_released sets the final state after
    // that toggle.
    if (!Play->isDown()) Play->setChecked(on);
}

// Play starts at the cursor; at the end of the entry there is nothing to play.
void Edit::on_Play_pressed() {
    // Leaves before any state changes, so m_playing still tells the truth when the button is
    // released.
    if (env->cursor >= env->total) return;
    m_playStartMs = static_cast<qint64>(env->cursor) * ENVELOPE_MS_PER_UNIT;
    emit EditPlay(m_playStartMs);
    m_playing = true;
    m_windDirection = EDIT_WIND_NONE;
    // Ends a running wind; otherwise its next tick would jump away from the normal playback just
    // started.
    fastTimer->stop();
    CheckPlayingButtons(true);
}

// Play is a toggle button that only the locking step turns off; after a
// press that started nothing it shows "not playing".
void Edit::on_Play_released() {
    if (!Play->isDown()) Play->setChecked(m_playing);
}

void Edit::on_PlayStopAction() {
    if (m_playing) {
        on_Stop_pressed();
        return;
    }
    on_Play_pressed();
    // A shortcut or menu trigger brings no button release, so the check state is settled here.
    if (!Play->isDown()) Play->setChecked(m_playing);
}

// Stopped playback; pressed while stopped the cursor and the play start
// change places, so Stop twice returns to where the cursor was.
void Edit::on_Stop_pressed() {
    CheckPlayingButtons(false);
    m_windDirection = EDIT_WIND_NONE;
    fastTimer->stop();
    if (m_playing) {
        m_playing = false;
        env->KickTime(0);
    } else {
        // Read before SetCurrentTime moves the cursor, or the old position would be lost. With the
        // cursor at 5000 ms and the play start at 2000, they become 2000 and 5000; the next press
        // swaps them back.
        const qint64 cursorMs = static_cast<qint64>(env->cursor) * ENVELOPE_MS_PER_UNIT;
        env->SetCurrentTime(static_cast<int>(m_playStartMs));
        m_playStartMs = cursorMs;
        env->KickTime(0);
    }
    emit EditStop();
}

// Starts winding back: a jump of 2 s, then 0.5 s of playback per tick, so from 10 s it plays about
// 8.0 to 8.5 s and next starts near 6.5 s. m_playStartMs is not changed, so Stop can still return
// to the last Play position.
void Edit::on_Rew_clicked() {
    const qint64 target = static_cast<qint64>(env->cursor) * ENVELOPE_MS_PER_UNIT - WIND_STEP_MS;
    // Less than 2 s from the beginning there is no room for a step; exactly 2 s plays from 0.
    if (target < 0) return;
    emit EditPlay(target);
    fastTimer->start(WIND_TICK_MS);
    m_playing = true;
    m_windDirection = EDIT_WIND_REWIND;
    CheckPlayingButtons(true);
}

void Edit::on_FFwd_clicked() {
    const qint64 target = static_cast<qint64>(env->cursor) * ENVELOPE_MS_PER_UNIT + WIND_STEP_MS;
    env->NewCurrentTime(static_cast<int>(target));
    // The cursor is moved before this test. At the end the counters are refreshed and nothing
    // starts, and a playback already running is left as it is.
    if (env->cursor >= env->total) {
        Envelope_NewTime();
        return;
    }
    emit EditPlay(target);
    fastTimer->start(WIND_TICK_MS);
    m_playing = true;
    m_windDirection = EDIT_WIND_FORWARD;
    CheckPlayingButtons(true);
}

// One wind step: between ticks the cursor has followed playback, so each
// step jumps 2 s from where playback got to.
void Edit::myfasttimer() {
    // The timer runs while m_playing is true, since both handlers here that clear the flag also
    // stop it. Running out of room therefore makes on_Stop_pressed stop playback and not swap
    // cursor and play start.
    const qint64 at = static_cast<qint64>(env->cursor) * ENVELOPE_MS_PER_UNIT;
    if (m_windDirection == EDIT_WIND_REWIND) {
        if (at >= WIND_STEP_MS)
            emit EditPlay(at - WIND_STEP_MS);
        else
            on_Stop_pressed();
    } else if (m_windDirection == EDIT_WIND_FORWARD) {
        const qint64 target = at + WIND_STEP_MS;
        if (target / ENVELOPE_MS_PER_UNIT < env->total)
            emit EditPlay(target);
        else
            on_Stop_pressed();
    }
}

void Edit::newPlayingSample(int ms) {
    // Positions that arrive after a stop are dropped, so they cannot move the cursor away from
    // where the stop put it.
    if (!m_playing) return;
    env->NewCurrentTime(ms);
    const qint64 moved = ms - s_lastRefreshMs;
    // The cursor follows each position, but the texts and the overview wait for a move of more
    // than 200 ms. Both directions count because rewinding and clicks jump back: after a refresh
    // at 1000, 1200 waits and 1201 refreshes.
    if (moved > COUNTER_REFRESH_MS || moved < -COUNTER_REFRESH_MS) {
        s_lastRefreshMs = ms;
        Envelope_NewTime();
    }
}

// Playback that stopped within 0.2 s of the selection end stopped there:
// the cursor goes exactly onto the end.
void Edit::EditStopped() {
    CheckPlayingButtons(false);
    m_playing = false;
    m_windDirection = EDIT_WIND_NONE;
    fastTimer->stop();
    if (m_currentIndex >= 0 && m_currentIndex < m_entryCount &&
        static_cast<size_t>(m_currentIndex) < m_entries.size()) {
        const FileToPublish& entry = m_entries[static_cast<size_t>(m_currentIndex)];
        const int64_t rate = entry.sampleRate;
        // The rate must be positive because the snap divides by it, and parts[0] must exist
        // because it holds the selection end.
        if (entry.parts && entry.partCount > 0 && rate > 0) {
            const int64_t end = entry.parts[0].end;
            const int64_t at = static_cast<int64_t>(env->cursor) * ENVELOPE_MS_PER_UNIT * rate / 1000;
            const int64_t gap = end > at ? end - at : at - end;
            // At 8000 frames per second and an end at frame 80000, a cursor at 9900 ms is frame
            // 79200; the gap of 800 is below 1600, so the cursor goes to 10000 ms. At 9800 ms the
            // gap is exactly 1600 and the cursor stays.
            if (gap < rate / STOP_SNAP_DIVISOR) env->SetCurrentTime(static_cast<int>(end * 1000 / rate));
        }
    }
    env->KickTime(0);
    setFocus();
}

// The console plays on its own: the editor is locked until it stops.
void Edit::DisableEditWindow() {
    CheckPlayingButtons(true);
    // With the flag set, newPlayingSample lets the cursor follow this playback too, and
    // EditStopped later unlocks the controls.
    m_playing = true;
}

void Edit::Envelope_clicked(qlonglong ms) {
    env->setFocus();
    Envelope_NewTime();
    // During playback a click continues from the clicked place; when stopped it just refreshes the
    // counters.
    if (m_playing) emit EditPlay(ms);
}
