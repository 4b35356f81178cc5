#include "inipath.h"

QString inipath;
