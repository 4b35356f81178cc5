// The level meter drawn into an image: lit segments, peak markers, the over
// colour, the quality cells, the one-bar layout, the width without quality
// columns and the channel limit.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <vector>

#include "TestApplication.h"
#include "LevelMeterWidget.h"

namespace {

// Drives a LevelMeter from a Reading that each test fills, then checks the pixels of the drawn
// image and the meter's own layout figures. The fixture connects the two by callbacks, so a
// changed reading shows only after the next poll. Sample points are computed from the meter's
// getters, and colours must match exactly, so a test depends on the layout being current when the
// image is taken. The last test checks the level-to-segment rule without a widget.
constexpr int kWidth = 650;
constexpr int kHeight = 60;
const QColor kLit(Qt::black);
// Not handed to setColors, like kGood, so both must equal colours that the meter holds itself.
const QColor kOver(232, 52, 35);
const QColor kTop(255, 148, 0);
const QColor kGood(20, 216, 20);
// The quality ground takes the unlit colour given to setColors.
const QColor kGround(135, 130, 108);
const QColor kText(0, 0, 255);

// What the fake controller reports to the meter.
struct Reading {
    level sent{};
    level received{};
    // A negative figure means no quality bar, so the cells stay out of a test until it sets both
    // values to zero or more.
    int remoteJitter = -1;
    int localJitter = -1;
    bool showQuality = true;

    // Starts with two channels each way and every bar and peak at LEVEL_NOTHING, so a test sets
    // only the values it is about and everything else stays dark.
    Reading() {
        sent.channels = 2;
        received.channels = 2;
        for (int i = 0; i < LEVEL_CHANNELS; ++i) {
            sent.bar[i] = sent.peak[i] = LEVEL_NOTHING;
            received.bar[i] = received.peak[i] = LEVEL_NOTHING;
        }
    }
};

class LevelMeterTest : public ::testing::Test {
protected:
    void SetUp() override {
        meter.resize(kWidth, kHeight);
        // These strings must stay equal to the constants above: #ff9400 is 255, 148, 0 (kTop) and
        // #87826c is 135, 130, 108 (kGround).
        QString top = "#ff9400", unlit = "#87826c", lit = "#000000", text = "#0000ff";
        meter.setColors(top, unlit, lit, text);
        LevelMeter::Source source;
        // The callbacks read the fixture's reading at the moment of the poll, so tests may change
        // it after SetUp without setting the source again.
        source.levels = [this](level* s, level* r) {
            *s = reading.sent;
            *r = reading.received;
        };
        source.quality = [this](ConnectionQuality* remote, ConnectionQuality* local) {
            remote->jitterPercent = reading.remoteJitter;
            local->jitterPercent = reading.localJitter;
        };
        source.showQuality = [this] { return reading.showQuality; };
        meter.setSource(source);
    }

    // One poll with the reading, drawn after a first layout at this size.
    QImage poll() {
        // The first grab delivers the pending resize, whose layout assumes two channels. Coming
        // after the poll, it would replace the channel counts just read.
        meter.grab();
        // Calling the timer's handler directly makes one poll without waiting for the event loop.
        meter.myTimer();
        return meter.grab().toImage();
    }

    // Centre of segment i of channel j of the send (or receive) bar.
    QPoint segmentCentre(bool send, int channel, int i, int channels = 2) const {
        // Whole-number division, as rows have whole pixels. At 650 by 60, segment 3 of send
        // channel 1 is sampled at x = 50 + 10 * 3 + 4 = 84 and y = 0 + 10 + 5 = 15.
        const int rowHeight = meter.barHeight() / channels;
        const int top = send ? meter.sendTop() : meter.receiveTop();
        return QPoint(meter.barOrigin().x() + meter.segmentStep() * i + meter.segmentWidth() / 2,
                      top + channel * rowHeight + rowHeight / 2);
    }

    // Tests one pixel per segment and returns the matching indices in rising order, so callers can
    // compare the result with a plain list.
    std::vector<int> segmentsIn(const QImage& image, bool send, int channel, const QColor& colour,
                                int channels = 2) const {
        std::vector<int> found;
        for (int i = 0; i < LevelMeter::SEGMENTS; ++i)
            if (image.pixelColor(segmentCentre(send, channel, i, channels)).rgb() == colour.rgb()) found.push_back(i);
        return found;
    }

    // Peak markers drawn in the lit colour are counted too, so tests that count bar segments leave
    // the peak at LEVEL_NOTHING or give it another colour.
    int litCount(const QImage& image, bool send, int channel = 0, int channels = 2) const {
        return static_cast<int>(segmentsIn(image, send, channel, kLit, channels).size());
    }

    // The colours of the five quality cells of a bar.
    std::vector<QRgb> qualityCells(const QImage& image, bool send) const {
        const int width = meter.barOrigin().x() - 2;  // the gap at 60 px is 4
        // With the bars starting at x = 50 the width is 48 and a cell is 9 pixels, so the samples
        // lie at x = 4, 13, 22, 31 and 40.
        const int cell = width / 5;
        const int y = (send ? meter.sendTop() : meter.receiveTop()) + meter.barHeight() / 2;
        std::vector<QRgb> cells;
        for (int k = 0; k < 5; ++k) cells.push_back(image.pixelColor(k * cell + cell / 2, y).rgb());
        return cells;
    }

    int countColour(const QImage& image, const QColor& colour) const {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).rgb() == colour.rgb()) ++n;
        return n;
    }

    // The application comes before the widget.
    struct AppFirst {
        // Members are built in the order of declaration and before SetUp runs, so creating the
        // application in SetUp would be too late for the meter.
        AppFirst() { vexatest::testApplication(); }
    } appFirst;
    // Declared before the meter and so destroyed after it, which keeps the reading alive as long
    // as the callbacks that use it.
    Reading reading;
    LevelMeter meter;
};

// The quality columns take 50 of the 650 pixels, leaving 600 for 60 segments of 10 pixels, 8 of
// them drawn. The height splits into three parts of 20: send bar, scale and receive bar.
TEST_F(LevelMeterTest, LayoutAt650By60) {
    poll();
    EXPECT_EQ(meter.segmentStep(), 10);
    EXPECT_EQ(meter.segmentWidth(), 8);
    EXPECT_EQ(meter.barOrigin().x(), 50);
    EXPECT_EQ(meter.barHeight(), 20);
    EXPECT_EQ(meter.sendTop(), 0);
    EXPECT_EQ(meter.receiveTop(), 40);
}

TEST_F(LevelMeterTest, BarValuesLightSegments) {
    struct Case {
        int dB;
        int lit;
    };
    // Levels are dB below full scale, and 7/8 of a segment goes dark per dB in whole numbers: 8
    // gives 60 - 7 = 53, 67 gives 60 - 58 = 2. Sent and received values use different channels, so
    // a mix-up of channels would show.
    for (const Case& c : {Case{0, 60}, Case{8, 53}, Case{67, 2}, Case{68, 1}, Case{69, 0}, Case{79, 0}}) {
        reading.sent.bar[0] = c.dB;
        reading.received.bar[1] = c.dB;
        const QImage image = poll();
        EXPECT_EQ(litCount(image, true, 0), c.lit) << "sent " << c.dB << " dB";
        EXPECT_EQ(litCount(image, false, 1), c.lit) << "received " << c.dB << " dB";
        EXPECT_EQ(litCount(image, true, 1), 0);
        // The lit segments are the lowest ones.
        const std::vector<int> lit = segmentsIn(image, true, 0, kLit);
        for (int i = 0; i < static_cast<int>(lit.size()); ++i) EXPECT_EQ(lit[i], i);
    }
}

// A marker covers the top two segments of its level. A peak of 67 reaches two segments and is
// drawn at 0 and 1, while 68 reaches only one and gives no marker.
TEST_F(LevelMeterTest, PeakMarkers) {
    reading.sent.peak[0] = 67;
    reading.received.peak[0] = 67;
    QImage image = poll();
    EXPECT_EQ(segmentsIn(image, true, 0, kLit), (std::vector<int>{0, 1}));
    EXPECT_EQ(segmentsIn(image, false, 0, kLit), (std::vector<int>{0, 1}));

    reading.sent.peak[0] = 68;
    reading.received.peak[0] = 68;
    image = poll();
    EXPECT_TRUE(segmentsIn(image, true, 0, kLit).empty());
    EXPECT_TRUE(segmentsIn(image, false, 0, kLit).empty());

    // A sent peak at full scale is drawn in the top colour, a received one
    // stays in the lit colour.
    reading.sent.peak[0] = 0;
    reading.received.peak[0] = 0;
    image = poll();
    EXPECT_EQ(segmentsIn(image, true, 0, kTop), (std::vector<int>{58, 59}));
    EXPECT_EQ(segmentsIn(image, false, 0, kLit), (std::vector<int>{58, 59}));
}

TEST_F(LevelMeterTest, OverBitMarksThePeakInTheOverColour) {
    reading.sent.bar[1] = 60;  // low bar: 8 segments
    // The flag shares the integer with the level and must be masked off before the position is
    // worked out. Level 20 gives 60 - 17 = 43 segments, so the marker sits at 41 and 42, well
    // clear of the 8 segments of the bar.
    reading.sent.peak[1] = 20 | METER_CLIP_FLAG;
    const QImage image = poll();
    const int peak = LevelMeter::segmentsFor(20);
    EXPECT_EQ(segmentsIn(image, true, 1, kOver), (std::vector<int>{peak - 2, peak - 1}));
    EXPECT_EQ(litCount(image, true, 1), LevelMeter::segmentsFor(60));
    // Received peaks never carry the flag.
    reading.received.peak[1] = 20 | METER_CLIP_FLAG;
    EXPECT_TRUE(segmentsIn(poll(), false, 1, kOver).empty());
}

TEST_F(LevelMeterTest, QualityCells) {
    const QRgb g = kGood.rgb(), t = kTop.rgb(), o = kOver.rgb(), n = kGround.rgb();
    struct Case {
        int remote;
        int local;
        int sendCells;
        int receiveCells;
    };
    // The remote figure runs on a scale ten times the local one. The cases fit one cell plus one
    // for each full 250 remote or 25 local: 249 gives 1, 250 gives 2 and 600 gives 3.
    for (const Case& c : {Case{0, 0, 1, 1}, Case{249, 24, 1, 1}, Case{250, 25, 2, 2}, Case{1000, 100, 5, 5},
                          Case{600, 60, 3, 3}, Case{800, 80, 4, 4}}) {
        reading.remoteJitter = c.remote;
        reading.localJitter = c.local;
        const QImage image = poll();
        EXPECT_EQ(meter.sendQuality(), c.sendCells);
        EXPECT_EQ(meter.receiveQuality(), c.receiveCells);
        const std::vector<QRgb> all = {g, g, t, t, o};
        for (bool send : {true, false}) {
            const int lit = send ? c.sendCells : c.receiveCells;
            std::vector<QRgb> expected(all.begin(), all.begin() + lit);
            // Cells above the lit ones must show the ground colour, so the list is filled up to
            // five with it.
            expected.resize(5, n);
            EXPECT_EQ(qualityCells(image, send), expected) << "remote " << c.remote << " local " << c.local;
        }
    }
    // A negative figure hides the quality bar.
    reading.remoteJitter = -1;
    reading.localJitter = -1;
    const QImage image = poll();
    EXPECT_EQ(meter.sendQuality(), 0);
    for (QRgb cell : qualityCells(image, true)) EXPECT_NE(cell, n);
    for (QRgb cell : qualityCells(image, false)) EXPECT_NE(cell, n);
}

TEST_F(LevelMeterTest, ScaleOnlyWithBothDirections) {
    EXPECT_GT(countColour(poll(), kText), 0);

    // With one direction left the bar takes half the height, 30 pixels, and starts at 15 + 4 = 19.
    // Both tops then report the same place.
    reading.received.channels = 0;
    reading.sent.bar[0] = 0;
    const QImage image = poll();
    EXPECT_EQ(countColour(image, kText), 0);
    EXPECT_EQ(meter.barHeight(), 30);
    EXPECT_EQ(meter.sendTop(), (kHeight - 30) / 2 + 4);
    EXPECT_EQ(meter.receiveTop(), meter.sendTop());
    EXPECT_EQ(litCount(image, true, 0), 60);
}

TEST_F(LevelMeterTest, EngineOffShowsTwoEmptyChannels) {
    // LEVEL_NO_ENGINE stands in the channel count, so the meter must turn it into a drawable
    // number before dividing the bar into rows.
    reading.sent.channels = LEVEL_NO_ENGINE;
    reading.received.channels = LEVEL_NO_ENGINE;
    const QImage image = poll();
    EXPECT_EQ(meter.sendChannels(), 2);
    EXPECT_EQ(meter.receiveChannels(), 2);
    for (int j = 0; j < 2; ++j) {
        EXPECT_EQ(litCount(image, true, j), 0);
        EXPECT_EQ(litCount(image, false, j), 0);
    }
}

TEST_F(LevelMeterTest, WithoutQualityTheSegmentsFillTheWidth) {
    meter.resize(600, kHeight);
    reading.showQuality = false;
    // A figure that would light all five cells if the quality columns were shown.
    reading.remoteJitter = 1000;
    reading.sent.bar[0] = 0;
    const QImage image = poll();
    EXPECT_EQ(meter.barOrigin().x(), 0);
    EXPECT_EQ(meter.segmentStep(), 10);
    EXPECT_EQ(image.pixelColor(0, 5).rgb(), kLit.rgb());
    // Segment 59 starts at 590 and is 8 pixels wide, so 597 is its last lit pixel.
    EXPECT_EQ(image.pixelColor(597, 5).rgb(), kLit.rgb());
    EXPECT_EQ(countColour(image, kGood), 0);
}

TEST_F(LevelMeterTest, TenChannelsShowAsEight) {
    reading.sent.channels = 10;
    for (int i = 0; i < LEVEL_CHANNELS; ++i) reading.sent.bar[i] = 0;
    const QImage image = poll();
    EXPECT_EQ(meter.sendChannels(), 8);
    // Eight rows in a 20-pixel bar are 2 pixels high each, so channel 7 is sampled at y = 7 * 2 +
    // 1 = 15.
    for (int j = 0; j < 8; ++j) EXPECT_EQ(litCount(image, true, j, 8), 60) << "channel " << j;
}

TEST_F(LevelMeterTest, ResizeLaysOutTwoRowsThenTheRealCount) {
    reading.sent.channels = 4;
    poll();
    EXPECT_EQ(meter.sendChannels(), 4);
    meter.resize(kWidth, 90);
    // The resize falls back to two rows, and only the next poll brings the four channels back.
    // Code that reads sendChannels between the two sees 2.
    meter.grab();
    EXPECT_EQ(meter.sendChannels(), 2);
    meter.myTimer();
    EXPECT_EQ(meter.sendChannels(), 4);
}

TEST_F(LevelMeterTest, StartPollsAndStopPollsOnceMore) {
    meter.show();
    reading.sent.bar[0] = 0;
    meter.Start(true);
    EXPECT_TRUE(meter.isPolling());
    ASSERT_TRUE(vexatest::processUntil([&] { return litCount(meter.grab().toImage(), true, 0) == 60; }));
    meter.Start(false);
    EXPECT_FALSE(meter.isPolling());
    reading.sent.bar[0] = 79;
    reading.sent.channels = 0;
    // Polling is already off here, so the new channel count can only come from the one extra poll
    // that Start(false) makes.
    meter.Start(false);
    EXPECT_EQ(meter.sendChannels(), 0);
    meter.hide();
}

// Level 79 would come out at 60 - 69 = -9 by the 7/8 rule, so the result has to stop at 0.
TEST(LevelMeterLaw, SegmentsFor) {
    EXPECT_EQ(LevelMeter::segmentsFor(0), 60);
    EXPECT_EQ(LevelMeter::segmentsFor(8), 53);
    EXPECT_EQ(LevelMeter::segmentsFor(67), 2);
    EXPECT_EQ(LevelMeter::segmentsFor(68), 1);
    EXPECT_EQ(LevelMeter::segmentsFor(69), 0);
    EXPECT_EQ(LevelMeter::segmentsFor(79), 0);
}

}  // namespace
