// Writing a ZIP archive with libzip: plain files added from disk under the
// entry names the caller gives, or a whole folder tree with names relative
// to it ("/" separators, files only, no links followed), and empty folder
// entries on request. Nothing is written
// until commit(); an object dropped without commit leaves no archive.
//
// A plain object; one thread at a time.
#pragma once

#include <QString>

struct zip;

class ZipWriter {
public:
    ZipWriter() = default;
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Starts a new archive at path (an existing file there is replaced at
    // commit); false when the path cannot take one.
    bool create(const QString& path);
    // Adds the file at diskPath as entry name; false for an unsafe name or
    // a file that cannot be read.
    bool addFile(const QString& name, const QString& diskPath);
    // Adds every plain file below folder (recursively, symbolic links
    // skipped) with names relative to folder; false on the first failure.
    bool addTree(const QString& folder);
    // Adds an empty folder entry name ("/" appended when missing), so a
    // folder without files still shows in the archive; false for an unsafe
    // name.
    bool addFolder(const QString& name);
    // Writes and closes the archive; false when writing failed.
    bool commit();

private:
    zip* archive_ = nullptr;
};
