// The application object every GUI test program shares, and waiting on its
// event loop. One per process, used on the test thread only.
//
// Before main, the program moves into a home of its own (HOME and the XDG
// folders in a temporary folder, removed at exit), so no test reads or
// writes the user's settings; a home a test makes for itself lies above it.
// The first call of testApplication() makes the application, named after
// the test program. It is kept until the process ends (destroying it among
// the exit-time destructors of Qt's own statics crashes), or until
// deleteTestApplication(), for programs whose platform objects must be
// released while it still exists. A test program started by a test keeps
// the home its parent gave it.
#pragma once

#include <QApplication>
#include <functional>

namespace vexatest {

// Makes an application of a class of the program's own (such as the
// shell's) from the arguments; they outlive it.
using ApplicationMaker = std::function<QApplication*(int& argc, char** argv)>;

QApplication& testApplication(const ApplicationMaker& make = {});

// The program's home, made on first use (the first testApplication() makes
// it too). For what has to run in the home before the application exists.
void enterTestHome();

// Deletes the application now; for the end of the tests.
void deleteTestApplication();

// Runs the event loop until done() holds (true) or timeoutMs has passed
// (false). done() is checked first.
bool processUntil(const std::function<bool()>& done, int timeoutMs = 20000);

// Runs the event loop for about this long.
void processFor(int ms);

}  // namespace vexatest
