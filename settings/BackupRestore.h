// One backup or restore of the user's data archive: the marker file that
// proves the password, zipping the staging folder, and on restore the checks
// of the archive, unpacking into the staging folder and the marker check.
// Also the plain copying helpers of the data folder.
//
// An archive with an entry that is absolute, has a ".." part or is a
// symbolic link (or any other special entry) is refused before anything is
// unpacked; entries naming "vexa.ini" are never restored.
//
// A plain class made by value for one operation on the GUI thread; error is
// never cleared, so an object serves a single operation.
#pragma once

#include <QString>
#include <QStringList>

class QSettings;

class BackupRestore {
public:
    // The marker text; archives whose marker starts with all of it but its
    // last character (the minor version) are accepted.
    static constexpr char kMarker[] = "VXBACKUP1.0";
    static constexpr char kMarkerFile[] = "info.bak";
    static constexpr char kSettingsFile[] = "settings.ini.bak";
    static constexpr char kPhonebookFolder[] = "Phonebooks/";
    // An entry larger than this is not unpacked.
    static constexpr qint64 kMaxEntryBytes = 256ll << 20;

    // filters: ";"-separated wildcards, "*.bak" is added.
    explicit BackupRestore(const QString& filters);

    // Writes the marker into datapath and zips datapath into zipPath.
    bool backupTo(QString zipPath, QString password);
    // Checks zipPath, unpacks it into datapath and checks the marker.
    bool restoreFrom(QString zipPath, QString password);

    bool copySettings(QSettings* from, QSettings* to);
    bool copyFile(const QString& from, const QString& to);
    bool CopyDirContents(const QString& from, const QString& to);
    bool InstanceTo(QString settingsPath);
    QString doMigrate(const QString& from, const QString& to);

    QString error;
    QString datapath;
    QSettings* settings = nullptr;
    QStringList filters;
    int keepExisting = 0;
};
