// The one application object of the shell tests: an AppOSX, made through
// the shared test application (offscreen, in a home of its own).
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QByteArray>
#include <QStringList>
#include <memory>

#include "StationProfile.h"
#include "TestApplication.h"

class AppOSX;
class MainWindow;

AppOSX& shellApp();

// A first start: the program's settings store emptied, its data folder
// gone, no argument after the program's name.
void freshProgramFiles();

// The windows of type W on screen, and the first of them (null when none).
template <typename W>
int shownWindows() {
    int shown = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<W*>(top) && top->isVisible()) ++shown;
    return shown;
}
template <typename W>
W* shownWindow() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<W*>(top); window && window->isVisible()) return window;
    return nullptr;
}

// The main window built, shown and through its start-up completion; null
// when the completion did not come.
std::unique_ptr<MainWindow> startedWindow();

// A plain RTP station of that name: G.722, mono, 48 kHz, 64 kbit/s.
StationProfile rtpStation(const char* name);

// A phone book's station CSV text with one station of that name (on
// 127.0.0.1:5062), as a server would serve it.
QByteArray bookOf(const char* stationName);

// Runs command on a display of its own (Xvfb, 1280 by 800, see
// tests/support/xvfb_display.sh) with env and waits up to timeoutMs; its exit
// code (-1 when it did not end), its output in *output.
int runOnXvfb(const QStringList& command, const QProcessEnvironment& env, QString* output, int timeoutMs);

// Runs this test program again with --gtest_filter=filter on a display of
// its own under a window manager (under_x.sh: Xvfb and openbox), Qt on xcb,
// with variable set to 1 and the variables of extra added to this process's
// environment; its exit code (-1 when it did not end in timeoutMs), its
// output in *output.
int rerunUnderWindowManager(const char* variable, const QString& filter, const QProcessEnvironment& extra,
                            QString* output, int timeoutMs);

// What a process on an X display needs besides env: the X keyboard library
// reads past a string's end, which the sanitizer's strict string checks
// report; our own code keeps them.
QProcessEnvironment forX(QProcessEnvironment env);

// The environment of the real program run with its own home: HOME and its
// configuration, data, cache and runtime folders (made private) under home,
// with no platform chosen.
QProcessEnvironment programEnvironment(const QString& home);

// The same, off screen (QT_QPA_PLATFORM=offscreen).
QProcessEnvironment offscreenProgram(const QString& home);
