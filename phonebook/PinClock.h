// The clock of the station PIN codes: today's date and week are taken in
// UTC from here, and nowhere else, so tests can fix the moment. GUI thread.
#pragma once

#include <QDateTime>

// The current moment in UTC, or the fixed one.
QDateTime PinClockNow();
// Fixes the moment; an invalid QDateTime brings the real clock back.
void SetPinClock(const QDateTime& fixed);
