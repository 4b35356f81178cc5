// One phone book: display names, the station list and its parallel values,
// presence matching and the icon table.
#include <QImage>
#include <QTemporaryDir>

#include <cstring>

#include <gtest/gtest.h>

#include "CodecId.h"
#include "PhoneBook.h"
#include "PhonebookFixture.h"
#include "StationProtocol.h"

namespace {

// Qt needs a GUI application object before it can make pixmaps, so the icon test calls this first;
// the tests that use just a book do without it.
void guiApp()
{
    vexatest::testApplication();
}

// Builds a station from a zeroed struct. Copying at most one byte less than the field leaves a
// zero at its end, so a name that is too long is cut but stays terminated. The encoder starts as
// G722, so a test that wants the VUZU rules has to set that encoder itself.
StationProfile station(const char* name, const char* server = "", int protocol = PROTOCOL_RTP)
{
    StationProfile s{};
    strncpy(s.name, name, sizeof s.name - 1);
    strncpy(s.server, server, sizeof s.server - 1);
    s.protocol = protocol;
    s.encoder = CODEC_G722;
    return s;
}

TEST(PhoneBook, DisplayNameAndKnownFlag)
{
    // A given name wins over the file name, and what follows the last dot is dropped from either:
    // "Radio 1.2" gives "Radio 1", "my.list.csv" gives "my.list". The known flag goes by the
    // resulting name and minds case, so "known.csv" sets it while the name "Known" does not.
    struct Case {
        const char* file;
        const char* name;
        const char* shown;
        bool known;
    } cases[] = {
        {"local.csv", "", "local", false},
        {"x.csv", "Radio 1.2", "Radio 1", false},
        {"my.list.csv", "", "my.list", false},
        {"stations.csv", "Known", "Known", false},
        {"k.csv", "known", "known", true},
        {"known.csv", "", "known", true},
        {"plain", "", "plain", false},
    };
    for (const Case& c : cases) {
        PhoneBook book(c.file, "addr", c.name);
        EXPECT_EQ(book.displayName, QString(c.shown)) << c.file << " / " << c.name;
        EXPECT_EQ(book.known, c.known) << c.file << " / " << c.name;
        EXPECT_EQ(book.fileName, QString(c.file));
        EXPECT_EQ(book.address, QString("addr"));
        EXPECT_EQ(book.count, 0);
        EXPECT_FALSE(book.expanded);
        EXPECT_FALSE(book.stations[0]);
    }
}

TEST(PhoneBook, AddSetsSymmetricAnswerAndVuzuFramesReplaceKeepsThem)
{
    PhoneBook book("b.csv", "", "");
    StationProfile vuzu = station("V");
    vuzu.encoder = CODEC_VUZU;
    vuzu.frames = 4;
    // Starts from 0 so that the 255 checked below can only come from AddProfile.
    vuzu.answerMode = 0;
    EXPECT_EQ(book.AddProfile(&vuzu), 0);
    // AddProfile writes its changes back into the caller's struct as well as into the stored copy,
    // so both are checked.
    EXPECT_EQ(vuzu.frames, 0);
    EXPECT_EQ(vuzu.answerMode, 255);
    EXPECT_EQ(book.stations[0]->frames, 0);
    EXPECT_EQ(book.stations[0]->answerMode, 255);
    EXPECT_EQ(book.presenceValue[0], kPresenceNone);

    StationProfile other = station("G");
    other.frames = 4;
    // On success AddProfile returns the index of the new station, here 1 for the second one.
    EXPECT_EQ(book.AddProfile(&other), 1);
    EXPECT_EQ(book.stations[1]->frames, 4) << "only VUZU stations lose their frame count";

    // The parallel values get contents that differ from their defaults, so that the reset by
    // ReplaceProfile can be seen.
    book.lastUsedText[0] = "yesterday";
    book.lastUsedTime[0] = 1234;
    book.presenceValue[0] = 3;
    StationProfile replacement = station("V");
    replacement.encoder = CODEC_VUZU;
    replacement.frames = 4;
    replacement.answerMode = 0;
    // ReplaceProfile returns 0 when it has replaced a station. Unlike AddProfile it stores frames
    // and answerMode as given, even for VUZU.
    EXPECT_EQ(book.ReplaceProfile(0, replacement), 0);
    EXPECT_EQ(book.stations[0]->frames, 4);
    EXPECT_EQ(book.stations[0]->answerMode, 0);
    EXPECT_TRUE(book.lastUsedText[0].isEmpty());
    EXPECT_EQ(book.lastUsedTime[0], 0);
    EXPECT_EQ(book.presenceValue[0], kPresenceNone);
    // With two stations, index 2 is one past the end: the call returns 1 and does not append.
    EXPECT_EQ(book.ReplaceProfile(2, replacement), 1);
    EXPECT_EQ(book.count, 2);
}

TEST(PhoneBook, AFullBookRefusesTheNextStation)
{
    PhoneBook book("full.csv", "", "");
    StationProfile s = station("S");
    for (int i = 0; i < PhoneBook::kMaxStations; ++i)
        ASSERT_EQ(book.AddProfile(&s), i);
    StationProfile last = station("one too many");
    // The refusal returns 1, which is also the index a second station gets, so the count and the
    // name lookup have to show that nothing was stored.
    EXPECT_EQ(book.AddProfile(&last), 1);
    EXPECT_EQ(book.count, PhoneBook::kMaxStations);
    EXPECT_EQ(book.FindProfile("one too many"), -1);
    EXPECT_EQ(book.profileNameKey(PhoneBook::kMaxStations - 1), QString("S"));
}

TEST(PhoneBook, RemoveMovesLaterStationsWithTheirValues)
{
    PhoneBook book("b.csv", "", "");
    for (const char* n : {"A", "B", "C"}) {
        StationProfile s = station(n);
        book.AddProfile(&s);
    }
    // Gives each slot its own values, so a value that failed to move with its station would show.
    // After slot 0 goes, slot 1 must hold what slot 2 had: time 100 + 2 = 102.
    for (int i = 0; i < 3; ++i) {
        book.lastUsedText[i] = QString("used %1").arg(i);
        book.lastUsedTime[i] = 100 + i;
        book.presenceValue[i] = i;
    }
    EXPECT_EQ(book.RemoveProfile(0), 0);
    ASSERT_EQ(book.count, 2);
    EXPECT_EQ(book.profileNameKey(0), QString("B"));
    EXPECT_EQ(book.profileNameKey(1), QString("C"));
    EXPECT_EQ(book.lastUsedText[0], QString("used 1"));
    EXPECT_EQ(book.lastUsedTime[1], 102);
    EXPECT_EQ(book.presenceValue[0], 1);
    EXPECT_EQ(book.presenceValue[1], 2);
    // The slot freed at the end is emptied, and asking for its name gives an empty string.
    EXPECT_FALSE(book.stations[2]);
    EXPECT_TRUE(book.profileNameKey(2).isEmpty());

    EXPECT_EQ(book.RemoveProfile(5), 0);
    EXPECT_EQ(book.RemoveProfile(-1), 0);
    EXPECT_EQ(book.count, 2) << "an index outside the book changes nothing";

    // Removing from the end keeps index 0 valid for the second call.
    book.RemoveProfile(1);
    book.RemoveProfile(0);
    EXPECT_EQ(book.count, 0);
    EXPECT_FALSE(book.stations[0]);
}

TEST(PhoneBook, FindByExactNameAndByServerIgnoringCase)
{
    PhoneBook book("b.csv", "", "");
    // The two names differ only in case, so finding "studio" at index 1 proves an exact match. The
    // server is stored in capitals with a port, yet it is found in lower case without one.
    StationProfile a = station("STUDIO", "SIP.EXAMPLE.TEST:5060");
    StationProfile b = station("studio", "other.test");
    book.AddProfile(&a);
    book.AddProfile(&b);
    EXPECT_EQ(book.FindProfile("studio"), 1);
    EXPECT_EQ(book.FindProfile("Studio"), -1);
    EXPECT_EQ(book.FindProfileServer("sip.example.test"), 0);
    EXPECT_EQ(book.FindProfileServer("nowhere"), -1);
    QString name = "STUDIO";
    EXPECT_TRUE(book.testProfileNameKey(0, name));
    EXPECT_FALSE(book.testProfileNameKey(2, name));
}

TEST(PhoneBook, PresenceMatchesSipStationsByUserAndRegistrar)
{
    PhoneBook book("b.csv", "", "");
    // The first SIP station matches by user "alice" once its port is set aside, the second by the
    // whole address. The RTP station has the same user but the wrong protocol, and "bob" has the
    // right kind of protocol but another user.
    StationProfile byUser = station("user with port", "alice:5060", PROTOCOL_SIP);
    StationProfile whole = station("whole", "alice@reg.test", PROTOCOL_SC_SIP);
    StationProfile rtp = station("rtp", "alice", PROTOCOL_RTP);
    StationProfile otherUser = station("bob", "bob", PROTOCOL_AV_SIP);
    for (StationProfile* s : {&byUser, &whole, &rtp, &otherUser})
        book.AddProfile(s);
    const QList<int> hit = book.setPresenceFromSIPDestination("alice@reg.test", "reg.test", 1);
    EXPECT_EQ(hit, (QList<int>{0, 1}));
    EXPECT_EQ(book.presenceValue[0], 1);
    EXPECT_EQ(book.presenceValue[1], 1);
    EXPECT_EQ(book.presenceValue[2], kPresenceNone);
    EXPECT_EQ(book.presenceValue[3], kPresenceNone);
    EXPECT_TRUE(book.setPresenceFromSIPDestination("Alice@reg.test", "reg.test", 0).isEmpty())
        << "the address is compared case-sensitively";
}

TEST(PhoneBook, EmptyKeepsNamesAndResetsValues)
{
    PhoneBook book("b.csv", "http://h/b.csv", "Book");
    StationProfile s = station("S");
    book.AddProfile(&s);
    book.lastUsedTime[0] = 5;
    book.presenceValue[0] = 2;
    // A new book starts collapsed, so true here shows that emptying leaves the flag alone.
    book.expanded = true;
    book.EmptyPhonebook();
    EXPECT_EQ(book.count, 0);
    EXPECT_FALSE(book.stations[0]);
    EXPECT_EQ(book.lastUsedTime[0], 0);
    EXPECT_EQ(book.presenceValue[0], kPresenceNone);
    EXPECT_EQ(book.displayName, QString("Book"));
    EXPECT_EQ(book.address, QString("http://h/b.csv"));
    EXPECT_TRUE(book.expanded);
}

TEST(PhoneBook, IconsAreFoundByTheirExactFileName)
{
    guiApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString path = dir.filePath("logo.png");
    ASSERT_TRUE(image.save(path));
    PhoneBook::addIcon(path);
    const QIcon icon = PhoneBook::getIcon("logo.png");
    ASSERT_FALSE(icon.isNull());
    // The picture has one colour and PNG loses nothing, so a single pixel from the middle is
    // enough to recognise it.
    EXPECT_EQ(icon.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
    // Qt greys out a disabled icon unless it has a picture for that mode, so equal colour means
    // the disabled mode has its own.
    EXPECT_EQ(icon.pixmap(16, 16, QIcon::Disabled).toImage().pixelColor(8, 8), QColor(Qt::red))
        << "a disabled button shows the same picture";
    EXPECT_TRUE(PhoneBook::getIcon("Logo.png").isNull());
    EXPECT_TRUE(PhoneBook::getIcon("nothing.png").isNull());

    // A Windows-style path registers under the part after its last backslash.
    image.fill(Qt::blue);
    // On Unix the backslash is an ordinary character, so this is one file named "a\b.png" directly
    // in the folder.
    const QString second = dir.filePath("a\\b.png");
    ASSERT_TRUE(image.save(second, "PNG"));
    PhoneBook::addIcon(second);
    EXPECT_FALSE(PhoneBook::getIcon("b.png").isNull());
}

} // namespace
