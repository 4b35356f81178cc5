// The folders of xplatform: path joining and the writable standard folders.
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QtGlobal>

#include "inipath.h"
#include "inisettings.h"
#include "xplatform.h"

namespace {

const char kLogDirKey[] = "Options/LogDir";
const char kLogFolderName[] = "/VEXAATLAS-Logs";

// The log folder of the settings, or the Documents fallback written back to
// them when the setting is empty or its folder cannot be made.
QString logFolder() {
    QString dir = inisettings ? inisettings->value(kLogDirKey).toString() : QString();
    if (dir.isEmpty() || !QDir().mkpath(dir)) {
        dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + kLogFolderName;
        if (inisettings) inisettings->setValue(kLogDirKey, dir);
    }
    return dir;
}

}  // namespace

QString xplatform::newFilePath(const QString& dir, const QString& name) {
    QString r = dir;
    if (!name.isEmpty()) {
        if (!r.isEmpty() && !r.endsWith('/')) r += '/';
        r += name;
    }
    if (r.isEmpty()) return r;
    QFileInfo info(r);
    r = info.isAbsolute() ? QDir::cleanPath(info.absoluteFilePath()) : info.filePath();
    while (r.size() > 1 && r.endsWith('/')) r.chop(1);
    QDir().mkpath(r);
    return r;
}

QString xplatform::WritableLocation(int kind, const QString& sub) {
    QString base;
    switch (kind & LocationMask) {
    case TempLocation:
        base = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
        break;
    case LogLocation:
        base = logFolder();
        if (!(kind & LogWithoutSettingsName) && inisettings) {
            QString settingsName = QFileInfo(inisettings->fileName()).baseName();
            if (!settingsName.isEmpty()) base += '/' + settingsName;
        }
        break;
    case MusicLocation:
        base = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        break;
    default:
        // A relative sub folder would land in the working folder: nothing
        // is made until the data folder is known.
        if (inipath.isEmpty()) {
            qCritical("inipath not set yet !");
            return QString();
        }
        base = inipath;
        break;
    }
    return newFilePath(base, sub);
}
