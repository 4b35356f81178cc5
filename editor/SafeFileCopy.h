// Whole-file copies for the editor that never leave a target missing or
// half written: the bytes go to a temporary file in the target's folder,
// every write is checked, and only a complete copy is renamed over the
// target. On any failure the target keeps its old content (or stays absent).
#pragma once

#include <QString>

bool copyFileSafely(const QString& from, const QString& to);

// True when the volume holding `folder` has at least `bytes` free.
bool volumeHasRoom(const QString& folder, qint64 bytes);
