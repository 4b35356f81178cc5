// The fader laws, the time texts, button texts that shrink to fit and the
// long press of the cue button.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "ButtonLongPress.h"
#include "ButtonText.h"
#include "TestApplication.h"
#include "ConsoleTimeTexts.h"
#include "MicFaderLaw.h"

namespace {

TEST(MicFaderLaw, LevelType) {
    struct Case {
        int value;
        double dB;
    };
    for (const Case& c : {Case{0, -60}, Case{200, 0}, Case{400, 20}, Case{100, -30}, Case{160, -12}, Case{250, 5},
                          Case{-5, -60}, Case{450, 20}})
        EXPECT_DOUBLE_EQ(MicValuetodB(MIC_FADER_LEVEL, c.value), c.dB) << c.value;
    struct Back {
        double dB;
        int value;
    };
    for (const Back& b : {Back{-60, 0}, Back{0, 200}, Back{20, 400}, Back{-30, 100}, Back{-12, 160}, Back{5, 250},
                          Back{-80, 0}, Back{30, 400}, Back{-20, 133}})
        EXPECT_EQ(MicdBtoValue(MIC_FADER_LEVEL, b.dB), b.value) << b.dB;
    EXPECT_EQ(MicFaderMaximum(MIC_FADER_LEVEL), 400);
}

TEST(MicFaderLaw, StepsType) {
    EXPECT_DOUBLE_EQ(MicValuetodB(MIC_FADER_STEPS, 0), -20);
    EXPECT_DOUBLE_EQ(MicValuetodB(MIC_FADER_STEPS, 20), 0);
    EXPECT_DOUBLE_EQ(MicValuetodB(MIC_FADER_STEPS, 40), 20);
    EXPECT_DOUBLE_EQ(MicValuetodB(MIC_FADER_STEPS, 55), 20);
    EXPECT_EQ(MicdBtoValue(MIC_FADER_STEPS, -30), 0);
    EXPECT_EQ(MicdBtoValue(MIC_FADER_STEPS, 7), 27);
    EXPECT_EQ(MicFaderMaximum(MIC_FADER_STEPS), 40);
}

TEST(MicFaderLaw, SwitchingTypeKeepsTheGain) {
    // The console converts the position through dB when the type changes.
    EXPECT_EQ(MicdBtoValue(MIC_FADER_LEVEL, MicValuetodB(MIC_FADER_STEPS, 20)), 200);
    EXPECT_EQ(MicdBtoValue(MIC_FADER_LEVEL, MicValuetodB(MIC_FADER_STEPS, 0)), 133);
    EXPECT_EQ(MicdBtoValue(MIC_FADER_STEPS, MicValuetodB(MIC_FADER_LEVEL, 200)), 20);
}

TEST(ConsoleTimeTexts, ConnectionTime) {
    EXPECT_EQ(ConnectionTimeText(90061000ULL), "1 d 1:01:01");
    EXPECT_EQ(ConnectionTimeText(3723000ULL), "1:02:03");
    EXPECT_EQ(ConnectionTimeText(62000ULL), "01:02");
    EXPECT_EQ(ConnectionTimeText(0), "00:00");
    EXPECT_EQ(ConnectionTimeText(86399999ULL), "23:59:59");
    EXPECT_EQ(ConnectionTimeText(86400000ULL), "1 d 0:00:00");
    EXPECT_EQ(CounterText(3, 7), "3:07");
}

TEST(ConsoleTimeTexts, AntennaFrames) {
    EXPECT_EQ(AntennaFrameIndex(false, 5000), 0);
    EXPECT_EQ(AntennaFrameIndex(true, 0), 0);
    EXPECT_EQ(AntennaFrameIndex(true, 100), 1);
    EXPECT_EQ(AntennaFrameIndex(true, 400), 2);
    EXPECT_EQ(AntennaFrameIndex(true, 2399), 6);
    EXPECT_EQ(AntennaFrameIndex(true, 2400), 1);
}

class ButtonTextTest : public ::testing::Test {
protected:
    void SetUp() override { vexatest::testApplication(); }

    // A button whose text is three times as wide as the button, in this font size.
    static int shrunkSize(int pixelSize) {
        QWidget parent;
        QPushButton button(&parent);
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(pixelSize);
        button.setFont(font);
        button.setText(QStringLiteral("Radio Station ABC"));
        const int advance = QFontMetrics(font).horizontalAdvance(button.text());
        button.resize((advance + 2) / 3, 30);  // ratio 85 of 256
        EXPECT_EQ(button.width() * 256 / advance, 85);
        AutoSizeFont(&button);
        const QString style = button.styleSheet();
        const QString prefix = QStringLiteral("QPushButton{font: normal ");
        if (!style.startsWith(prefix)) return 0;
        return style.mid(prefix.size()).section(QLatin1String("px"), 0, 0).toInt();
    }
};

TEST_F(ButtonTextTest, ShrinksTextThatDoesNotFit) {
    EXPECT_EQ(shrunkSize(30), 9);
    EXPECT_EQ(shrunkSize(13), 7);
}

TEST_F(ButtonTextTest, FittingTextKeepsItsFontAndLosesAnOldStyle) {
    QWidget parent;
    QPushButton button(&parent);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    button.setFont(font);
    button.resize(400, 30);
    button.setStyleSheet(QStringLiteral("QPushButton{font: normal 7px; } "));
    setButtonText(&button, QStringLiteral("Short"));
    EXPECT_TRUE(button.styleSheet().isEmpty());
}

TEST_F(ButtonTextTest, AmpersandsAreShownAndEmptyTextIsIgnored) {
    QWidget parent;
    QPushButton button(&parent);
    button.resize(400, 30);
    setButtonText(&button, QStringLiteral("Rock & Roll"));
    EXPECT_EQ(button.text(), "Rock && Roll");
    setButtonText(&button, QString());
    EXPECT_EQ(button.text(), "Rock && Roll");
}

TEST_F(ButtonTextTest, LongPressOpensWithoutToggling) {
    QWidget parent;
    ButtonLongPress button(&parent);
    button.setCheckable(true);
    button.resize(45, 45);
    parent.show();
    QSignalSpy longPresses(&button, &ButtonLongPress::longpressed);
    QSignalSpy clicks(&button, &QPushButton::clicked);

    QTest::mousePress(&button, Qt::LeftButton);
    ASSERT_TRUE(vexatest::processUntil([&] { return longPresses.count() == 1; }));
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_FALSE(button.isChecked());
    EXPECT_EQ(clicks.count(), 0);

    // A short press toggles and is no long press.
    QTest::mousePress(&button, Qt::LeftButton);
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_TRUE(button.isChecked());
    EXPECT_EQ(clicks.count(), 1);
    QTest::qWait(ButtonLongPress::LONG_PRESS_MS + 100);
    EXPECT_EQ(longPresses.count(), 1);
}

}  // namespace
