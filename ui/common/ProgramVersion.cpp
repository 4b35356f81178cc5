/*
 * Defines the name and version texts behind the header's extern declarations.
 */
#include "ProgramVersion.h"

const char kProductName[] = "VEXA Atlas";
const QString version = QStringLiteral("6.3.33");
