// The user's data archive with the real phone books: a round trip, and a
// restore whose phone books do not open, which leaves both the settings and
// the phone-book folder as they were.
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include "DataArchive.h"
#include "Options.h"
#include "PeerProcess.h"
#include "PhonebookFixture.h"
#include "ZipWriter.h"
#include "inisettings.h"

using pbtest::csvOf;
using pbtest::station;

namespace {

const char kPassword[] = "pw";

struct DataArchivePhonebooks : pbtest::PhonebookHome {
    QString dir() const { return QString::fromStdString(home.path()); }
    QString archive() const { return dir() + "/out/VEXAATLAS-Backup-2026-01-01.zip"; }

    QMap<QString, QByteArray> books() const {
        QMap<QString, QByteArray> files;
        QDirIterator it(bookDir(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            files[path] = f.readAll();
        }
        return files;
    }
    PhonebookArchiveStep backupStep(phonebookIO* set) {
        return [set](QString folder, QString password) { return set->BackupPhoneBooks(folder, password); };
    }
    PhonebookArchiveStep restoreStep(phonebookIO* set) {
        return [set](QString folder, QString password) { return set->RestorePhoneBooks(folder, password); };
    }
};

TEST_F(DataArchivePhonebooks, RoundTripAndAFailedPhonebookRestore) {
    writeBook("local.csv", csvOf({station("Local one"), station("Local two")}));
    auto set = loadedSet();
    Options options;
    settings->setValue("Options/DefaultSipServer", "before.test");
    ASSERT_EQ(backupUserData(&options, settings.get(), archive(), kPassword, backupStep(set.get())), QString());

    // Changes after the backup; a good restore takes them back.
    set->AddStation(0, station("added later"), -1);
    settings->setValue("Options/DefaultSipServer", "after.test");
    ASSERT_EQ(restoreUserData(&options, settings.get(), archive(), kPassword, restoreStep(set.get())), QString());
    EXPECT_EQ(settings->value("Options/DefaultSipServer").toString(), "before.test");
    EXPECT_FALSE(plainBook("local.csv").contains("added later"));

    // An archive whose phone-book member is damaged: the marker and the
    // settings are fine, the phone books refuse it.
    const QString unpacked = dir() + "/unpacked";
    ASSERT_EQ(vexatest::runCommand("unzip -q '" + archive().toStdString() + "' -d '" + unpacked.toStdString() + "'"),
              0);
    QFile damaged(unpacked + "/Phonebooks/local.csv");
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    damaged.seek(10);
    damaged.write("\xff\xff");
    damaged.close();
    ZipWriter zip;
    ASSERT_TRUE(zip.create(dir() + "/damaged.zip"));
    ASSERT_TRUE(zip.addTree(unpacked));
    ASSERT_TRUE(zip.commit());

    set->AddStation(0, station("added again"), -1);
    settings->setValue("Options/DefaultSipServer", "after.test");
    settings->sync();
    const SettingsSnapshot before = takeSettingsSnapshot(*settings);
    const auto booksBefore = books();
    EXPECT_EQ(restoreUserData(&options, settings.get(), dir() + "/damaged.zip", kPassword, restoreStep(set.get())),
              "Cannot restore Phonebooks");
    EXPECT_EQ(takeSettingsSnapshot(*settings), before);
    EXPECT_EQ(books(), booksBefore);
    EXPECT_TRUE(plainBook("local.csv").contains("added again"));
}

}  // namespace
