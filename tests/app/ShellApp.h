// The one application object of the shell tests: an AppOSX, made through
// the shared test application (offscreen, in a home of its own).
#pragma once

#include <QStringList>
#include <QTimer>

#include "TestApplication.h"

class AppOSX;

AppOSX& shellApp();

// A first start: the program's settings store emptied, its data folder
// gone, no argument after the program's name.
void freshProgramFiles();

// Answers every message box that opens with its first button (or closes
// it), keeping the texts, for as long as it lives.
struct BoxAnswerer {
    QStringList texts;
    QTimer poll;
    BoxAnswerer();
};
