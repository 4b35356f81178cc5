// The program's web requests against real local servers: the phone-book
// download names the program in its User-Agent, and a server offering only
// TLS 1.1 is refused while the same server with TLS 1.2 is accepted.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <memory>

#include "DataFolder.h"
#include "FileServerPeers.h"
#include "MainWindow.h"
#include "PeerProcess.h"
#include "ShellApp.h"
#include "commandline.h"
#include "phonebookIO.h"

namespace {

constexpr int kListenWaitMs = 10000;

class ShellWebTest : public ::testing::Test {
protected:
    void SetUp() override {
        shellApp();
        freshProgramFiles();
        ASSERT_TRUE(folder.isValid());
        window = std::make_unique<MainWindow>(nullptr);
        window->show();
        ASSERT_TRUE(vexatest::processUntil([&] { return !window->starting(); }));
    }

    std::string path(const char* name) const { return folder.filePath(name).toStdString(); }

    QTemporaryDir folder;
    std::unique_ptr<MainWindow> window;
};

TEST_F(ShellWebTest, PhonebookDownloadNamesTheProgramInItsUserAgent) {
    vexatest::PeerProcess server;
    int port = 0;
    for (int attempt = 0; attempt < 3 && port == 0; ++attempt) {
        const int candidate = vexatest::freePort(vexatest::Proto::Tcp);
        ASSERT_TRUE(server.start({"python3", vexatest::sourceDir() + "/tests/phonebook/book_server.py", "--port",
                                  std::to_string(candidate), "--root", folder.path().toStdString(), "--log",
                                  path("requests.log")},
                                 path("server.out")));
        if (server.waitUntilHolding(candidate, vexatest::Proto::Tcp, kListenWaitMs)) port = candidate;
        else server.stop();
    }
    ASSERT_NE(port, 0) << server.log();

    // A failed download's message box is answered as a user would.
    QTimer dismiss;
    QObject::connect(&dismiss, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->reject();
    });
    dismiss.start(100);
    window->phonebooks()->AddPhonebookFrom(QString("http://127.0.0.1:%1/book.csv").arg(port));
    ASSERT_TRUE(vexatest::processUntil([&] { return !vexatest::readFile(path("requests.log")).empty(); }))
        << server.log();
    EXPECT_NE(vexatest::readFile(path("requests.log")).find("\"agent\": \"VEXAATLAS(_6.3.33_)MAC\""),
              std::string::npos)
        << vexatest::readFile(path("requests.log"));
}

// Requests with the process's default TLS set-up (made by the window) to
// `openssl s_server` offering one protocol version; the test CA is trusted.
TEST_F(ShellWebTest, ServerOfferingOnlyTls11IsRefusedAndTls12Accepted) {
    const std::string dir = folder.path().toStdString();
    std::string output;
    ASSERT_TRUE(vexatest::makeTestCertificates(dir, "ca", "server", &output)) << output;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    ASSERT_EQ(config.protocol(), QSsl::TlsV1_2OrLater);
    config.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(dir + "/ca.pem")));

    struct Case {
        const char* version;
        bool accepted;
    };
    for (const Case& c : {Case{"-tls1_1", false}, Case{"-tls1_2", true}}) {
        SCOPED_TRACE(c.version);
        vexatest::PeerProcess server;
        int port = 0;
        for (int attempt = 0; attempt < 3 && port == 0; ++attempt) {
            const int candidate = vexatest::freePort(vexatest::Proto::Tcp);
            ASSERT_TRUE(server.start({"openssl", "s_server", c.version, "-cipher", "DEFAULT:@SECLEVEL=0", "-cert",
                                      dir + "/server.pem", "-key", dir + "/server.key", "-accept",
                                      std::to_string(candidate), "-www"},
                                     path("s_server.out")));
            if (server.waitUntilHolding(candidate, vexatest::Proto::Tcp, kListenWaitMs)) port = candidate;
            else server.stop();
        }
        ASSERT_NE(port, 0) << server.log();

        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(QString("https://127.0.0.1:%1/").arg(port)));
        request.setSslConfiguration(config);
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        QSignalSpy encrypted(reply.get(), &QNetworkReply::encrypted);
        // Accepted: the handshake completes; refused: the request ends with
        // a handshake failure.
        ASSERT_TRUE(vexatest::processUntil([&] { return encrypted.count() > 0 || reply->isFinished(); })) << server.log();
        if (c.accepted) {
            EXPECT_EQ(encrypted.count(), 1) << reply->errorString().toStdString();
        } else {
            EXPECT_EQ(encrypted.count(), 0);
            EXPECT_EQ(reply->error(), QNetworkReply::SslHandshakeFailedError)
                << reply->errorString().toStdString();
        }
        reply->abort();
        server.stop();
    }
}

}  // namespace
