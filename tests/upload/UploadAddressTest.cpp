// Upload addresses: the typed URL, the remote path, the FTP folder, the
// transfer address and the file-name check.
#include <gtest/gtest.h>

#include "UploadAddress.h"

namespace {

using namespace uploadaddress;

TEST(UploadAddress, TypedUrlsGetFtpUnlessTheyNameAScheme) {
    const struct {
        const char* typed;
        const char* sent;
    } cases[] = {
        {"127.0.0.1:2121/in", "ftp://127.0.0.1:2121/in"},
        {"host/in", "ftp://host/in"},
        {"sftp://host", "sftp://host"},
        {"ftps://host/x", "ftps://host/x"},
        {"ftpes://host", "ftpes://host"},
        {"ftp://host", "ftp://host"},
        {"SFTP://host", "ftp://SFTP://host"},  // compared with case
    };
    for (const auto& c : cases) EXPECT_EQ(completeServerUrl(c.typed), QString(c.sent)) << c.typed;
}

TEST(UploadAddress, RemotePaths) {
    const struct {
        const char* url;
        const char* directory;
        const char* path;
    } cases[] = {
        {"ftp://host", "news", "/news/take1.mp2"},
        {"ftp://host/base", "/x", "/base/x/take1.mp2"},
        {"ftp://host", "", "/take1.mp2"},
        {"ftp://host/in/", "", "/in/take1.mp2"},
        {"ftp://host/a%20b", "c", "/a b/c/take1.mp2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(remotePath(QUrl(c.url), c.directory, "take1.mp2"), QString(c.path)) << c.url << " " << c.directory;
}

TEST(UploadAddress, FtpFolderDropsOnlyALastSegmentEqualToTheFileName) {
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {
        {"/news/day/take1.mp2", "news/day"},
        {"/take1.mp2", ""},
        {"/take1.mp2/take1.mp2", "take1.mp2"},
        {"/take1.mp2x/in/take1.mp2", "take1.mp2x/in"},
        {"//a//b/take1.mp2", "a/b"},
    };
    for (const auto& c : cases) EXPECT_EQ(ftpDirectory(c.path, "take1.mp2"), QString(c.folder)) << c.path;
}

TEST(UploadAddress, TransferAddressKeepsThePortAndTheScheme) {
    const struct {
        const char* sent;
        const char* path;
        const char* address;
    } cases[] = {
        {"ftp://127.0.0.1:2121/in", "/in/take1.mp2", "ftp://127.0.0.1:2121/in/take1.mp2"},
        {"ftp://host/in", "/in/take1.mp2", "ftp://host:21/in/take1.mp2"},
        {"ftps://host/in", "/in/take1.mp2", "ftpes://host:21/in/take1.mp2"},
        {"ftpes://host:990/in", "/in/take1.mp2", "ftpes://host:990/in/take1.mp2"},
        {"sftp://host/in", "/in/take1.mp2", "sftp://host:22/~/in/take1.mp2"},
        {"sftp://host:2222", "/take1.mp2", "sftp://host:2222/~/take1.mp2"},
        {"ftp://host", "/a#b/take1.mp2", "ftp://host:21/a%23b/take1.mp2"},
    };
    for (const auto& c : cases) {
        QUrl url(c.sent);
        url.setPath(c.path, QUrl::DecodedMode);
        url.setUserName("user");
        url.setPassword("secret");
        const QString address = transferAddress(url, c.sent, "take1.mp2");
        EXPECT_EQ(address, QString(c.address)) << c.sent;
        EXPECT_FALSE(address.contains("secret"));
    }
}

TEST(UploadAddress, FileNamesThatLeaveTheFolderAreRefused) {
    for (const char* bad : {"", "../x", "a/b", "..", "a\\b", "x..y/"}) EXPECT_FALSE(isSafeFileName(bad)) << bad;
    for (const char* good : {"take1", "take 1", "news.day", "a-b_c"}) EXPECT_TRUE(isSafeFileName(good)) << good;
}

}  // namespace
