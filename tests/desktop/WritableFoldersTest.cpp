// Path joining and the writable folders of the platform object.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <memory>

#include "DesktopApp.h"
#include "IsolatedHome.h"
#include "inipath.h"
#include "inisettings.h"
#include "xplatform.h"

namespace {

// A store in its own home, installed as the program's settings store.
struct StoreFixture : testing::Test {
    vexatest::IsolatedHome home;
    QString root = QString::fromStdString(home.path());
    std::unique_ptr<QSettings> settings;
    QString oldCurrent = QDir::currentPath();

    void SetUp() override {
        vexatest::testApplication();
        settings = std::make_unique<QSettings>(root + "/config/v4all.conf", QSettings::IniFormat);
        inisettings = settings.get();
        inipath.clear();
    }
    void TearDown() override {
        QDir::setCurrent(oldCurrent);
        inisettings = nullptr;
        inipath.clear();
    }
};

using NewFilePath = StoreFixture;
using WritableLocation = StoreFixture;

}  // namespace

TEST_F(NewFilePath, JoinsCleansAndCreates) {
    struct Case {
        QString dir, name, expected;
    };
    const Case cases[] = {
        {root + "/a/b/", "c", root + "/a/b/c"},
        {root + "/a/b", "c", root + "/a/b/c"},
        {root + "/a//x/../b/", "", root + "/a/b"},
        {root + "/a/b", "d/e/", root + "/a/b/d/e"},
        {"", root + "/only-name", root + "/only-name"},
    };
    for (const Case& c : cases) {
        QString got = xplatform::newFilePath(c.dir, c.name);
        EXPECT_EQ(got, c.expected) << c.dir.toStdString() << " + " << c.name.toStdString();
        EXPECT_TRUE(QFileInfo(got).isDir()) << got.toStdString();
    }
}

TEST_F(NewFilePath, EmptyTextsGiveEmptyAndCreateNothing) {
    QDir::setCurrent(root);
    const QStringList before = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ(xplatform::newFilePath("", ""), "");
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

TEST_F(NewFilePath, RelativePathStaysRelative) {
    QDir::setCurrent(root);
    EXPECT_EQ(xplatform::newFilePath("rel/", "sub/"), "rel/sub");
    EXPECT_TRUE(QFileInfo(root + "/rel/sub").isDir());
}

TEST_F(NewFilePath, FolderThatCannotBeMadeIsStillReturned) {
    QFile file(root + "/plain");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(xplatform::newFilePath(root + "/plain", "x"), root + "/plain/x");
    EXPECT_FALSE(QFileInfo(root + "/plain/x").exists());
}

TEST_F(WritableLocation, DataFolderKinds) {
    inipath = root + "/data/com.quorvan.v4all/";
    EXPECT_EQ(platform.WritableLocation(2, "VexaShared"), root + "/data/com.quorvan.v4all/VexaShared");
    EXPECT_TRUE(QFileInfo(root + "/data/com.quorvan.v4all/VexaShared").isDir());
    EXPECT_EQ(platform.WritableLocation(0, ""), root + "/data/com.quorvan.v4all");
    EXPECT_EQ(platform.WritableLocation(0x102, "x"), root + "/data/com.quorvan.v4all/x") << "only the low 8 bits choose";
}

TEST_F(WritableLocation, UnknownDataFolderGivesEmptyAndMakesNothing) {
    QDir::setCurrent(root);
    EXPECT_EQ(platform.WritableLocation(2, "VexaShared"), "");
    EXPECT_FALSE(QFileInfo(root + "/VexaShared").exists());
}

TEST_F(WritableLocation, MusicAndTemporaryFolders) {
    EXPECT_EQ(platform.WritableLocation(4, "Audio"), root + "/Music/Audio");
    EXPECT_TRUE(QFileInfo(root + "/Music/Audio").isDir());
    QString temp = platform.WritableLocation(16, "");
    EXPECT_EQ(temp, QDir::cleanPath(QDir::tempPath()));
}

TEST_F(WritableLocation, EmptyLogSettingFallsBackToDocumentsAndIsStored) {
    QString expected = root + "/Documents/VEXAATLAS-Logs";
    EXPECT_EQ(platform.WritableLocation(8 | 0x400, ""), expected);
    EXPECT_EQ(settings->value("Options/LogDir").toString(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    // Without 0x400 the settings file's base name is a sub folder.
    EXPECT_EQ(platform.WritableLocation(8, "day"), expected + "/v4all/day");
}

TEST_F(WritableLocation, LogSettingIsUsedWhenItsFolderCanBeMade) {
    settings->setValue("Options/LogDir", root + "/mylogs");
    EXPECT_EQ(platform.WritableLocation(8 | 0x400, ""), root + "/mylogs");
    QFile blocker(root + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    settings->setValue("Options/LogDir", root + "/blocker/logs");
    EXPECT_EQ(platform.WritableLocation(8 | 0x400, ""), root + "/Documents/VEXAATLAS-Logs");
    EXPECT_EQ(settings->value("Options/LogDir").toString(), root + "/Documents/VEXAATLAS-Logs");
}
