// The console form built on a plain widget: the widgets by object name with
// their types and first states, the order of tabbing, and the rebuilt texts.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>

#include "ButtonLongPress.h"
#include "TestApplication.h"
#include "LevelMeterWidget.h"
#include "ZuzeWindowForm.h"

namespace {

// The next widget that the Tab key reaches.
QWidget* nextTab(QWidget* w) {
    // Qt's focus chain is a ring, so the walk ends when it comes back to the start. The bit test
    // also accepts StrongFocus and WheelFocus, which contain TabFocus, and skips widgets reached
    // by click only. Visibility is not looked at, so this works on a console that was never shown.
    for (QWidget* next = w->nextInFocusChain(); next != w; next = next->nextInFocusChain())
        if (next->focusPolicy() & Qt::TabFocus) return next;
    // No other widget takes the Tab key, so focus would stay where it is.
    return w;
}

TEST(ZuzeWindowForm, WidgetsByName) {
    vexatest::testApplication();
    QWidget console;
    ZuzeWindowForm form;
    form.setupUi(&console);
    EXPECT_EQ(console.objectName(), "ZuzeWindow");
    EXPECT_EQ(console.minimumSize(), QSize(320, 457));
    EXPECT_EQ(console.size(), QSize(364, 842));
    EXPECT_EQ(console.windowTitle(), "Vexa Beacon");

    // Looking up by type and name and comparing with the form's member shows that both lead to the
    // same widget; code that searches by name relies on this.
    EXPECT_EQ(console.findChild<LevelMeter*>("_LevelMeter"), form._LevelMeter);
    EXPECT_EQ(console.findChild<ButtonLongPress*>("CueButton"), form.CueButton);
    EXPECT_EQ(console.findChild<QSplitter*>("splitter")->handleWidth(), 0);
    EXPECT_EQ(form._LevelMeter->minimumSize(), QSize(260, 40));
    EXPECT_EQ(form.MicButton->size(), QSize(77, 77));
    EXPECT_TRUE(form.MicButton->isCheckable());
    EXPECT_EQ(form.MicLevel->maximum(), 40);
    EXPECT_EQ(form.MicLevel->value(), 20);
    EXPECT_EQ(form.HeadPhoneLevel->value(), 20);
    EXPECT_EQ(form.ZuzePages->currentIndex(), 0);
    EXPECT_EQ(form.ZuzePages->count(), 5);
    EXPECT_TRUE(form.pageMain->isChecked());
    EXPECT_EQ(form.label->text(), "OUT\n\nIN");
    EXPECT_EQ(form.PlayFile->text(), "Play from... press me");
    EXPECT_EQ(form.CueButton->toolTip(), "Switch Cue On/Off");
    EXPECT_FALSE(form.DisplayAntenna->isEnabled());

    // For these only the existence under the name is checked, as plain QWidget, so a change of
    // type passes here but a renamed widget fails.
    const char* names[] = {"BackGround", "DisplayFrameMain", "pageSelector", "DisplayFrame", "DisplayAntenna",
                           "Station", "stationPresence", "connectTime", "DisplayRecord", "RecordFile",
                           "recordcounter", "DisplayPlay", "PlayFile", "playcounter", "DisplayButtonPage",
                           "DisplayFrameVU", "label", "_LED", "status_label", "viewwidget", "buttonFrame",
                           "RecordButton", "PlayButton", "ConnectButton", "DirButton", "pushMuteBell",
                           "sliderswidget", "labelMh", "labelHPdB", "HeadPhoneButton", "rt_clock", "About",
                           "PushToTalk", "pushPhoneUI", "pushInfo", "Settings", "labelMm", "labelMicDB"};
    for (const char* name : names) EXPECT_NE(console.findChild<QWidget*>(name), nullptr) << name;
}

TEST(ZuzeWindowForm, TabOrder) {
    vexatest::testApplication();
    QWidget console;
    ZuzeWindowForm form;
    form.setupUi(&console);
    // Compares neighbours in the tab order, so a new focusable widget placed between one of these
    // pairs breaks the test.
    EXPECT_EQ(nextTab(form.MicButton), form.ConnectButton);
    EXPECT_EQ(nextTab(form.CueButton), form.About);
    EXPECT_EQ(nextTab(form.pushInfo), form.Settings);
}

}  // namespace

#include "ConsoleThemePass.h"

namespace {

TEST(ConsoleThemePass, SizesFollowTheScale) {
    vexatest::testApplication();
    QWidget console;
    ZuzeWindowForm form;
    form.setupUi(&console);
    ConsoleThemeState state;
    struct Case {
        QSize size;
        int mic;
    };
    // Only the height differs between the two sizes, 457 and 914, and the button doubles with it
    // from 70 to 140.
    for (const Case& c : {Case{QSize(640, 457), 70}, Case{QSize(640, 914), 140}}) {
        // Theme -1 asks for sizes only and must leave the colours alone, as the last check
        // confirms.
        ApplyConsoleTheme(form, -1, ConsoleScale(c.size), false, state);
        EXPECT_EQ(form.MicButton->size(), QSize(c.mic, c.mic));
        // Multiplying before dividing keeps the whole-number result: 70 * 36 / 70 = 36 and 140 *
        // 36 / 70 = 72.
        EXPECT_EQ(form.MicButton->iconSize(), QSize(c.mic * 36 / 70, c.mic * 36 / 70));
    }
    // Sizes only: no colours yet.
    EXPECT_FALSE(form.DisplayFrameMain->styleSheet().contains("#9d987f"));
}

TEST(ConsoleThemePass, ThemeColoursAndOneWayStrip) {
    vexatest::testApplication();
    QWidget console;
    ZuzeWindowForm form;
    form.setupUi(&console);
    ConsoleThemeState state;
    struct Case {
        int theme;
        const char* display;
    };
    // The same form goes through all four themes, so each pass has to replace the colours of the
    // one before it.
    for (const Case& c : {Case{0, "#9d987f"}, Case{1, "#838c93"}, Case{2, "#9f8c6e"}, Case{3, "rgba(255,255,255,50)"}}) {
        ApplyConsoleTheme(form, c.theme, 1.0f, false, state);
        EXPECT_TRUE(form.DisplayFrameMain->styleSheet().contains(QString("background-color: ") + c.display))
            << c.theme;
    }
    // Another number keeps theme 3's colours.
    ApplyConsoleTheme(form, 7, 1.0f, false, state);
    EXPECT_TRUE(form.BackGround->styleSheet().contains("color:#cccccc"));
    EXPECT_EQ(form._LED->styleSheet(), "QPushButton{image: url(:/LEDGray);}");

    // The true flag selects the one-way layout, which blanks the OUT/IN label. The meter's 30
    // pixels lie below the minimum height of 40 from setupUi, so the theme passes must lower that
    // minimum as well.
    ApplyConsoleTheme(form, -1, 1.5f, true, state);
    EXPECT_EQ(form._LevelMeter->height(), 30);
    EXPECT_TRUE(form.label->text().isEmpty());
    // Going back to two directions must restore the label's text, since the one-way pass erased it
    // from the widget.
    ApplyConsoleTheme(form, -1, 1.0f, false, state);
    EXPECT_EQ(form.label->text(), "OUT\n\nIN");
}

}  // namespace
