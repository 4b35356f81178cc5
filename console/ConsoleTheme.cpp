#include "ConsoleTheme.h"

#include <algorithm>

namespace {

const char* const kThemes[CONSOLE_THEMES][5] = {
    {"#9d987f", "black", "#817d68", "black", "#ff9400"},
    {"#838c93", "black", "#70787e", "#f38b00", "#fedd00"},
    {"#9f8c6e", "black", "#89785f", "#f38b00", "#fedd00"},
    {"rgba(255,255,255,50)", "#cccccc", "#70787e", "#f38b00", "#fedd00"},
};

}  // namespace

bool ConsoleThemeColors(int theme, ConsoleTheme* colors) {
    if (theme < 0 || theme >= CONSOLE_THEMES) return false;
    const char* const* t = kThemes[theme];
    colors->displayColor = QString::fromLatin1(t[0]);
    colors->textColor = QString::fromLatin1(t[1]);
    colors->meterUnlitColor = QString::fromLatin1(t[2]);
    colors->meterLitColor = QString::fromLatin1(t[3]);
    colors->meterTopColor = QString::fromLatin1(t[4]);
    return true;
}

float ConsoleScale(const QSize& size) {
    return std::min(static_cast<float>(size.width()) / CONSOLE_MIN_WIDTH,
                    static_cast<float>(size.height()) / CONSOLE_MIN_HEIGHT);
}

int Scaled(int size, float scale) { return static_cast<int>(size * scale); }
