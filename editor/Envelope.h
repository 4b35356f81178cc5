// The editor's waveform (object name "env"): the level envelope of the
// shown record drawn from its 8-bit level overview in units of 20 ms, with
// the selection, the cursor and zoom. The view owns the selection: every
// change it makes is written at once into part 0 of the shown
// FileToPublish record (frames, end exclusive), where the edit operations
// read it. The records belong to the editor and must outlive their showing.
// GUI thread; a child of the editor's form. The editor reads the public
// state directly.
#pragma once

#include <QFrame>
#include <QList>
#include <QModelIndex>
#include <QPainterPath>
#include <QTimer>
#include <cstdint>
#include <memory>

#include "FileToPublish.h"

enum : int {
    ENVELOPE_MARGIN = 6,          // pixels around the drawing area
    ENVELOPE_UNITS_PER_SECOND = 50,
    ENVELOPE_MS_PER_UNIT = 20,
    ENVELOPE_MIN_SELECTION = 25,  // units: a drag never selects less than this
    ENVELOPE_DRAG_SLACK = 2,      // pixels a press may wander before a drag starts
    ENVELOPE_MIN_ZOOM_WIDTH = 13, // a narrower widget neither zooms nor reduces per column
    ENVELOPE_REPAINT_MS = 20,
};

class Envelope : public QFrame {
    Q_OBJECT
public:
    explicit Envelope(QWidget* parent = nullptr);
    ~Envelope() override;

    void SetFile(FileToPublish* records, int count, int index);
    // The one shown record was moved by its owner to `record`, unchanged:
    // the view follows it and keeps its cursor, selection and zoom.
    void RecordMoved(FileToPublish* record);
    // Previews a level change over the selection; returns whether it clips.
    bool SetLevel(double dB);
    void SetCurrentTime(int ms);
    void NewCurrentTime(int ms);
    void KickTime(int step);
    void MoveToChg(int direction);
    void setZoom(int direction);
    void setDisplayStart(int unit);
    void FileSelectionChanged(const QList<QModelIndex>& rows);
    int PointtoTime(QPoint p) const;
    int TimetoPoint(int t) const;

    // Frames in one unit of the shown record (0 with nothing shown).
    int framesPerUnit() const;
    // Units of the shown record.
    int shownUnits() const;

    double levelFactor = 1.0;
    bool clip = false;
    QPainterPath envPath;
    std::unique_ptr<uint16_t[]> unitLevels;
    std::unique_ptr<int[]> recordStarts;
    int total = 0;
    int pressX = 0;
    int pressY = 0;
    int cursor = 0;
    int selStart = 0;
    int selEnd = 0;
    FileToPublish* shownRecord = nullptr;
    int shownCount = 0;
    int span = 0;
    int displayStart = 0;
    QList<int> selectedRows;
    QTimer* repaintTimer = nullptr;
    bool pressed = false;

signals:
    void Clicked(qlonglong ms);
    void NewTime();
    void NewLength(qlonglong ms);
    void NewZoomDisplay(int displayStart, int totalw, int displayw);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    int drawWidth() const { return width() - 2 * ENVELOPE_MARGIN; }
    int drawHeight() const { return height() - 2 * ENVELOPE_MARGIN; }
    void follow();
    void setPartStart(int unit);
    void setPartEnd(int unit);
    void setPartEndFrames(int64_t frames);
};
