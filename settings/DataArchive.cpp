#include "DataArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include "BackupRestore.h"
#include "Options.h"

namespace {

const char kFilters[] = "*.ini;*.csv;";

QString tr(const char* text) { return QCoreApplication::translate("MainWindow", text); }

}  // namespace

SettingsSnapshot takeSettingsSnapshot(QSettings& store) {
    SettingsSnapshot snapshot;
    for (const QString& key : store.allKeys()) snapshot.append({key, store.value(key)});
    return snapshot;
}

bool replaceSettings(QSettings& store, const SettingsSnapshot& content) {
    store.clear();
    for (const auto& [key, value] : content) store.setValue(key, value);
    store.sync();
    return store.status() == QSettings::NoError;
}

QString backupUserData(Options* options, QSettings* store, const QString& zipPath, const QString& password,
                       const PhonebookArchiveStep& backupPhoneBooks) {
    if (password.isEmpty()) return tr("Password Needed");
    QTemporaryDir staging;
    if (!staging.isValid()) return tr("Cannot write Settings");
    BackupRestore archive(kFilters);
    archive.datapath = staging.path() + "/";
    if (!backupPhoneBooks || !backupPhoneBooks(archive.datapath + BackupRestore::kPhonebookFolder, password))
        return tr("Cannot write Phonebooks");
    if (!options || !options->BackupSettings(store, archive.datapath + BackupRestore::kSettingsFile, password))
        return tr("Cannot write Settings");
    if (!archive.backupTo(zipPath, password)) return archive.error;
    return QString();
}

QString restoreUserData(Options* options, QSettings* store, const QString& zipPath, const QString& password,
                        const PhonebookArchiveStep& restorePhoneBooks) {
    QTemporaryDir staging;
    if (!staging.isValid()) return tr("Can not open archive !");
    BackupRestore archive(kFilters);
    archive.datapath = staging.path() + "/";
    if (!archive.restoreFrom(zipPath, password)) return archive.error;
    if (!options || !store) return tr("Not a Vexa Beacon Backup");
    const SettingsSnapshot before = takeSettingsSnapshot(*store);
    if (!options->RestoreSettings(archive.datapath + BackupRestore::kSettingsFile, store, password))
        return tr("Not a Vexa Beacon Backup");
    const QString books = archive.datapath + BackupRestore::kPhonebookFolder;
    if (QDir(books).isEmpty(QDir::Files | QDir::Hidden)) return QString();
    if (!restorePhoneBooks || !restorePhoneBooks(books, password)) {
        replaceSettings(*store, before);
        return tr("Cannot restore Phonebooks");
    }
    return QString();
}
