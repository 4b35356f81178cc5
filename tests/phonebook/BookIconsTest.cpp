// The icon archives beside the phone books: only plain image entries are
// taken, through a private folder that is gone afterwards.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PhonebookFixture.h"
#include "WebPeers.h"

namespace {

class BookIcons : public pbtest::PhonebookHome {
protected:
    void SetUp() override {
        PhonebookHome::SetUp();
        const char* old = std::getenv("TMPDIR");
        if (old) savedTmp = old;
        hadTmp = old != nullptr;
        tmp = home.path() + "/tmp";
        QDir().mkpath(QString::fromStdString(tmp));
        setenv("TMPDIR", tmp.c_str(), 1);
    }
    void TearDown() override {
        if (hadTmp) setenv("TMPDIR", savedTmp.c_str(), 1);
        else unsetenv("TMPDIR");
        PhonebookHome::TearDown();
    }
    std::string tmp;
    std::string savedTmp;
    bool hadTmp = false;
};

TEST_F(BookIcons, OnlyPlainEntriesAreRegisteredAndNothingElseIsWritten) {
    const QByteArray png = pbtest::pngImage();
    QDir().mkpath(bookDir());
    ASSERT_TRUE(pbtest::makeZip(bookPath("x-icons.zip").toStdString(),
                                {{"../escape-e.png", png},
                                 {"/vexa-abs-icon.png", png},
                                 {"linked-icon.png", "/etc/passwd", true},
                                 {"sub/nested-icon.png", png},
                                 {"ok-icon.png", png}}));
    auto books = loadedSet();
    books->LoadIcons("x.csv");

    EXPECT_TRUE(PhoneBook::mappedIcons.contains("ok-icon.png"));
    EXPECT_FALSE(PhoneBook::getIcon("ok-icon.png").pixmap(8, 8).isNull());
    for (const char* refused : {"escape-e.png", "vexa-abs-icon.png", "linked-icon.png", "nested-icon.png"})
        EXPECT_FALSE(PhoneBook::mappedIcons.contains(refused)) << refused;
    EXPECT_FALSE(QFile::exists("/vexa-abs-icon.png"));
    EXPECT_FALSE(QFileInfo(QString::fromStdString(home.path()) + "/escape-e.png").exists());
    EXPECT_TRUE(QDir(QString::fromStdString(tmp)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty())
        << "the private folder is gone";
    EXPECT_FALSE(QFileInfo(bookDir() + "escape-e.png").exists());

    // A missing or broken archive changes nothing.
    books->LoadIcons("missing.csv");
    QFile broken(bookPath("y-icons.zip"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("no archive");
    broken.close();
    books->LoadIcons("y.csv");
    EXPECT_TRUE(PhoneBook::mappedIcons.contains("ok-icon.png"));
}

TEST_F(BookIcons, AnArchiveUnpackingToTooMuchIsLeftAlone) {
    // Stored at start from an older version: its pictures add up to 12.5 MiB.
    std::vector<pbtest::ZipEntry> pictures;
    for (int i = 0; i < 200; ++i)
        pictures.push_back({"many-" + std::to_string(i) + ".png", QByteArray(65536, '\0')});
    QDir().mkpath(bookDir());
    ASSERT_TRUE(pbtest::makeZip(bookPath("many-icons.zip").toStdString(), pictures, true));
    auto books = loadedSet();
    books->LoadIcons("many.csv");
    EXPECT_FALSE(PhoneBook::mappedIcons.contains("many-0.png"));
    EXPECT_TRUE(QDir(QString::fromStdString(tmp)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty())
        << "nothing unpacked";
}

TEST_F(BookIcons, IconNamesComeFromBookNames) {
    EXPECT_EQ(phonebookIO::csv2icons("https://h/pb/stations.csv"), "https://h/pb/stations-icons.zip");
    EXPECT_EQ(phonebookIO::csv2icons("a.csv.csv"), "a-icons.zip-icons.zip");
    EXPECT_EQ(phonebookIO::csv2icons("get?id=7"), "get?id=7");
    EXPECT_EQ(phonebookIO::csv2icons("Radio.CSV"), "Radio.CSV");
}

}  // namespace
