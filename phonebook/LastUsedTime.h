// The last-used texts of stations: a date and time in the default locale's
// short format, as the station chooser shows them.
#pragma once

#include <QDateTime>
#include <QString>

// The moment a last-used text names, in local time; invalid when it cannot
// be read. A two-digit year is read as 2000 to 2099.
QDateTime ParseLastUsed(const QString& text);
// The short-format text of a moment.
QString FormatLastUsed(const QDateTime& moment);
