// The station chooser's buttons in the real window offscreen: New and Edit
// open the station editor (for a new station, for the row in hand), Delete
// asks and deletes, Sort sorts; a running connection locks them.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

#include "MainWindow.h"
#include "ShellApp.h"
#include "StationProfile.h"
#include "addstation.h"
#include "choosestation.h"
#include "inisettings.h"
#include "phonebookIO.h"

namespace {

class ChooserButtonsTest : public ::testing::Test {
protected:
    void SetUp() override {
        shellApp();
        freshProgramFiles();
        window = startedWindow();
        ASSERT_NE(window, nullptr);
        chooser = window->chooser();
        books = window->phonebooks();
        ASSERT_NE(chooser, nullptr);
        // Two stations of the user's own, out of name order.
        books->AddStation(0, rtpStation("Zulu studio"), -1);
        books->AddStation(0, rtpStation("Alpha studio"), -1);
        boxes.setInterval(20);
        QObject::connect(&boxes, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                asked << box->windowTitle() + "|" + box->text();
                box->done(answer);
            }
        });
        boxes.start();
    }

    QStringList localNames() const {
        QStringList names;
        const PhoneBook& local = *books->phonebooks[0];
        for (int i = 0; i < local.count; ++i) names << QString::fromUtf8(local.stations[i]->name);
        return names;
    }
    QStringList rows() const {
        QStringList names;
        // Station rows lie under their book's folder row.
        for (QTreeWidgetItemIterator it(chooser->stationList()); *it; ++it)
            if ((*it)->parent()) names << (*it)->text(0);
        return names;
    }
    QTreeWidgetItem* row(const QString& name) const {
        const auto found = chooser->stationList()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    addstation* editorShown() const {
        addstation* e = window->stationEditor();
        return e && e->isVisible() ? e : nullptr;
    }
    // Fills the shown station editor's name (and server) and presses Ok.
    void saveEditor(const QString& name) {
        addstation* e = editorShown();
        ASSERT_NE(e, nullptr);
        auto* nameField = e->findChild<QLineEdit*>("Name");
        auto* server = e->findChild<QLineEdit*>("Server");
        ASSERT_NE(nameField, nullptr);
        ASSERT_NE(server, nullptr);
        nameField->setText(name);
        if (server->text().isEmpty()) server->setText("192.0.2.9:5004");
        auto* ok = e->findChild<QPushButton*>("OK");
        ASSERT_NE(ok, nullptr);
        ASSERT_TRUE(ok->isEnabled());
        ok->click();
        ASSERT_TRUE(vexatest::processUntil([&] { return !e->isVisible(); }));
    }

    std::unique_ptr<MainWindow> window;
    choosestation* chooser = nullptr;
    phonebookIO* books = nullptr;
    QTimer boxes;
    QStringList asked;
    int answer = QMessageBox::Yes;
};

TEST_F(ChooserButtonsTest, NewEditDeleteAndSortWorkFromTheirButtons) {
    window->ChooseStations();
    ASSERT_TRUE(chooser->isVisible());
    for (QWidget* w : std::initializer_list<QWidget*>{chooser->addButton(), chooser->editButton(),
                                                      chooser->findChild<QPushButton*>("Trashcan"),
                                                      chooser->sortBox()})
        EXPECT_TRUE(w && w->isVisible()) << (w ? w->objectName().toStdString() : "missing");

    // New: the editor for a new station; Ok stores it and makes it current.
    chooser->addButton()->click();
    ASSERT_NE(editorShown(), nullptr);
    EXPECT_EQ(editorShown()->windowTitle(), "Add a station");
    EXPECT_TRUE(editorShown()->findChild<QLineEdit*>("Name")->text().isEmpty());
    saveEditor("Mike studio");
    EXPECT_EQ(localNames(), QStringList({"Zulu studio", "Alpha studio", "Mike studio"}));
    EXPECT_STREQ(books->currentProfile.name, "Mike studio");
    EXPECT_TRUE(chooser->isVisible()) << "the chooser stays for the next step";
    EXPECT_TRUE(rows().contains("Mike studio"));

    // Edit: the current station's row is in hand.
    ASSERT_TRUE(chooser->editButton()->isEnabled());
    chooser->editButton()->click();
    ASSERT_NE(editorShown(), nullptr);
    EXPECT_EQ(editorShown()->windowTitle(), "Edit station");
    EXPECT_EQ(editorShown()->findChild<QLineEdit*>("Name")->text(), "Mike studio");
    saveEditor("Mike 2");
    EXPECT_EQ(localNames(), QStringList({"Zulu studio", "Alpha studio", "Mike 2"}));

    // A row moved to with the keys can be edited too.
    chooser->stationList()->setCurrentItem(row("Alpha studio"));
    ASSERT_TRUE(chooser->editButton()->isEnabled());
    chooser->editButton()->click();
    ASSERT_NE(editorShown(), nullptr);
    EXPECT_EQ(editorShown()->findChild<QLineEdit*>("Name")->text(), "Alpha studio");
    editorShown()->findChild<QPushButton*>("Cancel")->click();
    ASSERT_TRUE(vexatest::processUntil([&] { return editorShown() == nullptr; }));

    // Delete asks; No keeps the station, Yes removes it.
    chooser->stationList()->setCurrentItem(row("Alpha studio"));
    ASSERT_TRUE(chooser->removeStationAction()->isEnabled());
    answer = QMessageBox::No;
    chooser->removeStationAction()->trigger();
    EXPECT_EQ(asked, QStringList({"Delete Station|Removing \"Alpha studio\",\nAre you sure ?"}));
    EXPECT_TRUE(localNames().contains("Alpha studio"));
    answer = QMessageBox::Yes;
    chooser->stationList()->setCurrentItem(row("Alpha studio"));
    chooser->removeStationAction()->trigger();
    EXPECT_EQ(localNames(), QStringList({"Zulu studio", "Mike 2"}));
    EXPECT_FALSE(rows().contains("Alpha studio"));

    // Sort: by name instead of the phone book's order, and remembered.
    EXPECT_EQ(rows(), QStringList({"Zulu studio", "Mike 2"}));
    chooser->sortBox()->click();
    EXPECT_EQ(rows(), QStringList({"Mike 2", "Zulu studio"}));
    EXPECT_EQ(inisettings->value("Stations/Sort").toInt(), 1);
    chooser->sortBox()->click();
    EXPECT_EQ(rows(), QStringList({"Zulu studio", "Mike 2"}));
    EXPECT_EQ(inisettings->value("Stations/Sort").toInt(), 0);
}

TEST_F(ChooserButtonsTest, ARunningConnectionLocksTheButtons) {
    window->ChooseStations();
    ASSERT_TRUE(chooser->isVisible());
    window->ZuzeActive(true);
    EXPECT_FALSE(chooser->addButton()->isEnabled());
    EXPECT_FALSE(chooser->editButton()->isEnabled());
    EXPECT_FALSE(chooser->sortBox()->isEnabled());
    EXPECT_FALSE(chooser->removeStationAction()->isEnabled());
    EXPECT_FALSE(chooser->removePhonebookAction()->isEnabled()) << "a book removal could take the station on air";
    chooser->stationList()->setCurrentItem(row("Alpha studio"));
    EXPECT_FALSE(chooser->editButton()->isEnabled()) << "moving to a row does not unlock it";

    window->ZuzeActive(false);
    EXPECT_TRUE(chooser->addButton()->isEnabled());
    EXPECT_TRUE(chooser->sortBox()->isEnabled());
    chooser->stationList()->setCurrentItem(row("Zulu studio"));
    EXPECT_TRUE(chooser->editButton()->isEnabled());
    EXPECT_TRUE(chooser->removeStationAction()->isEnabled());
}

}  // namespace
