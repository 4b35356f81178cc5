// An ordered list of audio files with their parts, kept in a ".lpl" file
// (INI through QSettings): "size/size", then per entry "item_N/name" (the
// path relative to the playlist's folder), "item_N/friendly-name",
// "item_N/total" and "item_N/part_M/start" and ".../end".
// Threads: used by one thread at a time. Lifetime: owned by its user; the
// entries (with their parts and levels) belong to the playlist.
#pragma once

#include <QSettings>
#include <QString>
#include <memory>

#include "FileToPublish.h"

class playlist {
public:
    playlist();
    ~playlist();
    playlist(const playlist&) = delete;
    playlist& operator=(const playlist&) = delete;

    // The number of entries, 0 on any failure (a missing file when missing
    // files are not accepted, a nameless item, a path too long to keep).
    int LoadFile(QString path, bool acceptMissing);
    // Writes the whole list to the open file; false when it could not be
    // written or an entry's path was refused.
    bool SaveFile();
    bool NewFile(QString path, int count, FileToPublish* entries);
    // Replaces the entries by copies of the given ones (without levels) and
    // saves; false when a path does not fit in an entry (nothing replaced).
    bool WriteNewParts(FileToPublish* entries, int count);
    bool Contains(QString path) const;
    // Every entry with the old path gets the new one; true when one matched.
    // A new path too long for an entry is refused (false, nothing changed).
    bool Rename(QString oldPath, QString newPath);

    int count() const { return m_count; }
    FileToPublish* entries() { return m_entries.get(); }

private:
    void freeEntries();

    int m_count = 0;
    std::unique_ptr<FileToPublish[]> m_entries;
    std::unique_ptr<QSettings> m_settings;
};

// Stores a path as local 8-bit text in an entry; false (entry untouched)
// when it does not fit.
bool SetPublishPath(FileToPublish& entry, const QString& path);
QString PublishPath(const FileToPublish& entry);
void SetPublishDisplayName(FileToPublish& entry, const QString& name);
QString PublishDisplayName(const FileToPublish& entry);
