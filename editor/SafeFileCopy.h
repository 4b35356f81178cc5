// Whole-file copies and moves for the editor that never leave a target
// missing or half written: the bytes go to a temporary file in the target's
// folder, every write is checked, and only a complete copy is renamed over
// the target. On any failure the target keeps its old content (or stays
// absent) and the temporary file is removed.
#pragma once

#include <QString>

enum class CopyDurability {
    Cached,   // work copies: a crash of the program loses nothing, the system writes them back when it likes
    Durable,  // copies onto a recording: on the disk before the rename makes them visible
};

// The copy takes the target's permissions when the target exists, else the source's.
bool copyFileSafely(const QString& from, const QString& to, CopyDurability durability = CopyDurability::Cached);
// Moves `from` over `to`: a rename when both lie on one file system (after
// `from` is on the disk), else a durable copy followed by removing `from`.
bool moveFileSafely(const QString& from, const QString& to);

// True when the volume holding `folder` has at least `bytes` free.
bool volumeHasRoom(const QString& folder, qint64 bytes);
