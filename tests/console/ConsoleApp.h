// What the console tests share: one QApplication, made on first use inside a
// home of its own, and waiting on the event loop.
#pragma once

#include <QApplication>
#include <functional>

QApplication& consoleApp();

// Runs the event loop until done() or the time-out; true when done.
bool processUntil(const std::function<bool()>& done, int timeoutMs = 20000);
