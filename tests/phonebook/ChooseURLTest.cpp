// The phone-book address dialog.
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include <memory>

#include <gtest/gtest.h>

#include "ChooseURL.h"
#include "PhonebookFixture.h"

namespace {

struct Signals {
    QStringList urls;
    int hides = 0;
    void watch(ChooseURL& dialog) {
        QObject::connect(&dialog, &ChooseURL::NewURL, [this](QString url) { urls << url; });
        QObject::connect(&dialog, &ChooseURL::hideme, [this] { ++hides; });
    }
};

using ChooseURLDialog = pbtest::PhonebookHome;

TEST_F(ChooseURLDialog, OkSendsTheTypedAddressThenHides) {
    ChooseURL dialog;
    Signals seen;
    seen.watch(dialog);
    auto* edit = dialog.findChild<QLineEdit*>("lineEdit");
    auto* ok = dialog.findChild<QPushButton*>("OK");
    auto* cancel = dialog.findChild<QPushButton*>("Cancel");
    ASSERT_TRUE(edit && ok && cancel);
    EXPECT_EQ(edit->accessibleName(), "url");
    EXPECT_EQ(dialog.windowTitle(), "Add phonebook from a URL");

    ok->click();
    EXPECT_TRUE(seen.urls.isEmpty()) << "an empty field sends nothing";
    EXPECT_EQ(seen.hides, 1);

    dialog.init(" https://h/pb.csv ");
    ok->click();
    EXPECT_EQ(seen.urls, QStringList{" https://h/pb.csv "}) << "as typed";
    EXPECT_EQ(seen.hides, 2);

    cancel->click();
    EXPECT_EQ(seen.urls.size(), 1);
    EXPECT_EQ(seen.hides, 3);
}

TEST_F(ChooseURLDialog, ReadyHidesOnlyAfterALoadedBook) {
    ChooseURL dialog;
    Signals seen;
    seen.watch(dialog);
    dialog.ready(1);
    EXPECT_EQ(seen.hides, 0);
    dialog.ready(0);
    EXPECT_EQ(seen.hides, 1);
}

TEST_F(ChooseURLDialog, ARememberedPlaceKeepsClearOfTheTopEdge) {
    settings->setValue("Geometry/ChooseURL", QRect(100, 5, 508, 131));
    ChooseURL dialog;
    EXPECT_EQ(dialog.geometry.top(), 20);
    EXPECT_EQ(dialog.geometry.bottom(), QRect(100, 5, 508, 131).bottom());

    dialog.show();
    dialog.close();
    EXPECT_TRUE(settings->contains("Geometry/ChooseURL"));
}

}  // namespace
