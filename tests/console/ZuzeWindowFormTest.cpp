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
#include "ConsoleApp.h"
#include "LevelMeter.h"
#include "ZuzeWindowForm.h"

namespace {

// The next widget that the Tab key reaches.
QWidget* nextTab(QWidget* w) {
    for (QWidget* next = w->nextInFocusChain(); next != w; next = next->nextInFocusChain())
        if (next->focusPolicy() & Qt::TabFocus) return next;
    return w;
}

TEST(ZuzeWindowForm, WidgetsByName) {
    consoleApp();
    QWidget console;
    ZuzeWindowForm form;
    form.setupUi(&console);
    EXPECT_EQ(console.objectName(), "ZuzeWindow");
    EXPECT_EQ(console.minimumSize(), QSize(320, 457));
    EXPECT_EQ(console.size(), QSize(364, 842));
    EXPECT_EQ(console.windowTitle(), "Vexa Beacon");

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
    consoleApp();
    QWidget console;
    ZuzeWindowForm form;
    form.setupUi(&console);
    EXPECT_EQ(nextTab(form.MicButton), form.ConnectButton);
    EXPECT_EQ(nextTab(form.CueButton), form.About);
    EXPECT_EQ(nextTab(form.pushInfo), form.Settings);
}

}  // namespace
