// The station chooser on real phone-book files: tabs, folder and station
// rows, sorting, filtering, choosing, the lock while a connection is up,
// presence reports and removing stations.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QHeaderView>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstring>
#include <memory>
#include <thread>

#include "PhonebookFixture.h"
#include "PhonebookMessage.h"
#include "UserAgents.h"
#include "WaitUntil.h"
#include "WebPeers.h"
#include "choosestation.h"
#include "presence.h"

using pbtest::csvOf;
using pbtest::station;

namespace {

// Station CSV with a Folder column.
QByteArray folderCsv(const std::vector<std::pair<const char*, const char*>>& nameAndFolder) {
    QByteArray text = "profile,Server,Protocol,Encoder,Folder,\n\r";
    for (const auto& [name, folder] : nameAndFolder)
        text += QByteArray(name) + ",192.0.2.9:5004,rtp,G722," + folder + ",\n\r";
    return text;
}

bool sameIcon(const QIcon& shown, const char* picture) {
    const QIcon wanted{QString::fromLatin1(picture)};
    return !wanted.isNull() && shown.pixmap(24).toImage() == wanted.pixmap(24).toImage();
}

struct Chooser : pbtest::PhonebookHome {
    std::unique_ptr<choosestation> chooser;

    void TearDown() override {
        chooser.reset();
        PhonebookHome::TearDown();
    }

    // A chooser on the books of the folder, shown as the main window shows it.
    void open(const QStringList& furtherFiles = {}) {
        chooser = std::make_unique<choosestation>();
        chooser->phonebooks()->LoadAllPhonebooks();
        for (const QString& file : furtherFiles) chooser->phonebooks()->LoadPhonebook(file, "https://pb.test/" + file);
        chooser->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser.get()));
    }

    QTreeWidget* tree() const { return chooser->stationList(); }
    phonebookIO* books() const { return chooser->phonebooks(); }

    // Station names of the rows under the tree's root, in view order.
    QStringList shownStations() const {
        QStringList names;
        const QModelIndex root = tree()->rootIndex();
        for (int r = 0; r < tree()->model()->rowCount(root); ++r) {
            const QModelIndex at = tree()->model()->index(r, 0, root);
            QTreeWidgetItem* item = tree()->itemFromIndex(at);
            if (item->parent()) names << item->text(0);
            else
                for (int c = 0; c < item->childCount(); ++c) names << item->child(c)->text(0);
        }
        return names;
    }

    QStringList folderNames() const {
        QStringList names;
        for (int f = 0; f < tree()->topLevelItemCount(); ++f) names << tree()->topLevelItem(f)->text(0);
        return names;
    }

    QStringList visibleTabs() const {
        QStringList texts;
        for (int t = 0; t < chooser->tabBar()->count(); ++t)
            if (chooser->tabBar()->isTabVisible(t)) texts << chooser->tabBar()->tabText(t);
        return texts;
    }

    // Answers the next message box with the button.
    static void answerNextBox(QMessageBox::StandardButton button, QString* seenTitle, QString* seenText) {
        QTimer* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [=]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            *seenTitle = box->windowTitle();
            *seenText = box->text();
            box->button(button)->click();
            poll->stop();
            poll->deleteLater();
        });
        poll->start(10);
    }
};

}  // namespace

TEST_F(Chooser, ThreeFilesShowTabsWithoutTheLocalBook) {
    writeBook("local.csv", csvOf({station("Local one")}));
    writeBook("URI.csv", csvOf({station("Link one")}));
    writeBook("radio.csv", folderCsv({{"News", "North"}, {"Sport", "South"}, {"Weather", "North"}}));
    writeBook("empty.csv", folderCsv({}));
    writeBook("hosts.csv", folderCsv({{"Host", "known"}}));
    open({"radio.csv", "empty.csv", "hosts.csv"});

    ASSERT_TRUE(chooser->tabBar());
    EXPECT_TRUE(chooser->tabBar()->isVisible());
    EXPECT_EQ(visibleTabs(), (QStringList{"URI", "radio", "hosts"})) << "no local tab, no tab for an empty file";

    // The split file: one tab, a folder row per book.
    chooser->tabBar()->setCurrentIndex(visibleTabs().indexOf("radio") + 1);
    EXPECT_EQ(folderNames(), (QStringList{"North", "South"}));

    // A file of only the known book has a tab but never a folder row.
    chooser->tabBar()->setCurrentIndex(3);
    EXPECT_EQ(tree()->topLevelItemCount(), 0);
}

TEST_F(Chooser, TwoFilesHideTheTabBarAndOneFolderShowsItsStationsAtTop) {
    writeBook("local.csv", csvOf({station("Alpha"), station("Beta")}));
    open();
    ASSERT_TRUE(chooser->tabBar());
    EXPECT_FALSE(chooser->tabBar()->isVisible());
    EXPECT_EQ(tree()->topLevelItemCount(), 1);
    EXPECT_TRUE(tree()->rootIndex().isValid()) << "the folder row itself is not shown";
    EXPECT_EQ(shownStations(), (QStringList{"Alpha", "Beta"}));
}

TEST_F(Chooser, RowsCarryMarksHiddenFlagAndUnsupportedCodec) {
    StationProfile seeded = station("Seeded");
    std::strcpy(seeded.secureSeed, "seed");
    StationProfile hidden = station("Hidden one");
    hidden.hidden = 1;
    writeBook("local.csv", csvOf({station("Plain"), seeded, hidden}));
    writeBook("URI.csv", "profile,Server,Protocol,Encoder,\n\rOdd,192.0.2.9:5004,rtp,aac,\n\r");
    open();
    chooser->tabBar()->setCurrentIndex(0);  // the local book's hidden tab

    QTreeWidgetItem* plain = chooser->getItem(0, 0);
    QTreeWidgetItem* pinned = chooser->getItem(0, 1);
    QTreeWidgetItem* hiddenRow = chooser->getItem(0, 2);
    ASSERT_TRUE(plain && pinned && hiddenRow);
    EXPECT_EQ(pinned->data(0, Qt::UserRole).toInt(), 1);
    EXPECT_TRUE(sameIcon(pinned->icon(1), ":/PinCoded"));
    EXPECT_TRUE(plain->icon(1).isNull());
    EXPECT_TRUE(hiddenRow->isHidden());
    EXPECT_FALSE(plain->isHidden());
    EXPECT_EQ(chooser->getItem(0, 7), nullptr);

    chooser->tabBar()->setCurrentIndex(1);
    QTreeWidgetItem* odd = chooser->getItem(1, 0);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->text(2), "Unsupported codec");
    EXPECT_TRUE(sameIcon(odd->icon(1), ":/Cross"));
    EXPECT_EQ(odd->data(0, Qt::UserRole).toInt(), 1 << 16);
}

TEST_F(Chooser, SortsByNameIgnoringCaseAndNeverUsedLastInBothOrders) {
    writeBook("local.csv", csvOf({station("b"), station("A"), station("c"), station("d")}));
    open();
    PhoneBook& local = *books()->phonebooks[0];
    local.lastUsedTime = {};
    local.lastUsedTime[0] = 3000;  // b
    local.lastUsedTime[2] = 1000;  // c

    chooser->sortBox()->show();
    QTest::mouseClick(chooser->sortBox(), Qt::LeftButton);
    ASSERT_TRUE(chooser->sortBox()->isChecked());
    EXPECT_EQ(settings->value("Stations/Sort").toInt(), 1);
    EXPECT_EQ(shownStations(), (QStringList{"A", "b", "c", "d"}));

    tree()->header()->setSortIndicator(2, Qt::AscendingOrder);
    EXPECT_EQ(settings->value("Stations/SortColumn").toInt(), 2);
    EXPECT_EQ(settings->value("Stations/SortOrder").toInt(), 0);
    EXPECT_EQ(shownStations().mid(0, 2), (QStringList{"c", "b"}));
    tree()->header()->setSortIndicator(2, Qt::DescendingOrder);
    EXPECT_EQ(settings->value("Stations/SortOrder").toInt(), 1);
    EXPECT_EQ(shownStations().mid(0, 2), (QStringList{"b", "c"}));
    EXPECT_TRUE(QStringList({"A", "d"}).contains(shownStations()[3]));

    // A rebuild keeps the stored order; a new chooser starts sorted.
    chooser->InitStationList();
    EXPECT_EQ(shownStations().mid(0, 2), (QStringList{"b", "c"}));
    chooser.reset();
    open();
    EXPECT_TRUE(chooser->sortBox()->isChecked());
}

TEST_F(Chooser, FilterDropsFoldersWithoutMatchAndClearingRestoresExpansion) {
    writeBook("local.csv", csvOf({station("Studio")}));
    writeBook("radio.csv", folderCsv({{"News desk", "North"}, {"Sport", "South"}, {"Night news", "West"}}));
    open({"radio.csv"});
    chooser->tabBar()->setCurrentIndex(1);
    ASSERT_EQ(folderNames(), (QStringList{"North", "South", "West"}));
    for (int f = 0; f < 3; ++f) tree()->topLevelItem(f)->setExpanded(false);
    tree()->topLevelItem(1)->setExpanded(true);  // South remembered open

    QTest::keyClicks(chooser->filterEdit(), "NEWS");
    EXPECT_EQ(folderNames(), (QStringList{"North", "West"}));
    EXPECT_TRUE(tree()->topLevelItem(0)->isExpanded());
    EXPECT_TRUE(tree()->topLevelItem(1)->isExpanded());

    QSignalSpy rebuilt(books(), &phonebookIO::InitStationList);
    QTest::mouseClick(chooser->findChild<QAbstractButton*>("pushClear"), Qt::LeftButton);
    EXPECT_EQ(chooser->filterEdit()->text(), "");
    ASSERT_EQ(folderNames(), (QStringList{"North", "South", "West"}));
    EXPECT_FALSE(tree()->topLevelItem(0)->isExpanded());
    EXPECT_TRUE(tree()->topLevelItem(1)->isExpanded());
    EXPECT_FALSE(tree()->topLevelItem(2)->isExpanded());
}

TEST_F(Chooser, AClickChoosesTheStationRemembersItAndHides) {
    writeBook("local.csv", csvOf({station("one"), station("two")}));
    open();
    QSignalSpy hidden(chooser.get(), &choosestation::hideme);
    QTreeWidgetItem* two = chooser->getItem(0, 1);
    ASSERT_TRUE(two);
    emit tree()->itemClicked(two, 0);
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_EQ(books()->currentIndex, 1);
    EXPECT_EQ(settings->value("Stations/lastphonebook").toString(), "local.csv");
    EXPECT_EQ(settings->value("Stations/laststation").toString(), "two");
}

TEST_F(Chooser, TheLockFollowsPresenceAndTheCallState) {
    StationProfile watched = station("watched", "alice", 34);
    StationProfile unwatched = station("unwatched", "bob", 34);
    writeBook("local.csv", csvOf({watched, unwatched, station("rtp one")}));
    open();
    books()->setPresence(true, 5);
    books()->NewSelection(0, 0);
    PhoneBook& local = *books()->phonebooks[0];
    local.presenceValue[0] = 1;
    local.presenceValue[1] = kPresenceNone;
    chooser->InitStationList();

    chooser->setState(true);
    EXPECT_TRUE(tree()->isEnabled());
    EXPECT_FALSE(chooser->getItem(0, 0)->isDisabled());
    EXPECT_TRUE(chooser->getItem(0, 1)->isDisabled());
    EXPECT_TRUE(chooser->getItem(0, 2)->isDisabled());
    EXPECT_FALSE(chooser->addButton()->isEnabled());
    EXPECT_FALSE(chooser->removeStationAction()->isEnabled());

    // A disabled row ignores clicks.
    QSignalSpy hidden(chooser.get(), &choosestation::hideme);
    QMetaObject::invokeMethod(chooser.get(), "on_StationList_itemClicked", Q_ARG(QTreeWidgetItem*, chooser->getItem(0, 2)),
                              Q_ARG(int, 0));
    EXPECT_EQ(hidden.count(), 0);
    EXPECT_EQ(books()->currentIndex, 0);

    chooser->setCallState(choosestation::kCallConnected);
    chooser->setState(true);
    EXPECT_FALSE(tree()->isEnabled());

    chooser->setCallState(0);
    chooser->setState(false);
    EXPECT_TRUE(tree()->isEnabled());
    EXPECT_EQ(local.presenceValue[0], 0) << "known presence goes back to closed";
    EXPECT_EQ(local.presenceValue[1], kPresenceNone);
    EXPECT_FALSE(chooser->getItem(0, 2)->isDisabled());
    EXPECT_TRUE(chooser->addButton()->isEnabled());
}

TEST_F(Chooser, PresenceFromAnotherThreadIsAppliedOnTheGuiThread) {
    writeBook("local.csv", csvOf({station("alice", "alice", 34), station("bob", "bob", 34)}));
    open();
    books()->setPresence(true, 5);
    books()->NewSelection(0, 1);
    chooser->setRegisteredSipServer("sip.test");
    QSignalSpy current(chooser.get(), &choosestation::setPresenceZuzeWindow);

    std::string alice = "alice@sip.test";
    std::string bob = "bob@sip.test";
    presence table[3] = {};
    table[0].watchedUser = alice.c_str();
    table[0].watchedStatus = PRESENCE_BUSY;
    table[1].watchedUser = nullptr;
    table[2].watchedUser = bob.c_str();
    table[2].watchedStatus = PRESENCE_OPEN;
    std::thread controller([&]() {
        QMetaObject::invokeMethod(chooser.get(), "displayPresence", Qt::DirectConnection, Q_ARG(presence*, table),
                                  Q_ARG(int, 3));
        // The table is the controller's: it changes as soon as the call returns.
        alice = "nobody@nowhere";
        table[0].watchedStatus = PRESENCE_AWAY;
    });
    controller.join();
    PhoneBook& local = *books()->phonebooks[0];
    EXPECT_EQ(local.presenceValue[0], kPresenceNone) << "nothing written on the controller's thread";
    ASSERT_TRUE(QTest::qWaitFor([&]() { return current.count() > 0; }, vexatest::kPeerWaitMs));
    EXPECT_EQ(local.presenceValue[0], PRESENCE_BUSY);
    EXPECT_EQ(local.presenceValue[1], PRESENCE_OPEN);
    EXPECT_EQ(current.takeFirst().at(0).toInt(), PRESENCE_OPEN);
}

TEST_F(Chooser, RemoveStationAsksAndKeepsLockedStations) {
    StationProfile locked = station("Locked one");
    locked.locked = 1;
    writeBook("local.csv", csvOf({station("Keep"), station("X"), locked}));
    open();

    QString title, text;
    tree()->setCurrentItem(chooser->getItem(0, 1));
    answerNextBox(QMessageBox::No, &title, &text);
    chooser->removeStationAction()->trigger();
    EXPECT_EQ(title, "Delete Station");
    EXPECT_EQ(text, "Removing \"X\",\nAre you sure ?");
    EXPECT_TRUE(plainBook("local.csv").contains("\"X\""));

    tree()->setCurrentItem(chooser->getItem(0, 1));
    answerNextBox(QMessageBox::Yes, &title, &text);
    chooser->removeStationAction()->trigger();
    EXPECT_FALSE(plainBook("local.csv").contains("\"X\""));
    EXPECT_EQ(books()->phonebooks[0]->count, 2);

    // A locked station in hand switches the action off; the set refuses
    // it all the same.
    tree()->setCurrentItem(chooser->getItem(0, 1));
    EXPECT_FALSE(chooser->removeStationAction()->isEnabled());
    EXPECT_FALSE(chooser->editButton()->isEnabled());
    books()->RemovePhonebookEntry(0, 1);
    EXPECT_TRUE(plainBook("local.csv").contains("Locked one"));
    EXPECT_EQ(books()->phonebooks[0]->count, 2);
    tree()->setCurrentItem(chooser->getItem(0, 0));
    EXPECT_TRUE(chooser->removeStationAction()->isEnabled()) << "the action follows the row in hand";
    EXPECT_TRUE(chooser->editButton()->isEnabled());
}

TEST_F(Chooser, EditingEmitsUnlockedStationsAndWebAddressesOfFolders) {
    StationProfile locked = station("Locked one");
    locked.locked = 1;
    writeBook("local.csv", csvOf({station("Free"), locked}));
    writeBook("radio.csv", folderCsv({{"News", "North"}, {"Sport", "South"}}));
    open({"radio.csv"});
    QSignalSpy edits(chooser.get(), &choosestation::EditStation);
    QSignalSpy addresses(chooser.get(), &choosestation::PhonebookFromInternet);

    chooser->tabBar()->setCurrentIndex(0);
    tree()->setCurrentItem(chooser->getItem(0, 1));
    QMetaObject::invokeMethod(chooser.get(), "on_Edit_clicked");
    EXPECT_EQ(edits.count(), 0) << "a locked station is not edited";
    tree()->setCurrentItem(chooser->getItem(0, 0));
    QMetaObject::invokeMethod(chooser.get(), "on_Edit_clicked");
    ASSERT_EQ(edits.count(), 1);
    EXPECT_EQ(edits[0].at(1).toInt(), 0);

    chooser->tabBar()->setCurrentIndex(1);
    tree()->setCurrentItem(tree()->topLevelItem(0));
    QMetaObject::invokeMethod(chooser.get(), "on_Edit_clicked");
    ASSERT_EQ(addresses.count(), 1);
    EXPECT_EQ(addresses[0].at(0).toString(), "https://pb.test/radio.csv");
}

TEST_F(Chooser, FolderClicksToggleAndRememberAndTheLocalBookIsNotRemovable) {
    writeBook("local.csv", csvOf({station("Studio")}));
    writeBook("radio.csv", folderCsv({{"News", "North"}, {"Sport", "South"}}));
    open({"radio.csv"});
    chooser->tabBar()->setCurrentIndex(1);
    QTreeWidgetItem* north = tree()->topLevelItem(0);
    const int book = north->data(0, Qt::UserRole).toInt();
    ASSERT_GT(book, 0);
    const bool before = books()->phonebooks[book]->expanded;
    emit tree()->itemClicked(north, 0);
    EXPECT_EQ(books()->phonebooks[book]->expanded, !before);
    EXPECT_EQ(north->isExpanded(), !before);
    EXPECT_TRUE(chooser->removeStationAction()->isEnabled());
    EXPECT_FALSE(chooser->editButton()->isEnabled());
    chooser->InitStationList();
    EXPECT_EQ(tree()->topLevelItem(0)->isExpanded(), !before) << "the next rebuild keeps it";

    // The local book: one folder row among several only while a second book
    // of its file exists; here its folder is the root, so reach it as a row.
    chooser->tabBar()->setCurrentIndex(0);
    QTreeWidgetItem* local = tree()->topLevelItem(0);
    ASSERT_EQ(local->data(0, Qt::UserRole).toInt(), 0);
    emit tree()->itemClicked(local, 0);
    EXPECT_FALSE(chooser->removeStationAction()->isEnabled());

    // Clearing an empty filter changes nothing.
    QSignalSpy rebuilt(tree()->model(), &QAbstractItemModel::modelReset);
    QTest::mouseClick(chooser->findChild<QAbstractButton*>("pushClear"), Qt::LeftButton);
    EXPECT_EQ(rebuilt.count(), 0);
}

// Reloading a downloaded book asks its server again; a script's book and the
// local book are never fetched again.
TEST_F(Chooser, ReloadFetchesTheCurrentTabsBookAgain) {
    MakeUserAgents();
    QStringList messages;
    SetPhonebookMessageHandler([&](QMessageBox::Icon, const QString&, const QString& text) { messages << text; });
    const std::string dir = vexatest::makeTempDir("vexa-chooser-web");
    pbtest::BookServer server;
    ASSERT_TRUE(server.start(dir, "plain", "127.0.0.1", ""));
    server.serve("/pb/radio.csv", csvOf({station("News"), station("Sport")}));
    server.serve("/pb/list.php", csvOf({station("Script one")}),
                 QJsonObject{{"Content-Disposition", "attachment; filename=\"script.csv\""}});
    writeBook("local.csv", csvOf({station("Studio")}));
    open();
    const QString radio = server.base() + "/pb/radio.csv";
    const QString script = server.base() + "/pb/list.php";
    books()->AddPhonebookFrom(radio);
    books()->AddPhonebookFrom(script);
    ASSERT_TRUE(vexatest::processUntil([&] { return books()->pendingReplyCount() == 0; }));
    const auto gets = [&](const QString& path) {
        int n = 0;
        for (const QJsonObject& request : server.requests())
            if (request["path"].toString() == path) ++n;
        return n;
    };
    const int radioGets = gets("/pb/radio.csv");
    const int scriptGets = gets("/pb/list.php");
    ASSERT_EQ(radioGets, 1);
    ASSERT_GE(scriptGets, 1);
    chooser->InitStationList();
    QMetaObject::invokeMethod(chooser.get(), "InitPhoneBookList", Q_ARG(bool, true));
    const auto fileOf = [&](const QString& address) {
        for (int b = 0; b < books()->phonebookCount; ++b)
            if (books()->phonebooks[b]->address == address) return books()->phonebooks[b]->fileName;
        return QString();
    };
    const auto showTab = [&](const QString& file) {
        for (int t = 0; t < chooser->tabBar()->count(); ++t)
            if (chooser->tabBar()->tabData(t).toString() == file) chooser->tabBar()->setCurrentIndex(t);
        return chooser->tabBar()->tabData(chooser->tabBar()->currentIndex()).toString() == file;
    };

    ASSERT_TRUE(showTab(fileOf(radio)));
    chooser->on_Reload_clicked();
    ASSERT_TRUE(vexatest::processUntil([&] { return gets("/pb/radio.csv") == radioGets + 1; }));
    ASSERT_TRUE(vexatest::processUntil([&] { return books()->pendingReplyCount() == 0; }));

    ASSERT_FALSE(fileOf(script).isEmpty());
    ASSERT_TRUE(showTab(fileOf(script)));
    chooser->on_Reload_clicked();
    EXPECT_EQ(books()->pendingReplyCount(), 0) << "nothing started";
    ASSERT_TRUE(showTab("local.csv"));
    chooser->on_Reload_clicked();
    QTest::qWait(200);
    EXPECT_EQ(gets("/pb/list.php"), scriptGets);
    EXPECT_EQ(gets("/pb/radio.csv"), radioGets + 1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    SetPhonebookMessageHandler({});
    vexatest::runCommand("rm -rf '" + dir + "'");
}
