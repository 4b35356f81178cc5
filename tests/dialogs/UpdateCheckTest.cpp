// The update check against a real HTTPS server (Python, on 127.0.0.1) whose
// certificate comes from a test CA trusted through SSL_CERT_FILE; a second
// server's certificate comes from a CA nobody trusts.
#include <gtest/gtest.h>

#include <QDate>
#include <QDesktopServices>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTextEdit>
#include <QUrl>
#include <cstdlib>
#include <memory>
#include <string>

#include "AesCloak.h"
#include "TestApplication.h"
#include "PeerProcess.h"
#include "TlsTrust.h"
#include "UserAgents.h"
#include "inisettings.h"
#include "swupdate.h"

namespace {

const char kFileName[] = "VEXAATLAS_MAC_versions-vexaatlas.txt";
const char kNewerFile[] =
    "version=\"6.3.40\"\n"
    "download=\"https://127.0.0.1:%1/dl\"\n"
    "history_6.3.40=\"- fix A\n\"\n"
    "history_6.3.33=\"- old\n\"\n";
const char kNewerLabel[] =
    "A newer version of VEXA Atlas is available: 6.3.40\n"
    "After downloading, just install the new version over the old one.\n"
    "Version history since your version 6.3.33:";
constexpr int kThreeDays = 3;

// A CA with one server certificate for 127.0.0.1, made with openssl in dir.
void makeCertificates(const std::string& dir, const std::string& ca, const std::string& server) {
    const std::string command = "(cd '" + dir +
                                "' && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + ca +
                                " -keyout " + ca + ".key -out " + ca + ".pem" +
                                " && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + server +
                                ".key -out " + server + ".csr" +
                                " && printf 'subjectAltName=IP:127.0.0.1\\n' > san.cnf" +
                                " && openssl x509 -req -in " + server + ".csr -CA " + ca + ".pem -CAkey " + ca +
                                ".key -CAcreateserial -days 2 -extfile san.cnf -out " + server + ".pem)";
    std::string output;
    ASSERT_EQ(vexatest::runCommand(command + " 2>&1", &output), 0) << output;
}

// One HTTPS server of update_server.py serving the folder root.
struct HttpsServer {
    vexatest::PeerProcess process;
    int port = 0;
    std::string root;
    std::string log;

    void start(const std::string& dir, const std::string& name, const std::string& certificate) {
        ASSERT_TRUE(vexatest::haveProgram("python3"));
        root = dir + "/" + name;
        log = dir + "/" + name + ".log";
        ASSERT_EQ(vexatest::runCommand("mkdir -p '" + root + "'"), 0);
        for (int attempt = 0; attempt < 3; ++attempt) {
            port = vexatest::freePort(vexatest::Proto::Tcp);
            ASSERT_TRUE(process.start({"python3", vexatest::sourceDir() + "/tests/dialogs/update_server.py", "--port",
                                       std::to_string(port), "--cert", dir + "/" + certificate + ".pem", "--key",
                                       dir + "/" + certificate + ".key", "--root", root, "--log", log},
                                      dir + "/" + name + ".out"));
            if (process.waitUntilHolding(port, vexatest::Proto::Tcp, 20000)) return;
            process.stop();
        }
        FAIL() << "the HTTPS server did not start: " << vexatest::readFile(dir + "/" + name + ".out");
    }
    QString base() const { return QString("https://127.0.0.1:%1/").arg(port); }
    void serve(const QString& text, double delaySeconds = 0) const {
        ASSERT_TRUE(vexatest::writeFile(root + "/" + kFileName, text.toStdString()));
        const std::string delay = root + "/" + kFileName + ".delay";
        if (delaySeconds > 0) {
            ASSERT_TRUE(vexatest::writeFile(delay, std::to_string(delaySeconds)));
        } else {
            std::remove(delay.c_str());
        }
    }
    std::string requests() const { return vexatest::readFile(log); }
    void clearRequests() const { vexatest::writeFile(log, ""); }
};

// Stands in for the desktop's browser.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class UpdateCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vexatest::testApplication();
        dir = new std::string(vexatest::makeTempDir("vexa-update"));
        makeCertificates(*dir, "testca", "server");
        makeCertificates(*dir, "strangerca", "stranger");
        // Trusted by this test process only.
        setenv("SSL_CERT_FILE", (*dir + "/testca.pem").c_str(), 1);
        server = new HttpsServer;
        server->start(*dir, "trusted", "server");
        MakeUserAgents();
        initAesCloak();
        warmUp();
    }

    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
        unsetenv("SSL_CERT_FILE");
        vexatest::runCommand("rm -rf '" + *dir + "'");
        delete dir;
        dir = nullptr;
    }

    // One request before the timed ones: the first TLS connection of a
    // process loads the TLS back end and the trusted authorities.
    static void warmUp() {
        server->serve("version=\"1\"");
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(server->base() + kFileName));
        request.setSslConfiguration(TrustedTlsConfiguration());
        QNetworkReply* reply = manager.get(request);
        ASSERT_TRUE(vexatest::processUntil([&] { return reply->isFinished(); }));
        ASSERT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        delete reply;
    }

    void SetUp() override {
        settingsFile = *dir + "/settings.ini";
        std::remove(settingsFile.c_str());
        openSettings();
        setBase(server->base());
        settings->setValue("Update check/last", QDate::currentDate().addDays(-kThreeDays));
        server->serve(newerFile());
        server->clearRequests();
    }

    void TearDown() override {
        inisettings = nullptr;
        settings.reset();
    }

    // A new store on the same file, as the next start of the program sees it.
    void openSettings() {
        inisettings = nullptr;
        if (settings) settings->sync();
        settings = std::make_unique<QSettings>(QString::fromStdString(settingsFile), QSettings::IniFormat);
        inisettings = settings.get();
    }

    void setBase(const QString& base) {
        settings->setValue("Builtin/UpdateBase", QString::fromLatin1(cloak(base.toUtf8())));
    }

    static QString newerFile() { return QString(kNewerFile).arg(server->port); }

    // Starts the check as the main window does and waits for its answer.
    std::unique_ptr<swupdate> startAndWaitForAnswer() {
        auto dialog = std::make_unique<swupdate>(nullptr, true);
        auto* manager = dialog->findChild<QNetworkAccessManager*>();
        EXPECT_NE(manager, nullptr);
        if (!manager) return dialog;
        EXPECT_NE(manager->findChild<QNetworkReply*>(), nullptr) << "a request was sent";
        QSignalSpy finished(manager, &QNetworkAccessManager::finished);
        EXPECT_TRUE(vexatest::processUntil([&] { return finished.count() > 0; }));
        return dialog;
    }

    static bool requestSent(swupdate& dialog) {
        auto* manager = dialog.findChild<QNetworkAccessManager*>();
        return manager && manager->findChild<QNetworkReply*>() != nullptr;
    }

    static QString label(swupdate& dialog) { return dialog.findChild<QLabel*>("label")->text(); }
    static QString shownHistory(swupdate& dialog) {
        return dialog.findChild<QTextEdit*>("historyText")->toPlainText();
    }
    static QPushButton* button(swupdate& dialog, const char* name) { return dialog.findChild<QPushButton*>(name); }

    static std::string* dir;
    static HttpsServer* server;
    std::string settingsFile;
    std::unique_ptr<QSettings> settings;
};

std::string* UpdateCheck::dir = nullptr;
HttpsServer* UpdateCheck::server = nullptr;

}  // namespace

TEST_F(UpdateCheck, NewerVersionIsAskedForStoredAndShown) {
    auto dialog = startAndWaitForAnswer();
    EXPECT_EQ(server->requests(), std::string("/") + kFileName + "\tVEXAATLAS(_6.3.33_)MAC\n");
    EXPECT_EQ(settings->value("Update check/last").toDate(), QDate::currentDate());

    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Update");
    EXPECT_EQ(label(*dialog), kNewerLabel);
    EXPECT_EQ(shownHistory(*dialog), "6.3.40- fix A\n") << "the history of the running version is left out";
    EXPECT_TRUE(button(*dialog, "Download")->isVisible());

    EXPECT_EQ(settings->value("Update check/lastversion").toString(), "6.3.40");
    EXPECT_EQ(settings->value("Update check/lastdownload").toString(), QString("https://127.0.0.1:%1/dl").arg(server->port));
    EXPECT_EQ(settings->value("Update check/lasthistory").toString(), "6.3.40- fix A\n");
    EXPECT_EQ(settings->value("Update check/lastinstructions").toString(),
              "After downloading, just install the new version over the old one.");
}

TEST_F(UpdateCheck, WhatTheFileAnnouncesDecidesTheDialog) {
    struct Case {
        const char* file;
        bool shown;
    };
    const Case cases[] = {
        {"version=\"6.3.33\"", false},
        {"version=\"6.3.32\"", false},
        {"version=\"6.3\"", false},
        {"version=\"6.4\"", true},
        {"version=\"6.3.34\" instructions=\"\"", true},
        {"version=\"7\"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        settings->clear();
        setBase(server->base());
        settings->setValue("Update check/last", QDate::currentDate().addDays(-kThreeDays));
        server->serve(c.file);
        auto dialog = startAndWaitForAnswer();
        EXPECT_EQ(dialog->isVisible(), c.shown);
        EXPECT_TRUE(settings->contains("Update check/lastversion")) << "stored either way";
    }
}

TEST_F(UpdateCheck, EmptyInstructionsLeaveTheirLineOut) {
    server->serve("version=\"6.4\" instructions=\"\" history_6.4=\"- B\"");
    auto dialog = startAndWaitForAnswer();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(label(*dialog), "A newer version of VEXA Atlas is available: 6.4\nVersion history since your version 6.3.33:");
    EXPECT_EQ(shownHistory(*dialog), "6.4- B");
    EXPECT_FALSE(button(*dialog, "Download")->isVisible()) << "no download address";
}

TEST_F(UpdateCheck, SlowAnswerIsStoredAndOfferedAtTheNextStart) {
    server->serve(newerFile(), 1.5);
    {
        auto dialog = startAndWaitForAnswer();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(settings->value("Update check/lastversion").toString(), "6.3.40");
    }
    openSettings();
    server->clearRequests();
    swupdate next(nullptr, true);
    EXPECT_TRUE(next.isVisible());
    EXPECT_EQ(label(next), kNewerLabel);
    EXPECT_EQ(shownHistory(next), "6.3.40- fix A\n");
    EXPECT_FALSE(requestSent(next)) << "the last request was today";
}

TEST_F(UpdateCheck, DownloadOnlyOverHttps) {
    struct Case {
        const char* download;
        bool offered;
    };
    const Case cases[] = {
        {"https://127.0.0.1:1/dl", true},   {"HTTPS://127.0.0.1:1/dl", true}, {"http://127.0.0.1:1/dl", false},
        {"file:///etc/passwd", false},      {"ftp://127.0.0.1/dl", false},   {"/usr/bin/xterm", false},
        {"https:///nohost", false},
    };
    BrowserStandIn browser;
    QDesktopServices::setUrlHandler("https", &browser, "open");
    QDesktopServices::setUrlHandler("http", &browser, "open");
    QDesktopServices::setUrlHandler("file", &browser, "open");
    QDesktopServices::setUrlHandler("ftp", &browser, "open");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.download);
        browser.opened.clear();
        settings->setValue("Update check/last", QDate::currentDate().addDays(-kThreeDays));
        server->serve(QString("version=\"6.3.40\" download=\"%1\"").arg(c.download));
        auto dialog = startAndWaitForAnswer();
        ASSERT_TRUE(dialog->isVisible());
        EXPECT_EQ(button(*dialog, "Download")->isVisible(), c.offered);
        QSignalSpy quit(dialog.get(), &swupdate::quitmain);
        dialog->on_Download_clicked();
        EXPECT_EQ(quit.count(), c.offered ? 1 : 0);
        EXPECT_EQ(browser.opened.size(), c.offered ? 1 : 0);
        if (c.offered && !browser.opened.isEmpty()) {
            EXPECT_EQ(browser.opened.first(), QUrl(c.download));
        }
    }
    for (const char* scheme : {"https", "http", "file", "ftp"}) QDesktopServices::unsetUrlHandler(scheme);
}

TEST_F(UpdateCheck, CertificateOfAnUnknownAuthorityEndsSilently) {
    HttpsServer stranger;
    stranger.start(*dir, "stranger", "stranger");
    stranger.serve(QString(kNewerFile).arg(stranger.port));
    setBase(stranger.base());
    auto dialog = startAndWaitForAnswer();
    EXPECT_FALSE(dialog->isVisible());
    for (const char* key : {"Update check/lastversion", "Update check/lastdownload", "Update check/lasthistory",
                            "Update check/lastinstructions"})
        EXPECT_FALSE(settings->contains(key)) << key;
    EXPECT_EQ(stranger.requests(), "") << "no request passed the handshake";
}

TEST_F(UpdateCheck, MissingFileEndsSilentlyAndKeepsEarlierValues) {
    settings->setValue("Update check/lastversion", "6.3.30");
    server->serve("");
    std::remove((server->root + "/" + kFileName).c_str());
    auto dialog = startAndWaitForAnswer();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(settings->value("Update check/lastversion").toString(), "6.3.30");
    EXPECT_FALSE(settings->contains("Update check/lasthistory"));
}

TEST_F(UpdateCheck, SkippedVersionStaysSilentAtLaterStarts) {
    {
        auto dialog = startAndWaitForAnswer();
        ASSERT_TRUE(dialog->isVisible());
        QSignalSpy hide(dialog.get(), &swupdate::hideme);
        button(*dialog, "Skip")->click();
        EXPECT_EQ(hide.count(), 1);
        EXPECT_EQ(settings->value("Update check/skipversion").toString(), "6.3.40");

        // A check asked for during the same run still shows the version.
        dialog->hide();
        dialog->CheckForUpdates();
        auto* manager = dialog->findChild<QNetworkAccessManager*>();
        QSignalSpy finished(manager, &QNetworkAccessManager::finished);
        ASSERT_TRUE(vexatest::processUntil([&] { return finished.count() > 0; }));
        EXPECT_TRUE(dialog->isVisible());
    }
    openSettings();
    settings->setValue("Update check/last", QDate::currentDate().addDays(-kThreeDays));
    server->clearRequests();
    auto later = startAndWaitForAnswer();
    EXPECT_FALSE(later->isVisible());
    EXPECT_NE(server->requests(), "") << "asked again";

    server->serve("version=\"6.3.41\"");
    settings->setValue("Update check/last", QDate::currentDate().addDays(-kThreeDays));
    auto another = startAndWaitForAnswer();
    EXPECT_TRUE(another->isVisible()) << "another version is offered again";
}

TEST_F(UpdateCheck, RequestsOnlyEveryOtherDay) {
    struct Case {
        const char* name;
        QVariant last;
        bool request;
    };
    const QDate today = QDate::currentDate();
    const Case cases[] = {
        {"no date", QVariant(), false},
        {"not a date", QVariant("soon"), false},
        {"today", today, false},
        {"yesterday", today.addDays(-1), false},
        {"two days back", today.addDays(-2), true},
        {"tomorrow", today.addDays(1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->clear();
        setBase(server->base());
        if (c.last.isValid()) settings->setValue("Update check/last", c.last);
        swupdate dialog(nullptr, true);
        EXPECT_EQ(requestSent(dialog), c.request);
        if (!c.request) {
            EXPECT_EQ(settings->value("Update check/last").toDate(), c.last.toDate().isValid() ? c.last.toDate() : today);
        }
    }
}

TEST_F(UpdateCheck, NoRequestWithoutAnHttpsServerOrWithChecksOff) {
    struct Case {
        const char* name;
        QString base;
        bool autoCheck;
    };
    const Case cases[] = {
        {"no server", QString(), true},
        {"plain http", QString("http://127.0.0.1:%1/").arg(server->port), true},
        {"no host", "https:///", true},
        {"checks off", server->base(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setValue("Update check/lastversion", "6.3.40");
        if (c.base.isEmpty()) {
            settings->remove("Builtin/UpdateBase");
        } else {
            setBase(c.base);
        }
        settings->setValue("Update check/last", QDate::currentDate().addDays(-kThreeDays));
        swupdate dialog(nullptr, c.autoCheck);
        EXPECT_FALSE(requestSent(dialog));
        dialog.CheckForUpdates();
        EXPECT_EQ(requestSent(dialog), c.name == std::string("checks off")) << "asking by hand";
        EXPECT_EQ(dialog.isVisible(), c.autoCheck) << "what was stored is offered at start";
    }
}

TEST_F(UpdateCheck, ANewRequestReplacesTheOneInFlight) {
    server->serve(newerFile(), 1.5);
    swupdate dialog(nullptr, true);
    auto* manager = dialog.findChild<QNetworkAccessManager*>();
    QSignalSpy finished(manager, &QNetworkAccessManager::finished);
    server->serve("version=\"6.3.50\"");
    dialog.CheckForUpdates();
    ASSERT_TRUE(vexatest::processUntil([&] { return settings->contains("Update check/lastversion"); }));
    EXPECT_EQ(settings->value("Update check/lastversion").toString(), "6.3.50");
    vexatest::processFor(100);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(manager->findChildren<QNetworkReply*>().size(), 0) << "both replies are deleted";
}

TEST_F(UpdateCheck, ClosingDuringARequestIsSafe) {
    server->serve(newerFile(), 1.5);
    {
        swupdate dialog(nullptr, true);
        EXPECT_TRUE(requestSent(dialog));
        vexatest::processFor(50);
    }
    vexatest::processFor(200);
    EXPECT_FALSE(settings->contains("Update check/lastversion"));
}

TEST(UpdateCheckVersions, CompareVersion) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"6.4", "6.3.33", 1},    {"6.3.33", "6.4", -1},   {"6.3", "6.3.0", 0},       {"6.3.x", "6.3.0", 0},
        {"6.3.33", "6.3.34", -1}, {"", "0", 0},            {"", "", 0},               {"6.3.40", "6.3.33", 1},
        {"10.0", "9.9.9", 1},     {"6.3.33", "6.3.33", 0}, {"6..1", "6.0.1", 0},      {"99999999999", "0", 0},
        {"6.3.33.1", "6.3.33", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(swupdate::compareversion(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(UpdateCheckVersions, ReadVersionFile) {
    vexatest::testApplication();
    struct Case {
        const char* name;
        const char* text;
        bool hasVersion;
        const char* version;
        bool hasDownload;
        const char* download;
        const char* instructions;  // null: the default text
        const char* history;
    };
    const Case cases[] = {
        {"all keys in any order", "download=\"https://x/d\" junk version=\"6.4\"\ninstructions=\"Run it.\"", true, "6.4",
         true, "https://x/d", "Run it.", ""},
        {"nothing", "", false, "", false, "", nullptr, ""},
        {"first occurrence counts", "version=\"6.4\" version=\"7.0\"", true, "6.4", false, "", nullptr, ""},
        {"quote must follow", "version= \"6.4\"", false, "", false, "", nullptr, ""},
        {"unclosed value", "version=\"6.4", false, "", false, "", nullptr, ""},
        {"empty value", "version=\"\"", true, "", false, "", nullptr, ""},
        {"history newer only, in file order",
         "history_6.3.35=\"b\n\" history_6.3.33=\"old\" history_6.3.34=\"a\n\" history_6.2=\"older\"", false, "",
         false, "", nullptr, "6.3.35b\n6.3.34a\n"},
        {"history of a history key inside a text is not taken", "history_6.4=\"x history_7.0=y\"", false, "", false, "",
         nullptr, "6.4x history_7.0=y"},
        {"history without = ends the scan", "history_6.4=\"a\" history_6.5", false, "", false, "", nullptr, "6.4a"},
        {"history without quote is skipped", "history_6.4=a history_6.5=\"b\"", false, "", false, "", nullptr, "6.5b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const swupdate::VersionFile file = swupdate::readVersionFile(c.text, "6.3.33");
        EXPECT_EQ(file.hasVersion, c.hasVersion);
        EXPECT_EQ(file.version, c.version);
        EXPECT_EQ(file.hasDownload, c.hasDownload);
        EXPECT_EQ(file.download, c.download);
        EXPECT_EQ(file.instructions, c.instructions ? QString(c.instructions) : swupdate::defaultInstructions());
        EXPECT_EQ(file.history, c.history);
    }
}

#include "UpdateCheckTest.moc"
