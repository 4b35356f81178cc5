// The zuze console's level meter: two horizontal bars of 60 segments, the
// level sent to the network on top and the level received below, each with
// a peak marker, a dB scale between them and a five-cell connection-quality
// bar on the left of each.
// It maps the values it polls to segments and draws them; attack, decay and
// peak hold belong to the engine's metering.
// Threads: GUI thread only (the poll timer, the reads and the paint pass).
// Lifetime: a child of the console form; owns its poll timer.
#pragma once

#include <QBrush>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QStaticText>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "ConnectionQuality.h"
#include "LevelMeter.h"
#include "MeterLevels.h"

class QTimer;

class LevelMeter : public QWidget {
    Q_OBJECT
public:
    enum : int {
        SEGMENTS = 60,
        SEGMENT_RECTS = 62,      // rectangles computed per channel
        RECTS_PER_CHANNEL = 80,
        QUALITY_COLUMNS = 5,
        QUALITY_CELLS = 5,
        POLL_MS = 30,
        FULL_REPAINTS = 4,
        REMOTE_JITTER_PER_CELL = 250,
        LOCAL_JITTER_PER_CELL = 25,
    };

    // Where a poll step reads its values: the console connects these to the
    // controller. Without a reader both directions read as "no engine" and
    // the quality bars stay hidden.
    struct Source {
        // Fills the sent and the received reading.
        std::function<void(level* sent, level* received)> levels;
        // Fills the record reported by the far end and the local one.
        std::function<void(ConnectionQuality* remote, ConnectionQuality* local)> quality;
        // The show-connection-quality switch; on when not given.
        std::function<bool()> showQuality;
    };

    explicit LevelMeter(QWidget* parent = nullptr);
    ~LevelMeter() override;

    void setSource(Source source);

    // Starts polling every 30 ms, or stops and polls once more.
    void Start(bool on);
    void Clear();
    void SetChannels(int receiveChannels, int sendChannels);
    void setColors(QString& top, QString& unlit, QString& lit, QString& text);

    // Segments lit for a value in dB below full scale.
    static int segmentsFor(int dB);
    // Quality cells for a jitter figure and the figure per cell.
    static int qualityCells(int jitter, int perCell);

    // What the last poll step and layout left, for the console and tests.
    int sendChannels() const { return m_send.channels; }
    int receiveChannels() const { return m_receive.channels; }
    int sendQuality() const { return m_send.quality; }
    int receiveQuality() const { return m_receive.quality; }
    int segmentStep() const { return m_step; }
    int segmentWidth() const { return m_segmentWidth; }
    QPoint barOrigin() const { return m_barOrigin; }
    int sendTop() const { return m_sendTop; }
    int receiveTop() const { return m_receiveTop; }
    int barHeight() const { return m_send.height; }
    bool isPolling() const;

public slots:
    void myTimer();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Direction {
        int channels = 2;
        int bar[LEVEL_CHANNELS] = {};
        int peak[LEVEL_CHANNELS] = {};
        int over[LEVEL_CHANNELS] = {};
        int quality = -1;
        int height = 0;
        int rowHeight = 0;
        QRect segments[LEVEL_CHANNELS][RECTS_PER_CHANNEL];
    };

    void buildSegments(Direction& d, int rows, int rowHeight);
    void layout();
    void drawStrip(QPainter& p, const Direction& d, int top, bool peakInOver);

    QPoint m_barOrigin{0, 0};
    Direction m_receive;
    Direction m_send;
    QSize m_lastSize{0, 0};
    QTimer* m_timer = nullptr;  // child of the meter
    QFont m_scaleFont;
    int m_step = 1;
    int m_segmentWidth = 1;
    int m_gap = 0;
    int m_qualityColumns = QUALITY_COLUMNS;
    int m_fullRepaints = 0;
    int m_scaleTextSize = 0;
    int m_sendTop = 0;
    int m_receiveTop = 0;
    ConnectionQuality m_remote{};
    ConnectionQuality m_local{};
    Source m_source;

    QBrush m_lit;
    QBrush m_over;
    QBrush m_top;
    QBrush m_good;
    QBrush m_unlit;
    QBrush m_unlitOdd;
    QBrush m_qualityGround;
    QBrush m_text;

    // Reused by every paint pass, so a pass allocates nothing once warm.
    std::vector<QRect> m_runLit;
    std::vector<QRect> m_runUnlit;
    std::vector<QRect> m_runUnlitOdd;
    // The scale labels, their advances and the line height in the scale font.
    std::vector<QStaticText> m_scaleTexts;
    std::vector<int> m_scaleAdvance;
    int m_scaleFontHeight = 0;
};
