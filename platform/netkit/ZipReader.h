// Reading a ZIP archive with libzip: its entries and their bytes, and a safe
// extraction loop of our own that writes only entries whose names stay
// inside the target folder.
//
// Extraction refuses absolute names, names with a ".." part or a backslash,
// symbolic links and other non-regular entries, and entries larger than the
// caller's limit; it never follows links that already exist in the target
// folder (files are created new, never opened through an existing link).
//
// A plain object; one thread at a time. The archive stays open while the
// object lives.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

struct zip;

struct ZipEntryInfo {
    QString name;
    bool directory = false;
    // A symbolic link or another entry that is no plain file.
    bool special = false;
    uint64_t size = 0;
};

class ZipReader {
public:
    ZipReader() = default;
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Opens the archive read-only; false when it is missing or no ZIP file.
    bool open(const QString& path);
    void close();
    bool isOpen() const { return archive_ != nullptr; }

    int entryCount() const;
    ZipEntryInfo entry(int index) const;
    // The bytes of a plain entry; false for directories, special entries,
    // entries over maxBytes and read or checksum errors.
    bool read(int index, qint64 maxBytes, QByteArray* out) const;

    // True for a relative name without "..", "." or empty parts and without
    // a backslash or control character.
    static bool isSafeEntryName(const QString& name);

    // Writes every safe plain entry of at most maxBytes below folder
    // (creating subfolders; with flat, only entries without a folder part).
    // Returns the paths written; refused entries are skipped.
    QStringList extractTo(const QString& folder, qint64 maxBytes, bool flat) const;

private:
    zip* archive_ = nullptr;
};
