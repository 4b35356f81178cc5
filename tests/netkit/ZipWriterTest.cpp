// Writing ZIP archives: a folder tree under relative names, read back by
// unzip and by our reader; links and unsafe names stay out.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <string>

#include "PeerProcess.h"
#include "ZipReader.h"
#include "ZipWriter.h"

namespace {

struct ZipWriting : testing::Test {
    std::string dir = vexatest::makeTempDir("vexa-zipwriter");
    QString q(const std::string& s) { return QString::fromStdString(dir + "/" + s); }
    ~ZipWriting() override { vexatest::runCommand("rm -rf '" + dir + "'"); }
};

TEST_F(ZipWriting, TreeUnderRelativeNamesWithoutLinks) {
    QDir().mkpath(q("tree/Phonebooks"));
    ASSERT_TRUE(vexatest::writeFile(dir + "/tree/info.bak", "marker"));
    ASSERT_TRUE(vexatest::writeFile(dir + "/tree/Phonebooks/a.csv", "a;b\n"));
    ASSERT_TRUE(vexatest::writeFile(dir + "/secret", "outside"));
    ASSERT_TRUE(QFile::link(q("secret"), q("tree/Phonebooks/link.csv")));
    QDir().mkpath(q("elsewhere"));
    ASSERT_TRUE(vexatest::writeFile(dir + "/elsewhere/x.csv", "x"));
    ASSERT_TRUE(QFile::link(q("elsewhere"), q("tree/linked")));

    ZipWriter zip;
    ASSERT_TRUE(zip.create(q("out.zip")));
    ASSERT_TRUE(zip.addTree(q("tree")));
    ASSERT_TRUE(zip.commit());

    std::string listing;
    ASSERT_EQ(vexatest::runCommand("unzip -Z1 '" + dir + "/out.zip' | sort", &listing), 0);
    EXPECT_EQ(listing, "Phonebooks/a.csv\ninfo.bak\n");
    ZipReader reader;
    ASSERT_TRUE(reader.open(q("out.zip")));
    QByteArray data;
    for (int i = 0; i < reader.entryCount(); ++i)
        if (reader.entry(i).name == "Phonebooks/a.csv") ASSERT_TRUE(reader.read(i, 1000, &data));
    EXPECT_EQ(data, "a;b\n");
}

TEST_F(ZipWriting, UnsafeNamesAndMissingFilesAreRefused) {
    ASSERT_TRUE(vexatest::writeFile(dir + "/f", "x"));
    ZipWriter zip;
    ASSERT_TRUE(zip.create(q("out.zip")));
    for (const char* name : {"../f", "/abs/f", "a/../../f", ""}) EXPECT_FALSE(zip.addFile(name, q("f"))) << name;
    EXPECT_FALSE(zip.addFile("missing", q("missing")));
    EXPECT_TRUE(zip.addFile("ok/f", q("f")));
    EXPECT_TRUE(zip.commit());
    std::string listing;
    ASSERT_EQ(vexatest::runCommand("unzip -Z1 '" + dir + "/out.zip'", &listing), 0);
    EXPECT_EQ(listing, "ok/f\n");
}

TEST_F(ZipWriting, DroppedWriterLeavesNoArchive) {
    ASSERT_TRUE(vexatest::writeFile(dir + "/f", "x"));
    {
        ZipWriter zip;
        ASSERT_TRUE(zip.create(q("out.zip")));
        ASSERT_TRUE(zip.addFile("f", q("f")));
    }
    EXPECT_FALSE(QFile::exists(q("out.zip")));
    ZipWriter blocked;
    ASSERT_TRUE(vexatest::writeFile(dir + "/file", "x"));
    EXPECT_FALSE(blocked.create(q("file/sub/out.zip")) && blocked.addFile("f", q("f")) && blocked.commit());
}

}  // namespace
