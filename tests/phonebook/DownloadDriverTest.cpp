// The driver's downloads: --fetch, --reload-default and --rooms against an
// HTTPS server with a test CA, on the settings and data folder of the
// test's home.
#include <QFile>
#include <QJsonObject>
#include <QSettings>
#include <QStringList>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "FileServerPeers.h"
#include "Options.h"
#include "PeerProcess.h"
#include "PhonebookFixture.h"
#include "SettingsKeys.h"
#include "WebPeers.h"

using pbtest::BookServer;
using pbtest::csvOf;
using pbtest::station;

namespace {

class DownloadDriver : public pbtest::PhonebookHome {
protected:
    static void SetUpTestSuite() {
        vexatest::testApplication();
        dir = new std::string(vexatest::makeTempDir("vexa-pbdriver"));
        std::string output;
        ASSERT_TRUE(vexatest::makeTestCertificates(*dir, "testca", "server", &output)) << output;
        setenv("SSL_CERT_FILE", (*dir + "/testca.pem").c_str(), 1);
        server = new BookServer;
        ASSERT_TRUE(server->start(*dir, "web", "127.0.0.1", "server"));
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
        unsetenv("SSL_CERT_FILE");
        vexatest::runCommand("rm -rf '" + *dir + "'");
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        PhonebookHome::SetUp();
        server->clearRoutes();
        server->clearRequests();
    }

    int run(const std::string& arguments, std::string* output) const {
        settings->sync();
        const int status =
            vexatest::runCommand("'" + vexatest::binaryDir() + "/bin/vexa-phonebook' " + arguments, output);
        settings->sync();
        return status;
    }
    static QStringList linesOf(const std::string& output, const QString& word) {
        QStringList found;
        for (const QString& line : QString::fromStdString(output).split('\n'))
            if (line.startsWith(word + '\t')) found << line;
        return found;
    }

    static std::string* dir;
    static BookServer* server;
};

std::string* DownloadDriver::dir = nullptr;
BookServer* DownloadDriver::server = nullptr;

TEST_F(DownloadDriver, FetchStoresTheBookWithStoredCredentials) {
    const QString address = server->base() + "/pb/stations.csv";
    settings->setValue(SettingsKeys::kPhonebookURL, Options::encrypt(address));
    settings->setValue(SettingsKeys::kPhonebookUser, Options::encrypt(QString("u")));
    settings->setValue(SettingsKeys::kPhonebookPassword, Options::encrypt(QString("pw")));
    server->serve("/pb/stations.csv", csvOf({station("Fetched")}));

    std::string output;
    ASSERT_EQ(run("--fetch '" + address.toStdString() + "'", &output), 0) << output;
    EXPECT_EQ(linesOf(output, "book").size(), 3) << output;
    EXPECT_TRUE(QString::fromStdString(output).contains("\"Fetched\""));
    const QList<QJsonObject> requests = server->requests();
    ASSERT_GE(requests.size(), 2) << "the book and its icon archive";
    EXPECT_EQ(requests[0]["agent"].toString(), "VEXAATLAS(_6.3.33_)MAC");
    EXPECT_EQ(requests[0]["authorization"].toString(), "Basic " + QByteArray("u:pw").toBase64());
    EXPECT_EQ(requests[1]["path"].toString(), "/pb/stations-icons.zip");
    EXPECT_TRUE(rawBook("stations.csv").startsWith("encrypted,"));

    EXPECT_EQ(run("--fetch '" + server->base().toStdString() + "/pb/missing.csv'", &output), 1);
    EXPECT_NE(output.find("Download error: "), std::string::npos) << output;
    EXPECT_EQ(run("--fetch", &output), 2);
}

TEST_F(DownloadDriver, AnAddressPasswordIsNeverPrinted) {
    const QString address = server->base().replace("https://", "https://reader:s3cret-pw@") + "/pb/guarded.csv";
    const QString shown = server->base().replace("https://", "https://reader@") + "/pb/guarded.csv";
    server->serve("/pb/guarded.csv", csvOf({station("Guarded")}));
    std::string output;
    ASSERT_EQ(run("--fetch '" + address.toStdString() + "' --select 2:0 --list", &output), 0) << output;
    EXPECT_EQ(output.find("s3cret-pw"), std::string::npos) << output;
    EXPECT_TRUE(linesOf(output, "book").contains("book\t2\tguarded.csv\tguarded\t" + shown)) << output;
    EXPECT_EQ(settings->value("Stations/lastphonebook").toString(), shown);

    // Nor in an error message.
    const QString missing = server->base().replace("https://", "https://reader:s3cret-pw@") + "/pb/missing.csv";
    EXPECT_EQ(run("--fetch '" + missing.toStdString() + "'", &output), 1);
    EXPECT_NE(output.find("Download error: "), std::string::npos) << output;
    EXPECT_EQ(output.find("s3cret-pw"), std::string::npos) << output;
}

TEST_F(DownloadDriver, ReloadDefaultFetchesTheConfiguredAddress) {
    const QString address = server->base() + "/pb/auto.csv";
    settings->setValue(SettingsKeys::kPhonebookAutoLoad, true);
    settings->setValue(SettingsKeys::kPhonebookURL, address);
    server->serve("/pb/auto.csv", csvOf({station("Automatic")}));
    std::string output;
    ASSERT_EQ(run("--reload-default", &output), 0) << output;
    EXPECT_TRUE(QString::fromStdString(output).contains("\"Automatic\""));
    EXPECT_FALSE(settings->value(SettingsKeys::kPhonebookURL).toString().contains("://"));
}

TEST_F(DownloadDriver, RoomsAreImportedAndRebuilt) {
    server->serve("/api/rooms.json", R"({"rooms":[{"name":"R1"},{"name":"R2"}]})");
    server->serve("/api/rooms.json?all=1", R"({"rooms":[{"name":"R9"}]})");
    std::string output;
    ASSERT_EQ(run("--rooms '" + server->base().toStdString() + "/api/rooms.json'", &output), 0) << output;
    EXPECT_TRUE(QString::fromStdString(output).contains("\"R1\"") || QString::fromStdString(output).contains("\tR1,"))
        << output;
    EXPECT_TRUE(plainBook("rooms.csv").contains("R2"));

    ASSERT_EQ(run("--rooms '" + server->base().toStdString() + "/api/rooms.json' --all", &output), 0) << output;
    const QByteArray rebuilt = plainBook("rooms.csv");
    EXPECT_TRUE(rebuilt.contains("R9"));
    EXPECT_FALSE(rebuilt.contains("R1"));
    EXPECT_EQ(run("--rooms x --some", &output), 2);
}

}  // namespace
