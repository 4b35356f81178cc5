// ZIP reading and the safe extraction loop, on archives written by
// Python's zipfile (names and entry types as an attacker would set them).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>
#include <vector>

#include "PeerProcess.h"
#include "ZipReader.h"

namespace {

struct Entry {
    std::string name;
    std::string data;
    // 'f' file, 'l' symbolic link, 'd' folder
    char type = 'f';
};

// Writes the archive with Python; entry names are taken as they are.
void makeArchive(const std::string& path, const std::vector<Entry>& entries) {
    std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
        "def add(name, data, mode):\n"
        "    info = zipfile.ZipInfo(name)\n"
        "    info.create_system = 3\n"
        "    info.external_attr = mode << 16\n"
        "    z.writestr(info, data)\n";
    for (const Entry& e : entries) {
        const char* mode = e.type == 'l' ? "0o120777" : e.type == 'd' ? "0o040755" : "0o100644";
        script += "add(" + std::string("bytes.fromhex('") + QByteArray::fromStdString(e.name).toHex().toStdString() +
                  "').decode(), bytes.fromhex('" + QByteArray::fromStdString(e.data).toHex().toStdString() + "'), " +
                  mode + ")\n";
    }
    script += "z.close()\n";
    ASSERT_TRUE(vexatest::writeFile(path + ".py", script));
    std::string output;
    ASSERT_EQ(vexatest::runCommand("python3 '" + path + ".py' '" + path + "'", &output), 0) << output;
}

class ZipReading : public ::testing::Test {
protected:
    void SetUp() override { dir = vexatest::makeTempDir("vexa-zip"); }
    void TearDown() override { vexatest::runCommand("rm -rf '" + dir + "'"); }
    std::string dir;
};

TEST_F(ZipReading, EntriesTellFilesFoldersAndLinksApart) {
    makeArchive(dir + "/a.zip", {{"one.png", "12345"}, {"sub/", "", 'd'}, {"link.png", "/etc/passwd", 'l'}});
    ZipReader zip;
    ASSERT_TRUE(zip.open(QString::fromStdString(dir + "/a.zip")));
    ASSERT_EQ(zip.entryCount(), 3);
    EXPECT_EQ(zip.entry(0).name, "one.png");
    EXPECT_EQ(zip.entry(0).size, 5u);
    EXPECT_FALSE(zip.entry(0).directory || zip.entry(0).special);
    EXPECT_TRUE(zip.entry(1).directory);
    EXPECT_TRUE(zip.entry(2).special);
    QByteArray data;
    EXPECT_TRUE(zip.read(0, 100, &data));
    EXPECT_EQ(data, "12345");
    EXPECT_FALSE(zip.read(0, 4, &data)) << "over the limit";
    EXPECT_FALSE(zip.read(2, 100, &data)) << "a link is never read as a file";

    ZipReader none;
    EXPECT_FALSE(none.open(QString::fromStdString(dir + "/missing.zip")));
    ASSERT_TRUE(vexatest::writeFile(dir + "/text.zip", "not an archive"));
    EXPECT_FALSE(none.open(QString::fromStdString(dir + "/text.zip")));
}

TEST(ZipNames, OnlyRelativeNamesInsideTheFolderAreSafe) {
    const std::pair<const char*, bool> cases[] = {
        {"ok.png", true},     {"sub/ok.png", true}, {"../e.png", false},     {"/abs.png", false},
        {"a/../../e", false}, {"a/./b", false},     {"a//b", false},         {"a\\b.png", false},
        {"", false},          {"..", false},        {"tab\there.png", false}, {"dir/", true},
    };
    for (const auto& [name, safe] : cases) EXPECT_EQ(ZipReader::isSafeEntryName(name), safe) << name;
}

TEST_F(ZipReading, ExtractionWritesOnlySafePlainEntries) {
    makeArchive(dir + "/evil.zip", {{"../e.png", "escape"},
                                    {"/tmp/vexa-zip-abs.png", "absolute"},
                                    {"link.png", "/etc/passwd", 'l'},
                                    {"big.png", std::string(2048, 'x')},
                                    {"sub/deep.png", "deep"},
                                    {"ok.png", "fine"},
                                    {"taken.png", "through the link"}});
    const QString target = QString::fromStdString(dir + "/out");
    ASSERT_TRUE(QDir().mkpath(target));
    // A link already in the folder is never written through.
    ASSERT_TRUE(QFile::link(QString::fromStdString(dir + "/victim"), target + "/taken.png"));

    ZipReader zip;
    ASSERT_TRUE(zip.open(QString::fromStdString(dir + "/evil.zip")));
    QStringList written = zip.extractTo(target, 1024, false);
    written.sort();
    EXPECT_EQ(written, (QStringList{target + "/ok.png", target + "/sub/deep.png"}));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir + "/e.png")));
    EXPECT_FALSE(QFile::exists("/tmp/vexa-zip-abs.png"));
    EXPECT_FALSE(QFileInfo(target + "/link.png").exists() || QFileInfo(target + "/link.png").isSymLink());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir + "/victim")));
    EXPECT_FALSE(QFile::exists(target + "/big.png"));

    const QString flat = QString::fromStdString(dir + "/flat");
    ASSERT_TRUE(QDir().mkpath(flat));
    written = zip.extractTo(flat, 1024, true);
    written.sort();
    EXPECT_EQ(written, (QStringList{flat + "/ok.png", flat + "/taken.png"})) << "nothing from a folder";
}

}  // namespace
