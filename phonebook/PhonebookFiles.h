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

// The length of the header line of station CSV text, its line end included
// (the whole text when it has a single line).
int CsvHeaderLength(const QByteArray& text);
