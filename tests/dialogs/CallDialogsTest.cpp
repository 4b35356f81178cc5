// The call dialogs on their real widgets (offscreen).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <memory>

#include "TestApplication.h"
#include "Redial.h"
#include "asktocall.h"
#include "callwarning.h"

namespace {

QApplication& app() { return vexatest::testApplication(); }

QString text(QWidget* dialog, const char* name) { return dialog->findChild<QLabel*>(name)->text(); }

QPushButton* button(QWidget* dialog, const char* name) { return dialog->findChild<QPushButton*>(name); }

QPushButton* redialNow(Redial& redial) {
    return redial.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
}

}  // namespace

TEST(CallWarning, ButtonsReportTheirNamesAndDoNotHideTheWindow) {
    app();
    callwarning window;
    QSignalSpy spy(&window, &callwarning::cwbutton);
    window.show();
    button(&window, "pickup")->click();
    button(&window, "ignore")->click();
    button(&window, "reject")->click();
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toString(), "pickup");
    EXPECT_EQ(spy.at(1).at(0).toString(), "ignore");
    EXPECT_EQ(spy.at(2).at(0).toString(), "reject");
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(button(&window, "pickup")->text(), "Pickup call");
    EXPECT_EQ(button(&window, "reject")->text(), "Reject");
    for (const char* name : {"pickup", "ignore", "reject"}) EXPECT_FALSE(button(&window, name)->isDefault()) << name;
}

TEST(CallWarning, HideButtonTakesExactNamesOnly) {
    app();
    struct Case {
        const char* name;
        bool pickupHidden, ignoreHidden, rejectHidden;
    };
    const Case cases[] = {
        {"pickup", true, false, false}, {"ignore", false, true, false}, {"reject", false, false, true},
        {"Pickup", false, false, false}, {"", false, false, false},       {"pickup ", false, false, false},
    };
    for (const Case& c : cases) {
        callwarning window;
        window.show();
        window.hideButton(c.name);
        EXPECT_EQ(button(&window, "pickup")->isHidden(), c.pickupHidden) << c.name;
        EXPECT_EQ(button(&window, "ignore")->isHidden(), c.ignoreHidden) << c.name;
        EXPECT_EQ(button(&window, "reject")->isHidden(), c.rejectHidden) << c.name;
    }
}

TEST(CallWarning, SetLabel) {
    app();
    callwarning window;
    EXPECT_EQ(text(&window, "label"), "TextLabel");
    window.setLabel("Incoming call from:\nA");
    EXPECT_EQ(text(&window, "label"), "Incoming call from:\nA");
}

TEST(AskToCall, LabelButtonTextAndSignals) {
    app();
    asktocall dialog;
    dialog.setLabel("Call Studio now?", "");
    EXPECT_EQ(text(&dialog, "label"), "Call Studio now?");
    EXPECT_EQ(button(&dialog, "call")->text(), "Call");
    dialog.setLabel("Q", "Connect");
    EXPECT_EQ(button(&dialog, "call")->text(), "Connect");

    QStringList order;
    QObject::connect(&dialog, &asktocall::hideme, [&] { order << "hideme"; });
    QObject::connect(&dialog, &asktocall::Call, [&](bool on) { order << (on ? "Call(true)" : "Call(false)"); });
    button(&dialog, "call")->click();
    EXPECT_EQ(order, (QStringList{"hideme", "Call(true)"}));
    order.clear();
    button(&dialog, "reject")->click();
    EXPECT_EQ(button(&dialog, "reject")->text(), "Done");
    EXPECT_EQ(order, QStringList{"hideme"});
}

TEST(RedialTest, TextsOfACountdown) {
    app();
    Redial redial;
    redial.Init(10, 3);
    ASSERT_TRUE(redial.WaitNext("Busy", "Studio"));
    EXPECT_TRUE(redial.isVisible());
    EXPECT_EQ(text(&redial, "errortext"), "Busy");
    EXPECT_EQ(text(&redial, "redialcount"), "Redialing in 10 seconds...");
    EXPECT_EQ(text(&redial, "triescount"), "Number of tries left : 3\nCalling:Studio");
    redial.sectimer();
    EXPECT_EQ(text(&redial, "redialcount"), "Redialing in 09 seconds...");
    EXPECT_EQ(redialNow(redial)->text(), "Redial now");
    EXPECT_EQ(redial.windowModality(), Qt::ApplicationModal);

    Redial shortOne;
    shortOne.Init(5, 1);
    ASSERT_TRUE(shortOne.WaitNext("No answer", "X"));
    EXPECT_EQ(text(&shortOne, "redialcount"), "Redialing in 05 seconds...");
}

TEST(RedialTest, TriesRunOutAndComeBack) {
    app();
    Redial redial;
    redial.Init(2, 3);
    QSignalSpy timeouts(&redial, &Redial::timeout);
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(redial.WaitNext("Busy", "Studio")) << attempt;
        EXPECT_EQ(text(&redial, "triescount"), QString("Number of tries left : %1\nCalling:Studio").arg(3 - attempt));
        redial.sectimer();
        EXPECT_EQ(timeouts.count(), attempt) << "not before the countdown ends";
        redial.sectimer();
        EXPECT_EQ(timeouts.count(), attempt + 1);
        EXPECT_FALSE(redial.isVisible());
    }
    EXPECT_FALSE(redial.WaitNext("Busy", "Studio"));
    EXPECT_FALSE(redial.isVisible());
    ASSERT_TRUE(redial.WaitNext("Busy", "Studio"));
    EXPECT_EQ(text(&redial, "triescount"), "Number of tries left : 3\nCalling:Studio");
}

TEST(RedialTest, RedialNowAndCancel) {
    app();
    Redial redial;
    redial.Init(30, 2);
    QSignalSpy timeouts(&redial, &Redial::timeout);
    ASSERT_TRUE(redial.WaitNext("Busy", "Studio"));
    redialNow(redial)->click();
    EXPECT_EQ(timeouts.count(), 1) << "at once, without the countdown";
    EXPECT_FALSE(redial.isVisible());

    ASSERT_TRUE(redial.WaitNext("Busy", "Studio"));
    EXPECT_EQ(text(&redial, "triescount"), "Number of tries left : 1\nCalling:Studio");
    redial.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
    EXPECT_FALSE(redial.isVisible());
    EXPECT_EQ(timeouts.count(), 1);
    ASSERT_TRUE(redial.WaitNext("Busy", "Studio"));
    EXPECT_EQ(text(&redial, "triescount"), "Number of tries left : 2\nCalling:Studio") << "Cancel restores the tries";
}

TEST(RedialTest, TheTimerCountsDownInRealTime) {
    app();
    Redial redial;
    redial.Init(1, 1);
    QSignalSpy timeouts(&redial, &Redial::timeout);
    // The clock starts before the countdown, so a pause of this process
    // between the two cannot make the countdown look short.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(redial.WaitNext("Busy", "Studio"));
    EXPECT_EQ(text(&redial, "redialcount"), "Redialing in 01 seconds...");
    while (timeouts.isEmpty() && clock.elapsed() < 20000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    EXPECT_EQ(timeouts.count(), 1);
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_FALSE(redial.isVisible());
}
