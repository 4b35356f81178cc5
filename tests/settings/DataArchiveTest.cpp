// The user's data archive: backup and restore of the settings store and the
// phone-book members, checked with unzip, an independent model of the keyed
// scrambler and archives made by Python (hostile ones too).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <memory>
#include <string>

#include "AesCloak.h"
#include "BackupRestore.h"
#include "DataArchive.h"
#include "IsolatedHome.h"
#include "TestApplication.h"
#include "MachineId.h"
#include "Options.h"
#include "PeerProcess.h"
#include "PortableMode.h"
#include "ZipWriter.h"
#include "cryptXOR.h"
#include "inisettings.h"

namespace {

// Two different ids: the fixture starts with the first, and the restore on another machine
// switches to the second.
const char kMachineA[] = "000102030405060708090a0b0c0d0e0f";
const char kMachineB[] = "f0e0d0c0b0a090807060504030201000";
const char kPassword[] = "pw";
const char kBook[] = "Name;Address\nStudio A;sip:a@studio.test\n";
const char kSipPassword[] = "Sip-s3cret";

QApplication& app() { return vexatest::testApplication(); }

// Makes scrambled members by hand, without going through the backup code. The result is copied out
// of x, whose buffer ends with this function; a failed encryption gives an empty array.
QByteArray scramble(const QByteArray& plain, const char* key) {
    cryptXOR x;
    x.setKey(key);
    if (!x.encrypt(plain.constData(), static_cast<uint32_t>(plain.size()))) return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(x.out), static_cast<qsizetype>(x.outLength));
}

// Gives the start of a command line without arguments; callers add theirs after a space.
std::string py(const std::string& script) { return "python3 '" + vexatest::sourceDir() + "/tests/settings/" + script + "'"; }

// Quotes a path so that the shell takes it as one word. The text must not contain a single quote
// itself.
QString sh(const QString& s) { return "'" + s + "'"; }

// Stands in for the phone-book manager: one book written scrambled with the
// password, and restored into books (false: the restore fails).
struct Phonebooks {
    QString books;
    bool failRestore = false;
    // A fresh installation: the folder is made, no book is written.
    bool none = false;
    // Counted before failRestore is looked at, so failed calls are included. Zero means the step
    // was not reached.
    int restoreCalls = 0;
    // File names seen by the last successful restore. The list stays empty when a restore stops
    // earlier, which the tests for wrong passwords and refused archives use.
    QStringList restored;

    PhonebookArchiveStep backup() {
        // The step keeps a pointer to this object, which must outlive it. The file name is added
        // directly, so folder has to end in a slash.
        return [this](QString folder, QString password) {
            QDir().mkpath(folder);
            if (none) return true;
            QFile f(folder + "studio.csv");
            // The book is scrambled with the archive password, so the member can be opened with
            // that password alone. A failed open or an empty write makes the step fail.
            return f.open(QIODevice::WriteOnly) &&
                   f.write(scramble(kBook, password.toLocal8Bit().constData())) > 0;
        };
    }
    PhonebookArchiveStep restore() {
        // Lists the unpacked books without unscrambling them; the tests need just their names.
        return [this](QString folder, QString) {
            ++restoreCalls;
            if (failRestore) return false;
            restored = QDir(folder).entryList({"*.csv"}, QDir::Files);
            return true;
        };
    }
};

class DataArchive : public testing::Test {
protected:
    void SetUp() override {
        app();
        // The id comes first, since values are encrypted with it, then the store, then Options,
        // which works on that store.
        useMachine(kMachineA);
        settings = openStore(home);
        USBdrive = false;
        Options::resaveIniSettings = false;
        initAesCloak();
        // Temporary folders (the staging folder) below a folder of our own.
        tmp = QString::fromStdString(home.path()) + "/tmp/a/b";
        QDir().mkpath(tmp);
        // QDir::tempPath reads TMPDIR on Unix, so the staging folder lands inside the home, where
        // tree() can see what is left behind.
        setenv("TMPDIR", tmp.toLocal8Bit().constData(), 1);
        archive = QString::fromStdString(home.path()) + "/out/VEXAATLAS-Backup-2026-01-01.zip";
        // Made first: its start-up writes belong to no test.
        options = std::make_unique<Options>();
    }
    void TearDown() override {
        // Options goes first, while inisettings still points to a living store.
        options.reset();
        inisettings = nullptr;
        unsetenv("TMPDIR");
        unsetenv("VEXA_MACHINE_ID");
        LoadMachineId();
    }

    static void useMachine(const char* id) {
        setenv("VEXA_MACHINE_ID", id, 1);
        // A failing ASSERT_TRUE leaves just this helper, not the test that called it.
        ASSERT_TRUE(LoadMachineId());
    }
    static std::unique_ptr<QSettings> openStore(const vexatest::IsolatedHome& h) {
        auto s = std::make_unique<QSettings>(QString::fromStdString(h.configHome()) + "/Quorvan/v4all.conf",
                                             QSettings::IniFormat);
        // Opening a store also makes it the current one. A test that opens a second store must set
        // the pointer back before that store is destroyed.
        inisettings = s.get();
        return s;
    }
    void fillStore() {
        // Both credentials are stored encrypted for the current machine, the other settings in
        // plain text, so a backup has to treat the two kinds differently.
        settings->setValue("Options/eDefaultPassword", Options::encrypt(QString(kSipPassword)));
        settings->setValue("Options/eDefaultUser", Options::encrypt(QString("bob")));
        // The home folder appears twice in one value, to show that each occurrence is replaced and
        // not just the first.
        settings->setValue("Options/DefaultRecordingFolder", QDir::homePath() + "/rec:" + QDir::homePath() + "/b");
        settings->setValue("Options/RTPPort", "5004");
        settings->setValue("Options/DefaultSipServer", "sip.studio.test");
        settings->setValue("Options/AutoAnswer", true);
        settings->sync();
    }
    QByteArray storeHash() {
        // Pending changes are written out first, so the hash covers them. Equal hashes then mean
        // the file is the same byte for byte.
        settings->sync();
        QFile f(settings->fileName());
        f.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    QString backup(const QString& password) {
        return backupUserData(options.get(), settings.get(), archive, password, books.backup());
    }
    QString restore(const QString& path, const QString& password) {
        return restoreUserData(options.get(), settings.get(), path, password, books.restore());
    }
    // Everything below the home folder.
    QStringList tree() {
        QStringList all;
        // Hidden and System add dot files and broken links to the list, so a link with no target
        // does not go unnoticed.
        QDirIterator it(QString::fromStdString(home.path()), QDir::AllEntries | QDir::Hidden | QDir::System |
                                                                  QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) all << it.next();
        // QDirIterator gives no fixed order, and two lists are comparable only after sorting.
        all.sort();
        return all;
    }

    // Declared first and so destroyed last: the store and Options below it still need the folder
    // when they go.
    vexatest::IsolatedHome home;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<Options> options;
    QString tmp;
    QString archive;
    Phonebooks books;
};

TEST_F(DataArchive, BackupHoldsScrambledMembersAndPortableSettings) {
    fillStore();
    ASSERT_EQ(backup(kPassword), QString());
    std::string listing;
    ASSERT_EQ(vexatest::runCommand("unzip -l " + sh(archive).toStdString(), &listing), 0);
    // 15 is the size of the marker member: the 11 characters of "VXBACKUP1.0" plus the four bytes
    // the scrambler adds.
    EXPECT_NE(listing.find("15  "), std::string::npos) << listing;
    EXPECT_NE(listing.find("info.bak"), std::string::npos) << listing;
    EXPECT_NE(listing.find("settings.ini.bak"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Phonebooks/studio.csv"), std::string::npos) << listing;

    const std::string out = QString::fromStdString(home.path()).toStdString() + "/unpacked";
    ASSERT_EQ(vexatest::runCommand("unzip -q " + sh(archive).toStdString() + " -d '" + out + "'"), 0);
    std::string text;
    ASSERT_EQ(vexatest::runCommand(py("scrambler_model.py") + " open-file pw '" + out + "/info.bak'", &text), 0);
    EXPECT_EQ(text, "VXBACKUP1.0");
    ASSERT_EQ(vexatest::runCommand(py("scrambler_model.py") + " open-file pw '" + out + "/Phonebooks/studio.csv'",
                                   &text), 0);
    EXPECT_EQ(text, kBook);
    // The model must also refuse another password; otherwise its success above would prove little.
    EXPECT_NE(vexatest::runCommand(py("scrambler_model.py") + " open-file other '" + out + "/info.bak'"), 0);

    const std::string ini = vexatest::readFile(out + "/settings.ini.bak");
    // Neither the password nor the home path may appear in plain text. The path is replaced by a
    // placeholder, so the file fits another user's home.
    EXPECT_EQ(ini.find(kSipPassword), std::string::npos);
    EXPECT_EQ(ini.find(QDir::homePath().toStdString()), std::string::npos);
    EXPECT_NE(ini.find("%userprofile%/rec:%userprofile%/b"), std::string::npos) << ini;
    // The stored SIP password is the scrambled text, open with the password.
    QSettings member(QString::fromStdString(out + "/settings.ini.bak"), QSettings::IniFormat);
    const std::string token = member.value("Options/eDefaultPassword").toString().toStdString();
    ASSERT_EQ(vexatest::runCommand(py("scrambler_model.py") + " open pw '" + token + "'", &text), 0);
    EXPECT_EQ(text, kSipPassword);
    // Settings that are not credentials stay readable and unchanged.
    EXPECT_EQ(member.value("Options/RTPPort").toString(), "5004");
}

TEST_F(DataArchive, RestoreOnAnotherMachineAndHome) {
    fillStore();
    ASSERT_EQ(backup(kPassword), QString());

    // From here on the home folder is that of other, as the check of QDir::homePath below
    // confirms. The machine id and the store change with it.
    vexatest::IsolatedHome other("vexa-other");
    useMachine(kMachineB);
    auto store = openStore(other);
    // This key is not in the archive. It must be gone afterwards, because a restore replaces the
    // content of the store instead of merging into it.
    store->setValue("Options/Leftover", "gone");
    Options o;
    ASSERT_EQ(restoreUserData(&o, store.get(), archive, kPassword, books.restore()), QString());
    // Opens with the second id and the second home, so the restore must have encrypted the
    // credential anew for this machine.
    EXPECT_EQ(Options::decrypt(store->value("Options/eDefaultPassword").toString()), kSipPassword);
    EXPECT_EQ(Options::decrypt(store->value("Options/eDefaultUser").toString()), "bob");
    // The placeholder has become the new home folder, in both places of the value.
    EXPECT_EQ(store->value("Options/DefaultRecordingFolder").toString(),
              QDir::homePath() + "/rec:" + QDir::homePath() + "/b");
    EXPECT_EQ(QDir::homePath().toStdString(), other.path());
    EXPECT_EQ(store->value("Options/RTPPort").toString(), "5004");
    EXPECT_EQ(store->value("Options/DefaultSipServer").toString(), "sip.studio.test");
    EXPECT_FALSE(store->contains("Options/Leftover"));
    EXPECT_EQ(books.restored, QStringList{"studio.csv"});
    // The local store ends with this scope, so the global pointer goes back to the fixture's
    // store, which TearDown still expects.
    inisettings = settings.get();
}

TEST_F(DataArchive, WrongOrEmptyPassword) {
    fillStore();
    ASSERT_EQ(backup(kPassword), QString());
    // Taken after the backup, so any later difference comes from the refused restore.
    const QByteArray before = storeHash();
    EXPECT_EQ(restore(archive, "not-it"), "Wrong password");
    EXPECT_EQ(storeHash(), before);
    EXPECT_TRUE(books.restored.isEmpty());
    EXPECT_EQ(restore(archive, ""), "Wrong password");  // the marker is there
    EXPECT_EQ(storeHash(), before);

    ASSERT_TRUE(QFile::remove(archive));
    // A dummy text takes the place of the archive. If it is still there afterwards, the refused
    // backup did not touch its target.
    ASSERT_TRUE(vexatest::writeFile(archive.toStdString(), "kept"));
    EXPECT_EQ(backup(""), "Password Needed");
    EXPECT_EQ(vexatest::readFile(archive.toStdString()), "kept");
}

TEST_F(DataArchive, HostileArchivesAreRefusedBeforeUnpacking) {
    fillStore();
    const QString dir = QString::fromStdString(home.path());
    // The entries try to leave the staging folder by "..", by an absolute path and by a link.
    // TMPDIR lies three levels below the home for this: from a folder directly in tmp/a/b,
    // "../../../x.csv" ends up in tmp, where tree() would still find it.
    const QString hostile[] = {
        "Phonebooks/../../x.csv=evil",
        "../../../x.csv=evil",
        dir + "/abs/Phonebooks/x.csv=evil",
        "link:Phonebooks/link.csv=" + dir + "/target",
    };
    for (const QString& entry : hostile) {
        SCOPED_TRACE(entry.toStdString());
        const QString path = dir + "/hostile.zip";
        QFile::remove(path);
        std::string output;
        // Each archive also holds the usual members and one harmless book, so the refusal can come
        // only from the entry under test.
        ASSERT_EQ(vexatest::runCommand(py("make_archive.py") + " " + sh(path).toStdString() +
                                           " info.bak= settings.ini.bak=[Options] Phonebooks/ok.csv=x " +
                                           sh(entry).toStdString() + " 2>&1",
                                       &output), 0) << output;
        // Taken after the archive is made, so the archive is in both lists. Equal lists also mean
        // that no staging folder is left over.
        const QStringList before = tree();
        const QByteArray hash = storeHash();
        EXPECT_EQ(restore(path, ""), "Not a vexa backup archive !");
        EXPECT_EQ(tree().join("\n").toStdString(), before.join("\n").toStdString());
        EXPECT_EQ(storeHash(), hash);
        EXPECT_TRUE(books.restored.isEmpty());
    }
}

TEST_F(DataArchive, FailedPhonebookRestorePutsTheSettingsBack) {
    fillStore();
    ASSERT_EQ(backup(kPassword), QString());
    // Changed after the backup, so the store and the archive differ and a rollback can be told
    // from a finished restore.
    settings->setValue("Options/DefaultSipServer", "changed.test");
    const SettingsSnapshot before = takeSettingsSnapshot(*settings);
    const QByteArray hash = storeHash();
    books.failRestore = true;
    EXPECT_EQ(restore(archive, kPassword), "Cannot restore Phonebooks");
    EXPECT_EQ(takeSettingsSnapshot(*settings), before);
    // The value from just before the restore, not "sip.studio.test" from the archive.
    EXPECT_EQ(settings->value("Options/DefaultSipServer").toString(), "changed.test");
    EXPECT_EQ(storeHash(), hash);
}

TEST_F(DataArchive, BackupWithoutPhonebooksIsRestorable) {
    fillStore();
    books.none = true;
    ASSERT_EQ(backup(kPassword), QString());
    std::string listing;
    ASSERT_EQ(vexatest::runCommand("unzip -l " + sh(archive).toStdString(), &listing), 0);
    // The folder has an entry of its own although no book was written. That entry makes the
    // archive acceptable to the restore below.
    EXPECT_NE(listing.find("Phonebooks/"), std::string::npos) << listing;

    // 6000 is newer than the backup: it must survive the wrong password and give way to 5004 with
    // the right one.
    settings->setValue("Options/RTPPort", "6000");
    settings->sync();
    const QByteArray changed = storeHash();
    EXPECT_EQ(restore(archive, "not-it"), "Wrong password");
    EXPECT_EQ(storeHash(), changed);
    ASSERT_EQ(restore(archive, kPassword), QString());
    EXPECT_EQ(settings->value("Options/RTPPort").toString(), "5004");
    EXPECT_EQ(books.restoreCalls, 0) << "the current phone books stay as they are";

    // The check on foreign archives is as strict as before: a folder entry
    // alone in another spelling is no backup.
    const QString dir = QString::fromStdString(home.path());
    const QString staging = dir + "/foreign";
    QDir().mkpath(staging + "/phonebooks");
    // Marker and password are right and a settings member is present, so the lower-case folder
    // name is left as the sole reason to refuse.
    vexatest::writeFile((staging + "/info.bak").toStdString(), scramble("VXBACKUP1.0", kPassword).toStdString());
    vexatest::writeFile((staging + "/settings.ini.bak").toStdString(), "[Options]\nRTPPort=7000\n");
    ZipWriter zip;
    ASSERT_TRUE(zip.create(dir + "/foreign.zip"));
    ASSERT_TRUE(zip.addTree(staging));
    // The folder holds no file, so its entry is added by name.
    ASSERT_TRUE(zip.addFolder("phonebooks"));
    ASSERT_TRUE(zip.commit());
    EXPECT_EQ(restore(dir + "/foreign.zip", kPassword), "Not a vexa backup archive !");
    // Port 7000 from the foreign archive was not taken over.
    EXPECT_EQ(settings->value("Options/RTPPort").toString(), "5004");
}

// Archives written here: the marker scrambled by hand, members as given.
void writeArchive(const QString& path, const QString& staging, const QByteArray& marker, bool withMarker,
                  const QMap<QString, QByteArray>& members) {
    // Several cases share one staging folder, so members of the previous case have to go first.
    QDir(staging).removeRecursively();
    QDir().mkpath(staging);
    // Leaving the marker out is not the same as an empty one: without the file the archive counts
    // as the older form, while an empty file fails as a wrong password.
    if (withMarker) vexatest::writeFile((staging + "/info.bak").toStdString(), marker.toStdString());
    for (auto it = members.begin(); it != members.end(); ++it) {
        // A name such as "Phonebooks/a.csv" needs its folder before the file can be written.
        QDir().mkpath(QFileInfo(staging + "/" + it.key()).absolutePath());
        vexatest::writeFile((staging + "/" + it.key()).toStdString(), it.value().toStdString());
    }
    ZipWriter zip;
    ASSERT_TRUE(zip.create(path));
    ASSERT_TRUE(zip.addTree(staging));
    ASSERT_TRUE(zip.commit());
}

TEST_F(DataArchive, ArchiveChecks) {
    const QString dir = QString::fromStdString(home.path());
    const QString staging = dir + "/made";
    const QString path = dir + "/made.zip";
    const QMap<QString, QByteArray> members{{"settings.ini.bak", "[Options]\nRTPPort=6000\n"},
                                            {"Phonebooks/a.csv", scramble("x;y\n", kPassword)}};
    // An empty error means the restore succeeds. Minor versions may differ, so 1.7 passes, while
    // 2.0 is reported like a wrong password. An archive without a marker is accepted only with an
    // empty password.
    const struct {
        const char* name;
        QByteArray marker;
        bool withMarker;
        QMap<QString, QByteArray> members;
        const char* password;
        QString error;
    } cases[] = {
        {"another minor version", scramble("VXBACKUP1.7", kPassword), true, members, kPassword, QString()},
        {"another major version", scramble("VXBACKUP2.0", kPassword), true, members, kPassword, "Wrong password"},
        {"empty marker", QByteArray(), true, members, kPassword, "Wrong password"},
        {"older form, no password", QByteArray(), false, members, "", QString()},
        {"older form, a password", QByteArray(), false, members, kPassword, "Old Backup format"},
        {"phone books in lower case", scramble("VXBACKUP1.0", kPassword), true,
         {{"settings.ini.bak", "[Options]\nRTPPort=6000\n"}, {"phonebooks/a.csv", "x"}}, kPassword,
         "Not a vexa backup archive !"},
        {"no settings member", scramble("VXBACKUP1.0", kPassword), true, {{"Phonebooks/a.csv", "x"}}, kPassword,
         "Not a Vexa Beacon Backup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from port 5004 alone, so nothing restored by the case before can pass
        // for a result of this one.
        settings->clear();
        settings->setValue("Options/RTPPort", "5004");
        writeArchive(path, staging, c.marker, c.withMarker, c.members);
        EXPECT_EQ(restore(path, c.password), c.error);
        // The archives carry port 6000. A successful case must show it, and a refused one must
        // still show 5004.
        EXPECT_EQ(settings->value("Options/RTPPort").toString(), c.error.isEmpty() ? "6000" : "5004");
    }
    EXPECT_EQ(restore(dir + "/missing.zip", kPassword), "Can not open archive !");
}

TEST_F(DataArchive, SettingsFileEntriesAreNeverRestored) {
    BackupRestore b("*.ini;*.csv;");
    // The closing semicolon adds no empty filter, and "*.bak" is appended by the class itself.
    EXPECT_EQ(b.filters, (QStringList{"*.ini", "*.csv", "*.bak"}));
    const QString dir = QString::fromStdString(home.path());
    writeArchive(dir + "/v.zip", dir + "/made",
                 scramble("VXBACKUP1.0", kPassword), true,
                 {{"Phonebooks/a.csv", "x"}, {"Phonebooks/VeXa.INI", "evil"}, {"sub/vexa.ini", "evil"}});
    // Names are added directly to datapath, so it needs the slash at its end.
    b.datapath = dir + "/stage/";
    ASSERT_TRUE(b.restoreFrom(dir + "/v.zip", kPassword)) << b.error.toStdString();
    EXPECT_TRUE(QFile::exists(b.datapath + "Phonebooks/a.csv"));
    // The name is matched without regard to case and in any folder. "*.ini" is among the filters,
    // so it is a separate rule that keeps these two out.
    EXPECT_FALSE(QFile::exists(b.datapath + "Phonebooks/VeXa.INI"));
    EXPECT_FALSE(QFile::exists(b.datapath + "sub/vexa.ini"));
}

TEST_F(DataArchive, BackupSettingsRefusesNothingToWriteOrAWriteError) {
    Options& o = *options;
    const QString dir = QString::fromStdString(home.path());
    QSettings empty(dir + "/empty.ini", QSettings::IniFormat);
    EXPECT_FALSE(o.BackupSettings(&empty, dir + "/s.ini", kPassword));  // no keys
    fillStore();
    // An empty password is refused before the file is created, as the next line checks.
    EXPECT_FALSE(o.BackupSettings(settings.get(), dir + "/s.ini", ""));
    EXPECT_FALSE(QFile::exists(dir + "/s.ini"));
    // A file where the folder should be: the member cannot be written.
    ASSERT_TRUE(vexatest::writeFile((dir + "/blocker").toStdString(), "x"));
    EXPECT_FALSE(o.BackupSettings(settings.get(), dir + "/blocker/s.ini", kPassword));
    // The same store and password work with a usable path, so the refusals above came from their
    // own causes.
    EXPECT_TRUE(o.BackupSettings(settings.get(), dir + "/s.ini", kPassword));
}

TEST_F(DataArchive, RestoreIntoAStoreThatCannotBeWrittenKeepsItsContent) {
    fillStore();
    const QString dir = QString::fromStdString(home.path());
    ASSERT_TRUE(options->BackupSettings(settings.get(), dir + "/member.ini", kPassword));
    // A file where the store's folder should be: nothing can be written.
    ASSERT_TRUE(vexatest::writeFile((dir + "/blocker").toStdString(), "x"));
    // QSettings keeps values in memory even when its file cannot be written. The snapshots
    // therefore compare the values in memory.
    QSettings blocked(dir + "/blocker/store.ini", QSettings::IniFormat);
    blocked.setValue("Options/Kept", "yes");
    blocked.setValue("Options/RTPPort", "7000");
    const SettingsSnapshot before = takeSettingsSnapshot(blocked);
    EXPECT_FALSE(options->RestoreSettings(dir + "/member.ini", &blocked, kPassword));
    // RTPPort must be 7000 again and not 5004 from the member file, so a failed write has to undo
    // what was already set.
    EXPECT_EQ(takeSettingsSnapshot(blocked), before);
}

TEST_F(DataArchive, CopyHelpers) {
    const QString dir = QString::fromStdString(home.path());
    BackupRestore b("*.ini;*.csv;");
    ASSERT_TRUE(vexatest::writeFile((dir + "/a.csv").toStdString(), "one"));
    // Copying a file onto itself succeeds and keeps its content. Removing the target first would
    // destroy the source.
    EXPECT_TRUE(b.copyFile(dir + "/a.csv", dir + "/a.csv"));
    EXPECT_EQ(vexatest::readFile((dir + "/a.csv").toStdString()), "one");
    ASSERT_TRUE(vexatest::writeFile((dir + "/b.csv").toStdString(), "two"));
    b.keepExisting = 1;
    // With keepExisting set, an existing target stays as it is, and the call still reports
    // success.
    EXPECT_TRUE(b.copyFile(dir + "/a.csv", dir + "/b.csv"));
    EXPECT_EQ(vexatest::readFile((dir + "/b.csv").toStdString()), "two");
    b.keepExisting = 0;
    // The same call with keepExisting off replaces "two" by "one".
    EXPECT_TRUE(b.copyFile(dir + "/a.csv", dir + "/b.csv"));
    EXPECT_EQ(vexatest::readFile((dir + "/b.csv").toStdString()), "one");
    // A missing source gives false and also leaves a text in error for the caller to show.
    EXPECT_FALSE(b.copyFile(dir + "/missing.csv", dir + "/c.csv"));
    EXPECT_FALSE(b.error.isEmpty());
}

}  // namespace
