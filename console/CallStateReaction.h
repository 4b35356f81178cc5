// What the console does with a call-state code from the controller, as far
// as it is fixed by the code and the caller text: which of the microphone
// and connect buttons it presses or releases and which message it shows.
// Codes with a reaction that depends on more (station names, the antenna,
// recording and playback, reconnecting) are acted on by the console itself.
// Plain functions, any thread.
#pragma once

#include <QString>

enum : int {
    CALLUPDATE_IDLE = 0,
    CALLUPDATE_INCOMING = 1,
    CALLUPDATE_CONNECTING = 2,
    CALLUPDATE_WRONG_LOGIN = 3,
    CALLUPDATE_ANSWERED = 4,
    CALLUPDATE_CONNECTED = 5,
    CALLUPDATE_NO_ANSWER = 6,
    CALLUPDATE_RINGING = 7,
    CALLUPDATE_CANNOT_CONNECT = 8,
    CALLUPDATE_NOT_ONLINE = 9,
    CALLUPDATE_CANCELLED = 10,
    CALLUPDATE_BUSY = 11,
    CALLUPDATE_FORMAT_REFUSED = 12,
    CALLUPDATE_NOT_EXISTING = 14,
    CALLUPDATE_PRESS_CONNECT = 15,
    CALLUPDATE_REFUSED_BY_SERVER = 16,
    CALLUPDATE_MALFORMED = 17,
    CALLUPDATE_SERVER_DOWN = 18,
    CALLUPDATE_AUTO_ANSWERED = 19,
    CALLUPDATE_NO_INPUT_STREAM = 20,
    CALLUPDATE_RELEASE_CONNECT = 21,
    CALLUPDATE_PRESS_MIC = 22,
    CALLUPDATE_RELEASE_MIC = 23,
    CALLUPDATE_STOP_RECORDING = 30,
    CALLUPDATE_NO_CLOCK_MIC = 40,
    CALLUPDATE_NO_CLOCK_CONNECT = 41,
    CALLUPDATE_SHOW_CONSOLE = 53,
    CALLUPDATE_IDLE_AGAIN = 101,
    CALLUPDATE_REGISTERING = 110,
    CALLUPDATE_RECORD_SWITCH = 151,
    CALLUPDATE_HANG_UP = 152,
    CALLUPDATE_RECONNECT = 180,
    CALLUPDATE_SERVER_UNKNOWN = 181,
    CALLUPDATE_REGISTER_FAILED = 182,
    CALLUPDATE_PLAY_SWITCH = 192,
    CALLUPDATE_ENGINE_STATE = 202,
    CALLUPDATE_RECORD_OFF = 300,
    CALLUPDATE_RECORD_ON = 301,
};

struct CallStateReaction {
    enum Button { Unchanged, Press, Release };
    enum Icon { Critical, Warning };

    Button mic = Unchanged;
    Button connect = Unchanged;
    bool showBox = false;
    Icon icon = Critical;
    QString title;  // "Connect error" unless said otherwise
    QString text;
};

// The button changes and the message box of a code; callerName is the text
// the controller sent with it. Texts are translated in the "ZuzeWindow" context.
CallStateReaction ReactionToCallState(int code, const QString& callerName);
// Whether a code's text switches something on ("On" in any letter case).
bool CallStateTextIsOn(const QString& text);
