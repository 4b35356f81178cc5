#include "LevelMeterWidget.h"

#include <QColor>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QStaticText>
#include <QTimer>
#include <algorithm>

namespace {

// The scale between the bars: its labels and the segment each stands at.
struct ScaleMark {
    const char* label;
    int segment;
};
constexpr ScaleMark kScale[] = {
    {"-40", 4}, {"-25", 15}, {"-20", 24}, {"-15", 32}, {"-10", 40}, {"-6", 47}, {"-3", 53}, {" 0", 58},
};

// Below this many dB a value lights nothing.
constexpr int kLowestShownDb = 70;
// Three bars or more tell neighbouring channels apart by their unlit colour.
constexpr int kChannelsForOddColour = 3;
// The quality cells drawn green and those drawn in the top colour.
constexpr int kGoodCells = 2;
constexpr int kTopCells = 4;

const QColor kOverColour(232, 52, 35);
const QColor kTopColour(255, 148, 0);
const QColor kGoodColour(20, 216, 20);
const QColor kUnlitColour(135, 130, 108);
const QColor kQualityGroundColour(116, 110, 86);


}  // namespace

LevelMeter::LevelMeter(QWidget* parent)
    : QWidget(parent),
      m_scaleFont(QStringLiteral("Arial")),
      m_lit(Qt::black),
      m_over(kOverColour),
      m_top(kTopColour),
      m_good(kGoodColour),
      m_unlit(kUnlitColour),
      m_unlitOdd(kUnlitColour),
      m_qualityGround(kQualityGroundColour),
      m_text(Qt::black) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_runLit.reserve(LEVEL_CHANNELS * SEGMENTS);
    m_runUnlit.reserve(LEVEL_CHANNELS * SEGMENTS);
    m_runUnlitOdd.reserve(LEVEL_CHANNELS * SEGMENTS);
    for (const ScaleMark& mark : kScale) {
        QStaticText text(QString::fromLatin1(mark.label));
        text.setPerformanceHint(QStaticText::AggressiveCaching);
        m_scaleTexts.push_back(text);
    }
}

LevelMeter::~LevelMeter() = default;

void LevelMeter::setSource(Source source) { m_source = std::move(source); }

bool LevelMeter::isPolling() const { return m_timer && m_timer->isActive(); }

void LevelMeter::Start(bool on) {
    if (on) {
        m_remote = ConnectionQuality{};
        m_local = ConnectionQuality{};
        if (!m_timer) {
            m_timer = new QTimer(this);  // owned by the meter
            m_timer->setTimerType(Qt::PreciseTimer);
            connect(m_timer, &QTimer::timeout, this, &LevelMeter::myTimer);
        }
        m_timer->start(POLL_MS);
        return;
    }
    if (m_timer) m_timer->stop();
    myTimer();
}

void LevelMeter::Clear() {
    for (Direction* d : {&m_send, &m_receive}) {
        d->quality = -1;
        std::fill(std::begin(d->bar), std::end(d->bar), 0);
        std::fill(std::begin(d->peak), std::end(d->peak), 0);
        std::fill(std::begin(d->over), std::end(d->over), 0);
    }
    m_remote = ConnectionQuality{};
    m_local = ConnectionQuality{};
}

int LevelMeter::segmentsFor(int dB) {
    if (dB < 0) dB = 0;
    if (dB >= kLowestShownDb) return 0;
    return std::max(0, SEGMENTS - (7 * dB) / 8);
}

int LevelMeter::qualityCells(int jitter, int perCell) {
    if (jitter < 0) return 0;
    return std::min(jitter / perCell + 1, static_cast<int>(QUALITY_CELLS));
}

void LevelMeter::buildSegments(Direction& d, int rows, int rowHeight) {
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < SEGMENT_RECTS; ++i)
            d.segments[j][i] = QRect(m_step * i, j * rowHeight, m_segmentWidth, rowHeight);
}

void LevelMeter::SetChannels(int receiveChannels, int sendChannels) {
    auto apply = [this](Direction& d, int count) {
        if (count == LEVEL_NO_ENGINE) count = 2;
        count = std::clamp(count, 0, static_cast<int>(LEVEL_CHANNELS));
        // Any change of the count changes the layout (one bar or two, rows
        // per bar), so the whole widget is drawn again.
        if (count != d.channels) m_fullRepaints = FULL_REPAINTS;
        d.channels = count;
        d.rowHeight = count == 0 ? 0 : d.height / count;
        buildSegments(d, count, d.rowHeight);
    };
    apply(m_receive, receiveChannels);
    apply(m_send, sendChannels);
}

void LevelMeter::setColors(QString& top, QString& unlit, QString& lit, QString& text) {
    m_top = QBrush(QColor::fromString(top));
    const QColor unlitColour = QColor::fromString(unlit);
    m_unlit = QBrush(unlitColour);
    m_unlitOdd = QBrush(unlitColour);
    m_qualityGround = QBrush(unlitColour);
    m_lit = QBrush(QColor::fromString(lit));
    m_text = QBrush(QColor::fromString(text));
    update();
}

void LevelMeter::myTimer() {
    level sent{};
    level received{};
    sent.channels = LEVEL_NO_ENGINE;
    received.channels = LEVEL_NO_ENGINE;
    if (m_source.levels) m_source.levels(&sent, &received);
    SetChannels(received.channels, sent.channels);

    m_remote.jitterPercent = -1;
    m_local.jitterPercent = -1;
    if (m_source.quality) m_source.quality(&m_remote, &m_local);
    m_send.quality = qualityCells(m_remote.jitterPercent, REMOTE_JITTER_PER_CELL);
    m_receive.quality = qualityCells(m_local.jitterPercent, LOCAL_JITTER_PER_CELL);

    for (int i = 0; i < m_send.channels; ++i) {
        const int peak = sent.peak[i];
        m_send.over[i] = (peak & METER_CLIP_FLAG) ? 1 : 0;
        m_send.bar[i] = segmentsFor(sent.bar[i]);
        m_send.peak[i] = segmentsFor(peak & 0xFFFF);
    }
    for (int i = 0; i < m_receive.channels; ++i) {
        m_receive.bar[i] = segmentsFor(received.bar[i]);
        m_receive.peak[i] = segmentsFor(received.peak[i]);
    }

    if (m_fullRepaints > 0) {
        update();
        return;
    }
    QRegion strips(0, m_sendTop, width(), m_send.height);
    strips += QRect(0, m_receiveTop, width(), m_receive.height);
    repaint(strips);
}

void LevelMeter::layout() {
    const int w = width();
    const int h = height();
    m_gap = ((h + 20) / 20) & 0xFE;
    const bool both = m_send.channels != 0 && m_receive.channels != 0;
    const int barHeight = ((both ? h / 3 : h / 2)) & ~1;
    m_send.height = barHeight;
    m_receive.height = barHeight;
    m_scaleTextSize = h - 2 * (barHeight + m_gap);
    const bool showQuality = m_source.showQuality ? m_source.showQuality() : true;
    m_qualityColumns = showQuality ? QUALITY_COLUMNS : 0;
    m_step = std::max(1, w / (m_qualityColumns + SEGMENTS));
    m_segmentWidth = std::max(1, m_step - m_gap / 2);
    m_barOrigin = QPoint(m_step * m_qualityColumns, 0);

    if (QSize(w, h) != m_lastSize) {
        m_scaleFont.setPixelSize(std::max(1, m_scaleTextSize));
        m_scaleAdvance.clear();
        const QFontMetrics metrics(m_scaleFont);
        for (const ScaleMark& mark : kScale) m_scaleAdvance.push_back(metrics.horizontalAdvance(QString::fromLatin1(mark.label)));
        m_scaleFontHeight = metrics.height();
        m_lastSize = QSize(w, h);
        // Two rows per bar until the next poll brings the real counts.
        for (Direction* d : {&m_send, &m_receive}) {
            if (d->channels != 2) m_fullRepaints = FULL_REPAINTS;
            d->channels = 2;
            d->rowHeight = barHeight / 2;
            buildSegments(*d, 2, d->rowHeight);
        }
    }
    if (both) {
        m_sendTop = 0;
        m_receiveTop = h - barHeight;
    } else {
        m_sendTop = (h - barHeight) / 2 + m_gap;
        m_receiveTop = m_sendTop;
    }
    if (m_fullRepaints > 0) --m_fullRepaints;
}

void LevelMeter::drawStrip(QPainter& p, const Direction& d, int top, bool sentSide) {
    if (d.channels == 0) return;
    p.save();
    if (d.quality > 0 && m_qualityColumns > 0) {
        const int width = m_barOrigin.x() - m_gap / 2;
        const int cell = width / QUALITY_CELLS;
        p.fillRect(0, top, width, d.height, m_qualityGround);
        p.fillRect(0, top, cell * std::min(d.quality, static_cast<int>(kGoodCells)), d.height, m_good);
        if (d.quality > kGoodCells)
            p.fillRect(kGoodCells * cell, top, cell * (std::min(d.quality, static_cast<int>(kTopCells)) - kGoodCells),
                       d.height, m_top);
        if (d.quality == QUALITY_CELLS) p.fillRect(kTopCells * cell, top, width - kTopCells * cell, d.height, m_over);
    }
    p.translate(m_barOrigin.x(), top);

    m_runLit.clear();
    m_runUnlit.clear();
    m_runUnlitOdd.clear();
    const bool oddColour = d.channels >= kChannelsForOddColour;
    for (int j = 0; j < d.channels; ++j) {
        const int bar = std::clamp(d.bar[j], 0, static_cast<int>(SEGMENTS));
        std::vector<QRect>& unlit = (oddColour && (j & 1)) ? m_runUnlitOdd : m_runUnlit;
        unlit.insert(unlit.end(), &d.segments[j][bar], &d.segments[j][SEGMENTS]);
        m_runLit.insert(m_runLit.end(), &d.segments[j][0], &d.segments[j][bar]);
    }
    auto drawRun = [&p](const std::vector<QRect>& run, const QBrush& brush) {
        if (run.empty()) return;
        p.setBrush(brush);
        p.drawRects(run.data(), static_cast<int>(run.size()));
    };
    drawRun(m_runUnlit, m_unlit);
    drawRun(m_runUnlitOdd, m_unlitOdd);
    drawRun(m_runLit, m_lit);

    for (int j = 0; j < d.channels; ++j) {
        const int peak = std::clamp(d.peak[j], 0, static_cast<int>(SEGMENTS));
        if (peak < 2) continue;
        const QBrush* brush = &m_lit;
        if (sentSide && d.over[j])
            brush = &m_over;
        else if (sentSide && peak == SEGMENTS)
            brush = &m_top;
        p.setBrush(*brush);
        p.drawRects(&d.segments[j][peak - 2], 2);
    }
    p.restore();
}

void LevelMeter::paintEvent(QPaintEvent* event) {
    layout();
    QPainter p(this);
    const QRect area = event->rect();
    // Every pixel asked for is drawn: the gaps show the window colour.
    p.fillRect(area, palette().window());
    p.setPen(Qt::NoPen);

    const int h = height();
    const bool both = m_send.channels != 0 && m_receive.channels != 0;
    if (both && area.top() < h - m_receive.height && area.bottom() > m_send.height) {
        p.setFont(m_scaleFont);
        p.setPen(QPen(m_text, 1));
        p.setBrush(m_text);
        const int textTop = h / 2 - m_scaleFontHeight / 2;
        for (int i = 0; i < static_cast<int>(std::size(kScale)); ++i) {
            const QStaticText& text = m_scaleTexts[i];
            const int advance = m_scaleAdvance[i];
            const int x = m_step * kScale[i].segment - advance / 2 + m_segmentWidth / 2 + m_barOrigin.x();
            p.drawStaticText(x, textTop, text);
        }
        p.setPen(Qt::NoPen);
        const int tickWidth = m_gap / 2;
        for (const ScaleMark& mark : kScale) {
            const int x = m_step * mark.segment + m_segmentWidth + m_barOrigin.x();
            p.fillRect(x, m_sendTop + m_send.height, tickWidth, m_gap, m_text);
            p.fillRect(x, m_receiveTop - m_gap, tickWidth, m_gap, m_text);
        }
    }
    if (area.top() < m_sendTop + m_send.height) drawStrip(p, m_send, m_sendTop, true);
    if (area.bottom() > m_receiveTop) drawStrip(p, m_receive, m_receiveTop, false);
}
