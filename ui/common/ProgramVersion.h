// The program's name as its windows show it ("VEXA Atlas") and its version
// text ("6.3.33"): shown by the window titles and the About box, compared by
// the update check and part of the user agents. Fixed for the whole run.
#pragma once

#include <QString>

extern const char kProductName[];
extern const QString version;
