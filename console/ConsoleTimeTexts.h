// The console's time texts: the connection time, the play and record
// counters, and the antenna frame that animates while connected.
// Plain functions, any thread.
#pragma once

#include <QString>

// "d d h:mm:ss" from a day on, "h:mm:ss" from an hour on, else "mm:ss".
QString ConnectionTimeText(unsigned long long ms);
// "m:ss".
QString CounterText(int minutes, int seconds);
// The antenna image index: 0 while not connected or at 0 ms, else 1..6 in
// a 2.4-second cycle.
int AntennaFrameIndex(bool connected, unsigned long long ms);
