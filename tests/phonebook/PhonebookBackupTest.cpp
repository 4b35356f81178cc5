// Backup copies of the phone-book files: scrambled with the password (read
// by an independent model of the scrambler), one per file, and restored only
// when every copy opens.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QThread>

#include <ctime>
#include <utility>

#include <gtest/gtest.h>

#include "PeerProcess.h"
#include "PhonebookFixture.h"
#include "inipath.h"

using pbtest::csvOf;
using pbtest::station;

namespace {

const char kPassword[] = "pw";

// Adds the backup folder, an outside reader for the scrambled copies and byte snapshots to the
// shared phone-book home. The tests judge a backup or restore mainly by what is on disk
// afterwards.
struct PhonebookBackup : pbtest::PhonebookHome {
    // The closing slash is needed, because the tests append file names to this text directly.
    QString backupDir() const { return QString::fromStdString(home.path()) + "/staging/Phonebooks/"; }

    // The plain text of a backup copy as the model opens it; "<refused>"
    // when it does not open.
    std::string openWithModel(const QString& file, const char* password = kPassword) const {
        // Password and path are put between single quotes in a shell command, so neither may
        // contain a single quote. The exit code decides between text and refusal, which keeps a
        // refused copy apart from one that opens to nothing.
        std::string out;
        const int rc = vexatest::runCommand("python3 '" + vexatest::sourceDir() +
                                                "/tests/settings/scrambler_model.py' open-file '" + password + "' '" +
                                                (backupDir() + file).toStdString() + "'",
                                            &out);
        return rc == 0 ? out : "<refused>";
    }

    // A file that cannot be opened gives the same empty array as an empty file.
    QByteArray fileBytes(const QString& path) const {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // Every file below the phone-book folder with its bytes.
    QMap<QString, QByteArray> snapshot() const {
        // The map sorts by full path, so two snapshots compare equal whatever order the folder was
        // walked in; an added, lost or altered file makes them differ.
        QMap<QString, QByteArray> files;
        QDirIterator it(bookDir(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files[path] = fileBytes(path);
        }
        return files;
    }

    // local.csv, URI.csv, a file of two Folder books and a ".txt" book.
    std::unique_ptr<phonebookIO> fourFiles() {
        writeBook("local.csv", csvOf({station("Local one"), station("Local two")}));
        writeBook("URI.csv", csvOf({station("Link")}));
        // One file with the folders A and B becomes two books. That is why loading it returns 2
        // and why four files give five books: local, links, A, B and extra.
        writeBook("radio.csv", "profile,Server,Protocol,Encoder,Folder,\n\ra1,192.0.2.1,rtp,G722,A,\n\r"
                               "b1,192.0.2.2,rtp,G722,B,\n\r");
        writeBook("extra.txt", csvOf({station("Extra")}));
        // Not a real archive: its content does not matter, since it is there to be left out of the
        // backup.
        QFile icons(bookPath("radio-icons.zip"));
        EXPECT_TRUE(icons.open(QIODevice::WriteOnly));
        icons.write("icons");
        icons.close();
        // local.csv and URI.csv must be on disk before this call, which brings them in; the other
        // two files are loaded by name below.
        auto set = loadedSet();
        EXPECT_EQ(set->LoadPhonebook("radio.csv", "https://pb.test/radio.csv"), 2);
        EXPECT_EQ(set->LoadPhonebook("extra.txt", "https://pb.test/extra.txt"), 1);
        EXPECT_EQ(set->phonebookCount, 5);
        return set;
    }
};

}  // namespace

TEST_F(PhonebookBackup, EachFileIsItsStationListScrambledWithThePassword) {
    auto set = fourFiles();
    ASSERT_TRUE(set->BackupPhoneBooks(backupDir(), kPassword));
    QStringList files = QDir(backupDir()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{"URI.csv", "extra.txt", "local.csv", "radio.csv"}))
        << "one copy per file, icon archives left out";
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const std::string plain = openWithModel(file);
        // The copy opens to the book's plain text, not to the enciphered form the book has on this
        // machine.
        EXPECT_EQ(plain, plainBook(file).toStdString());
        EXPECT_EQ(plain.rfind("profile,", 0), 0u) << "starts with the header";
        EXPECT_NE(plain.find("\n\r"), std::string::npos) << "LF CR line ends";
        // Scrambling adds exactly four bytes, whatever the length of the text.
        EXPECT_EQ(fileBytes(backupDir() + file).size(), static_cast<int>(plain.size()) + 4);
        EXPECT_EQ(openWithModel(file, "other"), "<refused>");
    }
}

TEST_F(PhonebookBackup, TwoBackupsHaveTheSameLengthAndOtherBytes) {
    auto set = fourFiles();
    ASSERT_TRUE(set->BackupPhoneBooks(backupDir(), kPassword));
    const QByteArray first = fileBytes(backupDir() + "local.csv");
    // The scrambler's random byte is seeded with the time in seconds: a
    // later second gives another one (or, rarely, the same byte again).
    bool differs = false;
    // Each round waits for the clock to reach a new second and then backs up again. One round
    // could draw the same byte by chance, so up to eight are made and the first difference ends
    // the loop.
    for (int attempt = 0; attempt < 8 && !differs; ++attempt) {
        const std::time_t started = std::time(nullptr);
        while (std::time(nullptr) == started) QThread::msleep(20);
        ASSERT_TRUE(set->BackupPhoneBooks(backupDir(), kPassword));
        const QByteArray again = fileBytes(backupDir() + "local.csv");
        ASSERT_EQ(again.size(), first.size());
        differs = again != first;
    }
    EXPECT_TRUE(differs);
}

TEST_F(PhonebookBackup, RestoreTakesEveryFileBackIncludingTxtBooks) {
    auto set = fourFiles();
    const QByteArray radio = plainBook("radio.csv");
    const QByteArray extra = plainBook("extra.txt");
    ASSERT_TRUE(set->BackupPhoneBooks(backupDir(), kPassword));
    // An added station and a deleted file give the restore one change to undo and one file to
    // bring back.
    set->AddStation(0, station("added later"), -1);
    QFile::remove(bookPath("extra.txt"));

    ASSERT_TRUE(set->RestorePhoneBooks(backupDir(), kPassword));
    EXPECT_EQ(QDir(bookDir()).entryList(QDir::Files, QDir::Name),
              (QStringList{"URI.csv", "extra.txt", "local.csv", "radio.csv"}));
    // The restored book is enciphered for this machine again, although its backup copy was
    // scrambled with the password.
    EXPECT_TRUE(rawBook("extra.txt").startsWith("encrypted,"));
    EXPECT_EQ(plainBook("extra.txt"), extra);
    EXPECT_EQ(plainBook("radio.csv"), radio);
    EXPECT_FALSE(plainBook("local.csv").contains("added later"));
    // The restore must leave neither of its working folders behind.
    EXPECT_FALSE(QDir(inipath + "Phonebooks.restore").exists());
    EXPECT_FALSE(QDir(inipath + "Phonebooks.old").exists());

    // A second set reads the restored files from disk, so the count of 2 does not depend on what
    // the first set holds in memory.
    auto again = loadedSet();
    EXPECT_EQ(again->phonebooks[0]->count, 2);
    EXPECT_EQ(again->phonebooks[1]->profileNameKey(0), "Link");
}

TEST_F(PhonebookBackup, AWrongOrEmptyPasswordChangesNothing) {
    auto set = fourFiles();
    ASSERT_TRUE(set->BackupPhoneBooks(backupDir(), kPassword));
    set->AddStation(0, station("added later"), -1);
    // Taken after the station was added, so even a restore of perfectly good copies would show up
    // as a change. The five files are four books and the icon archive.
    const QMap<QString, QByteArray> before = snapshot();
    ASSERT_EQ(before.size(), 5);

    EXPECT_FALSE(set->RestorePhoneBooks(backupDir(), "wrong"));
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(set->RestorePhoneBooks(backupDir(), ""));
    EXPECT_EQ(snapshot(), before);

    // One damaged copy among good ones: nothing is taken.
    QFile damaged(backupDir() + "radio.csv");
    // ReadWrite keeps the existing bytes, where WriteOnly would empty the file. Just bytes 10 and
    // 11 are overwritten, so the length stays right and only the content is damaged.
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    damaged.seek(10);
    damaged.write("\xff\xff");
    damaged.close();
    EXPECT_FALSE(set->RestorePhoneBooks(backupDir(), kPassword));
    EXPECT_EQ(snapshot(), before);

    // A folder that does not exist and one without copies both count as failure; neither may be
    // taken for an empty set of books that replaces the present ones.
    EXPECT_FALSE(set->RestorePhoneBooks(QString::fromStdString(home.path()) + "/nothing/", kPassword));
    QDir().mkpath(QString::fromStdString(home.path()) + "/empty");
    EXPECT_FALSE(set->RestorePhoneBooks(QString::fromStdString(home.path()) + "/empty/", kPassword));
    EXPECT_EQ(snapshot(), before);
}

// Older backups kept the books unscrambled: without a password the copies
// are taken as they are (one in this machine's enciphered form in clear).
TEST_F(PhonebookBackup, AnEmptyPasswordTakesUnscrambledCopiesAsTheyAre) {
    auto set = loadedSet();
    QDir().mkpath(backupDir());
    const QByteArray local = csvOf({station("Old one"), station("Old two")});
    const QByteArray links = csvOf({station("Old link")});
    QByteArray wrapped = csvOf({station("Wrapped")});
    wrapped = phonebookIO::EncryptPhonebookData(wrapped);
    for (const auto& [name, bytes] : {std::pair<QString, QByteArray>{"local.csv", local},
                                      std::pair<QString, QByteArray>{"URI.csv", links},
                                      std::pair<QString, QByteArray>{"wrapped.csv", wrapped}}) {
        // The file object ends with each round, which closes it and writes its bytes out before
        // the restore reads them.
        QFile copy(backupDir() + name);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(bytes);
    }
    ASSERT_TRUE(set->RestorePhoneBooks(backupDir(), ""));
    EXPECT_EQ(plainBook("local.csv"), local);
    EXPECT_EQ(plainBook("URI.csv"), links);
    EXPECT_EQ(plainBook("wrapped.csv"), csvOf({station("Wrapped")})) << "not wrapped twice";
    auto again = loadedSet();
    EXPECT_EQ(again->phonebooks[0]->FindProfile("Old two"), 1);
    EXPECT_EQ(again->phonebooks[1]->FindProfile("Old link"), 0);
}

TEST_F(PhonebookBackup, AnEmptyPasswordMakesNoBackup) {
    auto set = fourFiles();
    // A good backup comes first, so that the refused one is seen to clear out earlier copies too.
    ASSERT_TRUE(set->BackupPhoneBooks(backupDir(), kPassword));
    EXPECT_FALSE(set->BackupPhoneBooks(backupDir(), ""));
    EXPECT_TRUE(QDir(backupDir()).exists());
    EXPECT_TRUE(QDir(backupDir()).entryList(QDir::Files).isEmpty()) << "the folder is left empty";
}

TEST_F(PhonebookBackup, AFileInClearIsBackedUpAsItIs) {
    auto set = loadedSet();
    // The file is rewritten after the set was loaded, so finding this text in the backup shows
    // that the copy is made from the disk and not from the stations in memory.
    QFile plain(bookPath("local.csv"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("profile,Server,Protocol,Encoder,\n\rplain,192.0.2.3,rtp,G722,\n\r");
    plain.close();
    ASSERT_TRUE(set->BackupPhoneBooks(backupDir(), kPassword));
    EXPECT_EQ(openWithModel("local.csv"), "profile,Server,Protocol,Encoder,\n\rplain,192.0.2.3,rtp,G722,\n\r");
    EXPECT_FALSE(QFile::exists(backupDir() + "URI.csv")) << "a missing file is skipped";
}
