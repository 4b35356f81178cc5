// Files of the phone-book folder: which names may be used, the atomic
// enciphered write, and the header line of the station lists.
#pragma once

#include <QByteArray>
#include <QString>

class ZipReader;

// True for a bare file name: not empty, no folder separator, not "." or "..".
// Names from settings, backups and downloads must pass before they become
// paths.
bool IsPlainFileName(const QString& name);

// Replaces the file at path atomically with the "encrypted," form of the
// station list text; false (logged, the old file unchanged) when it cannot
// be enciphered or written.
bool WriteEncipheredBook(const QString& path, QByteArray text);

// The address as it may be kept in clear or shown: a "user:password@" part
// loses its password; any other address is returned as given.
QString AddressWithoutPassword(const QString& address);

// What the entries of an open archive claim to unpack to, in bytes.
qint64 UnpackedArchiveBytes(const ZipReader& archive);

// Why station CSV text gives no station.
enum class StationListProblem {
    Empty,       // no bytes at all
    NotText,     // NUL bytes: binary, or UTF-16
    NoHeader,    // the first line names too few known columns
    NoStations,  // a header, but no station line after it
};
StationListProblem WhyNoStations(const QByteArray& text);

// The station lines of station CSV text, as the reader counts them but
// without its limit: the lines after the header up to the first empty one,
// except those too long to read.
int StationLinesIn(const QByteArray& text);

// The length of the header line of station CSV text, its line end included
// (the whole text when it has a single line).
int CsvHeaderLength(const QByteArray& text);
