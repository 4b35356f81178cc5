// Selection controls, the counters and the immediate storing of a changed
// selection into the recording's part markers or the open playlist.
#include <QApplication>
#include <QLabel>
#include <QPushButton>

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
};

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

void Edit::on_SetStart_clicked() {
    if (!m_currentEntry || !m_currentEntry->parts) return;
    const int length = env->shownUnits();
    const int fpu = m_currentEntry->sampleRate / ENVELOPE_UNITS_PER_SECOND;
    env->selStart = env->cursor;
    if (env->cursor > length - EDGE_UNITS) {
        env->selStart = 0;
        env->selEnd = length;
        m_currentEntry->parts[0].end = m_currentEntry->totalFrames;
    } else if (env->selStart >= env->selEnd) {
        env->selEnd = length;
        m_currentEntry->parts[0].end = m_currentEntry->totalFrames;
    }
    env->update();
    m_currentEntry->parts[0].start = static_cast<int64_t>(env->selStart) * fpu;
    Envelope_NewLength(static_cast<qint64>(env->selEnd - env->selStart) * ENVELOPE_MS_PER_UNIT);
    setFocus();
}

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
    setFocus();
}

void Edit::on_KickBack_clicked() { env->KickTime(-1); }
void Edit::on_KickFwd_clicked() { env->KickTime(1); }

void Edit::Envelope_NewTime() {
    const int u = env->cursor;
    const qint64 ms = static_cast<qint64>(u) * ENVELOPE_MS_PER_UNIT;
    CursorTime->setText(lengthText(ms));
    updateOverview();
}

void Edit::updateOverview() {
    const int length = env->shownUnits();
    if (length <= 0) {
        sliderback->selStart = sliderback->selLength = sliderback->cursor = 0;
    } else {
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
    if (ms < 0 || m_handingOver || m_entryCount == 0 || m_entries.empty()) return;
    bool stored;
    if (m_playlist) {
        stored = m_playlist->WriteNewParts(m_entries.data(), m_entryCount);
    } else {
        filepublish parts(nullptr);
        stored = parts.WriteNewParts(m_entries.data(), m_entryCount) == 0;
    }
    if (!stored) {
        warn(tr("File error"), tr("The selection could not be stored in the file.\nThe file stays as it was."));
        return;
    }
    emit NewPlayFile(QString());
}
