// Adding a phone book from an address through the main window: the address
// dialog opened from the menu and from the chooser, the load over HTTPS from
// a local server whose certificate comes from a test CA (trusted through
// SSL_CERT_FILE), the success box only for loads started here, and failed
// loads (a certificate nobody trusts, a refused connection) that keep the
// dialog open.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <memory>
#include <string>

#include "ChooseURL.h"
#include "DataFolder.h"
#include "FileServerPeers.h"
#include "MainWindow.h"
#include "Options.h"
#include "PeerProcess.h"
#include "PhoneBook.h"
#include "ShellApp.h"
#include "StationProfile.h"
#include "WebPeers.h"
#include "choosestation.h"
#include "commandline.h"
#include "inisettings.h"
#include "phonebookIO.h"

namespace {

// Compared whole with the entries BoxCloser keeps, so title, bar and text must match the program's
// box character for character.
const char kLoadedBox[] = "Load PhoneBook|Phone book loaded succesfully";

// Closes every message box as it opens and keeps "title|text".
class BoxCloser {
public:
    // A message box shown with exec() runs its own event loop, in which this timer still fires.
    // That is how a box gets closed while the code that opened it is waiting for the answer. Other
    // modal widgets fail the cast and stay open.
    BoxCloser() {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes << box->windowTitle() + "|" + box->text();
                // Ends the box's own event loop, so the caller that opened it carries on as if OK
                // had been pressed.
                box->done(QMessageBox::Ok);
            }
        });
        m_timer.start();
    }
    QStringList boxes;

private:
    // Declared after boxes and therefore destroyed before it, which ends the connection while the
    // list the lambda writes to still exists.
    QTimer m_timer;
};

// The two servers and their certificates live for the whole suite, while each test gets a fresh
// window. Tests must therefore not rely on routes or requests left on the trusted server, which
// SetUp clears.
class PhonebookAddressTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shellApp();
        dir = new std::string(vexatest::makeTempDir("vexa-pburl"));
        std::string output;
        ASSERT_TRUE(vexatest::makeTestCertificates(*dir, "testca", "server", &output)) << output;
        ASSERT_TRUE(vexatest::makeTestCertificates(*dir, "strangerca", "stranger", &output)) << output;
        // Names only the first CA. The stranger server's certificate comes from the other one, so
        // loads from it must fail verification. It is set before the suite creates its first
        // window.
        setenv("SSL_CERT_FILE", (*dir + "/testca.pem").c_str(), 1);
        trusted = new pbtest::BookServer;
        ASSERT_TRUE(trusted->start(*dir, "trusted", "127.0.0.1", "server"));
        stranger = new pbtest::BookServer;
        ASSERT_TRUE(stranger->start(*dir, "stranger", "127.0.0.1", "stranger"));
    }
    // The servers go before the folder that holds their certificates is removed, and dir is freed
    // last because the command still reads it.
    static void TearDownTestSuite() {
        delete trusted;
        trusted = nullptr;
        delete stranger;
        stranger = nullptr;
        unsetenv("SSL_CERT_FILE");
        vexatest::runCommand("rm -rf '" + *dir + "'");
        delete dir;
        dir = nullptr;
    }

    void SetUp() override {
        freshProgramFiles();
        trusted->clearRoutes();
        trusted->clearRequests();
        window = std::make_unique<MainWindow>(nullptr);
        window->show();
        // An address given during start-up is held back until start-up ends, so tests that expect
        // a load at once need a window that is past it.
        ASSERT_TRUE(vexatest::processUntil([&] { return !window->starting(); }));
        ASSERT_NE(window->phonebooks(), nullptr);
    }
    void TearDown() override { window.reset(); }

    // The index of the book stored under file, -1 when there is none.
    int bookIndex(const QString& file) const {
        // Books are looked up by the last part of their address: one loaded from
        // /books/studios.csv is found as "studios.csv". With equal names the first one counts.
        const phonebookIO* set = window->phonebooks();
        for (int b = 0; b < set->phonebookCount; ++b)
            if (set->phonebooks[b]->fileName == file) return b;
        return -1;
    }
    // Looked up anew on each call because the dialog is removed after use; a pointer kept across
    // an OK or a hide would dangle. Null means that there is no dialog or that it has no such
    // field.
    QLineEdit* addressField() const {
        return window->addressDialog() ? window->addressDialog()->findChild<QLineEdit*>("lineEdit") : nullptr;
    }

    // Pointers rather than objects, so that nothing is built during static initialisation, before
    // shellApp() has run.
    static std::string* dir;
    static pbtest::BookServer* trusted;
    static pbtest::BookServer* stranger;
    std::unique_ptr<MainWindow> window;
};

std::string* PhonebookAddressTest::dir = nullptr;
pbtest::BookServer* PhonebookAddressTest::trusted = nullptr;
pbtest::BookServer* PhonebookAddressTest::stranger = nullptr;

}  // namespace

TEST_F(PhonebookAddressTest, MenuOpensAnEmptyDialogAndOkLoadsTheBookOverHttps) {
    trusted->serve("/books/studios.csv", bookOf("Studio Nine"));
    BoxCloser closer;
    window->form().actionFrom_internet->trigger();
    ASSERT_NE(window->addressDialog(), nullptr);
    EXPECT_TRUE(window->addressDialog()->isVisible());
    EXPECT_EQ(window->addressDialog()->windowTitle(), "Add phonebook from a URL");
    ASSERT_NE(addressField(), nullptr);
    EXPECT_EQ(addressField()->text(), "");

    addressField()->setText(trusted->base() + "/books/studios.csv");
    auto* ok = window->addressDialog()->findChild<QPushButton*>("OK");
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    // The click only starts the load; the box comes later from the event loop, so the checks on
    // the book have to wait for it.
    ASSERT_TRUE(vexatest::processUntil([&] { return closer.boxes.contains(kLoadedBox); })) << closer.boxes.join("//").toStdString();
    EXPECT_EQ(closer.boxes, QStringList{kLoadedBox});
    const int book = bookIndex("studios.csv");
    ASSERT_GE(book, 0);
    // The book keeps the full address although it is stored under the short file name.
    EXPECT_EQ(window->phonebooks()->phonebooks[book]->address, trusted->base() + "/books/studios.csv");
    EXPECT_GE(window->phonebooks()->phonebooks[book]->FindProfile("Studio Nine"), 0);
    EXPECT_TRUE(vexatest::processUntil([&] { return window->addressDialog() == nullptr; })) << "the dialog goes after OK";
    // Asserted before at(0) is read, and it also shows that one OK fetches the book just once.
    ASSERT_EQ(trusted->requests().size(), 1);
    EXPECT_EQ(trusted->requests().at(0).value("path").toString(), "/books/studios.csv");
}

TEST_F(PhonebookAddressTest, FailedLoadsReportAndKeepTheDialogOpen) {
    stranger->serve("/books/stranger.csv", bookOf("Stranger"));
    // Nothing here listens on this port, so the connection fails before any TLS exchange.
    const QString refused =
        QString("https://127.0.0.1:%1/books/refused.csv").arg(vexatest::freePort(vexatest::Proto::Tcp));
    const struct {
        const char* name;
        QString address;
        const char* boxStart;
    } cases[] = {
        {"certificate of an unknown CA", stranger->base() + "/books/stranger.csv", "Download error|"},
        {"connection refused", refused, "Download error|"},
        {"missing on the server", trusted->base() + "/books/missing.csv", "Download error|"},
        {"local file that does not exist", "/no/such/folder/book.csv", "Open error|Can not load phonebook\n"},
    };
    const int booksBefore = window->phonebooks()->phonebookCount;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created inside the loop so that each case counts its boxes from zero.
        BoxCloser closer;
        window->PhonebookFromInternet(c.address);
        ASSERT_NE(addressField(), nullptr);
        EXPECT_EQ(addressField()->text(), c.address);
        // The load waits for nothing: its end comes from the event loop.
        window->NewPhonebookURL(c.address);
        ASSERT_TRUE(vexatest::processUntil([&] { return !closer.boxes.isEmpty(); }));
        EXPECT_TRUE(closer.boxes[0].startsWith(c.boxStart)) << closer.boxes[0].toStdString();
        // The condition is never true, so this simply runs the event loop for 100 ms and gives an
        // unwanted second box time to appear.
        vexatest::processUntil([] { return false; }, 100);
        EXPECT_EQ(closer.boxes.size(), 1) << "no success box";
        ASSERT_NE(window->addressDialog(), nullptr) << "the user may correct the address";
        EXPECT_TRUE(window->addressDialog()->isVisible());
        EXPECT_EQ(window->phonebooks()->phonebookCount, booksBefore);
        window->HideChooseURL();
        EXPECT_EQ(window->addressDialog(), nullptr);
    }
}

// The dialog's place is kept when the window hides it and when the program
// ends with it open.
TEST_F(PhonebookAddressTest, TheDialogKeepsItsPlace) {
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The ending case has to come last because it destroys the window.
    for (const bool ending : {false, true}) {
        SCOPED_TRACE(ending ? "the program ends" : "hidden");
        window->PhonebookFromInternetMenu();
        ChooseURL* dialog = window->addressDialog();
        ASSERT_NE(dialog, nullptr);
        // The second round lies 30 pixels further right (left + 70 instead of left + 40), so the
        // place stored by the first round cannot pass for the new one.
        dialog->setGeometry(screen.left() + 40 + (ending ? 30 : 0), screen.top() + 60, 420, 140);
        vexatest::processUntil([] { return false; }, 100);
        // Read back instead of reusing the numbers above, since the window system may adjust the
        // requested place. The cast selects QWidget's own geometry().
        const QRect shown = static_cast<QWidget*>(dialog)->geometry();
        if (!ending) {
            window->HideChooseURL();
            EXPECT_EQ(inisettings->value("Geometry/ChooseURL").toRect(), shown);
        } else {
            window.reset();
            // A separate settings object reads what was stored, so the check does not depend on
            // objects of the window just destroyed.
            QSettings stored(QStringLiteral("Quorvan"), QCoreApplication::applicationName());
            EXPECT_EQ(stored.value("Geometry/ChooseURL").toRect(), shown);
        }
    }
}

TEST_F(PhonebookAddressTest, CancelAndEmptyOkLoadNothing) {
    BoxCloser closer;
    // These are the object names of the buttons. Opened from the menu, the dialog has an empty
    // address, so OK has nothing to load.
    for (const char* button : {"Cancel", "OK"}) {
        SCOPED_TRACE(button);
        window->PhonebookFromInternetMenu();
        ASSERT_NE(window->addressDialog(), nullptr);
        QTest::mouseClick(window->addressDialog()->findChild<QPushButton*>(button), Qt::LeftButton);
        EXPECT_TRUE(vexatest::processUntil([&] { return window->addressDialog() == nullptr; }));
    }
    vexatest::processUntil([] { return false; }, 100);
    EXPECT_TRUE(closer.boxes.isEmpty()) << closer.boxes.join("//").toStdString();
    EXPECT_TRUE(trusted->requests().isEmpty());
}

TEST_F(PhonebookAddressTest, SuccessIsReportedOnlyForLoadsStartedHere) {
    trusted->serve("/a.csv", bookOf("Studio A"));
    trusted->serve("/b.csv", bookOf("Studio B"));
    trusted->serve("/c.csv", bookOf("Studio C"));
    BoxCloser closer;
    EXPECT_FALSE(window->phonebooks()->AddPhonebookFrom(trusted->base() + "/a.csv"));
    vexatest::processUntil([] { return false; }, 100);
    EXPECT_TRUE(closer.boxes.isEmpty()) << "a load of the phone-book set alone shows no box";

    // From the settings model (queued), then from the chooser's edit of a
    // web book, which opens the dialog with its address.
    emit window->options()->NewPbURL(trusted->base() + "/b.csv");
    ASSERT_TRUE(vexatest::processUntil([&] { return closer.boxes.size() == 1; }));
    EXPECT_EQ(closer.boxes, QStringList{kLoadedBox});
    EXPECT_GE(bookIndex("b.csv"), 0);

    // The dialog opens within the emit, so its field can be checked without waiting.
    emit window->chooser()->PhonebookFromInternet(trusted->base() + "/c.csv");
    ASSERT_NE(addressField(), nullptr);
    EXPECT_EQ(addressField()->text(), trusted->base() + "/c.csv");
    EXPECT_EQ(bookIndex("c.csv"), -1) << "nothing is loaded before OK";
    QTest::mouseClick(window->addressDialog()->findChild<QPushButton*>("OK"), Qt::LeftButton);
    ASSERT_TRUE(vexatest::processUntil([&] { return closer.boxes.size() == 2; }));
    EXPECT_GE(bookIndex("c.csv"), 0);

    // Two reported loads have finished by now; a report connection left over from either would add
    // a third box here.
    EXPECT_FALSE(window->phonebooks()->AddPhonebookFrom(trusted->base() + "/a.csv"));
    vexatest::processUntil([] { return false; }, 100);
    EXPECT_EQ(closer.boxes.size(), 2) << "the report is disconnected after the load";
}

TEST_F(PhonebookAddressTest, AddressGivenWhileStartingIsLoadedAfterStartUp) {
    trusted->serve("/start.csv", bookOf("Studio Start"));
    // The window from SetUp has already started, so a new one is needed to catch the time before
    // start-up ends.
    window.reset();
    BoxCloser closer;
    window = std::make_unique<MainWindow>(nullptr);
    // Given before the window is shown and before events run, so the address must be remembered
    // until start-up is over.
    window->NewPhonebookURL(trusted->base() + "/start.csv");
    EXPECT_TRUE(trusted->requests().isEmpty());
    window->show();
    ASSERT_TRUE(vexatest::processUntil([&] { return closer.boxes.size() == 1; }));
    EXPECT_EQ(closer.boxes, QStringList{kLoadedBox});
    EXPECT_GE(bookIndex("start.csv"), 0);
}
