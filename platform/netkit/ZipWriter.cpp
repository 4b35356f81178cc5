#include "ZipWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include "ZipReader.h"

ZipWriter::~ZipWriter() {
    if (archive_) zip_discard(archive_);
}

bool ZipWriter::create(const QString& path) {
    if (archive_) zip_discard(archive_);
    int error = 0;
    archive_ = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    return archive_ != nullptr;
}

bool ZipWriter::addFile(const QString& name, const QString& diskPath) {
    if (!archive_ || !ZipReader::isSafeEntryName(name)) return false;
    const QFileInfo info(diskPath);
    if (info.isSymLink() || !info.isFile() || !info.isReadable()) return false;
    // libzip reads the file when the archive is written.
    zip_source_t* source = zip_source_file(archive_, QFile::encodeName(diskPath).constData(), 0, -1);
    if (!source) return false;
    if (zip_file_add(archive_, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
        zip_source_free(source);
        return false;
    }
    return true;
}

bool ZipWriter::addTree(const QString& folder) {
    if (!archive_) return false;
    const QDir base(folder);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!addFile(base.relativeFilePath(path), path)) return false;
    }
    return true;
}

bool ZipWriter::addFolder(const QString& name) {
    if (!archive_ || !ZipReader::isSafeEntryName(name)) return false;
    QString entry = name;
    if (!entry.endsWith(QLatin1Char('/'))) entry += QLatin1Char('/');
    return zip_dir_add(archive_, entry.toUtf8().constData(), ZIP_FL_ENC_UTF_8) >= 0;
}

bool ZipWriter::commit() {
    if (!archive_) return false;
    const bool ok = zip_close(archive_) == 0;
    if (!ok) zip_discard(archive_);
    archive_ = nullptr;
    return ok;
}
