// The one application object of the shell tests: an AppOSX, made through
// the shared test application (offscreen, in a home of its own).
#pragma once

#include "TestApplication.h"

class AppOSX;

AppOSX& shellApp();

// A first start: the program's settings store emptied, its data folder
// gone, no argument after the program's name.
void freshProgramFiles();
