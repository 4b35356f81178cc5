// The phone-book set and its files: the fresh start, the enciphered file
// form read back from disk, the Folder split, the provisioned-book pruning,
// writing every book of a shared file, removal and refused names.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>

#include <cstring>

#include <gtest/gtest.h>

#include "AesCloak.h"
#include "CodecId.h"
#include "DefaultStations.h"
#include "Options.h"
#include "PeerProcess.h"
#include "PhonebookFixture.h"
#include "PhonebookMessage.h"
#include "StationCsvReader.h"
#include "StationProtocol.h"
#include "inisettings.h"

using pbtest::csvOf;
using pbtest::station;

namespace {

struct PhonebookSet : pbtest::PhonebookHome {};

QString nameOf(const phonebookIO& set, int book, int index) {
    return set.phonebooks[book]->profileNameKey(index);
}

// The stations of CSV text with a Folder column.
QByteArray folderCsv(const std::vector<std::pair<const char*, const char*>>& nameAndFolder) {
    QByteArray text = "profile,Server,Protocol,Encoder,Folder,\n\r";
    for (const auto& [name, folder] : nameAndFolder)
        text += QByteArray(name) + ",192.0.2.9:5004,rtp,G722," + folder + ",\n\r";
    return text;
}

}  // namespace

TEST_F(PhonebookSet, FreshStartHasTheEchoStationAndAnEmptyWebLinksBookAndWritesNothing) {
    auto set = std::make_unique<phonebookIO>();
    StationProfile handed{};
    int handedCount = 0;
    QObject::connect(set.get(), &phonebookIO::NewProfile, [&](StationProfile* p, int) {
        handed = *p;
        ++handedCount;
    });
    set->LoadAllPhonebooks();

    ASSERT_EQ(set->phonebookCount, 2);
    const PhoneBook& local = *set->phonebooks[0];
    EXPECT_EQ(local.displayName, "local");
    EXPECT_EQ(local.fileName, "local.csv");
    ASSERT_EQ(local.count, 1);
    const StationProfile& echo = *local.stations[0];
    EXPECT_STREQ(echo.name, "Echo server Amsterdam");
    EXPECT_STREQ(echo.server, "echo.example.test:5042");
    EXPECT_EQ(echo.encoder, CODEC_AAC_HE);
    EXPECT_EQ(echo.bitrate, 48000);
    EXPECT_EQ(echo.locked, 1);
    EXPECT_EQ(echo.protocol, PROTOCOL_RTP);
    EXPECT_EQ(set->phonebooks[1]->displayName, "Web links");
    EXPECT_EQ(set->phonebooks[1]->fileName, "URI.csv");
    EXPECT_EQ(set->phonebooks[1]->count, 0);
    EXPECT_FALSE(set->phonebooks[2]);

    EXPECT_EQ(set->currentBook, 0);
    EXPECT_EQ(set->currentIndex, 0);
    EXPECT_GE(handedCount, 1);
    EXPECT_STREQ(handed.name, "Echo server Amsterdam");
    EXPECT_TRUE(QDir(bookDir()).entryList(QDir::Files).isEmpty()) << "nothing is written at start";
}

TEST_F(PhonebookSet, ConstructionShowsThePlaceholderUntilTheLoad) {
    phonebookIO set;
    ASSERT_EQ(set.phonebookCount, 1);
    ASSERT_EQ(set.phonebooks[0]->count, 1);
    EXPECT_STREQ(set.currentProfile.name, "...");
    EXPECT_EQ(set.currentProfile.encoder, CODEC_G722);
    EXPECT_STREQ(set.currentProfile.server, "echo.example.test:5042");
    EXPECT_TRUE(QDir(bookDir()).exists());
}

TEST_F(PhonebookSet, EchoTestStationCallsTheProvisionedHostOnlyAndNeverALoopbackDefault) {
    struct Case {
        const char* name;
        const char* host;      // null: nothing provisioned
        const char* endpoint;  // empty: no echo station is offered
    };
    const Case cases[] = {
        {"not provisioned", nullptr, ""},
        {"blank", "  ", ""},
        {"host name", "echo.example.test", "echo.example.test:5042"},
        {"IPv4", "192.0.2.7", "192.0.2.7:5042"},
        {"IPv6", "2001:db8::7", "[2001:db8::7]:5042"},
        {"IPv6 in brackets", "[2001:db8::7]", "[2001:db8::7]:5042"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->remove("Builtin/EchoTestHost");
        if (c.host) settings->setValue("Builtin/EchoTestHost", QString::fromLatin1(cloak(c.host)));
        EXPECT_EQ(EchoTestEndpoint(), QByteArray(c.endpoint));

        phonebookIO placeholder;
        EXPECT_STREQ(placeholder.currentProfile.server, c.endpoint) << "the station shown before the load";

        auto set = std::make_unique<phonebookIO>();
        int handed = 0;
        QObject::connect(set.get(), &phonebookIO::NewProfile, [&](StationProfile*, int) { ++handed; });
        set->LoadAllPhonebooks();
        ASSERT_GE(set->phonebookCount, 1);
        if (*c.endpoint) {
            ASSERT_EQ(set->phonebooks[0]->count, 1);
            EXPECT_STREQ(set->phonebooks[0]->stations[0]->server, c.endpoint);
            EXPECT_EQ(set->currentBook, 0);
        } else {
            EXPECT_EQ(set->phonebooks[0]->count, 0) << "no station that calls nowhere";
            EXPECT_LT(set->currentBook, 0);
            EXPECT_EQ(handed, 0);
        }
        // A station added to the empty book becomes the current one.
        set->AddStation(0, station("Studio"), -1);
        EXPECT_EQ(set->currentBook, 0);
        EXPECT_STREQ(set->currentProfile.name, "Studio");
        QFile::remove(bookPath("local.csv"));
    }
}

TEST_F(PhonebookSet, APlainTextLocalBookIsIgnored) {
    QDir().mkpath(bookDir());
    QFile plain(bookPath("local.csv"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write(csvOf({station("Plain studio")}));
    plain.close();

    auto set = loadedSet();
    ASSERT_EQ(set->phonebooks[0]->count, 1);
    EXPECT_EQ(nameOf(*set, 0, 0), "Echo server Amsterdam");
}

TEST_F(PhonebookSet, AWrittenBookIsEncipheredAndKeepsEveryField) {
    auto set = loadedSet();
    StationProfile s = station("Studio Zürich", "studio.example.test:5004");
    std::strcpy(s.password, "secret-pw");
    std::strcpy(s.streamIcon, "zurich.png");
    std::strcpy(s.recName, "zurich-%d");
    std::strcpy(s.startTime, "08:00");
    std::strcpy(s.duration, "01:30");
    std::strcpy(s.hostcode, "HC-42");
    s.hidden = 1;
    StationProfile noCodec = station("No codec yet");
    noCodec.encoder = static_cast<int8_t>(CODEC_NONE);
    set->AddStation(0, s, -1);
    set->AddStation(0, noCodec, -1);

    const QByteArray raw = rawBook("local.csv");
    ASSERT_TRUE(raw.startsWith("encrypted,"));
    const QByteArray body = raw.mid(10);
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9+/]+=*$").match(QString::fromLatin1(body)).hasMatch());
    EXPECT_FALSE(raw.contains("Studio")) << "no station name in clear";
    EXPECT_FALSE(raw.contains("secret-pw"));
    const QByteArray plain = Options::decrypt(body, true);
    ASSERT_TRUE(plain.startsWith("profile,Server,User,Password,")) << plain.left(80).toStdString();
    EXPECT_TRUE(plain.contains("\"Studio Zürich\""));
    EXPECT_TRUE(plain.contains(",none,")) << "a station without codec is written as \"none\"";

    auto again = loadedSet();
    const PhoneBook& local = *again->phonebooks[0];
    ASSERT_EQ(local.count, 3);
    const StationProfile& back = *local.stations[1];
    EXPECT_STREQ(back.name, "Studio Zürich");
    EXPECT_STREQ(back.password, "secret-pw");
    EXPECT_STREQ(back.streamIcon, "zurich.png");
    EXPECT_STREQ(back.recName, "zurich-%d");
    EXPECT_STREQ(back.startTime, "08:00");
    EXPECT_STREQ(back.duration, "01:30");
    EXPECT_STREQ(back.hostcode, "HC-42");
    EXPECT_EQ(back.hidden, 1);
    EXPECT_EQ(local.stations[2]->encoder, static_cast<int8_t>(CODEC_NONE)) << "no codec reads back as no codec";
}

TEST_F(PhonebookSet, AFullBookWithLongTextsIsWrittenAndReadBack) {
    auto set = loadedSet();
    PhoneBook& local = *set->phonebooks[0];
    const std::string longText(255, 'x');
    while (local.count < PhoneBook::kMaxStations) {
        StationProfile s = station(longText.substr(0, 250) + std::to_string(local.count));
        for (char* field : {s.user, s.password, s.mount, s.description, s.streamTitle, s.secureSeed, s.stunServer,
                            s.streamIcon, s.recName})
            std::memcpy(field, longText.data(), longText.size());
        std::memset(s.server, 's', 1023);
        local.AddProfile(&s);
    }
    ASSERT_TRUE(set->WritePhonebook(0));
    EXPECT_GT(rawBook("local.csv").size(), 1 << 20) << "larger than the old fixed buffer";

    auto again = loadedSet();
    const PhoneBook& back = *again->phonebooks[0];
    ASSERT_EQ(back.count, PhoneBook::kMaxStations);
    const StationProfile& last = *back.stations[PhoneBook::kMaxStations - 1];
    EXPECT_EQ(std::string(last.name), longText.substr(0, 250) + "4095");
    EXPECT_EQ(std::string(last.recName), longText);
    EXPECT_EQ(std::string(last.server), std::string(1023, 's'));
}

TEST_F(PhonebookSet, FolderValuesSplitAFileIntoBooks) {
    struct Case {
        const char* title;
        std::vector<std::pair<const char*, const char*>> stations;
        std::vector<std::pair<const char*, int>> books;  // display name, station count
    } cases[] = {
        {"A, B, A and two without", {{"s1", "A"}, {"s2", "B"}, {"s3", "A"}, {"s4", ""}, {"s5", ""}},
         {{"A", 2}, {"B", 1}, {"radio", 2}}},
        {"without first", {{"s1", ""}, {"s2", "B"}}, {{"radio", 1}, {"B", 1}}},
        {"a Folder with a dot stays one book", {{"s1", "Radio 1.2"}, {"s2", "Radio 1.2"}}, {{"Radio 1", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        auto set = loadedSet();
        int stations = static_cast<int>(c.stations.size());
        EXPECT_EQ(set->LoadPhonebookFromData(folderCsv(c.stations), "radio.csv", "https://pb.test/radio.csv"),
                  stations);
        ASSERT_EQ(set->phonebookCount, 2 + static_cast<int>(c.books.size()));
        for (size_t i = 0; i < c.books.size(); ++i) {
            const PhoneBook& book = *set->phonebooks[2 + i];
            EXPECT_EQ(book.displayName, c.books[i].first);
            EXPECT_EQ(book.count, c.books[i].second);
            EXPECT_EQ(book.fileName, "radio.csv");
            EXPECT_EQ(book.address, "https://pb.test/radio.csv");
            EXPECT_EQ(book.stations[0]->locked, 1) << "stations of later books are locked by default";
        }
    }
}

TEST_F(PhonebookSet, TheFirstFileOfAnEmptySetIsOneBook) {
    writeBook("local.csv", folderCsv({{"s1", "A"}, {"s2", "B"}, {"s3", "A"}, {"s4", ""}, {"s5", ""}}));
    auto set = loadedSet();
    ASSERT_EQ(set->phonebookCount, 2);
    EXPECT_EQ(set->phonebooks[0]->count, 5);
    EXPECT_EQ(set->phonebooks[0]->displayName, "local");
    EXPECT_EQ(set->phonebooks[0]->stations[0]->folder[0], '\0');
    EXPECT_EQ(set->phonebooks[0]->stations[0]->locked, 0) << "the local book is unlocked by default";
}

// The user's links book keeps its name over a restart, whatever its file
// holds; a server's book never passes for it (nor for the local book).
TEST_F(PhonebookSet, TheUsersBooksKeepTheirNamesAndNoServerBookTakesThem) {
    writeBook("URI.csv", folderCsv({{"link one", ""}, {"link two", "News"}}));
    const QByteArray served =
        folderCsv({{"s1", "Web links"}, {"s2", "web links "}, {"s3", "Local"}, {"s4", "News"}, {"s5", ""}});
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "restart");
        auto set = loadedSet();
        ASSERT_EQ(set->phonebookCount, 2);
        const PhoneBook& links = *set->phonebooks[1];
        EXPECT_EQ(links.displayName, "Web links");
        EXPECT_EQ(links.fileName, "URI.csv");
        EXPECT_EQ(links.count, 2) << "the links file is one book";

        EXPECT_EQ(set->LoadPhonebookFromData(served, "radio.csv", "https://pb.test/radio.csv"), 5);
        QStringList names;
        for (int b = 0; b < set->phonebookCount; ++b) names << set->phonebooks[b]->displayName;
        EXPECT_EQ(names, (QStringList{"local", "Web links", "Web links (radio.csv)", "web links  (radio.csv)",
                                      "Local (radio.csv)", "News", "radio"}));
        // Saved and read back, the server's Folders are kept as they were.
        set->WritePhonebook(2);
        EXPECT_TRUE(plainBook("radio.csv").contains(",\"Web links\",")) << plainBook("radio.csv").toStdString();
        set->WritePhonebook(1);
    }
}

TEST_F(PhonebookSet, FolderBooksStopAtOneHundredBooks) {
    std::vector<std::string> names;
    std::vector<std::pair<const char*, const char*>> rows;
    for (int i = 0; i < 120; ++i) names.push_back("F" + std::to_string(i));
    for (const std::string& n : names) rows.emplace_back(n.c_str(), n.c_str());
    auto set = loadedSet();
    EXPECT_EQ(set->LoadPhonebookFromData(folderCsv(rows), "many.csv", "https://pb.test/many.csv"), 98);
    EXPECT_EQ(set->phonebookCount, phonebookIO::kMaxPhonebooks);
    EXPECT_FALSE(set->phonebooks[phonebookIO::kMaxPhonebooks]);
    EXPECT_EQ(set->phonebooks[99]->displayName, "F97");
    EXPECT_EQ(set->LoadPhonebookFromData(folderCsv({{"late", ""}}), "late.csv", "x"), 0);
}

TEST_F(PhonebookSet, EditingOneFolderBookKeepsTheOthersOfItsFile) {
    writeBook("radio.csv", folderCsv({{"a1", "A"}, {"b1", "B"}, {"a2", "A"}, {"n1", ""}}));
    auto set = loadedSet();
    ASSERT_EQ(set->LoadPhonebook("radio.csv", "https://pb.test/radio.csv"), 4);
    ASSERT_EQ(set->phonebooks[3]->displayName, "B");
    StationProfile added = station("b2");
    set->AddStation(3, added, -1);

    auto again = loadedSet();
    ASSERT_EQ(again->LoadPhonebook("radio.csv", "https://pb.test/radio.csv"), 5);
    ASSERT_EQ(again->phonebookCount, 5);
    EXPECT_EQ(again->phonebooks[2]->displayName, "A");
    EXPECT_EQ(again->phonebooks[2]->count, 2);
    EXPECT_EQ(again->phonebooks[3]->displayName, "B");
    ASSERT_EQ(again->phonebooks[3]->count, 2);
    EXPECT_EQ(nameOf(*again, 3, 1), "b2");
    EXPECT_EQ(again->phonebooks[4]->displayName, "radio");
    EXPECT_EQ(nameOf(*again, 4, 0), "n1");
}

TEST_F(PhonebookSet, OnlyTheProvisionedBookIsCarriedOverAndAddressesAreStoredEnciphered) {
    // The provisioned address is fetched at every load: here a loopback
    // port nobody listens on, so the download fails and the stored book stays.
    const QString provisioned =
        QString("https://127.0.0.1:%1/provisioned.csv").arg(vexatest::freePort(vexatest::Proto::Tcp));
    inisettings->setValue("Builtin/PhonebookURL", QString::fromLatin1(cloak(provisioned.toUtf8())));
    QStringList titles;
    SetPhonebookMessageHandler([&titles](QMessageBox::Icon, const QString& title, const QString&) { titles << title; });
    writeBook("provisioned.csv", folderCsv({{"p1", ""}}));
    writeBook("other.csv", folderCsv({{"o1", ""}}));
    inisettings->setValue("Phonebooks/provisioned.csv", provisioned);  // still in clear
    inisettings->setValue("Phonebooks/other.csv", Options::encrypt(QString("https://elsewhere.test/other.csv")));
    inisettings->setValue("Phonebooks/mine.csv", QString("ftp://pb.test/local.csv"));

    auto set = loadedSet();
    ASSERT_EQ(set->phonebookCount, 3);
    EXPECT_EQ(set->phonebooks[2]->address, provisioned);
    EXPECT_EQ(nameOf(*set, 2, 0), "p1");
    const QString stored = inisettings->value("Phonebooks/provisioned.csv").toString();
    EXPECT_FALSE(stored.contains("://")) << "rewritten enciphered";
    EXPECT_EQ(Options::decrypt(stored), provisioned);
    EXPECT_FALSE(inisettings->contains("Phonebooks/other.csv"));
    EXPECT_FALSE(inisettings->contains("Phonebooks/mine.csv"));
    EXPECT_TRUE(QFile::exists(bookPath("other.csv"))) << "files of pruned books stay";
    SetPhonebookMessageHandler({});
    EXPECT_EQ(titles, QStringList{"Download error"});
}

TEST_F(PhonebookSet, WithoutAProvisionedAddressNoBookIsCarriedOver) {
    writeBook("any.csv", folderCsv({{"a", ""}}));
    inisettings->setValue("Phonebooks/any.csv", Options::encrypt(QString()));
    auto set = loadedSet();
    EXPECT_EQ(set->phonebookCount, 2);
    EXPECT_FALSE(inisettings->contains("Phonebooks/any.csv"));
}

TEST_F(PhonebookSet, RemovingBooks) {
    writeBook("URI.csv", folderCsv({{"link", ""}}));
    writeBook("radio.csv", folderCsv({{"a1", "A"}, {"b1", "B"}}));
    writeBook("tv.csv", folderCsv({{"t1", ""}}));
    QFile icons(bookPath("radio-icons.zip"));
    ASSERT_TRUE(icons.open(QIODevice::WriteOnly));
    icons.write("zip");
    icons.close();

    auto set = loadedSet();
    set->LoadPhonebook("radio.csv", "https://pb.test/radio.csv");
    set->LoadPhonebook("tv.csv", "https://pb.test/tv.csv");
    ASSERT_EQ(set->phonebookCount, 5);
    set->NewSelection(4, 0);
    ASSERT_EQ(set->currentBook, 4);

    set->RemovePhonebook(0);
    set->RemovePhonebook(7);
    EXPECT_EQ(set->phonebookCount, 5) << "book 0 and missing books stay";

    set->RemovePhonebook(QString("https://pb.test/radio.csv"));
    EXPECT_EQ(set->phonebookCount, 3) << "both books of the file go";
    EXPECT_FALSE(QFile::exists(bookPath("radio.csv")));
    EXPECT_EQ(set->currentBook, 2) << "the current book moved down";
    EXPECT_EQ(set->phonebooks[2]->fileName, "tv.csv");

    set->RemovePhonebook(1);
    ASSERT_EQ(set->phonebookCount, 3);
    EXPECT_EQ(set->phonebooks[1]->count, 0) << "Web links is emptied and kept";
    EXPECT_TRUE(plainBook("URI.csv").startsWith("profile,"));

    set->RemovePhonebook(QString("allpb"));
    EXPECT_FALSE(QFile::exists(bookPath("tv.csv")));
    EXPECT_TRUE(QFile::exists(bookPath("radio-icons.zip"))) << "icon archives stay";
    EXPECT_EQ(set->phonebookCount, 2);
    EXPECT_EQ(nameOf(*set, 0, 0), "Echo server Amsterdam");
}

TEST_F(PhonebookSet, RemovingStations) {
    writeBook("local.csv", folderCsv({{"l0", ""}, {"l1", ""}, {"l2", ""}, {"l3", ""}}));
    auto set = loadedSet();
    set->phonebooks[0]->stations[3]->locked = 1;
    set->NewSelection(0, 2);
    ASSERT_EQ(set->currentBook, 0);
    ASSERT_EQ(set->currentIndex, 2);

    set->RemovePhonebookEntry(0, 3);
    set->RemovePhonebookEntry(0, 9);
    set->RemovePhonebookEntry(5, 0);
    EXPECT_EQ(set->phonebooks[0]->count, 4) << "locked and missing stations stay";

    set->RemovePhonebookEntry(0, 0);
    EXPECT_EQ(set->phonebooks[0]->count, 3);
    EXPECT_EQ(set->currentIndex, 1);
    EXPECT_EQ(nameOf(*set, 0, set->currentIndex), "l2") << "the current station stays current";
    EXPECT_FALSE(plainBook("local.csv").contains("l0,")) << "the file is written at once";

    set->RemovePhonebookEntry(0, 1);  // the current station: its predecessor follows
    EXPECT_EQ(set->currentIndex, 0);
    EXPECT_STREQ(set->currentProfile.name, "l1");

    set->phonebooks[0]->stations[1]->locked = 0;
    set->RemovePhonebookEntry(0, 1);
    ASSERT_EQ(set->phonebooks[0]->count, 1);
    set->RemovePhonebookEntry(0, 0);
    EXPECT_EQ(set->phonebooks[0]->count, 1) << "the last local station stays";
}

TEST_F(PhonebookSet, RemovingAStationOfAnotherBookLeavesTheCurrentOne) {
    writeBook("local.csv", folderCsv({{"l0", ""}, {"l1", ""}}));
    writeBook("radio.csv", folderCsv({{"r0", ""}, {"r1", ""}}));
    auto set = loadedSet();
    set->LoadPhonebook("radio.csv", "https://pb.test/radio.csv");
    set->NewSelection(0, 1);
    ASSERT_EQ(set->currentBook, 2) << "book 0 requests are redirected";
    ASSERT_EQ(set->currentIndex, 1);
    set->RemovePhonebookEntry(0, 1);
    EXPECT_EQ(set->phonebooks[0]->count, 1);
    EXPECT_EQ(set->currentBook, 2);
    EXPECT_EQ(set->currentIndex, 1);
    EXPECT_STREQ(set->currentProfile.name, "r1");
}

TEST_F(PhonebookSet, RefusedNamesAndFailedWrites) {
    auto set = loadedSet();
    const QString outside = QString::fromStdString(home.path()) + "/evil.csv";
    EXPECT_FALSE(set->WritePhonebookFile("../../evil.csv", "", "profile,\n\r"));
    EXPECT_FALSE(set->WritePhonebookFile("", "", "x"));
    EXPECT_FALSE(QFile::exists(outside));
    writeBook("../inside.csv", folderCsv({{"x", ""}}));
    EXPECT_EQ(set->LoadPhonebook("../inside.csv", "x"), 0);

    // A folder in the way of the file: the write fails and says so.
    ASSERT_TRUE(QDir().mkpath(bookPath("URI.csv")));
    EXPECT_FALSE(set->WritePhonebook(1));
    EXPECT_FALSE(set->WritePhonebook(5));
}
