// The question asked before an action that would end a zuze stream:
// closing the program always asks while something is on air, the
// connect and microphone buttons only with the button-guard option on.
// GUI thread; the question runs modally.
#pragma once

class CZuzeLib;

enum : unsigned {
    GUARD_CLOSE = 0,
    GUARD_CONNECT_OFF = 4,
    GUARD_MIC_OFF = 8,
};

// True when the action may go ahead.
bool testButtonGuard(unsigned button, const CZuzeLib& controller, bool guardOption, bool compMode3);
