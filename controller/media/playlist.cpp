#include "playlist.h"

#include <QDir>
#include <QFileInfo>
#include <cstring>

namespace {
QString key(int item, const char* field) { return QString("item_%1/%2").arg(item).arg(field); }
QString partKey(int item, int part, const char* field) {
    return QString("item_%1/part_%2/%3").arg(item).arg(part).arg(field);
}
const QString kSizeKey = QStringLiteral("size/size");
}  // namespace

bool SetPublishPath(FileToPublish& e, const QString& path) {
    const QByteArray local = path.toLocal8Bit();
    if (local.size() >= PUBLISH_PATH_CHARS) return false;
    std::memset(e.path, 0, sizeof e.path);
    std::memcpy(e.path, local.constData(), size_t(local.size()));
    return true;
}

QString PublishPath(const FileToPublish& e) {
    return QString::fromLocal8Bit(e.path, int(strnlen(e.path, PUBLISH_PATH_CHARS)));
}

void SetPublishDisplayName(FileToPublish& e, const QString& name) {
    std::memset(e.displayName, 0, sizeof e.displayName);
    const QVector<uint> wide = name.toUcs4();
    const int n = qMin(int(wide.size()), PUBLISH_NAME_CHARS - 1);
    for (int i = 0; i < n; ++i) e.displayName[i] = int32_t(wide[i]);
}

QString PublishDisplayName(const FileToPublish& e) {
    int n = 0;
    while (n < PUBLISH_NAME_CHARS && e.displayName[n] != 0) ++n;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(e.displayName), n);
}

playlist::playlist() = default;

playlist::~playlist() {
    m_settings.reset();
    freeEntries();
}

void playlist::freeEntries() {
    for (int i = 0; i < m_count; ++i) ReleaseFileToPublish(&m_entries[i]);
    m_entries.reset();
    m_count = 0;
}

int playlist::LoadFile(QString path, bool acceptMissing) {
    m_settings.reset();
    freeEntries();
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    const int n = m_settings->value(kSizeKey, 0).toInt();
    if (n <= 0) return 0;
    const QDir folder(QFileInfo(m_settings->fileName()).absolutePath());
    std::unique_ptr<FileToPublish[]> entries(new FileToPublish[size_t(n)]());
    int count = 0;
    bool failed = false;
    for (int i = 0; i < n && !failed; ++i) {
        const QString name = m_settings->value(key(i, "name")).toString();
        if (name.isEmpty()) break;
        const QString file = QDir::cleanPath(folder.absoluteFilePath(name));
        if (!QFileInfo::exists(file) && !acceptMissing) continue;
        FileToPublish& e = entries[size_t(count)];
        if (!SetPublishPath(e, file)) {
            failed = true;
            break;
        }
        SetPublishDisplayName(e, m_settings->value(key(i, "friendly-name")).toString());
        e.totalFrames = int32_t(m_settings->value(key(i, "total"), 0).toLongLong());
        long long start = m_settings->value(partKey(i, 0, "start"), -1).toLongLong();
        long long end = m_settings->value(partKey(i, 0, "end"), 0).toLongLong();
        if (start < 1) start = 0;
        if (end == 0) end = e.totalFrames;
        // Without a stored length the part is left to the file's own.
        if (end > start) {
            e.parts = new PublishPart[1]{PublishPart{start, end}};
            e.partCount = 1;
        }
        ++count;
    }
    if (failed || count != n) {
        for (int i = 0; i < count; ++i) ReleaseFileToPublish(&entries[size_t(i)]);
        return 0;
    }
    m_entries = std::move(entries);
    m_count = n;
    return n;
}

bool playlist::SaveFile() {
    if (!m_settings) return false;
    const QDir folder(QFileInfo(m_settings->fileName()).absolutePath());
    m_settings->setValue(kSizeKey, m_count);
    for (int i = 0; i < m_count; ++i) {
        const FileToPublish& e = m_entries[size_t(i)];
        m_settings->setValue(key(i, "name"), folder.relativeFilePath(PublishPath(e)));
        m_settings->setValue(key(i, "friendly-name"), PublishDisplayName(e));
        m_settings->setValue(key(i, "total"), qlonglong(e.totalFrames));
        for (int j = 0; j < e.partCount && e.parts; ++j) {
            m_settings->setValue(partKey(i, j, "start"), qlonglong(e.parts[j].start));
            m_settings->setValue(partKey(i, j, "end"), qlonglong(e.parts[j].end));
        }
    }
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

bool playlist::WriteNewParts(FileToPublish* entries, int count) {
    std::unique_ptr<FileToPublish[]> copies(new FileToPublish[size_t(qMax(count, 1))]());
    for (int i = 0; i < count; ++i) {
        const FileToPublish& from = entries[i];
        FileToPublish& to = copies[size_t(i)];
        if (strnlen(from.path, PUBLISH_PATH_CHARS) >= PUBLISH_PATH_CHARS) {
            for (int k = 0; k < i; ++k) ReleaseFileToPublish(&copies[size_t(k)]);
            return false;
        }
        CopyFileToPublishSource(&to, from);
        to.totalFrames = from.totalFrames;
        to.sampleRate = from.sampleRate;
        to.channels = from.channels;
    }
    freeEntries();
    m_entries = std::move(copies);
    m_count = count;
    return SaveFile();
}

bool playlist::NewFile(QString path, int count, FileToPublish* entries) {
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    return WriteNewParts(entries, count);
}

bool playlist::Contains(QString path) const {
    for (int i = 0; i < m_count; ++i)
        if (PublishPath(m_entries[size_t(i)]) == path) return true;
    return false;
}

bool playlist::Rename(QString oldPath, QString newPath) {
    if (newPath.toLocal8Bit().size() >= PUBLISH_PATH_CHARS) return false;
    bool any = false;
    for (int i = 0; i < m_count; ++i) {
        FileToPublish& e = m_entries[size_t(i)];
        if (PublishPath(e) != oldPath) continue;
        SetPublishPath(e, newPath);
        any = true;
    }
    return any;
}
