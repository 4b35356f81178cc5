// Phone-book downloads from real servers on loopback: HTTPS (a test CA
// trusted through SSL_CERT_FILE, and a CA nobody trusts), plain HTTP, and a
// second HTTPS server on 127.0.0.2; local files; the provisioned addresses.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMainWindow>
#include <QProgressBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "FileServerPeers.h"
#include "Options.h"
#include "PhonebookFixture.h"
#include "PhonebookMessage.h"
#include "SettingsKeys.h"
#include "UserAgents.h"
#include "WebPeers.h"
#include "inisettings.h"

using pbtest::BookServer;
using pbtest::csvOf;
using pbtest::station;

namespace {

const char kUser[] = "pbuser";
const char kPassword[] = "pb secret";
// The full agent text expected in a book request. MakeUserAgents runs in the suite set-up, ahead
// of the first download.
const char kUserAgent[] = "VEXAATLAS(_6.3.33_)MAC";

// The header that HTTP basic authentication prescribes: user and password joined by a colon, then
// base64. Tests compare the whole value, so a wrong user or password shows as well as a missing
// header.
std::string basicAuthorization() {
    return "Basic " + QByteArray(QByteArray(kUser) + ":" + kPassword).toBase64().toStdString();
}

// One message that would have gone to the user; the icon is not recorded.
struct Message {
    QString title;
    QString text;
};

// The servers and certificates are made once for the suite, while routes, recorded requests,
// messages, options and the set of books start afresh with each test. A test usually sets up
// routes and settings, calls set(), starts a download, lets it settle and then looks at requests,
// files and messages.
class PhonebookDownload : public pbtest::PhonebookHome {
protected:
    static void SetUpTestSuite() {
        vexatest::testApplication();
        dir = new std::string(vexatest::makeTempDir("vexa-pbweb"));
        std::string output;
        // Two separate authorities are made, each with one server certificate, so that a
        // certificate can be well formed and still come from an issuer nobody trusts.
        ASSERT_TRUE(vexatest::makeTestCertificates(*dir, "testca", "server", &output)) << output;
        ASSERT_TRUE(vexatest::makeTestCertificates(*dir, "strangerca", "stranger", &output)) << output;
        // Set before the first connection, so that the test authority is trusted from the start.
        // The other authority is not named here, which is what makes the stranger server
        // untrusted.
        setenv("SSL_CERT_FILE", (*dir + "/testca.pem").c_str(), 1);
        trusted = new BookServer;
        ASSERT_TRUE(trusted->start(*dir, "trusted", "127.0.0.1", "server"));
        other = new BookServer;
        ASSERT_TRUE(other->start(*dir, "other", "127.0.0.2", "server"));
        plain = new BookServer;
        // The empty certificate name is what makes this server speak plain HTTP.
        ASSERT_TRUE(plain->start(*dir, "plain", "127.0.0.1", ""));
        stranger = new BookServer;
        ASSERT_TRUE(stranger->start(*dir, "stranger", "127.0.0.1", "stranger"));
        // Another host on the trusted server's port, and another port of
        // the trusted server's host.
        twin = new BookServer;
        ASSERT_TRUE(twin->start(*dir, "twin", "127.0.0.2", "server", trusted->port()));
        sibling = new BookServer;
        ASSERT_TRUE(sibling->start(*dir, "sibling", "127.0.0.1", "server"));
        MakeUserAgents();
    }

    static void TearDownTestSuite() {
        // The loop goes over the addresses of the static pointers, so that each one can be set to
        // null after its server is deleted. The folder is removed afterwards, when no server uses
        // it.
        for (BookServer** server : {&trusted, &other, &plain, &stranger, &twin, &sibling}) {
            delete *server;
            *server = nullptr;
        }
        unsetenv("SSL_CERT_FILE");
        vexatest::runCommand("rm -rf '" + *dir + "'");
        delete dir;
        dir = nullptr;
    }

    void SetUp() override {
        PhonebookHome::SetUp();
        // The servers outlive a test, so routes and requests left from the one before are dropped;
        // the exact request counts below depend on it.
        for (BookServer* server : {trusted, other, plain, stranger, twin, sibling}) {
            server->clearRoutes();
            server->clearRequests();
        }
        // The handler holds a pointer to this fixture object, so TearDown has to take it out
        // before the object is gone.
        SetPhonebookMessageHandler([this](QMessageBox::Icon, const QString& title, const QString& text) {
            messages.push_back({title, text});
        });
    }

    void TearDown() override {
        // The handler goes first, then the books, then the options object that answers them, and
        // the base class cleans up the home last, when nothing here uses it any longer.
        SetPhonebookMessageHandler({});
        books.reset();
        options.reset();
        PhonebookHome::TearDown();
    }

    // Credentials stored for address as the options dialog stores them.
    void storeCredentials(const QString& address) {
        // All three values are stored enciphered. Call this before the Options object is made, as
        // the tests here do; those that change the credentials later make a new one.
        settings->setValue(SettingsKeys::kPhonebookURL, Options::encrypt(address));
        settings->setValue(SettingsKeys::kPhonebookUser, Options::encrypt(QString(kUser)));
        settings->setValue(SettingsKeys::kPhonebookPassword, Options::encrypt(QString(kPassword)));
    }

    // A loaded set answering credentials through the options object.
    phonebookIO& set() {
        // The books are made at the first call, so a test can store credentials or write book
        // files beforehand. The direct connection runs the slot inside the signal, so the answer
        // is there when the sender goes on.
        if (!books) {
            options = std::make_unique<Options>();
            books = loadedSet();
            QObject::connect(books.get(), &phonebookIO::GetPhonebookCredentials, options.get(),
                             &Options::GetPhonebookCredentials, Qt::DirectConnection);
        }
        return *books;
    }

    // Lets the icon archives arrive.
    void settle() {
        // Waits until no reply is pending, for 20 seconds at most. Running out of time is not
        // reported here; the checks that follow have to notice it. It needs the books, so set()
        // must have been called.
        vexatest::processUntil([this] { return books->pendingReplyCount() == 0; }, 20000);
    }

    // Gives the first book with this file name, or -1. Indexes 0 and 1 belong to the local book
    // and the links, which is why tests expect at least 2 for a downloaded one.
    int bookIndex(const QString& file) const {
        for (int b = 0; b < books->phonebookCount; ++b)
            if (books->phonebooks[b]->fileName == file) return b;
        return -1;
    }

    // The address a book was loaded from is kept enciphered under its file name; a missing entry
    // is handed on as an empty string.
    QString storedAddress(const QString& file) const {
        return Options::decrypt(settings->value("Phonebooks/" + file).toString());
    }

    // Compares the whole recorded path, which includes the query when there is one, as in
    // "/get?id=7".
    static int countPath(const BookServer* server, const QString& path) {
        int n = 0;
        for (const QJsonObject& request : server->requests())
            if (request["path"].toString() == path) ++n;
        return n;
    }

    static QByteArray sampleBook() { return csvOf({station("Studio A"), station("Studio B", "192.0.2.2:5004")}); }

    static std::string* dir;
    static BookServer* trusted;
    static BookServer* other;
    static BookServer* plain;
    static BookServer* stranger;
    static BookServer* twin;
    static BookServer* sibling;
    std::unique_ptr<Options> options;
    std::unique_ptr<phonebookIO> books;
    std::vector<Message> messages;
};

std::string* PhonebookDownload::dir = nullptr;
BookServer* PhonebookDownload::trusted = nullptr;
BookServer* PhonebookDownload::other = nullptr;
BookServer* PhonebookDownload::plain = nullptr;
BookServer* PhonebookDownload::stranger = nullptr;
BookServer* PhonebookDownload::twin = nullptr;
BookServer* PhonebookDownload::sibling = nullptr;

TEST_F(PhonebookDownload, AnHttpsBookIsStoredEncipheredWithItsIconArchive) {
    const QString address = trusted->base() + "/pb/stations.csv";
    storeCredentials(address);
    // The header offers a different name to show which one counts: the address already ends in a
    // usable file name, so "other.csv" must be ignored.
    trusted->serve("/pb/stations.csv", sampleBook(),
                   QJsonObject{{"Content-Disposition", "attachment; filename=\"other.csv\""}});
    const QByteArray png = pbtest::pngImage();
    ASSERT_TRUE(pbtest::makeZip(trusted->root + "/icons.zip", {{"logo-a.png", png}}));
    // The archive's address comes from the book's by exchanging the ending: stations.csv leads to
    // stations-icons.zip in the same folder.
    trusted->route("/pb/stations-icons.zip", QJsonObject{{"file", "icons.zip"}});

    // AddPhonebookFrom returns true for failure, so EXPECT_FALSE stands for success throughout
    // these tests.
    EXPECT_FALSE(set().AddPhonebookFrom(address)) << "loaded";
    settle();
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();

    const QList<QJsonObject> requests = trusted->requests();
    // Exactly two requests are expected, the book first and its icons second, and both must carry
    // the credentials.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0]["path"].toString(), "/pb/stations.csv");
    EXPECT_EQ(requests[0]["agent"].toString(), kUserAgent);
    EXPECT_EQ(requests[0]["authorization"].toString().toStdString(), basicAuthorization());
    EXPECT_EQ(requests[1]["path"].toString(), "/pb/stations-icons.zip");
    EXPECT_EQ(requests[1]["authorization"].toString().toStdString(), basicAuthorization());

    EXPECT_TRUE(rawBook("stations.csv").startsWith("encrypted,")) << "stored under the address's name";
    EXPECT_EQ(plainBook("stations.csv"), sampleBook()) << "the downloaded text itself";
    EXPECT_FALSE(QFile::exists(bookPath("other.csv")));
    const QString entry = settings->value("Phonebooks/stations.csv").toString();
    EXPECT_FALSE(entry.contains("127.0.0.1")) << "the address is kept enciphered";
    EXPECT_EQ(storedAddress("stations.csv"), address);
    const int b = bookIndex("stations.csv");
    ASSERT_GE(b, 2);
    EXPECT_EQ(books->phonebooks[b]->count, 2);
    EXPECT_EQ(books->phonebooks[b]->address, address);

    EXPECT_TRUE(QFile::exists(bookPath("stations-icons.zip")));
    EXPECT_FALSE(PhoneBook::getIcon("logo-a.png").pixmap(8, 8).isNull()) << "the icon is usable";
}

TEST_F(PhonebookDownload, ContentDispositionNamesTheBook) {
    // The address "/get?id=7" has no file name of its own, so the header must supply one. A path,
    // a leading dot, a capital ending or no name at all leads to refusal.
    struct Case {
        const char* disposition;
        bool stored;
    };
    const Case cases[] = {
        {"attachment; filename=\"radio.csv\"", true},
        {"attachment; filename=\"Radio.CSV\"", false},
        {"attachment; filename=\"../x.csv\"", false},
        {"attachment; filename=\".hidden.csv\"", false},
        {"attachment", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disposition);
        trusted->clearRequests();
        messages.clear();
        // Each round answers the same address with another header, so the name in the header is
        // the one thing that changes.
        trusted->serve("/get?id=7", sampleBook(), QJsonObject{{"Content-Disposition", c.disposition}});
        // The result tells whether the transfer went through, not whether the book was kept. It is
        // false for the refused names too, so the refusal has to be read from the message.
        const bool failed = set().AddPhonebookFrom(trusted->base() + "/get?id=7");
        settle();
        EXPECT_FALSE(failed) << "the download itself is over";
        if (c.stored) {
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(plainBook("radio.csv"), sampleBook());
            const QList<QJsonObject> requests = trusted->requests();
            ASSERT_EQ(requests.size(), 2);
            // There is no ".csv" ending to exchange in this address, so the request for the icons
            // goes to the very same address.
            EXPECT_EQ(requests[1]["path"].toString(), "/get?id=7") << "the icon address is the book's";
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].title, "Download error");
            EXPECT_EQ(messages[0].text, "Incorrect Phonebook type");
            EXPECT_EQ(trusted->requests().size(), 1) << "no icon archive asked for";
        }
    }
    // The icon archive of "get?id=7" is kept under the stored book's name.
    EXPECT_TRUE(QFile::exists(bookPath("radio-icons.zip")));
    const QStringList files = QDir(bookDir()).entryList(QDir::Files);
    EXPECT_FALSE(files.contains("Radio.CSV"));
    // Looks one level above the book folder, where "../x.csv" would have landed had the name been
    // used as given.
    EXPECT_FALSE(QFile::exists(QDir(bookDir()).filePath("../x.csv")));
    EXPECT_FALSE(files.contains(".hidden.csv"));
}

TEST_F(PhonebookDownload, RedirectsKeepCredentialsOnlyOnTheSameServer) {
    const QString address = trusted->base() + "/old/stations.csv";
    storeCredentials(address);
    const QString target = trusted->base() + "/new/stations.csv";
    // The old address answers with an empty body and a permanent redirect, so the stations can
    // only have come from the new one.
    trusted->serve("/old/stations.csv", "", QJsonObject{{"Location", target}}, 301);
    trusted->serve("/new/stations.csv", sampleBook());
    EXPECT_FALSE(set().AddPhonebookFrom(address));
    settle();
    QList<QJsonObject> requests = trusted->requests();
    ASSERT_GE(requests.size(), 2);
    EXPECT_EQ(requests[1]["path"].toString(), "/new/stations.csv");
    EXPECT_EQ(requests[1]["authorization"].toString().toStdString(), basicAuthorization());
    ASSERT_GE(bookIndex("stations.csv"), 2);
    EXPECT_EQ(books->phonebooks[bookIndex("stations.csv")]->address, target) << "stored with the final address";
    EXPECT_EQ(storedAddress("stations.csv"), target);

    // Another host: the book is fetched but without the credentials.
    const QString away = trusted->base() + "/away/far.csv";
    storeCredentials(away);
    // Changed credentials call for a new Options object. Assigning it destroys the old one and its
    // connection, and set() connects only when it creates the books, so the signal is connected by
    // hand here.
    options = std::make_unique<Options>();
    QObject::connect(books.get(), &phonebookIO::GetPhonebookCredentials, options.get(),
                     &Options::GetPhonebookCredentials, Qt::DirectConnection);
    trusted->serve("/away/far.csv", "", QJsonObject{{"Location", other->base() + "/far.csv"}}, 301);
    other->serve("/far.csv", sampleBook());
    EXPECT_FALSE(books->AddPhonebookFrom(away));
    settle();
    const QList<QJsonObject> far = other->requests();
    ASSERT_GE(far.size(), 1);
    EXPECT_EQ(far[0]["path"].toString(), "/far.csv");
    // The redirect itself still works; the second host merely sees a request without an
    // authorization header.
    EXPECT_EQ(far[0]["authorization"].toString(), "") << "no credentials to another host";
    EXPECT_EQ(plainBook("far.csv"), sampleBook());

    // A redirect loop ends with a message.
    messages.clear();
    trusted->serve("/loop.csv", "", QJsonObject{{"Location", trusted->base() + "/loop.csv"}}, 302);
    // Cleared so that the count below covers the loop alone: one first request plus ten redirects
    // makes 11.
    trusted->clearRequests();
    EXPECT_TRUE(books->AddPhonebookFrom(trusted->base() + "/loop.csv"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Download error");
    EXPECT_EQ(trusted->requests().size(), 11) << "the first request and ten redirects";
}

// Basic credentials follow a redirect only to the same scheme, host and
// port: not to another host on the same port, another port of the same host,
// or plain HTTP.
TEST_F(PhonebookDownload, RedirectedCredentialsGoOnlyToTheSameSchemeHostAndPort) {
    // The second case means something only while both servers share a port, so this is checked
    // before the cases run.
    ASSERT_EQ(twin->port(), trusted->port());
    struct Case {
        const char* name;
        BookServer* target;
        bool credentials;
    };
    const Case cases[] = {
        {"the same server", trusted, true},
        {"another host, the same port", twin, false},
        {"the same host, another port", sibling, false},
        {"plain http", plain, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh name per case keeps the cases apart, because a name already loaded from another
        // address would be refused as a replacement.
        const QString file = QString("moved%1.csv").arg(++n);
        const QString address = trusted->base() + "/from/" + file;
        storeCredentials(address);
        options = std::make_unique<Options>();
        // In the first round there are no books yet, and set() makes its own options and
        // connection. In later rounds the books exist and must be connected to the new options
        // object here.
        if (books)
            QObject::connect(books.get(), &phonebookIO::GetPhonebookCredentials, options.get(),
                             &Options::GetPhonebookCredentials, Qt::DirectConnection);
        // In the first case the target is the trusted server itself, so requests from earlier work
        // are dropped before the path is counted.
        c.target->clearRequests();
        c.target->serve("/to/" + file, sampleBook());
        trusted->serve("/from/" + file, "", QJsonObject{{"Location", c.target->base() + "/to/" + file}}, 302);
        EXPECT_FALSE(set().AddPhonebookFrom(address));
        settle();
        int asked = 0;
        for (const QJsonObject& request : c.target->requests()) {
            // The target may also be asked for the icon archive. Only requests for the book are
            // counted, and exactly one is expected, so the header check cannot pass by not being
            // reached.
            if (request["path"].toString() != "/to/" + file) continue;
            ++asked;
            EXPECT_EQ(request["authorization"].toString().toStdString(), c.credentials ? basicAuthorization() : "");
        }
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(plainBook(file), sampleBook());
    }
}

TEST_F(PhonebookDownload, NoCredentialsOverPlainHttp) {
    const QString address = plain->base() + "/pb/plain.csv";
    // The stored address matches the one asked for, so plain HTTP is the only ground for leaving
    // the credentials out.
    storeCredentials(address);
    plain->serve("/pb/plain.csv", sampleBook());
    EXPECT_FALSE(set().AddPhonebookFrom(address));
    settle();
    const QList<QJsonObject> requests = plain->requests();
    ASSERT_GE(requests.size(), 1);
    EXPECT_EQ(requests[0]["authorization"].toString(), "");
    EXPECT_EQ(plainBook("plain.csv"), sampleBook());
}

TEST_F(PhonebookDownload, ACredentialInsideTheAddressWinsOverStoredOnes) {
    // The address names a user but no password. What is sent for such a user is left open; the
    // check just rules out the stored pair.
    const QString address = trusted->base().replace("https://", "https://inside@") + "/pb/in.csv";
    storeCredentials(address);
    trusted->serve("/pb/in.csv", sampleBook());
    set().AddPhonebookFrom(address);
    settle();
    const QList<QJsonObject> requests = trusted->requests();
    ASSERT_GE(requests.size(), 1);
    EXPECT_NE(requests[0]["authorization"].toString().toStdString(), basicAuthorization());
}

TEST_F(PhonebookDownload, AnUntrustedCertificateIsRefused) {
    stranger->serve("/pb/stations.csv", sampleBook());
    EXPECT_TRUE(set().AddPhonebookFrom(stranger->base() + "/pb/stations.csv"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Download error");
    const QString text = messages[0].text;
    EXPECT_TRUE(text.contains("\nCheck SSL libs\nSupport SSL:  true\nLib Version: ")) << text.toStdString();
    // The closing lines about the SSL libraries are cut off first, so that the word "certificate"
    // has to come from the error lines themselves.
    const QString beforeCheck = text.left(text.indexOf("\nCheck SSL libs"));
    EXPECT_TRUE(beforeCheck.contains("certificate", Qt::CaseInsensitive)) << "the certificate errors, one per line";
    // The error that an unknown issuer gives is never waved through.
    EXPECT_TRUE(beforeCheck.contains("The issuer certificate of a locally looked up certificate could not be found"))
        << text.toStdString();
    EXPECT_EQ(text.count("The issuer certificate of a locally looked up certificate could not be found"), 1)
        << "said once: " << text.toStdString();
    // The handshake fails before an HTTP request is sent, so neither path nor credentials reached
    // the server.
    EXPECT_TRUE(stranger->requests().isEmpty()) << "nothing was asked";
    EXPECT_FALSE(QFile::exists(bookPath("stations.csv")));
}

TEST_F(PhonebookDownload, LocalFilesAndAddressLists) {
    messages.clear();
    // A list of nothing but separators counts as failure, yet there is no address to complain
    // about and so no message.
    EXPECT_TRUE(set().AddPhonebookFrom(";;"));
    EXPECT_TRUE(messages.empty());

    const QString missing = QString::fromStdString(home.path()) + "/nowhere/book.csv";
    EXPECT_TRUE(books->AddPhonebookFrom(missing));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Open error");
    EXPECT_EQ(messages[0].text, "Can not load phonebook\n");

    const QString folder = QString::fromStdString(home.path()) + "/files/";
    QDir().mkpath(folder);
    // A file called local.csv shares its name with the user's own local book, which an import must
    // not replace.
    QFile local(folder + "local.csv");
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write(csvOf({station("Intruder")}));
    local.close();
    QFile book(folder + "mine.csv");
    ASSERT_TRUE(book.open(QIODevice::WriteOnly));
    book.write(sampleBook());
    book.close();

    messages.clear();
    const QByteArray localBefore = rawBook("local.csv");
    // The result is that of the last address: the first file is refused with a message, the second
    // loads, and the whole returns false.
    EXPECT_FALSE(books->AddPhonebookFrom(folder + "local.csv;" + folder + "mine.csv")) << "the last one loaded";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Filename error");
    EXPECT_EQ(rawBook("local.csv"), localBefore);
    EXPECT_EQ(books->phonebooks[0]->FindProfile("Intruder"), -1);
    EXPECT_EQ(plainBook("mine.csv"), sampleBook());
}

TEST_F(PhonebookDownload, ARedownloadWithoutStationsKeepsTheOldBook) {
    const QString address = trusted->base() + "/pb/keep.csv";
    trusted->serve("/pb/keep.csv", sampleBook());
    EXPECT_FALSE(set().AddPhonebookFrom(address));
    settle();
    ASSERT_GE(bookIndex("keep.csv"), 2);

    // The transfer succeeds but yields no stations. The old book must stay both in memory and on
    // disk, not be emptied first and then found to have no successor.
    trusted->serve("/pb/keep.csv", "not a station list\n");
    set().AddPhonebookFrom(address);
    settle();
    ASSERT_GE(bookIndex("keep.csv"), 2) << "the old book stays";
    EXPECT_EQ(books->phonebooks[bookIndex("keep.csv")]->count, 2);
    EXPECT_EQ(plainBook("keep.csv"), sampleBook());

    // A proper list from the same address still replaces the book, from two stations down to one,
    // so the failed attempt has not blocked later ones.
    const QByteArray changed = csvOf({station("Only One")});
    trusted->serve("/pb/keep.csv", changed);
    set().AddPhonebookFrom(address);
    settle();
    ASSERT_GE(bookIndex("keep.csv"), 2);
    EXPECT_EQ(books->phonebooks[bookIndex("keep.csv")]->count, 1);
    EXPECT_EQ(plainBook("keep.csv"), changed);
}

TEST_F(PhonebookDownload, OverlappingDownloadsKeepTheirOwnNames) {
    // The first book answers late; a second download starts and ends while
    // the first one is waited for.
    const QString slow = trusted->base() + "/get?slow=1";
    const QString fast = trusted->base() + "/pb/fast.csv";
    // The answer is held back for 1.5 seconds, well beyond the 100 ms after which the second
    // download starts.
    trusted->serve("/get?slow=1", csvOf({station("Slow")}),
                   QJsonObject{{"Content-Disposition", "attachment; filename=\"slow.csv\""}}, 200, 1.5);
    trusted->serve("/pb/fast.csv", csvOf({station("Fast")}));
    phonebookIO& books = set();
    // Starts as true, meaning failure, so a timer that did not fire would not pass for a
    // successful download.
    bool second = true;
    // Fires while the slow call below is waiting, since that wait keeps the event loop turning.
    // The second call therefore runs nested inside the first, which would mix up names or
    // addresses kept in one shared place.
    QTimer::singleShot(100, [&] { second = books.AddPhonebookFrom(fast); });
    books.AddPhonebookFrom(slow);
    // Which of the two ends first is left open, so the test waits until both books are there.
    ASSERT_TRUE(vexatest::processUntil([&] { return bookIndex("slow.csv") >= 0 && bookIndex("fast.csv") >= 0; }));
    settle();
    EXPECT_FALSE(second);
    EXPECT_EQ(books.phonebooks[bookIndex("slow.csv")]->address, slow);
    EXPECT_EQ(books.phonebooks[bookIndex("fast.csv")]->address, fast);
    EXPECT_EQ(storedAddress("slow.csv"), slow);
    EXPECT_EQ(storedAddress("fast.csv"), fast);
    EXPECT_TRUE(plainBook("slow.csv").contains("Slow"));
    EXPECT_TRUE(plainBook("fast.csv").contains("Fast"));
}

TEST_F(PhonebookDownload, AProgressBarCoversTheWindowWhileWaiting) {
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    window.resize(400, 300);
    window.show();
    window.activateWindow();
    // The one-second delay keeps the download waiting when the timer looks at the window after 300
    // ms.
    trusted->serve("/pb/wait.csv", csvOf({station("Waited")}), {}, 200, 1.0);
    // Starts at -1 so that a timer that did not fire can be told from a window without a bar.
    int barsSeen = -1;
    int maximum = 0;
    QTimer::singleShot(300, [&] {
        const auto bars = window.findChildren<QProgressBar*>();
        barsSeen = bars.size();
        if (!bars.isEmpty()) maximum = bars[0]->maximum();
    });
    EXPECT_FALSE(set().AddPhonebookFrom(trusted->base() + "/pb/wait.csv"));
    EXPECT_EQ(barsSeen, 1);
    EXPECT_EQ(maximum, 5000) << "the first wait's length";
    EXPECT_TRUE(window.findChildren<QProgressBar*>().isEmpty()) << "gone after the wait";
    settle();
}

// A load that waits for nothing: the web book is fetched while the event
// loop turns, under a busy bar, then the local file; the end is told once.
TEST_F(PhonebookDownload, ALoadThatWaitsForNothingFetchesTheListInTurn) {
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    window.resize(400, 300);
    window.show();
    // The delay makes sure the reply cannot be there yet when the checks right after the start
    // run.
    trusted->serve("/pb/first.csv", csvOf({station("First")}), {}, 200, 1.0);
    const QString folder = QString::fromStdString(home.path()) + "/files/";
    QDir().mkpath(folder);
    QFile second(folder + "second.csv");
    ASSERT_TRUE(second.open(QIODevice::WriteOnly));
    second.write(sampleBook());
    second.close();
    phonebookIO& books = set();
    // The signal's argument follows the same sense as AddPhonebookFrom: true means failed.
    QSignalSpy ended(&books, &phonebookIO::PhonebookLoadEnded);

    ASSERT_TRUE(books.StartPhonebookLoad(trusted->base() + "/pb/first.csv;" + folder + "second.csv"));
    EXPECT_EQ(ended.count(), 0);
    EXPECT_EQ(bookIndex("first.csv"), -1) << "nothing was waited for";
    EXPECT_EQ(bookIndex("second.csv"), -1) << "the list goes on after the web book";
    const auto bars = window.findChildren<QProgressBar*>();
    ASSERT_EQ(bars.size(), 1);
    // In Qt a maximum of 0, with the minimum also 0, makes the bar show activity without a
    // percentage.
    EXPECT_EQ(bars[0]->maximum(), 0) << "busy: how long a web book takes is not known";
    EXPECT_FALSE(books.StartPhonebookLoad(folder + "second.csv")) << "one load at a time";
    ASSERT_TRUE(vexatest::processUntil([&] { return ended.count() == 1; }));
    EXPECT_FALSE(ended.at(0).at(0).toBool()) << "loaded";
    EXPECT_GE(bookIndex("first.csv"), 0);
    EXPECT_GE(bookIndex("second.csv"), 0);
    EXPECT_TRUE(window.findChildren<QProgressBar*>().isEmpty()) << "gone at the end";
    EXPECT_TRUE(messages.empty());
    // Lets the event loop run a little longer, so that a second signal arriving late would be
    // counted.
    vexatest::processFor(200);
    EXPECT_EQ(ended.count(), 1) << "told once";

    // Nothing to fetch, or a last address that fails: failed.
    ASSERT_TRUE(books.StartPhonebookLoad(";"));
    // With nothing to fetch the signal has come by the time the call returns, so there is no
    // waiting before this check.
    ASSERT_EQ(ended.count(), 2);
    EXPECT_TRUE(ended.at(1).at(0).toBool());
    // The local file loads and the web address, which has no route, does not. As with a list that
    // is waited for, the last address decides the result.
    ASSERT_TRUE(books.StartPhonebookLoad(folder + "second.csv;" + trusted->base() + "/pb/missing.csv"));
    ASSERT_TRUE(vexatest::processUntil([&] { return ended.count() == 3; }));
    EXPECT_TRUE(ended.at(2).at(0).toBool());
    settle();
}

// A server that sends nothing ends the download after a while with a clear
// text; a load that waited for it goes on.
TEST_F(PhonebookDownload, AServerThatSendsNothingFailsTheDownloadAndSaysSo) {
    const QString address = trusted->base() + "/pb/stalled.csv";
    // The server would answer ten seconds after the limit, so the client has to give up first.
    trusted->serve("/pb/stalled.csv", csvOf({station("Never")}), {}, 200,
                   phonebookIO::kStalledReplyMs / 1000.0 + 10);
    phonebookIO& books = set();
    QSignalSpy ended(&books, &phonebookIO::PhonebookLoadEnded);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(books.StartPhonebookLoad(address));
    // The time allowed is longer than both the limit and the server's delay, so a download that
    // wrongly waited for the answer would end too and be caught by the checks below.
    ASSERT_TRUE(vexatest::processUntil([&] { return ended.count() == 1; }, phonebookIO::kStalledReplyMs + 20000));
    // One second of slack below the limit allows for inexact timers, while still showing that the
    // download was not dropped early.
    EXPECT_GE(clock.elapsed(), phonebookIO::kStalledReplyMs - 1000);
    EXPECT_TRUE(ended.at(0).at(0).toBool());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Download error");
    // The text names the limit in seconds, so this line has to change together with
    // kStalledReplyMs.
    EXPECT_EQ(messages[0].text, address + " sent nothing for 15 seconds.");
    EXPECT_EQ(bookIndex("stalled.csv"), -1);
}

TEST_F(PhonebookDownload, ALateWebReplyStopsTheAddressListAndFinishesLater) {
    // More than the local and link books: the first wait is the only one.
    writeBook("extra.csv", csvOf({station("Extra")}));
    phonebookIO& books = set();
    // Adds a third book. The reply takes 6.5 seconds and so misses the first wait, which lasts 5.
    ASSERT_GT(books.LoadPhonebook("extra.csv", "extra.csv"), 0);
    trusted->serve("/pb/late.csv", csvOf({station("Late")}), {}, 200, 6.5);
    const QString folder = QString::fromStdString(home.path()) + "/files/";
    QDir().mkpath(folder);
    QFile next(folder + "next.csv");
    ASSERT_TRUE(next.open(QIODevice::WriteOnly));
    next.write(sampleBook());
    next.close();

    // The call returns true because the book has not arrived yet, although its download is still
    // running.
    EXPECT_TRUE(books.AddPhonebookFrom(trusted->base() + "/pb/late.csv;" + folder + "next.csv"))
        << "still pending after the first wait";
    // State 1 marks the download as still pending at this point.
    EXPECT_EQ(books.downloadState, 1);
    EXPECT_FALSE(QFile::exists(bookPath("next.csv"))) << "the rest of the list waits for nobody";
    // Nobody calls the books again; turning the event loop is enough for the late reply to be
    // stored and loaded.
    ASSERT_TRUE(vexatest::processUntil([&] { return bookIndex("late.csv") >= 0; }, 30000));
    EXPECT_TRUE(plainBook("late.csv").contains("Late"));
    settle();
}

TEST_F(PhonebookDownload, ThePlainProvisionedAddressIsEncipheredAndFetched) {
    const QString address = trusted->base() + "/pb/auto.csv";
    trusted->serve("/pb/auto.csv", sampleBook());
    settings->setValue(SettingsKeys::kPhonebookAutoLoad, true);
    // Stored in clear on purpose, the way a provisioned address may arrive. The first reload has
    // to use it as it is and then write it back enciphered.
    settings->setValue(SettingsKeys::kPhonebookURL, address);
    set().reloadDefaultUrl();
    settle();
    const QString stored = settings->value(SettingsKeys::kPhonebookURL).toString();
    EXPECT_FALSE(stored.contains("://")) << "rewritten enciphered";
    EXPECT_EQ(Options::decrypt(stored), address);
    EXPECT_EQ(plainBook("auto.csv"), sampleBook());

    // The second reload finds the enciphered form in the settings, so a request for the right path
    // proves that it is deciphered before use.
    trusted->clearRequests();
    books->reloadDefaultUrl();
    settle();
    ASSERT_FALSE(trusted->requests().isEmpty()) << "fetched again with the deciphered address";
    EXPECT_EQ(trusted->requests()[0]["path"].toString(), "/pb/auto.csv");

    // The fixed address: once when not loaded, again only with its switch.
    const QString fixed = trusted->base() + "/pb/fixed.csv";
    trusted->serve("/pb/fixed.csv", csvOf({station("Fixed")}));
    // With the user's own automatic load switched off, the requests that follow come from the
    // fixed address alone.
    settings->setValue(SettingsKeys::kPhonebookAutoLoad, false);
    settings->setValue(SettingsKeys::kFixedPhonebookURL, Options::encrypt(fixed));
    trusted->clearRequests();
    books->reloadDefaultUrl();
    settle();
    EXPECT_EQ(countPath(trusted, "/pb/fixed.csv"), 1);
    trusted->clearRequests();
    books->reloadDefaultUrl();
    settle();
    // The book is loaded and its switch is not set, so no request is made. The next step sets the
    // switch, and the same call fetches the book again.
    EXPECT_EQ(countPath(trusted, "/pb/fixed.csv"), 0) << "loaded already";
    settings->setValue(SettingsKeys::kFixedPhonebookAutoLoad, true);
    books->reloadDefaultUrl();
    settle();
    EXPECT_EQ(countPath(trusted, "/pb/fixed.csv"), 1);
}

// A download replaces only the book it was loaded from: the server names
// neither "Web links" nor a book that came from elsewhere.
TEST_F(PhonebookDownload, ADownloadReplacesOnlyTheBookItWasLoadedFrom) {
    writeBook("URI.csv", csvOf({station("My Link", "192.0.2.9:5004")}));
    const QByteArray linksBefore = rawBook("URI.csv");
    const QByteArray injected = csvOf({station("Injected", "203.0.113.66:5004")});
    phonebookIO& books = set();
    // Makes sure the link is really loaded at the start; otherwise finding it untouched later
    // would say nothing.
    ASSERT_EQ(books.phonebooks[1]->FindProfile("My Link"), 0);

    struct Case {
        const char* name;
        QString path;
        QJsonObject headers;
    };
    const Case cases[] = {
        {"named by the address", "/evil/URI.csv", {}},
        {"named by Content-Disposition", "/get?links=1",
         QJsonObject{{"Content-Disposition", "attachment; filename=\"URI.csv\""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        trusted->serve(c.path, injected, c.headers);
        // The returned value is ignored here, since a finished transfer does not mean that the
        // book was accepted; the message and the unchanged file tell that.
        books.AddPhonebookFrom(trusted->base() + c.path);
        settle();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, "Filename error");
        EXPECT_TRUE(messages[0].text.contains("URI.csv")) << messages[0].text.toStdString();
        // Compares the enciphered bytes on disk, so even rewriting the same links would probably
        // show, besides replacing them.
        EXPECT_EQ(rawBook("URI.csv"), linksBefore);
        EXPECT_EQ(books.phonebooks[1]->FindProfile("My Link"), 0);
        EXPECT_EQ(books.phonebooks[1]->FindProfile("Injected"), -1);
        // A refused book must not slip in as the current station either, even though its text was
        // received.
        EXPECT_NE(QString::fromLatin1(books.currentProfile.name), "Injected");
        EXPECT_FALSE(settings->contains("Phonebooks/URI.csv"));
    }

    // A book of another address keeps its file, its stations and its address.
    const QString mine = trusted->base() + "/a/mine.csv";
    trusted->serve("/a/mine.csv", sampleBook());
    EXPECT_FALSE(books.AddPhonebookFrom(mine));
    settle();
    ASSERT_GE(bookIndex("mine.csv"), 2);
    messages.clear();
    // The file name is the same but the host and folder differ, so going by the name alone would
    // take this for an update of the first book.
    other->serve("/b/mine.csv", injected);
    books.AddPhonebookFrom(other->base() + "/b/mine.csv");
    settle();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Filename error");
    EXPECT_EQ(plainBook("mine.csv"), sampleBook());
    EXPECT_EQ(books.phonebooks[bookIndex("mine.csv")]->address, mine);
    EXPECT_EQ(storedAddress("mine.csv"), mine);
    EXPECT_EQ(countPath(other, "/b/mine-icons.zip"), 0) << "nothing more is fetched for it";

    // Its own address may replace it.
    messages.clear();
    const QByteArray changed = csvOf({station("Mine Again")});
    // Now the address is the one the book was loaded from, so the replacement goes through without
    // a message.
    trusted->serve("/a/mine.csv", changed);
    books.AddPhonebookFrom(mine);
    settle();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(plainBook("mine.csv"), changed);

    // A book behind a login is replaced from its address after the
    // password changed.
    QUrl login(trusted->base() + "/a/login.csv");
    // User and password are part of the address here. The two addresses differ in the password
    // alone and must still count as the same source.
    login.setUserInfo("reporter:old");
    trusted->serve("/a/login.csv", sampleBook());
    EXPECT_FALSE(books.AddPhonebookFrom(login.toString()));
    settle();
    ASSERT_GE(bookIndex("login.csv"), 2);
    login.setUserInfo("reporter:changed");
    const QByteArray relogged = csvOf({station("Mine With Login")});
    trusted->serve("/a/login.csv", relogged);
    EXPECT_FALSE(books.AddPhonebookFrom(login.toString()));
    settle();
    EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages[0].text.toStdString());
    EXPECT_EQ(plainBook("login.csv"), relogged);

    // After a restart the link stations are all there.
    this->books.reset();
    // With the books and options dropped, set() builds both again from the files and settings,
    // just as a new start of the program would.
    options.reset();
    EXPECT_EQ(set().phonebooks[1]->FindProfile("My Link"), 0);
}

// A password inside a book's address is kept enciphered with the book's own
// entry and never in clear where the last station is remembered.
TEST_F(PhonebookDownload, AnAddressPasswordIsNotRememberedInClear) {
    // The address holds both user and password. The form to be remembered keeps the user and drops
    // the password, so the station can still be traced to its book.
    const QString address = trusted->base().replace("https://", "https://reader:s3cret-pw@") + "/pb/guarded.csv";
    const QString shown = trusted->base().replace("https://", "https://reader@") + "/pb/guarded.csv";
    trusted->serve("/pb/guarded.csv", sampleBook());
    EXPECT_FALSE(set().AddPhonebookFrom(address));
    settle();
    const int b = bookIndex("guarded.csv");
    ASSERT_GE(b, 2);
    EXPECT_EQ(storedAddress("guarded.csv"), address) << "the book's own entry keeps it, enciphered";

    // Selecting a station is what writes the remembered address, so the check on the setting has
    // to come after this call.
    books->NewSelection(b, 1);
    EXPECT_EQ(settings->value("Stations/lastphonebook").toString(), shown);
    // QSettings may hold changes back in memory; without the sync the file read below could be out
    // of date and pass without proof.
    settings->sync();
    QFile store(settings->fileName());
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    EXPECT_FALSE(store.readAll().contains("s3cret-pw")) << "nowhere in the settings file";

    // The remembered station is found again; so is one remembered with the
    // password by an older version, whose entry loses it.
    for (const QString& remembered : {shown, address}) {
        SCOPED_TRACE(remembered.toStdString());
        settings->setValue("Stations/lastphonebook", remembered);
        // Moves the selection to the first station of the local book, so that updateLastStation
        // has to find book and station again by itself.
        books->SetProfile(0, 0);
        books->updateLastStation();
        EXPECT_EQ(books->currentBook, b);
        EXPECT_EQ(books->currentIndex, 1);
        // For the second entry in the loop this shows that the password is removed once the
        // station has been found.
        EXPECT_EQ(settings->value("Stations/lastphonebook").toString(), shown);
    }
}

// Books, icon archives and what the archives unpack to are bounded: a
// download over the limit is refused with a message and leaves nothing.
TEST_F(PhonebookDownload, DownloadsAndIconArchivesAreBounded) {
    // A valid list followed by as many line feeds as the limit allows bytes. The total is over by
    // the length of the list, and because it begins with real stations, only its size can be the
    // reason for refusing it.
    const QByteArray huge = sampleBook() + QByteArray(phonebookIO::kMaxDownloadBytes, '\n');
    trusted->serve("/pb/huge.csv", huge);
    EXPECT_TRUE(set().AddPhonebookFrom(trusted->base() + "/pb/huge.csv"));
    settle();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Download error");
    EXPECT_TRUE(messages[0].text.endsWith("/pb/huge.csv is larger than 4 MiB and was not loaded."))
        << messages[0].text.toStdString();
    EXPECT_EQ(bookIndex("huge.csv"), -1);
    EXPECT_FALSE(QFile::exists(bookPath("huge.csv")));
    // The address is not remembered either, so a refused book leaves no entry behind in the
    // settings.
    EXPECT_FALSE(settings->contains("Phonebooks/huge.csv"));

    // 200 pictures of 64 KiB each: a small archive that unpacks to 12.5 MiB.
    std::vector<pbtest::ZipEntry> pictures;
    // Equal bytes pack very tightly: 200 times 65536 is 13107200 bytes, well over the 8 MiB
    // allowed after unpacking, while the archive itself stays small.
    for (int i = 0; i < 200; ++i) pictures.push_back({"bomb-" + std::to_string(i) + ".png", QByteArray(65536, '\0')});
    ASSERT_TRUE(pbtest::makeZip(trusted->root + "/bomb.zip", pictures, true));
    // The archive must pass the limit for downloads, or the test would end up checking that limit
    // a second time instead of the one for unpacking.
    ASSERT_LT(QFileInfo(QString::fromStdString(trusted->root + "/bomb.zip")).size(), phonebookIO::kMaxDownloadBytes);
    trusted->serve("/pb/iconic.csv", sampleBook());
    trusted->route("/pb/iconic-icons.zip", QJsonObject{{"file", "bomb.zip"}});
    messages.clear();
    // Refused icons do not make the load fail: the book is in place and the user is told about the
    // archive separately.
    EXPECT_FALSE(books->AddPhonebookFrom(trusted->base() + "/pb/iconic.csv"));
    settle();
    EXPECT_GE(bookIndex("iconic.csv"), 2) << "the book itself is loaded";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Download error");
    EXPECT_EQ(messages[0].text, "The icon archive of iconic.csv unpacks to more than 8 MiB and was not stored.");
    EXPECT_FALSE(QFile::exists(bookPath("iconic-icons.zip")));
    // None of the pictures may reach the icon table, so the total is judged before the first one
    // is registered.
    EXPECT_FALSE(PhoneBook::mappedIcons.contains("bomb-0.png"));
    // Hidden files are listed as well, so a temporary archive with a leading dot in its name would
    // be found.
    EXPECT_EQ(QDir(bookDir()).entryList(QDir::Files | QDir::Hidden).filter("icons").size(), 0) << "nothing staged";

    // A local file: never read past the limit.
    const QString folder = QString::fromStdString(home.path()) + "/files/";
    QDir().mkpath(folder);
    QFile local(folder + "big.csv");
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    // The same oversized content now comes from disk, which shows that the limit covers local
    // files and gives the same wording with the path in front.
    local.write(huge);
    local.close();
    messages.clear();
    EXPECT_TRUE(books->AddPhonebookFrom(folder + "big.csv"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, folder + "big.csv is larger than 4 MiB and was not loaded.");
    EXPECT_FALSE(QFile::exists(bookPath("big.csv")));
}

}  // namespace
