#include "Envelope.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "GetdB.h"

namespace {
const QColor kRecordBack(0x9E, 0x98, 0x80);
const QColor kEnvelope(0x4E, 0x4C, 0x3F);
const QColor kSelection(255, 255, 255, 40);
const QColor kClipSelection(255, 0, 0, 40);
const QColor kCursor(0xE8, 0x34, 0x23);
constexpr int kMaxLevel = 255;
}  // namespace

Envelope::Envelope(QWidget* parent) : QFrame(parent) {
    setObjectName("env");
    GetdB(0);
    repaintTimer = new QTimer(this);
    repaintTimer->setSingleShot(true);
    connect(repaintTimer, &QTimer::timeout, this, [this] { update(); });
}

Envelope::~Envelope() = default;

int Envelope::framesPerUnit() const {
    return shownRecord ? shownRecord->sampleRate / ENVELOPE_UNITS_PER_SECOND : 0;
}

int Envelope::shownUnits() const {
    if (!recordStarts || shownCount <= 0) return 0;
    return recordStarts[1] - recordStarts[0];
}

void Envelope::setPartStart(int unit) {
    if (shownRecord && shownRecord->parts && shownRecord->partCount > 0)
        shownRecord->parts[0].start = static_cast<int64_t>(unit) * framesPerUnit();
}

void Envelope::setPartEnd(int unit) { setPartEndFrames(static_cast<int64_t>(unit) * framesPerUnit()); }

void Envelope::setPartEndFrames(int64_t frames) {
    if (shownRecord && shownRecord->parts && shownRecord->partCount > 0) shownRecord->parts[0].end = frames;
}

void Envelope::SetFile(FileToPublish* records, int count, int index) {
    selectedRows.clear();
    cursor = 0;
    levelFactor = 1.0;
    clip = false;
    shownRecord = nullptr;
    shownCount = 0;
    if (records) {
        shownRecord = (count > 0 && index >= 0 && index < count) ? &records[index] : &records[0];
        shownCount = (index >= 0 && count > 0) ? 1 : count;
    }
    unitLevels.reset();
    recordStarts.reset();
    selStart = selEnd = total = 0;
    if (shownRecord && shownCount > 0) {
        recordStarts = std::make_unique<int[]>(static_cast<size_t>(shownCount) + 1);
        recordStarts[0] = 0;
        for (int i = 0; i < shownCount; ++i) {
            const FileToPublish& r = shownRecord[i];
            const int fpu = r.sampleRate / ENVELOPE_UNITS_PER_SECOND;
            const int units = fpu > 0 && r.totalFrames > 0 ? r.totalFrames / fpu : 0;
            recordStarts[i + 1] = recordStarts[i] + units;
        }
        total = recordStarts[shownCount];
    }
    if (total > 0) {
        unitLevels = std::make_unique<uint16_t[]>(static_cast<size_t>(total));
        for (int i = 0; i < shownCount; ++i) {
            FileToPublish& r = shownRecord[i];
            const int64_t u = recordStarts[i + 1] - recordStarts[i];
            if (r.partCount <= 0 || !r.parts) {
                // The record's owner frees its part list with array delete.
                delete[] r.parts;
                r.parts = new PublishPart[1];
                r.parts[0] = {0, u * (r.sampleRate / ENVELOPE_UNITS_PER_SECOND)};
                r.partCount = 1;
            }
            const int64_t levels = r.levels ? r.levelCount : 0;
            for (int64_t j = 1; j <= u; ++j) {
                const int64_t from = levels * (j - 1) / u;
                const int64_t to = levels * j / u;
                int peak = 0;
                for (int64_t k = from; k < to; ++k) peak = std::max(peak, static_cast<int>(r.levels[k]));
                unitLevels[static_cast<size_t>(recordStarts[i] + j - 1)] = static_cast<uint16_t>(peak);
            }
        }
        if (shownCount == 1) {
            const int fpu = framesPerUnit();
            selStart = static_cast<int>(shownRecord->parts[0].start / fpu);
            selEnd = static_cast<int>(shownRecord->parts[0].end / fpu);
        } else {
            selStart = 0;
            selEnd = total;
        }
    }
    emit NewLength(static_cast<qlonglong>(selStart - selEnd) * ENVELOPE_MS_PER_UNIT);
    span = total;
    displayStart = 0;
    emit NewZoomDisplay(0, total, total);
    update();
}

int Envelope::PointtoTime(QPoint p) const {
    if (p.x() <= ENVELOPE_MARGIN || total == 0 || span == 0) return 0;
    const int w = drawWidth();
    if (w <= 0) return displayStart;
    const int64_t t = static_cast<int64_t>(p.x() - ENVELOPE_MARGIN) * span / w + displayStart;
    return static_cast<int>(std::min<int64_t>(total, t));
}

int Envelope::TimetoPoint(int t) const {
    const int w = drawWidth();
    if (t < displayStart) return 0;
    if (t > displayStart + span) return w;
    if (span == 0) return 0;
    return static_cast<int>(static_cast<int64_t>(t - displayStart) * w / span);
}

void Envelope::follow() {
    if (cursor < displayStart) displayStart = cursor - span / 2;
    if (displayStart < 0 || displayStart + span < cursor) {
        if (displayStart + span < cursor) displayStart = cursor - span / 4;
        displayStart = std::max(0, displayStart);
    }
    if (displayStart + span > total) displayStart = total - span;
}

void Envelope::KickTime(int step) {
    if (step == 0) {
        emit NewTime();
        return;
    }
    const int p = std::clamp(cursor + step, 0, total);
    if (cursor == selStart) {
        selStart = p;
        if (selEnd < p) selEnd = p;
        cursor = p;
        if (shownCount == 1) setPartStart(p);
        emit NewLength(static_cast<qlonglong>(selEnd - p) * ENVELOPE_MS_PER_UNIT);
    } else if (cursor == selEnd) {
        selEnd = p;
        if (selStart > p) selStart = p;
        cursor = p;
        if (shownCount == 1) setPartEnd(p);
        emit NewLength(static_cast<qlonglong>(p - selStart) * ENVELOPE_MS_PER_UNIT);
    } else {
        cursor = p;
    }
    emit NewTime();
    update();
}

void Envelope::MoveToChg(int direction) {
    if (direction > 0) {
        if (cursor < selStart)
            cursor = selStart;
        else if (cursor < selEnd)
            cursor = selEnd;
        else
            cursor = total;
    } else if (direction < 0) {
        if (selEnd < cursor)
            cursor = selEnd;
        else if (selStart < cursor)
            cursor = selStart;
        else
            cursor = 0;
    } else {
        cursor = selStart;
    }
    follow();
    emit NewZoomDisplay(displayStart, total, span);
    emit NewTime();
    update();
}

void Envelope::SetCurrentTime(int ms) {
    const int u = std::min(ms / ENVELOPE_MS_PER_UNIT, total);
    if (u == cursor) return;
    cursor = u;
    if (!isVisible()) return;
    if (displayStart <= u && u < displayStart + span) {
        update();
        return;
    }
    follow();
    emit NewZoomDisplay(displayStart, total, span);
    update();
}

void Envelope::NewCurrentTime(int ms) {
    const int u = std::clamp(ms / ENVELOPE_MS_PER_UNIT, 0, total);
    if (u == cursor) return;
    const int oldX = TimetoPoint(cursor);
    cursor = u;
    if (!isVisible()) return;
    if (u >= displayStart && u < displayStart + span) {
        const int newX = TimetoPoint(u);
        const int left = std::min(oldX, newX) + ENVELOPE_MARGIN - 1;
        const int right = std::max(oldX, newX) + ENVELOPE_MARGIN + 1;
        update(QRect(left, 0, right - left + 1, height()));
        return;
    }
    follow();
    emit NewZoomDisplay(displayStart, total, span);
    update();
}

void Envelope::setZoom(int direction) {
    const int w = drawWidth();
    if (total == 0 || width() < ENVELOPE_MIN_ZOOM_WIDTH || w <= 0) return;
    if (direction > 0 && span <= w / 4) return;
    int x;
    if (cursor < displayStart)
        x = 0;
    else if (cursor > displayStart + span)
        x = w;
    else
        x = span ? static_cast<int>(static_cast<int64_t>(cursor - displayStart) * w / span) : 0;
    span = direction > 0 ? span / 2 : span * 2;
    span = std::max(span, w / 8);
    int t = 0;
    if (x > ENVELOPE_MARGIN)
        t = static_cast<int>(std::min<int64_t>(total, displayStart + static_cast<int64_t>(span) * (x - ENVELOPE_MARGIN) / w));
    displayStart = std::max(0, cursor + displayStart - t);
    if (displayStart + span > total) {
        displayStart = total - span;
        if (displayStart < 0) {
            displayStart = 0;
            span = total;
        }
    }
    follow();
    emit NewZoomDisplay(displayStart, total, span);
    update();
}

void Envelope::setDisplayStart(int unit) {
    displayStart = unit;
    if (!repaintTimer->isActive()) repaintTimer->start(ENVELOPE_REPAINT_MS);
}

void Envelope::FileSelectionChanged(const QList<QModelIndex>& rows) {
    selectedRows.clear();
    for (const QModelIndex& i : rows) selectedRows.append(i.row());
    update();
}

void Envelope::RecordMoved(FileToPublish* record) {
    if (shownRecord && shownCount == 1) shownRecord = record;
}

bool Envelope::SetLevel(double dB) {
    if (dB != 0) {
        levelFactor = std::pow(10.0, dB / 20.0);
        clip = false;
        for (int u = std::max(0, selStart); u < selEnd && u < total; ++u) {
            const int v = static_cast<int>(unitLevels[static_cast<size_t>(u)] * levelFactor);
            if (GetdB(std::min(v, kMaxLevel)) >= DB_CLIP_TENTHS) clip = true;
        }
    } else {
        levelFactor = 1.0;
        clip = false;
    }
    update();
    return clip;
}

void Envelope::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    pressX = p.x();
    pressY = p.y();
    cursor = PointtoTime(p);
    emit Clicked(static_cast<qlonglong>(cursor) * ENVELOPE_MS_PER_UNIT);
    update();
    pressed = true;
}

void Envelope::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() != Qt::LeftButton) return;
    const QPoint p = event->position().toPoint();
    const int u = shownUnits();
    const int64_t frames = shownRecord ? shownRecord->totalFrames : 0;
    if (pressed) {
        if (std::abs(p.x() - pressX) <= ENVELOPE_DRAG_SLACK) return;
        if (shownRecord) {
            selStart = cursor;
            if (cursor > u - ENVELOPE_MIN_SELECTION) {
                selStart = 0;
                selEnd = u;
                setPartEndFrames(frames);
            } else if (cursor >= selEnd) {
                selEnd = u;
                setPartEndFrames(frames);
            }
            update();
            setPartStart(selStart);
            emit NewLength(static_cast<qlonglong>(selEnd - selStart) * ENVELOPE_MS_PER_UNIT);
        }
        pressed = false;
    }
    bool whole = true;
    if (shownRecord && p.x() > ENVELOPE_MARGIN) {
        cursor = selEnd = PointtoTime(p);
        if (selEnd >= ENVELOPE_MIN_SELECTION) {
            whole = false;
            if (selStart >= selEnd) {
                selStart = 0;
                setPartStart(0);
            }
        }
    }
    if (whole) {
        if (p.x() <= ENVELOPE_MARGIN) cursor = 0;
        if (!shownRecord) return;
        setPartEndFrames(frames);
        selEnd = u;
        selStart = 0;
        setPartStart(0);
    }
    update();
    if (!whole) setPartEnd(selEnd);
    emit NewLength(static_cast<qlonglong>(selEnd - selStart) * ENVELOPE_MS_PER_UNIT);
}

void Envelope::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    const int w = drawWidth();
    const int h = drawHeight();
    if (w <= 0 || h <= 0) return;
    QPainter p(this);
    p.translate(ENVELOPE_MARGIN, ENVELOPE_MARGIN);
    p.setClipRect(0, 0, w, h);
    if (span == 0) return;
    for (int i = 0; i < shownCount; ++i) {
        const int first = recordStarts[i] - displayStart;
        const int units = recordStarts[i + 1] - recordStarts[i];
        const int x = static_cast<int>(static_cast<int64_t>(w) * first / span);
        const int rw = static_cast<int>(static_cast<int64_t>(w) * units / span);
        p.fillRect(x, 0, rw, h, kRecordBack);
    }
    if (total == 0) return;
    auto yOf = [h](int value) { return h * GetdB(std::min(value, kMaxLevel)) / DB_FLOOR_TENTHS; };
    auto scaled = [this](int level) { return static_cast<int>(level * levelFactor); };
    envPath = QPainterPath();
    bool firstPoint = true;
    auto addPoint = [&](int x, int y) {
        if (firstPoint) {
            envPath.moveTo(x, y);
            firstPoint = false;
        } else {
            envPath.lineTo(x, y);
        }
    };
    if (span > w && width() >= ENVELOPE_MIN_ZOOM_WIDTH) {
        int from = 0;
        for (int x = 0; x < w; ++x) {
            int to = static_cast<int>(static_cast<int64_t>(span) * x / w);
            if (to <= from) to = from + 1;
            int value = 0;
            for (int k = from; k < to; ++k) {
                const int unit = displayStart + k;
                if (unit >= 0 && unit < total) value = std::max(value, static_cast<int>(unitLevels[static_cast<size_t>(unit)]));
            }
            const int last = displayStart + to - 1;
            const int next = displayStart + to;
            if (last >= selStart && next < selEnd) value = scaled(value);
            addPoint(x, yOf(value));
            from = to;
        }
    } else {
        for (int i = 0; i < span; ++i) {
            const int unit = displayStart + i;
            int value = unit >= 0 && unit < total ? unitLevels[static_cast<size_t>(unit)] : 0;
            if (unit > selStart && unit < selEnd) value = scaled(value);
            addPoint(static_cast<int>(static_cast<int64_t>(w) * i / span), yOf(value));
        }
    }
    envPath.lineTo(w, h);
    envPath.lineTo(0, h);
    envPath.closeSubpath();
    p.setPen(kEnvelope);
    p.setBrush(kEnvelope);
    p.drawPath(envPath);
    const int x0 = TimetoPoint(selStart);
    const int x1 = std::max(x0 + 1, TimetoPoint(selEnd));
    p.fillRect(x0, 0, x1 - x0, h, clip ? kClipSelection : kSelection);
    p.setPen(kCursor);
    const int xc = std::min(TimetoPoint(cursor), w - 1);
    p.drawLine(xc, 0, xc, h);
}
