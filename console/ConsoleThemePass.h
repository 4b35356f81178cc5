// The size and colour pass of the zuze console over its form: every
// geometry scaled by the console's size factor, the meter strip set for
// one-way or two-way stations, and, for a theme number, the theme's colours
// given to the display, the texts and the level meter.
// GUI thread.
#pragma once

#include "ConsoleTheme.h"

class ZuzeWindowForm;

struct ConsoleThemeState {
    // The colours in force; the meter's lit and top colours start as theme 0's.
    ConsoleTheme colors{QString(), QString(), QString(), QStringLiteral("black"), QStringLiteral("#ff9400")};
    float sliderScale = 1.0f;
};

// theme < 0: sizes only; 0..3: that theme's colours as well; any other
// number keeps the colours but styles everything again.
void ApplyConsoleTheme(ZuzeWindowForm& ui, int theme, float scale, bool oneWayStation, ConsoleThemeState& state);
