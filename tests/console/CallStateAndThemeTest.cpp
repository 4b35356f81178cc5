// The call-state codes' buttons and messages, the theme colours and the
// console's scale.
#include <gtest/gtest.h>

#include "CallStateReaction.h"
#include "ConsoleTheme.h"

namespace {

using R = CallStateReaction;

TEST(CallStateReaction, MessagesOfFailedCalls) {
    struct Case {
        int code;
        R::Button mic;
        R::Button connect;
        R::Icon icon;
        const char* text;
    };
    const Case cases[] = {
        {CALLCODE_BUSY, R::Release, R::Unchanged, R::Warning, "Tried to call X\nBut that user is busy."},
        {CALLCODE_UNAVAILABLE, R::Release, R::Unchanged, R::Warning, "Tried to call X\nBut that user is not online."},
        {CALLCODE_DECLINED, R::Release, R::Unchanged, R::Warning, "Tried to call X\nBut that user cancelled the call."},
        {CALLCODE_REGISTER_REFUSED, R::Unchanged, R::Release, R::Critical, "Wrong user name or password."},
        {CALLCODE_SERVER_TIMEOUT, R::Unchanged, R::Release, R::Critical,
         "Can not register.\nMaybe username or password wrong ?"},
        {CALLCODE_NOT_ANSWERED, R::Release, R::Unchanged, R::Critical, "No answer"},
        {CALLCODE_CANNOT_CONNECT, R::Unchanged, R::Release, R::Critical, "Can not connect to:\nX"},
        {CALLCODE_SERVER_ERROR, R::Unchanged, R::Release, R::Warning, "SIP Server down."},
        {CALLCODE_NO_CLOCK_CONNECT, R::Unchanged, R::Release, R::Critical,
         "! No Audio clock from Audioinput !<br>Check Digital Input"},
    };
    for (const Case& c : cases) {
        const R r = ReactionToCallState(c.code, "X");
        EXPECT_TRUE(r.showBox) << c.code;
        EXPECT_EQ(r.mic, c.mic) << c.code;
        EXPECT_EQ(r.connect, c.connect) << c.code;
        EXPECT_EQ(r.icon, c.icon) << c.code;
        EXPECT_EQ(r.title, "Connect error") << c.code;
        EXPECT_EQ(r.text, c.text) << c.code;
    }
}

TEST(CallStateReaction, ButtonsWithoutMessages) {
    struct Case {
        int code;
        R::Button mic;
        R::Button connect;
    };
    for (const Case& c : {Case{CALLCODE_REMOTE_DISCONNECT, R::Unchanged, R::Press},
                          Case{CALLCODE_SENDER_ADOPTED, R::Press, R::Unchanged},
                          Case{CALLCODE_SRT_LOST, R::Unchanged, R::Release},
                          Case{CALLCODE_HANG_UP, R::Release, R::Release}, Case{CALLCODE_ENDED, R::Release, R::Unchanged},
                          Case{25, R::Unchanged, R::Unchanged}, Case{50, R::Unchanged, R::Unchanged},
                          Case{201, R::Unchanged, R::Unchanged}}) {
        const R r = ReactionToCallState(c.code, "X");
        EXPECT_FALSE(r.showBox) << c.code;
        EXPECT_EQ(r.mic, c.mic) << c.code;
        EXPECT_EQ(r.connect, c.connect) << c.code;
    }
}

TEST(CallStateReaction, StopBoxOnlyWithAText) {
    EXPECT_FALSE(ReactionToCallState(CALLCODE_RECORD_MESSAGE, "").showBox);
    const R r = ReactionToCallState(CALLCODE_RECORD_MESSAGE, "Disk full");
    EXPECT_TRUE(r.showBox);
    EXPECT_EQ(r.title, "Stop");
    EXPECT_EQ(r.text, "Disk full");
}

TEST(CallStateReaction, OnTextInAnyCase) {
    EXPECT_TRUE(CallStateTextIsOn("oN"));
    EXPECT_TRUE(CallStateTextIsOn("ON"));
    EXPECT_FALSE(CallStateTextIsOn(""));
    EXPECT_FALSE(CallStateTextIsOn("Off"));
    EXPECT_FALSE(CallStateTextIsOn("One"));
}

TEST(ConsoleTheme, Colours) {
    ConsoleTheme t;
    ASSERT_TRUE(ConsoleThemeColors(0, &t));
    EXPECT_EQ(t.displayColor, "#9d987f");
    EXPECT_EQ(t.meterLitColor, "black");
    EXPECT_EQ(t.meterTopColor, "#ff9400");
    ASSERT_TRUE(ConsoleThemeColors(1, &t));
    EXPECT_EQ(t.displayColor, "#838c93");
    ASSERT_TRUE(ConsoleThemeColors(2, &t));
    EXPECT_EQ(t.displayColor, "#9f8c6e");
    ASSERT_TRUE(ConsoleThemeColors(3, &t));
    EXPECT_EQ(t.displayColor, "rgba(255,255,255,50)");
    EXPECT_EQ(t.textColor, "#cccccc");
    // Other numbers keep the colours.
    EXPECT_FALSE(ConsoleThemeColors(7, &t));
    EXPECT_FALSE(ConsoleThemeColors(-1, &t));
    EXPECT_EQ(t.displayColor, "rgba(255,255,255,50)");
}

TEST(ConsoleTheme, Scale) {
    EXPECT_FLOAT_EQ(ConsoleScale(QSize(640, 457)), 1.0f);
    EXPECT_FLOAT_EQ(ConsoleScale(QSize(640, 914)), 2.0f);
    EXPECT_EQ(Scaled(70, ConsoleScale(QSize(640, 457))), 70);   // the microphone button
    EXPECT_EQ(Scaled(70, ConsoleScale(QSize(640, 914))), 140);
    EXPECT_FLOAT_EQ(ConsoleScale(QSize(320, 914)), 1.0f);
}

}  // namespace
