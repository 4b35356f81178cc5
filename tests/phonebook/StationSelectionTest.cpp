// Choosing the current station: the preference of station links and
// downloads, the copy handed to the controller, choosing by name, the
// remembered station and the last-used dates.
#include <QDateTime>
#include <QLocale>
#include <QSettings>

#include <cstring>

#include <gtest/gtest.h>

#include "CodecId.h"
#include "PhonebookFixture.h"
#include "StationProtocol.h"
#include "inisettings.h"

using pbtest::csvOf;
using pbtest::station;

namespace {

struct StationSelection : pbtest::PhonebookHome {
    std::vector<StationProfile> named(const char* prefix, int n) {
        std::vector<StationProfile> list;
        for (int i = 0; i < n; ++i) list.push_back(station(std::string(prefix) + std::to_string(i)));
        return list;
    }
};

// Everything the set announces.
struct Announcements {
    std::vector<StationProfile> stations;
    std::vector<int> presence;
    void listen(phonebookIO& set) {
        QObject::connect(&set, &phonebookIO::NewProfile, [this](StationProfile* p, int value) {
            stations.push_back(*p);
            presence.push_back(value);
        });
    }
};

}  // namespace

TEST_F(StationSelection, TheLocalBookGivesWayToStationLinks) {
    writeBook("local.csv", csvOf(named("local", 5)));
    writeBook("URI.csv", csvOf(named("link", 2)));
    auto set = loadedSet();
    ASSERT_EQ(set->phonebooks[1]->count, 2);

    struct Case {
        int book, index;
        int wantBook, wantIndex;
    } cases[] = {
        {0, 1, 1, 1},  // book 0 prefers "Web links", the index stays
        {0, 4, 1, 0},  // ... and an index it does not hold becomes 0
        {1, 1, 1, 1},
        {7, 0, 1, 0},  // a missing book: as (0, 0)
        {1, 9, 1, 0},  // a missing station: index 0 of the preferred book
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.book) + ":" + std::to_string(c.index));
        set->SetProfile(c.book, c.index);
        EXPECT_EQ(set->currentBook, c.wantBook);
        EXPECT_EQ(set->currentIndex, c.wantIndex);
        EXPECT_EQ(QString(set->currentProfile.name), set->phonebooks[c.wantBook]->profileNameKey(c.wantIndex));
    }

    set->NewSelection(0, 1);
    EXPECT_EQ(set->currentBook, 1);
    EXPECT_STREQ(set->currentProfile.name, "link1");
    EXPECT_EQ(inisettings->value("Stations/lastphonebook").toString(), "local.csv");
    EXPECT_EQ(inisettings->value("Stations/laststation").toString(), "local1") << "the pair asked for";

    set->NewSelection(42, 0);
    EXPECT_EQ(set->currentBook, 1) << "a missing book changes nothing";
}

TEST_F(StationSelection, TheControllerGetsAnAudioOnlyCopy) {
    StationProfile av = station("video link", "192.0.2.5:5004", PROTOCOL_AV_RTP);
    av.videoFramerate = 25000;
    av.videoWidth = 1280;
    av.videoHeight = 720;
    StationProfile mc = station("multicast in", "239.1.1.1:5004", PROTOCOL_MULTICAST_RECEIVER);
    writeBook("local.csv", csvOf({av, mc}));
    auto set = loadedSet();
    Announcements heard;
    heard.listen(*set);

    set->NewSelection(0, 0);
    ASSERT_EQ(heard.stations.size(), 1u);
    EXPECT_EQ(heard.stations[0].protocol, PROTOCOL_RTP);
    EXPECT_EQ(heard.stations[0].videoFramerate, 0);
    EXPECT_EQ(heard.stations[0].videoWidth, 0);
    EXPECT_EQ(heard.stations[0].videoHeight, 0);
    EXPECT_EQ(heard.presence[0], kPresenceNone);
    EXPECT_EQ(set->phonebooks[0]->stations[0]->protocol, PROTOCOL_AV_RTP) << "the book keeps its station";
    EXPECT_EQ(set->phonebooks[0]->stations[0]->videoWidth, 1280);

    set->phonebooks[0]->presenceValue[1] = 4;
    set->NewSelection(0, 1);
    EXPECT_EQ(heard.stations.back().encoder, CODEC_NO_ENCODING);
    EXPECT_EQ(heard.presence.back(), 4);
}

TEST_F(StationSelection, ByNameTheLaterBookWinsAndStationsWithoutCodecDoNotCount) {
    auto shared = named("x", 3);
    std::strcpy(shared[2].name, "Studio");
    writeBook("local.csv", csvOf(shared));
    auto radio = named("r", 2);
    std::strcpy(radio[1].name, "Studio");
    writeBook("radio.csv", csvOf(radio));
    StationProfile silent = station("Studio");
    silent.encoder = static_cast<int8_t>(CODEC_NONE);
    writeBook("silent.csv", csvOf({station("s0"), silent}));

    auto set = loadedSet();
    set->LoadPhonebook("radio.csv", "https://pb.test/radio.csv");
    set->LoadPhonebook("silent.csv", "https://pb.test/silent.csv");
    ASSERT_EQ(set->phonebookCount, 4);

    EXPECT_EQ(set->selectProfilebyName("Studio"), 1);
    EXPECT_EQ(set->currentBook, 2);
    EXPECT_EQ(set->currentIndex, 1);
    EXPECT_EQ(inisettings->value("Stations/laststation").toString(), "Studio");

    EXPECT_EQ(set->selectProfilebyName("studio"), -1) << "names are compared exactly";
    EXPECT_EQ(set->selectProfilebyName("Studio", 3), -1) << "a station without codec is not chosen";
    EXPECT_EQ(set->currentBook, 2) << "a failed choice leaves the current station";
    EXPECT_EQ(set->selectProfilebyName("Studio", 9), -1);
}

TEST_F(StationSelection, TheRememberedStationSurvivesARestart) {
    writeBook("local.csv", csvOf(named("local", 3)));
    {
        auto set = loadedSet();
        set->NewSelection(0, 2);
        ASSERT_EQ(set->currentIndex, 2);
    }
    auto set = loadedSet();
    EXPECT_EQ(set->currentBook, 0);
    EXPECT_EQ(set->currentIndex, 2);
    EXPECT_STREQ(set->currentProfile.name, "local2");
    EXPECT_TRUE(set->phonebooks[0]->expanded);

    inisettings->setValue("Stations/laststation", "gone");
    auto fallback = loadedSet();
    EXPECT_EQ(fallback->currentBook, 0);
    EXPECT_EQ(fallback->currentIndex, 0) << "an unknown station ends in the default choice";
}

TEST_F(StationSelection, LastUsedTextsAreReadWithTheirCenturyAndStaleKeysGo) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    writeBook("local.csv", csvOf(named("local", 2)));
    inisettings->setValue("LastUsed/local1", "12/31/24 11:00 PM");
    inisettings->setValue("LastUsed/deleted", "1/2/25 9:00 AM");
    inisettings->setValue("LastAccessEn/local0", "pin");
    inisettings->setValue("LastAccessEn/deleted", "pin");

    auto set = loadedSet();
    const PhoneBook& local = *set->phonebooks[0];
    const QDateTime expected(QDate(2024, 12, 31), QTime(23, 0));
    EXPECT_EQ(local.lastUsedTime[1], expected.toMSecsSinceEpoch());
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(local.lastUsedTime[1]).date().year(), 2024);
    EXPECT_FALSE(local.lastUsedText[1].isEmpty());
    EXPECT_EQ(local.lastUsedTime[0], 0);
    EXPECT_FALSE(inisettings->contains("LastUsed/deleted"));
    EXPECT_TRUE(inisettings->contains("LastUsed/local1"));
    EXPECT_TRUE(inisettings->contains("LastAccessEn/local0"));
    EXPECT_FALSE(inisettings->contains("LastAccessEn/deleted"));

    set->setStationLastUsed(set->phonebooks[0].get(), QString(), 1);
    EXPECT_EQ(local.lastUsedTime[1], 0);
    QLocale::setDefault(before);
}

TEST_F(StationSelection, AddingAndReplacingStations) {
    writeBook("local.csv", csvOf(named("local", 2)));
    auto set = loadedSet();
    int rebuilt = 0;
    QObject::connect(set.get(), &phonebookIO::InitStationList, [&] { ++rebuilt; });

    set->AddLocalStation(station("new one"), 0, -1);
    ASSERT_EQ(set->phonebooks[0]->count, 3);
    EXPECT_EQ(set->currentBook, 0);
    EXPECT_EQ(set->currentIndex, 2);
    EXPECT_STREQ(set->currentProfile.name, "new one");
    EXPECT_EQ(rebuilt, 1);
    EXPECT_TRUE(plainBook("local.csv").contains("\"new one\""));

    StationProfile replaced = station("renamed");
    replaced.answerMode = 0;
    set->AddStation(0, replaced, 1);
    EXPECT_EQ(set->phonebooks[0]->profileNameKey(1), "renamed");
    EXPECT_EQ(set->phonebooks[0]->stations[1]->answerMode, 0) << "a replaced station keeps its answer mode";
    EXPECT_EQ(set->currentIndex, 1);
    EXPECT_TRUE(plainBook("local.csv").contains("\"renamed\""));

    const QByteArray before = rawBook("local.csv");
    set->AddStation(5, station("nowhere"), -1);
    set->AddStation(0, station("beyond"), 7);
    EXPECT_EQ(set->phonebooks[0]->count, 3);
    EXPECT_EQ(rawBook("local.csv"), before) << "nothing stored for a missing book or station";
}

TEST_F(StationSelection, SingleStationAndTheDefault) {
    auto set = std::make_unique<phonebookIO>();
    EXPECT_TRUE(set->SingleStation()) << "the placeholder alone";
    set->LoadAllPhonebooks();
    EXPECT_FALSE(set->SingleStation()) << "two books";
    set->setDefaultStation();
    EXPECT_EQ(set->currentBook, 0);
    EXPECT_EQ(inisettings->value("Stations/lastphonebook").toString(), "local.csv");
}
