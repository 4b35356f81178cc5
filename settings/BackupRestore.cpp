#include "BackupRestore.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <ctime>
#include <cstdlib>

#include "ZipReader.h"
#include "ZipWriter.h"
#include "cryptXOR.h"

namespace {

constexpr int kMarkerCheckLength = 10;
constexpr qint64 kCopyChunk = 10000;
const char kPhonebookTag[] = "Phonebooks";
const char kSettingsFileName[] = "vexa.ini";

QString tr(const char* text) { return QCoreApplication::translate("BackupRestore", text); }

void seedScrambler() { std::srand(static_cast<unsigned>(std::time(nullptr))); }

}  // namespace

BackupRestore::BackupRestore(const QString& filterText) {
    filters = filterText.split(';', Qt::SkipEmptyParts);
    filters << QStringLiteral("*.bak");
}

bool BackupRestore::backupTo(QString zipPath, QString password) {
    if (datapath.isEmpty()) {
        error = QStringLiteral("SET datapath FIRST");
        return false;
    }
    QFile::remove(zipPath);
    QDir().mkpath(QFileInfo(zipPath).absolutePath());

    QFile marker(datapath + kMarkerFile);
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        seedScrambler();
        cryptXOR scrambler;
        scrambler.setKey(password.toLocal8Bit().constData());
        if (scrambler.encrypt(kMarker, sizeof kMarker - 1))
            marker.write(reinterpret_cast<const char*>(scrambler.out), scrambler.outLength);
        if (!marker.flush()) error = tr("Cannot create info");
        marker.close();
    } else {
        error = tr("Cannot create info");
    }

    ZipWriter zip;
    if (!zip.create(zipPath)) {
        error = tr("Cannot create archive %1").arg(zipPath);
        return false;
    }
    if (!zip.addTree(datapath)) error += tr("Cannot backup settings to %1").arg(zipPath);
    // Folders go in as entries of their own: a fresh installation has no
    // phone-book file yet, and its backup must still show the phone-book
    // folder that a restore looks for.
    const QDir base(datapath);
    QDirIterator folders(datapath, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        const QString folder = base.relativeFilePath(folders.next());
        if (!zip.addFolder(folder)) error += tr("Cannot backup settings to %1").arg(zipPath);
    }
    if (!zip.commit()) error += tr("Cannot close the archive");
    return error.isEmpty();
}

bool BackupRestore::restoreFrom(QString zipPath, QString password) {
    if (datapath.isEmpty()) {
        error = QStringLiteral("SET inisettings datapath FIRST");
        return false;
    }
    ZipReader zip;
    if (!zip.open(zipPath)) {
        error = tr("Can not open archive !");
        return false;
    }
    const int count = zip.entryCount();
    QStringList notRestored;
    bool isBackup = false;
    bool hostile = count < 1;
    for (int i = 0; i < count && !hostile; ++i) {
        const ZipEntryInfo entry = zip.entry(i);
        // Nothing of an archive that reaches outside the staging folder is
        // unpacked.
        if (entry.special || !ZipReader::isSafeEntryName(entry.name)) hostile = true;
        if (entry.name.contains(kSettingsFileName, Qt::CaseInsensitive)) notRestored << entry.name;
        if (entry.name.contains(kPhonebookTag)) isBackup = true;
    }
    if (hostile || !isBackup) {
        error = tr("Not a vexa backup archive !");
        return false;
    }
    QDir().mkpath(datapath);
    const QStringList written = zip.extractTo(datapath, kMaxEntryBytes, false);
    if (written.isEmpty()) {
        error = tr("No Files in the archive !?");
        return false;
    }
    for (const QString& name : notRestored) QFile::remove(datapath + "/" + name);
    zip.close();

    QFile marker(datapath + kMarkerFile);
    if (marker.open(QIODevice::ReadOnly)) {
        const QByteArray data = marker.read(kCopyChunk);
        seedScrambler();
        cryptXOR scrambler;
        scrambler.setKey(password.toLocal8Bit().constData());
        const char* plain = scrambler.decrypt(data.constData(), static_cast<uint32_t>(data.size()));
        if (!plain || !QString::fromUtf8(plain).startsWith(QLatin1String(kMarker, kMarkerCheckLength)))
            error = tr("Wrong password");
    } else if (!password.isEmpty()) {
        error = tr("Old Backup format");
    }
    return error.isEmpty();
}

bool BackupRestore::copySettings(QSettings* from, QSettings* to) {
    if (!from || !to) return false;
    const QStringList keys = from->allKeys();
    for (const QString& key : keys) to->setValue(key, from->value(key));
    if (!keys.isEmpty()) to->sync();
    return !keys.isEmpty();
}

bool BackupRestore::copyFile(const QString& from, const QString& to) {
    if (from == to) return true;
    if (keepExisting && QFileInfo::exists(to)) return true;
    QFile target(to);
    QFile source(from);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate) || !source.open(QIODevice::ReadOnly)) {
        error = target.errorString() + "\n" + source.errorString();
        return false;
    }
    for (;;) {
        const QByteArray chunk = source.read(kCopyChunk);
        if (chunk.isEmpty()) break;
        if (target.write(chunk) != chunk.size()) {
            error = target.errorString();
            return false;
        }
    }
    return true;
}

bool BackupRestore::CopyDirContents(const QString& from, const QString& to) {
    if (from == to) return true;
    if (!QDir().mkpath(to)) return false;
    const QDir source(from);
    if (!source.exists()) return true;
    bool ok = true;
    for (const QString& sub : source.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        ok = CopyDirContents(from + sub + "/", to + sub + "/");
        if (!ok) return false;
    }
    for (const QString& name : source.entryList(filters, QDir::Files)) {
        ok = copyFile(from + name, to + name);
        if (!ok) return false;
    }
    return ok;
}

bool BackupRestore::InstanceTo(QString settingsPath) {
    if (!settings) {
        error = QStringLiteral("SET inisettings FIRST");
        return false;
    }
    const QFileInfo info(settingsPath);
    if (!CopyDirContents(datapath, info.absolutePath() + "/"))
        error += tr("Cannot copy files to %1").arg(info.absolutePath());
    settings->sync();
    if (!copyFile(settings->fileName(), info.absoluteFilePath()))
        error += tr("Cannot copy settings to %1").arg(settingsPath);
    return error.isEmpty();
}

QString BackupRestore::doMigrate(const QString& from, const QString& to) {
    const QFileInfo source(from);
    if (source.exists() && source.canonicalFilePath() != QFileInfo(to).canonicalFilePath()) {
        keepExisting = 1;
        CopyDirContents(source.absoluteFilePath() + "/", QFileInfo(to).absoluteFilePath() + "/");
    }
    return to;
}
