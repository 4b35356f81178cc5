// Station links handled by the phone-book set: stations stored in "Web
// links" from a "known" book, the questions before calling, refusals that
// leave "URI.csv" as it was, and selection by name.
#include <QList>
#include <QPair>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "CodecId.h"
#include "PhonebookFixture.h"

using pbtest::csvOf;
using pbtest::station;

namespace {

const char kKnownFile[] = "known.csv";

struct StationLinks : pbtest::PhonebookHome {
    std::unique_ptr<phonebookIO> set;
    QList<QPair<QString, QString>> asked;

    void SetUp() override {
        pbtest::PhonebookHome::SetUp();
        set = loadedSet();
        watch();
        StationProfile studio = station("Studio", "127.0.0.1:5062", 34);
        std::strcpy(studio.secureSeed, "S");
        const StationProfile waiting = station("Waiting", "waitforcall", 34);
        placeKnownBook(*set, {studio, waiting});
    }
    void TearDown() override {
        set.reset();
        pbtest::PhonebookHome::TearDown();
    }

    // The known servers arrive as a downloaded book; here the set's own
    // writer stores the file and the set loads it.
    static void placeKnownBook(phonebookIO& books, const std::vector<StationProfile>& stations) {
        ASSERT_TRUE(books.WritePhonebookFile(kKnownFile, kKnownFile, csvOf(stations)));
        ASSERT_EQ(books.LoadPhonebook(kKnownFile, kKnownFile), static_cast<int>(stations.size()));
        ASSERT_TRUE(books.phonebooks[books.phonebookCount - 1]->known);
    }

    void watch() {
        QObject::connect(set.get(), &phonebookIO::AskToCall,
                         [this](const QString& name, const QString& button) { asked.append({name, button}); });
    }

    const PhoneBook& webLinks() const { return *set->phonebooks[1]; }
    const StationProfile* webLink(const char* name) const {
        const int i = webLinks().FindProfile(name);
        return i < 0 ? nullptr : webLinks().stations[i].get();
    }
    QString currentName() const { return set->phonebooks[set->currentBook]->profileNameKey(set->currentIndex); }
};

}  // namespace

TEST_F(StationLinks, ALinkStoresItsStationInWebLinksAndAsksBeforeCalling) {
    EXPECT_FALSE(set->AddStationFromURI("vexa://127.0.0.1:5062?Protocol=34&Name=T"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], qMakePair(QString("T"), QString()));
    EXPECT_EQ(set->currentBook, 1);
    EXPECT_EQ(currentName(), "T");

    // What was written is what the next start reads.
    auto reread = loadedSet();
    const PhoneBook& links = *reread->phonebooks[1];
    ASSERT_EQ(links.count, 1);
    const StationProfile& t = *links.stations[0];
    EXPECT_STREQ(t.name, "T");
    EXPECT_STREQ(t.server, "127.0.0.1:5062");
    EXPECT_EQ(t.encoder, CODEC_G722);
    EXPECT_EQ(t.protocol, 34);
    EXPECT_STREQ(t.secureSeed, "S");
    EXPECT_EQ(reread->phonebooks[reread->currentBook]->profileNameKey(reread->currentIndex), "T");

    for (const char* spelling : {"VEXA:127.0.0.1:5062?Protocol=34&Name=T", "vexa:/127.0.0.1:5062?Protocol=34&Name=T"})
        EXPECT_FALSE(set->AddStationFromURI(spelling)) << spelling;
    EXPECT_EQ(webLinks().count, 1) << "the same name is replaced, not added";
    EXPECT_EQ(asked.size(), 3);
}

TEST_F(StationLinks, UserPasswordAndItemsOfTheLink) {
    EXPECT_FALSE(set->AddStationFromURI("vexa://alice:pw@127.0.0.1:5062?Protocol=34"));
    const StationProfile* s = webLink("127.0.0.1:5062");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->user, "alice@127.0.0.1");
    EXPECT_STREQ(s->password, "pw");

    EXPECT_FALSE(set->AddStationFromURI("vexa://alice:pw@127.0.0.1:5062?Protocol=34&Username=bob&Codec=opus%20audio"
                                        "&Channels=2&Samplerate=44100&Name=B"));
    s = webLink("B");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->user, "bob");
    EXPECT_EQ(s->encoder, CODEC_OPUS_AUDIO);
    EXPECT_EQ(s->channels, 2);
    EXPECT_EQ(s->sampleRate, 44100);

    EXPECT_FALSE(set->AddStationFromURI("vexa://127.0.0.1:5062?Protocol=34&Codec=g722&Name=C"));
    ASSERT_NE(webLink("C"), nullptr);
    EXPECT_EQ(webLink("C")->encoder, CODEC_G722);

    EXPECT_FALSE(set->AddStationFromURI("vexa://127.0.0.1:5062?Protocol=34&Codec=xyz&Channels=3&Name=D"));
    ASSERT_NE(webLink("D"), nullptr);
    EXPECT_EQ(webLink("D")->encoder, CODEC_MP2);
    EXPECT_EQ(webLink("D")->channels, 1);
}

TEST_F(StationLinks, RefusedLinksLeaveUriCsvAsItWas) {
    ASSERT_FALSE(set->AddStationFromURI("vexa://127.0.0.1:5062?Protocol=34&Name=Kept"));
    const QByteArray before = rawBook("URI.csv");
    ASSERT_FALSE(before.isEmpty());
    asked.clear();
    for (const char* link : {
             "vexa://127.0.0.1:5062?Name=X",
             "vexa://127.0.0.1:5062?Protocol=32&Name=X",
             "vexa://192.0.2.77:5062?Protocol=34&Name=X",
             "vexa://127.0.0.1:5062?Protocol=34&Host=x@&Name=X",
             "vexa://127.0.0.1:5062?Protocol=34&Host=a@@b&Name=X",
             "vexa://127.0.0.1:5062?Protocol=34&Host=0.0.1&Name=X",
             "vexa://127.0.0.1:5062?Protocol=34&Username=a%0d%0aVia:x&Name=X",
             "vexa://127.0.0.1:99999?Protocol=34&Name=X",
             "vexafoo://127.0.0.1:5062?Protocol=34&Name=X",
             "http://127.0.0.1:5062?Protocol=34&Name=X",
         }) {
        EXPECT_FALSE(set->AddStationFromURI(link)) << link;
    }
    EXPECT_EQ(rawBook("URI.csv"), before);
    EXPECT_EQ(webLinks().count, 1);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(currentName(), "Kept");
}

TEST_F(StationLinks, WithoutAKnownBookEveryServerIsRefused) {
    auto plain = loadedSet();
    EXPECT_FALSE(plain->AddStationFromURI("vexa://127.0.0.1:5062?Protocol=34&Name=T"));
    EXPECT_EQ(plain->phonebooks[1]->count, 0);

    // A book named "Known" is not the known book.
    phonebookIO other;
    other.LoadAllPhonebooks();
    ASSERT_TRUE(other.WritePhonebookFile("Known.csv", "Known.csv", csvOf({station("s", "127.0.0.1:5062", 34)})));
    ASSERT_EQ(other.LoadPhonebook("Known.csv", "Known.csv"), 1);
    EXPECT_FALSE(other.AddStationFromURI("vexa://127.0.0.1:5062?Protocol=34&Name=T"));

    // Before the books are loaded there is no "Web links" book to store in;
    // the book after the local one is then another, and stays as it is.
    phonebookIO unloaded;
    placeKnownBook(unloaded, {station("Studio", "127.0.0.1:5062", 34)});
    ASSERT_EQ(unloaded.phonebookCount, 2);
    EXPECT_FALSE(unloaded.AddStationFromURI("vexa://127.0.0.1:5062?Protocol=34&Name=T"));
    EXPECT_EQ(unloaded.phonebooks[1]->count, 1);
    EXPECT_EQ(unloaded.phonebooks[1]->FindProfile("T"), -1);
}

TEST_F(StationLinks, WaitingServersOfferConnect) {
    EXPECT_FALSE(set->AddStationFromURI("vexa://waitforcall?Protocol=34"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], qMakePair(QString("waitforcall"), QString("Connect")));
    EXPECT_FALSE(set->AddStationFromURI("vexa://127.0.0.1?Protocol=34&Host=WaitForCall&Name=W"));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1], qMakePair(QString("W"), QString("Connect")));
}

TEST_F(StationLinks, ConnectCallsAtOnceOnlyAStationTheUserAlreadyHad) {
    const QString link = "vexa://127.0.0.1:5062?Protocol=34&Name=T&Connect=1";
    EXPECT_FALSE(set->AddStationFromURI(link)) << "a new station is never called unasked";
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].first, "T");

    EXPECT_TRUE(set->AddStationFromURI(link));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(currentName(), "T");

    // The same after a restart, the station read back from its file.
    set = loadedSet();
    watch();
    placeKnownBook(*set, {station("Studio", "127.0.0.1:5062", 34)});
    EXPECT_FALSE(set->AddStationFromURI(link)) << "the known station changed, so does the link's station";
    EXPECT_TRUE(set->AddStationFromURI("vexa://127.0.0.1:5062?Protocol=34&Name=T&connect=1"));
    set->NewSelection(0, 0);
    set = loadedSet();
    watch();
    placeKnownBook(*set, {station("Studio", "127.0.0.1:5062", 34)});
    asked.clear();
    EXPECT_TRUE(set->AddStationFromURI(link));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(currentName(), "T") << "the unchanged station is selected";

    // A changed item changes the station: ask again.
    EXPECT_FALSE(set->AddStationFromURI(link + "&Bitrate=32000"));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(webLinks().count, 1);
}

TEST_F(StationLinks, SelectionLinksChooseAStationByName) {
    ASSERT_FALSE(set->AddStationFromURI("vexa://127.0.0.1:5062?Protocol=34&Name=T"));
    const int knownBook = set->phonebookCount - 1;
    set->NewSelection(knownBook, 0);
    ASSERT_EQ(currentName(), "Studio");

    EXPECT_FALSE(set->AddStationFromURI("vexaatlas:"));
    EXPECT_EQ(currentName(), "Studio");
    EXPECT_TRUE(set->AddStationFromURI("vexaatlas://?Name=T&Connect=1"));
    EXPECT_EQ(currentName(), "T");

    set->NewSelection(knownBook, 0);
    EXPECT_FALSE(set->AddStationFromURI("VEXAATLAS:?name=T"));
    EXPECT_EQ(currentName(), "T");
    EXPECT_TRUE(set->AddStationFromURI("vexaatlas:?Name=nobody&connect=1")) << "the request stands without a station";
    EXPECT_EQ(currentName(), "T");
}

TEST_F(StationLinks, AFullWebLinksBookRefusesANewStation) {
    for (int i = 0; i < PhoneBook::kMaxStations; ++i) {
        StationProfile filler = station("f" + std::to_string(i));
        set->phonebooks[1]->AddProfile(&filler);
    }
    set->NewSelection(0, 0);
    EXPECT_FALSE(set->AddStationFromURI("vexa://127.0.0.1:5062?Protocol=34&Name=T"));
    EXPECT_TRUE(asked.isEmpty()) << "no question about a station that is not there";
    EXPECT_NE(currentName(), "T");
}
