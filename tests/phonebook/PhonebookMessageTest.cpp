// Message boxes of the phone books can be taken over by a driver.
#include <gtest/gtest.h>

#include "PhonebookFixture.h"
#include "PhonebookMessage.h"

TEST(PhonebookMessage, AHandlerReceivesTheBoxInsteadOfTheScreen) {
    vexatest::testApplication();
    QString seen;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    SetPhonebookMessageHandler([&](QMessageBox::Icon icon, const QString& title, const QString& text) {
        seenIcon = icon;
        seen = title + ": " + text;
    });
    ShowPhonebookMessage(QMessageBox::Warning, "Phonebook", "cannot load");
    EXPECT_EQ(seen, "Phonebook: cannot load");
    EXPECT_EQ(seenIcon, QMessageBox::Warning);
    SetPhonebookMessageHandler(nullptr);
}
