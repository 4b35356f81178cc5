// The program's settings store. The main window opens it and owns it; every
// dialog reads and writes its own keys directly, and the platform's folders
// read the log folder from it. Null while none is open:
// users then keep their defaults and store nothing.
#pragma once

class QSettings;

extern QSettings* inisettings;
