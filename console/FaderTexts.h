// The texts of the console's faders: their tool tips and the floating value
// label's text.
// Plain functions, any thread; texts in the "ZuzeWindow" context.
#pragma once

#include <QString>

// The gain at and below which the microphone counts as muted.
constexpr int kMicMutedBelowDb = -59;

// "Mic level\n%1 dB" (one decimal, width 3), "-inf dB" once the fader mutes.
QString MicLevelToolTip(double dB);
// "Headphone level\n%1 dB" (no decimals, width 3).
QString HeadPhoneLevelToolTip(double dB);
// "%1 dB", with one decimal only when the value has a fraction.
QString FaderValueText(double dB);
