// Messages for play files the controller refuses (with the controller's own
// answer for an 8-bit WAVE), and the faders' texts.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "CZuzeLib.h"
#include "TestApplication.h"
#include "FaderTexts.h"
#include "MicFaderLaw.h"
#include "PlayFileMessage.h"
#include "WaveFiles.h"

namespace {

// The WAVE reader takes 8 bits and up; a width below that is refused.
TEST(PlayFileMessage, NarrowWaveThroughTheController) {
    vexatest::testApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("narrow.wav");
    vexatest::WaveSpec spec;
    // Below the 8 bits that the reader needs at least, so the width is what gets the file refused.
    spec.bits = 4;
    spec.samples.assign(4800 * 2, 0);
    ASSERT_TRUE(vexatest::WriteBytes(path.toStdString(), vexatest::BuildWave(spec)));
    CZuzeLib lib;
    const int r = lib.SetPlayFile(path);
    // The test passes the controller's real code on to the message function instead of fixing its
    // value, so the two must agree on what the code means.
    ASSERT_NE(r, 0);
    const PlayFileMessage m = PlayFileFailureMessage(path, r);
    EXPECT_TRUE(m.show);
    EXPECT_EQ(m.title, "Can not load file");
    EXPECT_EQ(m.text, "Only 16, 24 or 32-bit files allowed.");
}

TEST(PlayFileMessage, ByKindOfFile) {
    QTemporaryDir dir;
    const QString list = dir.filePath("show.lpl");
    // Creates an empty show.lpl, so the playlist cases with codes 2, 4 and 7 name a file that
    // exists, unlike missing.lpl.
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    struct Case {
        QString name;
        int r;
        bool show;
        const char* title;
        const char* text;
    };
    // The file ending picks the wording: .lpl gives the playlist texts, .WAV and .bwf the
    // single-file ones, with capitals accepted. Codes 4 and 7 appear at the end of their texts. An
    // unknown ending or an empty name gives show = false and empty strings.
    const Case cases[] = {
        {dir.filePath("missing.lpl"), 1, true, "Can not load playlist", "Maybe a referred file doesn't exist?"},
        {list, 2, true, "Can not load playlist", "At least one file has Unsupported sample-rate."},
        {list, 4, true, "Can not load playlist", "At least one file has File error 4"},
        {list, 7, true, "Can not load playlist", "At least one file has Unsupported data Format 7"},
        {dir.filePath("gone.WAV"), 1, true, "Can not load file", "File not found"},
        {dir.filePath("gone.bwf"), 1, true, "Can not load file", "File not found"},
        {dir.filePath("tune.ogg"), 1, false, "", ""},
        {QString(), 1, false, "", ""},
    };
    for (const Case& c : cases) {
        const PlayFileMessage m = PlayFileFailureMessage(c.name, c.r);
        EXPECT_EQ(m.show, c.show) << c.name.toStdString();
        EXPECT_EQ(m.title, c.title) << c.name.toStdString();
        EXPECT_EQ(m.text, c.text) << c.name.toStdString();
    }
}

// -60 dB is the bottom of the scale and reads as -inf, while -59.7 is still a number. The
// microphone text keeps one decimal; the headphone text has none and pads to three characters, so
// 3 becomes "  3".
TEST(FaderTexts, MicToolTipShowsMutedAsMinusInfinity) {
    EXPECT_EQ(MicLevelToolTip(MicValuetodB(MIC_FADER_LEVEL, 0)), "Mic level\n-inf dB");
    EXPECT_EQ(MicLevelToolTip(-60.0), "Mic level\n-inf dB");
    EXPECT_EQ(MicLevelToolTip(-59.7), "Mic level\n-59.7 dB");
    EXPECT_EQ(MicLevelToolTip(0.0), "Mic level\n0.0 dB");
    EXPECT_EQ(MicLevelToolTip(5.0), "Mic level\n5.0 dB");
    EXPECT_EQ(HeadPhoneLevelToolTip(-20.0), "Headphone level\n-20 dB");
    EXPECT_EQ(HeadPhoneLevelToolTip(3.0), "Headphone level\n  3 dB");
}

// The decimal is dropped when it is zero: -20.0 reads "-20 dB" but -12.3 keeps its digit.
TEST(FaderTexts, ValueLabel) {
    EXPECT_EQ(FaderValueText(-20.0), "-20 dB");
    EXPECT_EQ(FaderValueText(-12.3), "-12.3 dB");
    EXPECT_EQ(FaderValueText(0.0), "0 dB");
}

}  // namespace
