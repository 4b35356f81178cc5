// The application object of the desktop tests: made before the first test
// and destroyed after the last, so that what the platform object created on
// it goes with it and not among the exit-time destructors.
#pragma once

#include <QApplication>
#include <functional>
#include <string>

QApplication& desktopApp();

// A private PulseAudio server with the null sink "vexa_null", started once
// per program before the first sound is made (Qt's audio binds to the
// server it finds first). False with a reason when it does not come up.
bool ensureAudioServer(std::string* error);

// Runs the event loop until `done` or the time-out; true when done.
bool processUntil(const std::function<bool()>& done, int timeoutMs = 10000);
