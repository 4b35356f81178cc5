#include "SafeFileCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 kCopyChunkBytes = 1 << 20;

enum class KernelCopy { Done, Failed, Unsupported };

// Lets the kernel move the bytes (no trip through user space, and shared
// blocks where the file system can). Unsupported when the two files cannot
// be copied that way, before any byte was written.
KernelCopy kernelCopy(int from, int to, qint64 bytes) {
    qint64 done = 0;
    while (done < bytes) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, static_cast<size_t>(bytes - done), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && done == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            return KernelCopy::Unsupported;
        if (n <= 0) return KernelCopy::Failed;
        done += n;
    }
    return KernelCopy::Done;
}

bool plainCopy(QFile& source, QFile& target, qint64 expected) {
    QByteArray chunk;
    chunk.resize(kCopyChunkBytes);
    qint64 copied = 0;
    for (;;) {
        const qint64 n = source.read(chunk.data(), chunk.size());
        if (n < 0) return false;
        if (n == 0) break;
        if (target.write(chunk.constData(), n) != n) return false;
        copied += n;
    }
    return copied == expected && target.flush();
}

// Makes a rename in the folder survive a power cut.
void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool renameOver(const QString& from, const QString& to) {
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

}  // namespace

bool copyFileSafely(const QString& from, const QString& to, CopyDurability durability) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) return false;
    const qint64 expected = source.size();
    const QFileInfo target(to);
    QTemporaryFile temp(target.absolutePath() + "/." + target.fileName() + ".XXXXXX");
    if (!temp.open()) return false;
    const KernelCopy fast = kernelCopy(source.handle(), temp.handle(), expected);
    bool ok = fast == KernelCopy::Done || (fast == KernelCopy::Unsupported && plainCopy(source, temp, expected));
    ok = ok && temp.size() == expected;
    if (ok && durability == CopyDurability::Durable) ok = ::fsync(temp.handle()) == 0;
    if (!ok) return false;  // the temporary file removes itself
    temp.setPermissions(target.exists() ? QFile::permissions(to) : source.permissions());
    if (!renameOver(temp.fileName(), to)) return false;
    temp.setAutoRemove(false);
    if (durability == CopyDurability::Durable) syncFolder(target.absolutePath());
    return true;
}

bool moveFileSafely(const QString& from, const QString& to) {
    {
        QFile source(from);
        if (!source.open(QIODevice::ReadOnly)) return false;
        if (::fsync(source.handle()) != 0) return false;
    }
    if (QFile::exists(to)) QFile::setPermissions(from, QFile::permissions(to));
    if (renameOver(from, to)) {
        syncFolder(QFileInfo(to).absolutePath());
        return true;
    }
    if (errno != EXDEV) return false;
    if (!copyFileSafely(from, to, CopyDurability::Durable)) return false;
    QFile::remove(from);
    return true;
}

bool volumeHasRoom(const QString& folder, qint64 bytes) {
    QStorageInfo volume(folder);
    if (!volume.isValid() || !volume.isReady()) return false;
    return volume.bytesAvailable() >= bytes;
}
