#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <cstring>

#include "EditorFixture.h"
#include "Envelope.h"
#include "GetdB.h"

namespace {

// A record as the renderer fills it: 10 s at 48 kHz, one part over the
// whole file, and a level overview whose bytes all hold `level`.
struct Record {
    FileToPublish r;
    explicit Record(int seconds = 10, int level = 100) {
        std::memset(&r, 0, sizeof r);
        r.sampleRate = 48000;
        r.channels = 2;
        r.totalFrames = seconds * 48000;
        r.levelCount = r.totalFrames / 256 * 2;
        r.levels = new uint8_t[r.levelCount];
        std::memset(r.levels, level, r.levelCount);
    }
    ~Record() { ReleaseFileToPublish(&r); }
};

void sendMouse(QWidget* w, QEvent::Type type, int x, Qt::MouseButtons buttons) {
    const QPointF p(x, 20);
    QMouseEvent e(type, p, w->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST(GetdB, TableValues) {
    const struct {
        int level;
        int tenths;
    } cases[] = {{8, -300}, {7, -310}, {0, -380}, {255, 0}, {300, 0}, {-1, -380}, {-1000, -380}, {128, -59}};
    for (const auto& c : cases) EXPECT_EQ(c.tenths, GetdB(c.level)) << "level " << c.level;
}

TEST(Envelope, TenSecondsAreFiveHundredUnitsAllSelected) {
    vexatest::testApplication();
    Envelope env;
    env.resize(512, 100);
    Record rec;
    QSignalSpy length(&env, &Envelope::NewLength);
    QSignalSpy zoom(&env, &Envelope::NewZoomDisplay);
    env.SetFile(&rec.r, 1, 0);
    EXPECT_EQ(500, env.total);
    EXPECT_EQ(0, env.selStart);
    EXPECT_EQ(500, env.selEnd);
    EXPECT_EQ(500, env.span);
    ASSERT_EQ(1, rec.r.partCount);
    EXPECT_EQ(480000, rec.r.parts[0].end);
    ASSERT_EQ(1, length.count());
    EXPECT_EQ(-10000, length.at(0).at(0).toLongLong());
    ASSERT_EQ(1, zoom.count());
    EXPECT_EQ(500, zoom.at(0).at(2).toInt());
}

TEST(Envelope, LevelPreviewFlagsClipping) {
    vexatest::testApplication();
    Envelope env;
    env.resize(512, 100);
    Record rec(10, 130);
    env.SetFile(&rec.r, 1, 0);
    EXPECT_TRUE(env.SetLevel(6));   // 130 x 1.995 = 259
    EXPECT_FALSE(env.SetLevel(3));  // 183
    EXPECT_TRUE(env.SetLevel(6));
    EXPECT_FALSE(env.SetLevel(0));
    EXPECT_DOUBLE_EQ(1.0, env.levelFactor);
}

// A scaled level clips from 250 up (-0.1 dB below full scale), not before.
TEST(Envelope, LevelPreviewClipsFromLevel250) {
    vexatest::testApplication();
    const struct {
        int level;
        double dB;
        bool clips;
    } cases[] = {
        {222, 1, false},  // 249.1
        {223, 1, true},   // 250.2
        {130, 5, false},  // 231.2
        {205, 1, false},  // 230.0
        {249, 0.01, false},
        {250, 0.01, true},
        {255, -1, false},
    };
    for (const auto& c : cases) {
        Envelope env;
        env.resize(512, 100);
        Record rec(2, c.level);
        env.SetFile(&rec.r, 1, 0);
        EXPECT_EQ(c.clips, env.SetLevel(c.dB)) << "level " << c.level << " " << c.dB << " dB";
    }
    EXPECT_EQ(-1, GetdB(250));
    EXPECT_EQ(-2, GetdB(249));
}

// W = 500 pixels: one unit per pixel, unit u at x = u + 7.
TEST(Envelope, DragEndingBeforeUnit25SelectsAll) {
    vexatest::testApplication();
    Envelope env;
    env.resize(512, 100);
    Record rec;
    env.SetFile(&rec.r, 1, 0);
    sendMouse(&env, QEvent::MouseButtonPress, 6 + 100, Qt::LeftButton);
    sendMouse(&env, QEvent::MouseMove, 6 + 200, Qt::LeftButton);
    EXPECT_EQ(100, env.selStart);
    EXPECT_EQ(200, env.selEnd);
    EXPECT_EQ(100 * 960, rec.r.parts[0].start);
    EXPECT_EQ(200 * 960, rec.r.parts[0].end);
    QSignalSpy length(&env, &Envelope::NewLength);
    sendMouse(&env, QEvent::MouseMove, 6 + 20, Qt::LeftButton);
    EXPECT_EQ(0, env.selStart);
    EXPECT_EQ(500, env.selEnd);
    EXPECT_EQ(0, rec.r.parts[0].start);
    EXPECT_EQ(480000, rec.r.parts[0].end);
    ASSERT_GE(length.count(), 1);
    EXPECT_EQ(10000, length.last().at(0).toLongLong());
}

TEST(Envelope, DragLeftOfTheStartSelectsFromZeroAndNearTheEndFromTheStart) {
    vexatest::testApplication();
    Envelope env;
    env.resize(512, 100);
    Record rec;
    env.SetFile(&rec.r, 1, 0);
    sendMouse(&env, QEvent::MouseButtonPress, 6 + 300, Qt::LeftButton);
    sendMouse(&env, QEvent::MouseMove, 6 + 100, Qt::LeftButton);
    EXPECT_EQ(0, env.selStart);
    EXPECT_EQ(100, env.selEnd);
    // A press within the last 25 units selects from the start.
    sendMouse(&env, QEvent::MouseButtonPress, 6 + 490, Qt::LeftButton);
    sendMouse(&env, QEvent::MouseMove, 6 + 480, Qt::LeftButton);
    EXPECT_EQ(0, env.selStart);
    EXPECT_EQ(480, env.selEnd);
}

TEST(Envelope, ZoomStopsAtFourPixelsPerUnitAndAtTheWholeFile) {
    vexatest::testApplication();
    Envelope env;
    env.resize(512, 100);
    Record rec;
    env.SetFile(&rec.r, 1, 0);
    for (int i = 0; i < 20; ++i) env.setZoom(1);
    EXPECT_LE(env.span, 500 / 4 * 2);
    EXPECT_GE(env.span, 500 / 8);
    const int narrowest = env.span;
    env.setZoom(1);
    EXPECT_EQ(narrowest, env.span);
    for (int i = 0; i < 20; ++i) env.setZoom(-1);
    EXPECT_EQ(500, env.span);
    EXPECT_EQ(0, env.displayStart);

    Envelope narrow;
    narrow.resize(12, 100);
    narrow.SetFile(&rec.r, 1, 0);
    narrow.setZoom(1);
    EXPECT_EQ(500, narrow.span);
    EXPECT_EQ(0, narrow.PointtoTime(QPoint(10, 5)));
}

TEST(Envelope, KickMovesTheSelectionEdgeUnderTheCursor) {
    vexatest::testApplication();
    Envelope env;
    env.resize(512, 100);
    Record rec;
    env.SetFile(&rec.r, 1, 0);
    QSignalSpy length(&env, &Envelope::NewLength);
    QSignalSpy time(&env, &Envelope::NewTime);
    env.KickTime(1);  // the cursor is on the selection start
    EXPECT_EQ(1, env.selStart);
    EXPECT_EQ(1, env.cursor);
    EXPECT_EQ(960, rec.r.parts[0].start);
    ASSERT_EQ(1, length.count());
    EXPECT_EQ(499 * 20, length.at(0).at(0).toLongLong());
    EXPECT_EQ(1, time.count());
    env.KickTime(-5);
    EXPECT_EQ(0, env.selStart);
}

TEST(Envelope, PaintsWithoutRecordsAndWhenZoomedOut) {
    vexatest::testApplication();
    Envelope env;
    env.resize(300, 80);
    env.grab();
    Record rec(600);  // 30000 units on 288 pixels
    env.SetFile(&rec.r, 1, 0);
    env.SetLevel(6);
    const QImage image = env.grab().toImage();
    EXPECT_FALSE(env.envPath.isEmpty());
    EXPECT_EQ(300, image.width());
}

}  // namespace

#include "slideback.h"

namespace {

TEST(Slideback, PaintsOnlyWithASelectionAndShowsProgress) {
    vexatest::testApplication();
    slideback bar;
    bar.resize(200, 20);
    bar.setAttribute(Qt::WA_OpaquePaintEvent, false);
    const QColor back(0x9E, 0x98, 0x80);
    bar.selLength = 0;
    EXPECT_NE(back, bar.grab().toImage().pixelColor(150, 10));
    bar.selStart = 0;
    bar.selLength = 100;  // the first tenth
    bar.cursor = 500;
    EXPECT_EQ(back, bar.grab().toImage().pixelColor(150, 10));
    bar.progressTotal = 1000;
    bar.progressDone = 500;
    const QImage progress = bar.grab().toImage();
    EXPECT_NE(back, progress.pixelColor(50, 10));  // under the progress
    EXPECT_EQ(back, progress.pixelColor(150, 10));
}

}  // namespace
