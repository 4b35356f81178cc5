#include "RenderStamp.h"

#include <cstdint>

namespace {
// The set-up holds the year as an offset from this one.
constexpr int kYearBase = 2000;
}  // namespace

void StampRenderSetup(initpublish& setup, const QDateTime& now) {
    setup.hour = static_cast<uint8_t>(now.time().hour());
    setup.minute = static_cast<uint8_t>(now.time().minute());
    setup.second = static_cast<uint8_t>(now.time().second());
    setup.year = static_cast<uint8_t>(now.date().year() - kYearBase);
    setup.month = static_cast<uint8_t>(now.date().month());
    setup.day = static_cast<uint8_t>(now.date().day());
}
