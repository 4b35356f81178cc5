// The program's version text ("6.3.33"): shown by the About box, compared by
// the update check and part of the user agents. Fixed for the whole run.
#pragma once

#include <QString>

extern const QString version;
