#include "ProgramVersion.h"

const QString version = QStringLiteral("6.3.33");
