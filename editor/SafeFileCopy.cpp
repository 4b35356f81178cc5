#include "SafeFileCopy.h"

#include <QFile>
#include <QSaveFile>
#include <QStorageInfo>

namespace {
constexpr qint64 kCopyChunkBytes = 1 << 20;
}

bool copyFileSafely(const QString& from, const QString& to) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) return false;
    const qint64 expected = source.size();
    QSaveFile target(to);
    target.setDirectWriteFallback(false);
    if (!target.open(QIODevice::WriteOnly)) return false;
    QByteArray chunk;
    chunk.resize(kCopyChunkBytes);
    qint64 copied = 0;
    for (;;) {
        const qint64 n = source.read(chunk.data(), chunk.size());
        if (n < 0) {
            target.cancelWriting();
            return false;
        }
        if (n == 0) break;
        if (target.write(chunk.constData(), n) != n) {
            target.cancelWriting();
            return false;
        }
        copied += n;
    }
    if (copied != expected) {
        target.cancelWriting();
        return false;
    }
    // commit() flushes, syncs and renames; it fails after any write error.
    return target.commit();
}

bool volumeHasRoom(const QString& folder, qint64 bytes) {
    QStorageInfo volume(folder);
    if (!volume.isValid() || !volume.isReady()) return false;
    return volume.bytesAvailable() >= bytes;
}
