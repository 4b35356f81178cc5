// What the console does with a call-state code from the controller, as far
// as it is fixed by the code and the caller text: which of the microphone
// and connect buttons it presses or releases and which message it shows.
// Codes with a reaction that depends on more (station names, the antenna,
// recording and playback, reconnecting) are acted on by the console itself.
// Plain functions, any thread.
#pragma once

#include <QString>

#include "CallUpdateCodes.h"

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
