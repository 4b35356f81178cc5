// The user's data archive from start to end, for the main window's backup
// and restore handlers: they ask for the path and the password, call one of
// these and show the returned error text (empty: success) in their box.
// Each run stages in a private temporary folder that is deleted on return.
// The phone-book steps are passed in (phonebookIO::BackupPhoneBooks and
// RestorePhoneBooks: folder, password); a missing one counts as a failure.
//
// Restore: when the phone books cannot be restored, the settings store is
// put back as it was before and "Cannot restore Phonebooks" is returned. An
// archive whose phone-book folder holds no file (the backup of an
// installation without phone books) restores the settings only and leaves
// the current phone books as they are.
// GUI thread, synchronous.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <functional>

class Options;
class QSettings;

using PhonebookArchiveStep = std::function<bool(QString folder, QString password)>;

QString backupUserData(Options* options, QSettings* store, const QString& zipPath, const QString& password,
                       const PhonebookArchiveStep& backupPhoneBooks);
QString restoreUserData(Options* options, QSettings* store, const QString& zipPath, const QString& password,
                        const PhonebookArchiveStep& restorePhoneBooks);

// Every key of a store with its value, to put it back later.
using SettingsSnapshot = QList<QPair<QString, QVariant>>;
SettingsSnapshot takeSettingsSnapshot(QSettings& store);
// Replaces the whole content of store; false when it cannot be written.
bool replaceSettings(QSettings& store, const SettingsSnapshot& content);
