// Room lists turned into phone books.
#include <QDateTime>
#include <QFile>
#include <QSettings>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CodecId.h"
#include "Options.h"
#include "PhonebookFixture.h"
#include "PhonebookMessage.h"
#include "StationProtocol.h"
#include "StationText.h"

namespace {

// Books made by an import are tied to this address, and the tests change it to see an import
// refused. Names under .invalid are reserved and never resolve, so nothing can be fetched from it.
const char kRoomsAddress[] = "https://rooms.invalid/api/rooms.json";

// Runs JSON room lists through writephonebookfromjson on a loaded set of phone books and checks
// what comes out: the stations in memory, the CSV file on disk and the settings entry. SetUp loads
// the set and gives it the address the imports run under; a test that loads the set again must set
// that address again. Message titles are collected, so a refused import can be told by its title.
// The last argument of the import decides between merging into an existing book (false) and
// building it anew (true).
class RoomsImport : public pbtest::PhonebookHome {
protected:
    void SetUp() override {
        PhonebookHome::SetUp();
        SetPhonebookMessageHandler([this](QMessageBox::Icon, const QString& title, const QString&) {
            titles << title;
        });
        books = loadedSet();
        books->downloadAddress = kRoomsAddress;
    }
    void TearDown() override {
        // The handler's lambda holds this fixture's pointer, so it is taken out before the fixture
        // goes away. The books are released before the base class tears down its part.
        SetPhonebookMessageHandler({});
        books.reset();
        PhonebookHome::TearDown();
    }

    // The pointer still belongs to the set: it must not be used after books is reset or replaced.
    // An unknown file name gives nullptr.
    PhoneBook* book(const QString& file) const {
        for (int b = 0; b < books->phonebookCount; ++b)
            if (books->phonebooks[b]->fileName == file) return books->phonebooks[b].get();
        return nullptr;
    }

    // The station of a one-room document.
    StationProfile importOne(const QString& room) {
        // Rebuilding the book (true) lets a test call this repeatedly: each call leaves just its
        // own room in one.csv, so the count check below holds every time.
        books->writephonebookfromjson(("{\"rooms\":[" + room + "]}").toUtf8(), "one.csv", true);
        PhoneBook* target = book("one.csv");
        EXPECT_NE(target, nullptr);
        // The ASSERT macros return without a value and cannot be used in a function that returns a
        // station, so the failure is recorded by hand and an empty profile returned.
        if (!target || target->count != 1) {
            ADD_FAILURE() << "one station expected";
            return StationProfile{};
        }
        // Returned as a copy, so that it outlives the next import, which rebuilds the book.
        return *target->stations[0];
    }

    std::unique_ptr<phonebookIO> books;
    // Titles in the order the messages came; a test with several stages clears it between them.
    QStringList titles;
};

// The document gives nothing but the name, so the other values expected here are what the import
// fills in by itself.
TEST_F(RoomsImport, ARoomWithOnlyANameIsALockedLowLatencyStation) {
    books->writephonebookfromjson(R"({"rooms":[{"name":"R1"}]})", "rooms.csv", false);
    PhoneBook* target = book("rooms.csv");
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(target->count, 1);
    const StationProfile& s = *target->stations[0];
    EXPECT_EQ(StationText(s.name, sizeof s.name), "R1");
    EXPECT_EQ(s.protocol, PROTOCOL_SC_RTP);
    EXPECT_EQ(s.encoder, CODEC_VUZU);
    EXPECT_EQ(s.sampleRate, 48000);
    // This bitrate goes with one channel; the schedule test gets 492000 for two.
    EXPECT_EQ(s.bitrate, 252000);
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.locked, 1);
    EXPECT_EQ(s.qos, 128);
    EXPECT_EQ(s.frames, 0);
    EXPECT_EQ(s.answerMode, 255);
    EXPECT_EQ(StationText(s.recName, sizeof s.recName), "Rec R1");
    // Without a server key the field stays empty; a server without a port would give "h:0"
    // instead.
    EXPECT_EQ(StationText(s.server, sizeof s.server), "");

    // Written with every column, and the address kept enciphered.
    const QByteArray text = plainBook("rooms.csv");
    EXPECT_TRUE(text.contains("RecName")) << text.toStdString();
    EXPECT_TRUE(text.contains("Rec R1"));
    EXPECT_EQ(Options::decrypt(settings->value("Phonebooks/rooms.csv").toString()), kRoomsAddress);
    // A second set is loaded from what the import left on disk and in the settings, so the count
    // does not rest on the set in memory.
    auto reloaded = loadedSet();
    EXPECT_EQ(reloaded->phonebookCount, 2) << "a room book is not kept as provisioned book";
}

TEST_F(RoomsImport, RoomKeysFillTheStation) {
    struct Case {
        QString room;
        std::string server;
        int hidden;
    };
    // Server and port are joined by a colon, and a missing port counts as 0: "h" alone becomes
    // "h:0". For hidden, "yes" gives 1, while "no" and the number 5 give 0.
    const std::vector<Case> cases = {
        {R"({"name":"S","server":"h","port":5004})", "h:5004", 0},
        {R"({"name":"S","server":"h"})", "h:0", 0},
        {R"({"name":"S","hidden":"yes"})", "", 1},
        {R"({"name":"S","hidden":"no"})", "", 0},
        {R"({"name":"S","hidden":5})", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room.toStdString());
        const StationProfile s = importOne(c.room);
        EXPECT_EQ(StationText(s.server, sizeof s.server).toStdString(), c.server);
        EXPECT_EQ(s.hidden, c.hidden);
    }
    // These keys land in fields of other names: code in secureSeed, admincode in hostcode, image
    // in streamIcon and jitter in jitterBuffer.
    const StationProfile full =
        importOne(R"({"name":"F","code":"seed1","admincode":"host1","image":"f.png","jitter":70})");
    EXPECT_EQ(StationText(full.secureSeed, sizeof full.secureSeed), "seed1");
    EXPECT_EQ(StationText(full.hostcode, sizeof full.hostcode), "host1");
    EXPECT_EQ(StationText(full.streamIcon, sizeof full.streamIcon), "f.png");
    EXPECT_EQ(full.jitterBuffer, 70u);
    // An admin code of 64 characters is dropped whole, not cut to the length that would fit.
    const StationProfile tooLong = importOne(QString(R"({"name":"L","admincode":"%1"})").arg(QString(64, 'x')));
    EXPECT_EQ(StationText(tooLong.hostcode, sizeof tooLong.hostcode), "") << "too long for the field";
}

TEST_F(RoomsImport, TheCurrentScheduleEntrySetsChannelsAndBitrate) {
    // Dates are taken from the clock in UTC, matching the "Z" time zone of the rooms. Three days
    // from yesterday 10:00 last until 10:00 the day after tomorrow, so the entry is current at
    // whatever hour the test runs.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString yesterday = now.addDays(-1).date().toString(Qt::ISODate);
    const QString nextYear = now.addDays(400).date().toString(Qt::ISODate);
    // The current entry comes first and a future one follows, so taking the last entry would show
    // up as 1 channel and 252000.
    const StationProfile current = importOne(QString(R"({"name":"Sch","timezone":"Z","scheduled":[)"
                                                     R"({"date":"%1","time":"10:00:00","days":3,"channels":2},)"
                                                     R"({"date":"%2","time":"10:00:00","days":1,"channels":1}]})")
                                                 .arg(yesterday, nextYear));
    EXPECT_EQ(current.channels, 2);
    EXPECT_EQ(current.bitrate, 492000);
    // The start time is date, "T", time and zone put together, as in 2030-01-02T10:00:00Z.
    EXPECT_EQ(StationText(current.startTime, sizeof current.startTime), yesterday + "T10:00:00Z");
    EXPECT_EQ(StationText(current.duration, sizeof current.duration), "3");

    // No entry is current: the last one's values stay.
    const StationProfile later = importOne(QString(R"({"name":"Sch","timezone":"Z","scheduled":[)"
                                                   R"({"date":"%1","time":"10:00:00","days":1,"channels":1}]})")
                                               .arg(nextYear));
    EXPECT_EQ(later.channels, 1);
    EXPECT_EQ(later.bitrate, 252000);
    EXPECT_EQ(StationText(later.startTime, sizeof later.startTime), nextYear + "T10:00:00Z");
}

TEST_F(RoomsImport, ImportingAgainUpdatesTheRoomOrRebuildsTheBook) {
    books->writephonebookfromjson(R"({"rooms":[{"name":"R1","code":"c1"},{"name":"R2"}]})", "rooms.csv", false);
    // R2 is absent from this second document, yet two stations are expected below: merging updates
    // rooms by name and does not remove those left out.
    books->writephonebookfromjson(R"({"rooms":[{"name":"R1","code":"c2","server":"h","port":7}]})", "rooms.csv",
                                  false);
    PhoneBook* target = book("rooms.csv");
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(target->count, 2) << "one R1";
    const int r1 = target->FindProfile("R1");
    ASSERT_GE(r1, 0);
    EXPECT_EQ(StationText(target->stations[r1]->secureSeed, sizeof target->stations[r1]->secureSeed), "c2");
    EXPECT_EQ(StationText(target->stations[r1]->server, sizeof target->stations[r1]->server), "h:7");

    books->writephonebookfromjson(R"({"rooms":[{"name":"R3"}]})", "rooms.csv", true);
    // Looked up again, since the pointer from before the rebuild may no longer be the book's.
    target = book("rooms.csv");
    ASSERT_EQ(target->count, 1);
    EXPECT_EQ(target->FindProfile("R3"), 0);
}

TEST_F(RoomsImport, RefusedTargetsAndDocuments) {
    // The bytes of the file are kept to show that a refused import does not even rewrite it.
    const QByteArray localBefore = rawBook("local.csv");
    const int localCount = books->phonebooks[0]->count;
    books->writephonebookfromjson(R"({"rooms":[{"name":"Intruder"}]})", "local.csv", false);
    EXPECT_EQ(titles, QStringList{"Filename error"});
    EXPECT_EQ(books->phonebooks[0]->count, localCount);
    EXPECT_EQ(rawBook("local.csv"), localBefore);

    // "Web links" and a room book of another address are not replaced, not
    // even by a rebuild.
    writeBook("URI.csv", pbtest::csvOf({pbtest::station("My Link")}));
    // A fresh set is needed to pick up the URI.csv just written, which becomes book 1. Loading
    // replaces the set, so the address has to be given again.
    books = loadedSet();
    books->downloadAddress = kRoomsAddress;
    books->writephonebookfromjson(R"({"rooms":[{"name":"Mine"}]})", "rooms.csv", false);
    ASSERT_NE(book("rooms.csv"), nullptr);
    const QByteArray linksBefore = rawBook("URI.csv");
    const QByteArray roomsBefore = rawBook("rooms.csv");
    // The refusal of local.csv is still in the list; without clearing it the exact comparison
    // below would see three titles.
    titles.clear();
    books->downloadAddress = "https://elsewhere.invalid/api/rooms.json";
    for (const char* file : {"URI.csv", "rooms.csv"})
        books->writephonebookfromjson(R"({"rooms":[{"name":"Intruder"}]})", file, true);
    EXPECT_EQ(titles, (QStringList{"Filename error", "Filename error"}));
    EXPECT_EQ(rawBook("URI.csv"), linksBefore);
    EXPECT_EQ(rawBook("rooms.csv"), roomsBefore);
    // FindProfile gives the row of the name, or -1 when there is none. The books in memory must be
    // as untouched as their files.
    EXPECT_EQ(books->phonebooks[1]->FindProfile("My Link"), 0);
    EXPECT_EQ(book("rooms.csv")->FindProfile("Mine"), 0);
    EXPECT_EQ(book("rooms.csv")->FindProfile("Intruder"), -1);
    books->downloadAddress = kRoomsAddress;

    const int count = books->phonebookCount;
    // Four documents without a usable room: empty, no JSON, an array at the top, and entries that
    // have no name or are no object. They share one file name, so at most one book may be added to
    // the count, and no file may appear.
    for (const char* document : {"", "not json", "[1,2]", R"({"rooms":[{"noname":1}, 5]})"})
        books->writephonebookfromjson(document, "bad.csv", false);
    EXPECT_FALSE(QFile::exists(bookPath("bad.csv")));
    EXPECT_LE(books->phonebookCount, count + 1);

    // A full set takes no further room book.
    for (int i = books->phonebookCount; i < phonebookIO::kMaxPhonebooks; ++i)
        books->writephonebookfromjson(R"({"rooms":[{"name":"R"}]})", QString("r%1.csv").arg(i), false);
    // The set must really be full here, or the next import would simply take a free place.
    ASSERT_EQ(books->phonebookCount, phonebookIO::kMaxPhonebooks);
    books->writephonebookfromjson(R"({"rooms":[{"name":"R"}]})", "overflow.csv", false);
    EXPECT_EQ(books->phonebookCount, phonebookIO::kMaxPhonebooks);
    // The slot behind the last permitted book must stay empty too, not just go uncounted.
    EXPECT_FALSE(books->phonebooks[phonebookIO::kMaxPhonebooks]);
    EXPECT_FALSE(QFile::exists(bookPath("overflow.csv")));
}

}  // namespace
