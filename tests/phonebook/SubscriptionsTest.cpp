// The SIP addresses watched for presence: which stations give one, their
// order by last use, the limit and the presence marks.
#include <QStringList>

#include <cstring>

#include <gtest/gtest.h>

#include "PhonebookFixture.h"
#include "StationProtocol.h"

using pbtest::csvOf;
using pbtest::station;

namespace {

const QString kRegistrar = "reg.test";

struct Row {
    const char* name;
    const char* server;
    const char* user;
    int protocol;
    qint64 used;      // last use in ms, 0 never
    int presence;     // the mark expected afterwards
};

// In book order; "cur" becomes the current station.
const Row kRows[] = {
    {"bare", "b1", "Default user", PROTOCOL_SIP, 1000, kPresenceWatched},
    {"user domain", "b2", "alice@reg.test", PROTOCOL_SC_SIP, 2000, kPresenceWatched},
    {"other domain", "b3", "bob@other.test", PROTOCOL_SIP, 3000, kPresenceNone},
    {"port cut", "name@reg.test:5060", "", PROTOCOL_AV_SIP, 500, kPresenceWatched},
    {"never used", "b5", "Default user", PROTOCOL_SIP, 0, kPresenceNone},
    {"rtp", "b1", "Default user", PROTOCOL_RTP, 4000, kPresenceNone},
    {"waiting", "waitforcall", "Default user", PROTOCOL_SIP, 1500, kPresenceNone},
    {"duplicate", "b1", "Default user", PROTOCOL_SIP, 100, kPresenceWatched},
    {"sixth", "b6", "Default user", PROTOCOL_SIP, 2500, kPresenceWatched},
    {"cur", "cur", "Default user", PROTOCOL_SIP, 0, kPresenceWatched},
};
const int kCurrent = 9;

struct Subscriptions : pbtest::PhonebookHome {
    std::unique_ptr<phonebookIO> set;

    void SetUp() override {
        PhonebookHome::SetUp();
        std::vector<StationProfile> stations;
        for (const Row& r : kRows) {
            StationProfile s = station(r.name, r.server, r.protocol);
            std::strncpy(s.user, r.user, sizeof s.user - 1);
            stations.push_back(s);
        }
        writeBook("local.csv", csvOf(stations));
        set = loadedSet();
        PhoneBook& local = *set->phonebooks[0];
        ASSERT_EQ(local.count, static_cast<int>(std::size(kRows)));
        for (int i = 0; i < local.count; ++i) local.lastUsedTime[i] = kRows[i].used;
        set->NewSelection(0, kCurrent);
        ASSERT_EQ(set->currentIndex, kCurrent);
        set->setSipServer(kRegistrar, "me");
    }
    void TearDown() override {
        set.reset();
        PhonebookHome::TearDown();
    }
    QStringList subscriptions(const QString& registered = kRegistrar) {
        QStringList list;
        set->getSubscriptionsList(&list, registered);
        return list;
    }
};

}  // namespace

TEST_F(Subscriptions, LeastRecentlyUsedFirstTheCurrentStationLast) {
    set->setPresence(true, 0);
    EXPECT_EQ(subscriptions(), (QStringList{"name@reg.test", "b1@reg.test", "waitforcall@reg.test", "b2@reg.test",
                                            "b6@reg.test", "cur@reg.test"}));
    const PhoneBook& local = *set->phonebooks[0];
    for (int i = 0; i < local.count; ++i) EXPECT_EQ(local.presenceValue[i], kRows[i].presence) << kRows[i].name;
}

TEST_F(Subscriptions, TheLimitDropsTheLeastRecentlyUsed) {
    set->setPresence(true, 5);
    EXPECT_EQ(subscriptions(),
              (QStringList{"b1@reg.test", "waitforcall@reg.test", "b2@reg.test", "b6@reg.test", "cur@reg.test"}));
    set->setPresence(true, 1);
    EXPECT_EQ(subscriptions(), QStringList{"cur@reg.test"});
}

TEST_F(Subscriptions, TheDefaultUserCountsOnlyOnTheDefaultServer) {
    set->setPresence(true, 0);
    set->setSipServer("elsewhere.test", "me");
    EXPECT_EQ(subscriptions(), (QStringList{"name@reg.test", "b2@reg.test"}));
    EXPECT_EQ(set->phonebooks[0]->presenceValue[0], kPresenceNone);
}

TEST_F(Subscriptions, WithoutARegistrationTheListIsEmpty) {
    QStringList list{"stale"};
    set->getSubscriptionsList(&list, QString());
    EXPECT_TRUE(list.isEmpty());
    set->getSubscriptionsList(nullptr, kRegistrar);  // no list: nothing happens
}
