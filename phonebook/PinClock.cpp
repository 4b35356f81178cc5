#include "PinClock.h"

namespace {

QDateTime& fixedMoment() {
    static QDateTime moment;
    return moment;
}

}  // namespace

QDateTime PinClockNow() {
    const QDateTime& fixed = fixedMoment();
    return fixed.isValid() ? fixed.toUTC() : QDateTime::currentDateTimeUtc();
}

void SetPinClock(const QDateTime& fixed) { fixedMoment() = fixed; }
