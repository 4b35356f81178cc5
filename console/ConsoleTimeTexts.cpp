#include "ConsoleTimeTexts.h"

namespace {
constexpr unsigned long long kSecond = 1000;
constexpr unsigned long long kMinute = 60 * kSecond;
constexpr unsigned long long kHour = 60 * kMinute;
constexpr unsigned long long kDay = 24 * kHour;
constexpr unsigned long long kAntennaCycleMs = 2400;
constexpr unsigned long long kAntennaFrameMs = 400;
}  // namespace

QString ConnectionTimeText(unsigned long long ms) {
    const unsigned long long seconds = (ms / kSecond) % 60;
    const unsigned long long minutes = (ms / kMinute) % 60;
    const unsigned long long hours = (ms / kHour) % 24;
    if (ms >= kDay)
        return QString::asprintf("%llu d %llu:%02llu:%02llu", ms / kDay, hours, minutes, seconds);
    if (hours != 0) return QString::asprintf("%llu:%02llu:%02llu", hours, minutes, seconds);
    return QString::asprintf("%02llu:%02llu", minutes, seconds);
}

QString CounterText(int minutes, int seconds) { return QString::asprintf("%d:%02d", minutes, seconds); }

int AntennaFrameIndex(bool connected, unsigned long long ms) {
    if (!connected || ms == 0) return 0;
    return static_cast<int>((ms % kAntennaCycleMs) / kAntennaFrameMs + 1);
}
