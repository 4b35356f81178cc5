#include "ZipReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file-type bits of a Unix mode kept in the upper 16 bits of the
// external attributes.
constexpr int kUnixModeShift = 16;
constexpr int kReadChunk = 64 * 1024;
constexpr mode_t kExtractedFileMode = 0600;

bool writeNewFile(const QString& path, const QByteArray& data) {
    // O_EXCL with O_NOFOLLOW: a name that exists (a link above all) is never
    // written through.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kExtractedFileMode);
    if (fd < 0) return false;
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n <= 0) {
            ::close(fd);
            ::unlink(native.constData());
            return false;
        }
        done += n;
    }
    return ::close(fd) == 0;
}

}  // namespace

ZipReader::~ZipReader() { close(); }

bool ZipReader::open(const QString& path) {
    close();
    int error = 0;
    archive_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    return archive_ != nullptr;
}

void ZipReader::close() {
    if (archive_) zip_discard(archive_);
    archive_ = nullptr;
}

int ZipReader::entryCount() const {
    if (!archive_) return 0;
    const zip_int64_t n = zip_get_num_entries(archive_, 0);
    return n < 0 ? 0 : static_cast<int>(std::min<zip_int64_t>(n, INT32_MAX));
}

ZipEntryInfo ZipReader::entry(int index) const {
    ZipEntryInfo info;
    if (!archive_ || index < 0 || index >= entryCount()) return info;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_GUESS, &st) != 0) {
        info.special = true;
        return info;
    }
    info.name = QString::fromUtf8(st.name ? st.name : "");
    info.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    info.directory = info.name.endsWith(QLatin1Char('/'));
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_, static_cast<zip_uint64_t>(index), 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX) {
        const mode_t mode = static_cast<mode_t>(attributes >> kUnixModeShift);
        const mode_t type = mode & S_IFMT;
        if (type == S_IFDIR) info.directory = true;
        else if (type != 0 && type != S_IFREG) info.special = true;
    }
    return info;
}

bool ZipReader::read(int index, qint64 maxBytes, QByteArray* out) const {
    if (!out || !archive_) return false;
    const ZipEntryInfo info = entry(index);
    if (info.directory || info.special || info.size > static_cast<uint64_t>(maxBytes)) return false;
    zip_file_t* file = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
    if (!file) return false;
    QByteArray data;
    char chunk[kReadChunk];
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
        if (n < 0) {
            ok = false;  // includes checksum errors
            break;
        }
        if (n == 0) break;
        if (data.size() + n > maxBytes) {  // the stored size lied
            ok = false;
            break;
        }
        data.append(chunk, static_cast<qsizetype>(n));
    }
    zip_fclose(file);
    if (ok) *out = std::move(data);
    return ok;
}

bool ZipReader::isSafeEntryName(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) return false;
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
    QString path = name;
    if (path.endsWith(QLatin1Char('/'))) path.chop(1);
    for (const QString& part : path.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return false;
    return true;
}

QStringList ZipReader::extractTo(const QString& folder, qint64 maxBytes, bool flat) const {
    QStringList written;
    QDir target(folder);
    for (int i = 0; i < entryCount(); ++i) {
        const ZipEntryInfo info = entry(i);
        if (info.directory || info.special || !isSafeEntryName(info.name)) continue;
        if (flat && info.name.contains(QLatin1Char('/'))) continue;
        QByteArray data;
        if (!read(i, maxBytes, &data)) continue;
        const QString path = target.filePath(info.name);
        if (info.name.contains(QLatin1Char('/'))) {
            // Folders are made one by one; a part that exists as a link is
            // not gone through.
            const QStringList parts = info.name.split(QLatin1Char('/'));
            QString sub = folder;
            bool ok = true;
            for (int p = 0; p + 1 < parts.size() && ok; ++p) {
                sub += QLatin1Char('/') + parts[p];
                const QFileInfo there(sub);
                if (there.isSymLink()) ok = false;
                else if (!there.exists()) ok = QDir().mkdir(sub);
                else ok = there.isDir();
            }
            if (!ok) continue;
        }
        if (writeNewFile(path, data)) written << path;
    }
    return written;
}
