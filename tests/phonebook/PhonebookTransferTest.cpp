// Phone-book downloads over FTP with explicit TLS (vsftpd) and SFTP (sshd)
// on loopback, logging in the local test account.
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FileServerPeers.h"
#include "PhonebookFixture.h"
#include "PhonebookMessage.h"
#include "inipath.h"

using pbtest::csvOf;
using pbtest::station;

namespace {

struct Message {
    QString title;
    QString text;
};

class PhonebookTransfer : public pbtest::PhonebookHome {
protected:
    static void SetUpTestSuite() {
        vexatest::testApplication();
        ASSERT_TRUE(vexatest::haveProgram("vsftpd"));
        ASSERT_TRUE(vexatest::ensureTestLogin());
        dir = new std::string(vexatest::makeTempDir("vexa-pbftp"));
        vexatest::runCommand("chmod 755 '" + *dir + "'");
        std::string output;
        ASSERT_TRUE(vexatest::makeTestCertificates(*dir, "testca", "server", &output)) << output;
        setenv("SSL_CERT_FILE", (*dir + "/testca.pem").c_str(), 1);
        ftp = new vexatest::VsftpdPeer;
        ASSERT_TRUE(ftp->start(*dir, *dir + "/server.pem", *dir + "/server.key"))
            << vexatest::readFile(*dir + "/vsftpd.out");
        hostKey = new std::string(*dir + "/hostkey");
        ASSERT_TRUE(vexatest::makeHostKey(*hostKey));
        ASSERT_TRUE(vexatest::makeHostKey(*dir + "/otherkey"));
        sshd = new vexatest::SshdPeer;
        ASSERT_TRUE(sshd->start(*dir, *hostKey));
        served = new std::string(vexatest::makeLoginFolder("vexa-pb"));
        ASSERT_FALSE(served->empty());
        ASSERT_EQ(vexatest::runCommand("mkdir -p '" + *served + "/a/b' && chown -R vexatest '" + *served + "'"), 0);
        const QByteArray book = csvOf({station("Remote One"), station("Remote Two", "192.0.2.9:5004")});
        ASSERT_TRUE(vexatest::writeFile(*served + "/a/b/pb.csv", book.toStdString()));
        ASSERT_TRUE(vexatest::writeFile(*served + "/pb.csv", book.toStdString()));
    }

    static void TearDownTestSuite() {
        delete sshd;
        sshd = nullptr;
        delete ftp;
        ftp = nullptr;
        unsetenv("SSL_CERT_FILE");
        if (served && !served->empty()) vexatest::runCommand("rm -rf '" + *served + "'");
        vexatest::runCommand("rm -rf '" + *dir + "'");
        delete served;
        delete hostKey;
        delete dir;
        served = hostKey = dir = nullptr;
    }

    void SetUp() override {
        PhonebookHome::SetUp();
        SetPhonebookMessageHandler([this](QMessageBox::Icon, const QString& title, const QString& text) {
            messages.push_back({title, text});
        });
        books = loadedSet();
    }

    void TearDown() override {
        SetPhonebookMessageHandler({});
        books.reset();
        PhonebookHome::TearDown();
    }

    // The served folder as seen from the login's home.
    static std::string relativeFolder() { return served->substr(std::string("/home/vexatest/").size()); }

    int stationsOf(const QString& file) const {
        int n = 0;
        for (int b = 0; b < books->phonebookCount; ++b)
            if (books->phonebooks[b]->fileName == file) n += books->phonebooks[b]->count;
        return n;
    }

    QString knownHosts() const { return inipath + "known_hosts"; }

    static std::string* dir;
    static std::string* served;
    static std::string* hostKey;
    static vexatest::VsftpdPeer* ftp;
    static vexatest::SshdPeer* sshd;
    std::unique_ptr<phonebookIO> books;
    std::vector<Message> messages;
};

std::string* PhonebookTransfer::dir = nullptr;
std::string* PhonebookTransfer::served = nullptr;
std::string* PhonebookTransfer::hostKey = nullptr;
vexatest::VsftpdPeer* PhonebookTransfer::ftp = nullptr;
vexatest::SshdPeer* PhonebookTransfer::sshd = nullptr;

TEST_F(PhonebookTransfer, FtpesUsesTheGivenPortTlsAndOneChangeOfFolder) {
    const QString address = QString("ftpes://vexatest:vexapass@127.0.0.1:%1/%2/a//b/pb.csv")
                                .arg(ftp->port())
                                .arg(QString::fromStdString(relativeFolder()));
    EXPECT_FALSE(books->AddPhonebookFrom(address)) << (messages.empty() ? "" : messages[0].text.toStdString());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(stationsOf("pb.csv"), 2);
    EXPECT_TRUE(rawBook("pb.csv").startsWith("encrypted,"));

    const std::string log = ftp->log();
    EXPECT_NE(log.find("\"AUTH TLS\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"CWD " + relativeFolder() + "/a/b\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"RETR pb.csv\""), std::string::npos) << log;

    // A file right under the login folder: no change of folder at all.
    const std::string name = "vexa-root-" + std::to_string(::getpid()) + ".csv";
    const std::string rootFile = "/home/vexatest/" + name;
    ASSERT_TRUE(vexatest::writeFile(rootFile, csvOf({station("Root")}).toStdString()));
    ASSERT_TRUE(vexatest::writeFile(ftp->logFile(), ""));
    EXPECT_FALSE(books->AddPhonebookFrom(
        QString("ftpes://vexatest:vexapass@127.0.0.1:%1/%2").arg(ftp->port()).arg(QString::fromStdString(name))));
    std::remove(rootFile.c_str());
    const std::string rootLog = ftp->log();
    EXPECT_NE(rootLog.find("\"RETR " + name + "\""), std::string::npos) << rootLog;
    EXPECT_EQ(rootLog.find("\"CWD "), std::string::npos) << rootLog;
}

TEST_F(PhonebookTransfer, FtpFailuresShowTheServersAnswer) {
    struct Case {
        QString address;
        const char* expected;
    };
    const QString base = QString("ftpes://vexatest:%1@127.0.0.1:%2/%3/");
    const QString folder = QString::fromStdString(relativeFolder());
    const std::vector<Case> cases = {
        {base.arg("wrong").arg(ftp->port()).arg(folder) + "pb.csv", "530"},
        {base.arg("vexapass").arg(ftp->port()).arg(folder) + "missing.csv", "550"},
        // Plain FTP: the server asks for TLS first.
        {QString("ftp://vexatest:vexapass@127.0.0.1:%1/%2/pb.csv").arg(ftp->port()).arg(folder), "530"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        messages.clear();
        EXPECT_TRUE(books->AddPhonebookFrom(c.address));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, "Open error");
        EXPECT_TRUE(messages[0].text.startsWith("Can not load phonebook\n")) << messages[0].text.toStdString();
        EXPECT_GT(messages[0].text.size(), QString("Can not load phonebook\n").size()) << "with the reason";
    }
    EXPECT_FALSE(QFile::exists(bookPath("missing.csv")));
    EXPECT_FALSE(QFile::exists(bookPath("pb.csv")));
}

TEST_F(PhonebookTransfer, SftpTrustsTheFirstHostKeyAndRefusesAChangedOne) {
    const QString address = QString("sftp://vexatest:vexapass@127.0.0.1:%1%2/pb.csv")
                                .arg(sshd->port())
                                .arg(QString::fromStdString(*served));
    EXPECT_FALSE(books->AddPhonebookFrom(address)) << (messages.empty() ? "" : messages[0].text.toStdString());
    EXPECT_EQ(stationsOf("pb.csv"), 2);
    const std::string known = vexatest::readFile(knownHosts().toStdString());
    const std::string hostPublic = vexatest::readFile(*hostKey + ".pub");
    const std::string keyText =
        hostPublic.substr(hostPublic.find(' ') + 1, hostPublic.rfind(' ') - hostPublic.find(' ') - 1);
    EXPECT_NE(known.find(keyText), std::string::npos) << "remembered: " << known;

    // Again, against the remembered key.
    EXPECT_FALSE(books->AddPhonebookFrom(address));
    EXPECT_TRUE(messages.empty());

    messages.clear();
    const QString wrong =
        QString("sftp://vexatest:nope@127.0.0.1:%1%2/pb.csv").arg(sshd->port()).arg(QString::fromStdString(*served));
    EXPECT_TRUE(books->AddPhonebookFrom(wrong));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Open error");

    // Another key for the same host: refused before any password is sent.
    const std::string otherPublic = vexatest::readFile(*dir + "/otherkey.pub");
    ASSERT_TRUE(vexatest::writeFile(knownHosts().toStdString(),
                                    "[127.0.0.1]:" + std::to_string(sshd->port()) + " " + otherPublic));
    messages.clear();
    EXPECT_TRUE(books->AddPhonebookFrom(address));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Open error");
    EXPECT_EQ(messages[0].text,
              QString("Can not load phonebook\nHost key changed: the server 127.0.0.1, port %1, does not show the host "
                      "key stored for it in %2, so it may be an impostor; nothing was sent to it. If its key was "
                      "changed on purpose, delete the line for [127.0.0.1]:%1 from that file and try again.")
                  .arg(sshd->port())
                  .arg(knownHosts()));
}

TEST_F(PhonebookTransfer, ABookLargerThanTheLimitIsRefused) {
    const std::string name = "vexa-big-" + std::to_string(::getpid()) + ".csv";
    ASSERT_TRUE(vexatest::writeFile(
        *served + "/" + name,
        (csvOf({station("Big")}) + QByteArray(phonebookIO::kMaxDownloadBytes, '\n')).toStdString()));
    const QString folder = QString::fromStdString(relativeFolder());
    for (const QString& address :
         {QString("ftpes://vexatest:vexapass@127.0.0.1:%1/%2/%3").arg(ftp->port()).arg(folder),
          QString("sftp://vexatest:vexapass@127.0.0.1:%1%2/%3").arg(sshd->port()).arg(QString::fromStdString(*served))}) {
        const QString full = address.arg(QString::fromStdString(name));
        SCOPED_TRACE(full.toStdString());
        messages.clear();
        EXPECT_TRUE(books->AddPhonebookFrom(full));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, "Download error");
        EXPECT_TRUE(messages[0].text.endsWith(" is larger than 4 MiB and was not loaded.")) << messages[0].text.toStdString();
        EXPECT_FALSE(messages[0].text.contains("vexapass"));
        EXPECT_FALSE(QFile::exists(bookPath(QString::fromStdString(name))));
    }
    std::remove((*served + "/" + name).c_str());
}

// A load that waits for nothing: each transfer runs while the event loop
// turns, one after the other, and the end is told once.
TEST_F(PhonebookTransfer, ALoadThatWaitsForNothingTransfersTheListInTurn) {
    const std::string name = "vexa-turn-" + std::to_string(::getpid()) + ".csv";
    ASSERT_TRUE(vexatest::writeFile(*served + "/" + name, csvOf({station("By FTP")}).toStdString()));
    const QString ftpes = QString("ftpes://vexatest:vexapass@127.0.0.1:%1/%2/%3")
                              .arg(ftp->port())
                              .arg(QString::fromStdString(relativeFolder()), QString::fromStdString(name));
    const QString sftp =
        QString("sftp://vexatest:vexapass@127.0.0.1:%1%2/pb.csv").arg(sshd->port()).arg(QString::fromStdString(*served));
    QSignalSpy ended(books.get(), &phonebookIO::PhonebookLoadEnded);
    ASSERT_TRUE(books->StartPhonebookLoad(ftpes + ";" + sftp));
    EXPECT_EQ(ended.count(), 0);
    EXPECT_EQ(stationsOf(QString::fromStdString(name)), 0) << "nothing was waited for";
    EXPECT_FALSE(books->StartPhonebookLoad(sftp)) << "one load at a time";
    ASSERT_TRUE(vexatest::processUntil([&] { return ended.count() == 1; }, 60000));
    EXPECT_FALSE(ended.at(0).at(0).toBool()) << (messages.empty() ? "" : messages[0].text.toStdString());
    EXPECT_EQ(stationsOf(QString::fromStdString(name)), 1);
    EXPECT_EQ(stationsOf("pb.csv"), 2);
    EXPECT_TRUE(messages.empty());

    // A last address that names no file: failed, and said.
    ASSERT_TRUE(books->StartPhonebookLoad(ftpes + ";sftp://"));
    ASSERT_TRUE(vexatest::processUntil([&] { return ended.count() == 2; }, 60000));
    EXPECT_TRUE(ended.at(1).at(0).toBool());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Can not load phonebook\nInvalid Url");
    std::remove((*served + "/" + name).c_str());
}

TEST_F(PhonebookTransfer, InvalidAddressesSayInvalidUrl) {
    EXPECT_TRUE(books->AddPhonebookFrom("sftp://"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Can not load phonebook\nInvalid Url");
}

}  // namespace
