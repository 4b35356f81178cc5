// The zuze console's display themes and its size factor: the colours of the
// display, its text and the level meter per theme number, and the scale of
// the console's geometry for a window size.
// Plain functions and a value type, GUI thread.
#pragma once

#include <QSize>
#include <QString>

enum : int {
    CONSOLE_MIN_WIDTH = 320,
    CONSOLE_MIN_HEIGHT = 457,
    CONSOLE_THEMES = 4,
};

struct ConsoleTheme {
    QString displayColor;
    QString textColor;
    QString meterUnlitColor;
    QString meterLitColor;
    QString meterTopColor;
};

// The colours of theme 0..3; false for any other number (the colours stay
// as they are).
bool ConsoleThemeColors(int theme, ConsoleTheme* colors);
// The smaller of width / 320 and height / 457.
float ConsoleScale(const QSize& size);
// A size times the scale, truncated.
int Scaled(int size, float scale);
