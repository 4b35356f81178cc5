// One of the editor's four stacks of work files (undo, redo, clipboard,
// scratch). Items are whole WAVE files in one folder, oldest first; the
// stack copies them to and from its current file (the file under edit) and
// never parses them. The error text is sticky: only clear() empties it.
// GUI thread only; owned by the editor, whose destruction clears the stack
// and so deletes its item files.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

// The failure texts a stack keeps for its caller (never shown to the user).
extern const char* const kStackPushFailed;
extern const char* const kStackPopCopyFailed;
extern const char* const kStackPopMissing;
extern const char* const kStackRestoreCopyFailed;
extern const char* const kStackNoSuchFile;

class FileStack {
public:
    FileStack() = default;
    ~FileStack();
    FileStack(const FileStack&) = delete;
    FileStack& operator=(const FileStack&) = delete;

    // Sets and creates the folder; an empty pattern becomes "temp_%1.bin".
    void init(const QString& folderPath, const QString& namePattern);
    // Removes every item file, top first, and empties the error text.
    void clear();
    // Names `file` as a new item (pattern with the item count), removes an
    // old file of that name and adds the item.
    void newItem(QFile& file);
    // A new item holding a copy of the current file; on failure the item is
    // dropped and the error text set.
    void pushCurrent();
    // Copies the top item over the current file and removes the item;
    // false on failure or while an earlier error is kept.
    bool popToCurrent();
    // Copies the oldest item over the current file and empties the stack;
    // false on failure or while an earlier error is kept.
    bool restoreFirst();

    QString errorText;
    QString pattern;
    QFile current;
    QDir folder;
    QStringList items;
};
