// What the shell dialog tests share: one QApplication for the program, made
// on first use inside a home of its own, and waiting on the event loop.
#pragma once

#include <QApplication>
#include <functional>

QApplication& dialogsApp();

// Runs the event loop until done() or the time-out; true when done.
bool processUntil(const std::function<bool()>& done, int timeoutMs = 20000);
// Runs the event loop for about this long.
void processFor(int ms);
