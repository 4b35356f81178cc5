// The application object of the desktop tests: made before the first test
// and destroyed after the last, so that what the platform object created on
// it goes with it and not among the exit-time destructors.
#pragma once

#include <QApplication>
#include <functional>

QApplication& desktopApp();

// Runs the event loop until `done` or the time-out; true when done.
bool processUntil(const std::function<bool()>& done, int timeoutMs = 10000);
