#include "inisettings.h"

QSettings* inisettings = nullptr;
