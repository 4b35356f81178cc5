// The one application object of the shell tests (an AppOSX, offscreen, in
// a home of its own) and waiting on its event loop.
#pragma once

#include <functional>

class AppOSX;

AppOSX& shellApp();
// Runs the event loop until done() holds; false after timeoutMs.
bool processUntil(const std::function<bool()>& done, int timeoutMs = 20000);
