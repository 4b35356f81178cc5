// File-open events of the platform, sorted by their prefix.
#include <gtest/gtest.h>

#include <QFileOpenEvent>
#include <QSignalSpy>

#include "AppOSX.h"
#include "ShellApp.h"

namespace {

TEST(AppObject, FileOpenEventsAreSortedByPrefixAndAlwaysHandled) {
    AppOSX& app = shellApp();
    struct Case {
        const char* url;
        int link, phonebook, file;
    };
    const Case cases[] = {
        {"VEXA://a", 1, 0, 0},       {"vexaatlas://b", 1, 0, 0}, {"HTTPS://x/CSV", 0, 1, 0},
        {"https://x/y", 0, 0, 0},    {"file:///a", 0, 0, 1},
        // QUrl writes every scheme in lower case, so an event never
        // carries "FILE"; the text itself is sorted case-sensitively below.
        {"FILE:///a", 0, 0, 1},
        {"ftp://host/book.csv", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        QSignalSpy link(&app, &AppOSX::newURL);
        QSignalSpy phonebook(&app, &AppOSX::newPhonebookURL);
        QSignalSpy file(&app, &AppOSX::openDropFile);
        QFileOpenEvent event{QUrl(QString::fromLatin1(c.url))};
        EXPECT_TRUE(QCoreApplication::sendEvent(&app, &event));
        EXPECT_EQ(link.count(), c.link);
        EXPECT_EQ(phonebook.count(), c.phonebook);
        EXPECT_EQ(file.count(), c.file);
        const QString text = QUrl(QString::fromLatin1(c.url)).toString();
        if (c.link) EXPECT_EQ(link.at(0).at(0).toString(), text);
        if (c.phonebook) EXPECT_EQ(phonebook.at(0).at(0).toString(), text);
        if (c.file) EXPECT_EQ(file.at(0).at(0).toUrl(), QUrl(QString::fromLatin1(c.url)));
    }
}

TEST(AppObject, TextSortIgnoresCaseExceptForFiles) {
    using T = AppOSX::OpenTarget;
    struct Case {
        const char* text;
        T target;
    };
    const Case cases[] = {
        {"VEXA://a", T::StationLink},           {"vexaatlas:x", T::StationLink},
        {"HTTPS://x/CSV", T::PhonebookAddress}, {"http://x/book.Csv", T::PhonebookAddress},
        {"https://x/y", T::None},               {"FILE:///a", T::None},
        {"file:///a", T::DropFile},             {"/home/a.wav", T::None},
        {"", T::None},
    };
    for (const Case& c : cases) EXPECT_EQ(AppOSX::sortOpenText(QString::fromLatin1(c.text)), c.target) << c.text;
}

}  // namespace
