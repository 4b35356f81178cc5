// The program's data folder (phone books, the editor's work folder, the key
// store), ending in a slash. Set once by the main window at start-up; empty
// until then.
#pragma once

#include <QString>

extern QString inipath;
