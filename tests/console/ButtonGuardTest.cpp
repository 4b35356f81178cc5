// The button guard against a controller's state: what is allowed without a
// question, and the question's answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "ButtonGuard.h"
#include "CZuzeLib.h"
#include "TestApplication.h"

namespace {

// Answers the next question box with the button of this text; records its texts.
struct Answer {
    QString title;
    QString text;
    bool asked = false;
    QTimer poll;
    explicit Answer(const QString& choice) {
        QObject::connect(&poll, &QTimer::timeout, [this, choice] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible()) continue;
                title = box->windowTitle();
                text = box->text();
                asked = true;
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == choice) b->click();
                poll.stop();
                return;
            }
        });
        poll.start(10);
    }
};

TEST(ButtonGuard, AllowsWithoutAskingWhileNothingIsOnAir) {
    vexatest::testApplication();
    CZuzeLib lib;
    lib.m_callButton = true;
    lib.m_callState = CALL_OUTGOING_RINGING;
    EXPECT_TRUE(testButtonGuard(GUARD_CLOSE, lib, true, false));
    lib.m_callState = CALL_CONNECTED;
    lib.m_callButton = false;
    EXPECT_TRUE(testButtonGuard(GUARD_CLOSE, lib, true, false));
    lib.m_callButton = true;
    // The buttons ask only with the option on; the microphone not in Comrex mode.
    EXPECT_TRUE(testButtonGuard(GUARD_CONNECT_OFF, lib, false, false));
    EXPECT_TRUE(testButtonGuard(GUARD_MIC_OFF, lib, true, true));
}

TEST(ButtonGuard, ClosingAlwaysAsksWhileConnected) {
    vexatest::testApplication();
    CZuzeLib lib;
    lib.m_callState = CALL_CONNECTED;
    lib.m_serverMode = true;
    {
        Answer no("No");
        EXPECT_FALSE(testButtonGuard(GUARD_CLOSE, lib, false, false));
        EXPECT_TRUE(no.asked);
        EXPECT_EQ(no.title, "Button Guard");
        EXPECT_EQ(no.text, "This will stop the Zuze Stream.\n\nDisconnect ?");
    }
    {
        Answer yes("Yes");
        EXPECT_TRUE(testButtonGuard(GUARD_CLOSE, lib, false, false));
        EXPECT_TRUE(yes.asked);
    }
    {
        Answer no("No");
        EXPECT_FALSE(testButtonGuard(GUARD_MIC_OFF, lib, true, false));
    }
}

// Each thing that keeps a stream on air makes the close ask, alone; with
// none of them, or before the connection is up, nothing is asked.
TEST(ButtonGuard, EachOnAirConditionMakesTheCloseAsk) {
    vexatest::testApplication();
    struct Case {
        const char* name;
        std::function<void(CZuzeLib&)> set;
        bool asks;
    } cases[] = {
        {"nothing", [](CZuzeLib&) {}, false},
        {"call button", [](CZuzeLib& l) { l.m_callButton = true; }, true},
        {"playing", [](CZuzeLib& l) { l.m_playing = true; }, true},
        {"server mode", [](CZuzeLib& l) { l.m_serverMode = true; }, true},
        {"receive always", [](CZuzeLib& l) { l.m_receiveAlways = true; }, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (int state : {int(CALL_WAITING_FOR_PEER), int(CALL_CONNECTED)}) {
            CZuzeLib lib;
            lib.m_callState = state;
            k.set(lib);
            Answer no("No");
            const bool asked = k.asks && state == CALL_CONNECTED;
            EXPECT_EQ(testButtonGuard(GUARD_CLOSE, lib, false, false), !asked) << state;
            EXPECT_EQ(no.asked, asked) << state;
        }
    }
}

}  // namespace
