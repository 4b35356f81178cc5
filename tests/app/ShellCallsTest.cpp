// Calls started from the main window's console with the settings the window
// applied: the registrar sees the program's user agent; with automatic
// connection and IPv6 a dead registrar is asked over IPv6 without the
// registration failure or its countdown being shown; a refused station PIN
// with a single station ends the program a quarter second later.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "AudioSystem.h"
#include "CZuzeLib.h"
#include "CodecId.h"
#include "ConsoleWindowKit.h"
#include "DataFolder.h"
#include "MainWindow.h"
#include "Options.h"
#include "PacketCapture.h"
#include "PeerProcess.h"
#include "ShellApp.h"
#include "SippPeer.h"
#include "StationProfile.h"
#include "StationProtocol.h"
#include "VirtualAudioBackend.h"
#include "VirtualStudio.h"
#include "ZuzeWindow.h"
#include "ZuzeWindowForm.h"
#include "commandline.h"
#include "../controller/NetNamespace.h"
#include "PhoneBook.h"
#include "phonebookIO.h"
#include "stationpincode.h"

namespace {

// Puts the calling thread into a named network namespace and back into
// the one it came from; threads and processes it starts meanwhile stay in
// the named one.
class EnteredNamespace {
public:
    explicit EnteredNamespace(const std::string& name) {
        original_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        ok_ = original_ >= 0 && fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0) close(fd);
    }
    ~EnteredNamespace() {
        if (ok_) EXPECT_EQ(setns(original_, CLONE_NEWNET), 0);
        if (original_ >= 0) close(original_);
    }
    EnteredNamespace(const EnteredNamespace&) = delete;
    EnteredNamespace& operator=(const EnteredNamespace&) = delete;
    bool ok() const { return ok_; }

private:
    int original_ = -1;
    bool ok_ = false;
};

// Call-state codes the console reacts to (the controller's numbering).
constexpr int kCodeRegistrationProgress = 110;
constexpr int kCodeRegistrarTimeOut = 182;

class ShellCallsTest : public ::testing::Test {
protected:
    void SetUp() override {
        shellApp();
        vexatest::installStudio();
        freshProgramFiles();
    }
    void TearDown() override {
        if (window && ControlZuzeLib) {
            ControlZuzeLib->Connect(false);
            ControlZuzeLib->AudioOff();
        }
        window.reset();
    }

    // Seeds the settings store, builds and starts the window, gives the
    // controller the virtual studio and keeps its call-state reports.
    void start(const std::vector<std::pair<const char*, QVariant>>& seed = {}) {
        {
            QSettings store("Quorvan", "v4all");
            for (const auto& [key, value] : seed) store.setValue(key, value);
            store.sync();
        }
        window = consolekit::startWindow();
        ASSERT_NE(window, nullptr);
        console = consolekit::consoleOf(*window);
        ASSERT_NE(console, nullptr);
        QObject::connect(ControlZuzeLib, &CZuzeLib::UpdateCall, ControlZuzeLib,
                         [this](QString text, int code) {
                             std::lock_guard<std::mutex> g(lock);
                             calls.emplace_back(text, code);
                         },
                         Qt::DirectConnection);
    }

    // A SIP station registering as user (user@registrar) with a password.
    static StationProfile sipStation(const std::string& user) {
        StationProfile s = consolekit::g722Station("Studio B", "dave", PROTOCOL_SIP);
        std::snprintf(s.user, sizeof s.user, "%s", user.c_str());
        std::snprintf(s.password, sizeof s.password, "%s", "secret");
        return s;
    }

    void choose(StationProfile& s) { consolekit::choose(console, &s); }

    std::vector<std::pair<QString, int>> reports() {
        std::lock_guard<std::mutex> g(lock);
        return calls;
    }

    std::unique_ptr<MainWindow> window;
    ZuzeWindow* console = nullptr;
    std::mutex lock;
    std::vector<std::pair<QString, int>> calls;
};

TEST_F(ShellCallsTest, RegistrarSeesTheProgramsUserAgent) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    vexatest::SippPeer registrar;
    ASSERT_TRUE(registrar.start(VEXA_TEST_SOURCE_DIR "/registrar_ok.xml", ""));
    ASSERT_NO_FATAL_FAILURE(start());
    StationProfile s = sipStation("carol@127.0.0.1:" + std::to_string(registrar.port()));
    choose(s);
    BoxAnswerer boxes;
    console->form()->ConnectButton->setChecked(true);
    std::vector<vexatest::SippMessage> registers;
    ASSERT_TRUE(vexatest::processUntil([&] {
        registers = registrar.waitForMessages(
            [](const vexatest::SippMessage& m) { return m.received && m.startLine().rfind("REGISTER ", 0) == 0; }, 1,
            10);
        return !registers.empty();
    })) << registrar.log();
    EXPECT_EQ(registers.front().header("User-Agent"), "VEXAATLAS(_6.3.33_)MAC") << registers.front().text;
    console->form()->ConnectButton->setChecked(false);
}

// Automatic connection (which the settings never switch on by themselves)
// asks the controller to retry forever: no countdown, no failure. The
// window runs in a network namespace of its own whose link has a global
// IPv6 address (the GUI thread enters it before the window and its threads
// are made, and leaves it after they are gone).
TEST_F(ShellCallsTest, DeadIpv6RegistrarIsAskedOverIpv6AndNeitherCountsDownNorFails) {
    ASSERT_TRUE(vexatest::haveProgram("tshark"));
    ctltest::NetNamespace ns;
    ASSERT_TRUE(ns.ok());
    ASSERT_TRUE(ns.link("vx0", {"10.77.0.2/24", "2001:db8:77::2/64"}));
    EnteredNamespace entered(ns.name());
    ASSERT_TRUE(entered.ok());

    ASSERT_NO_FATAL_FAILURE(start({{"Options/EnableIPV6", 1}}));
    window->options()->AutoConnectAtStartup = true;
    emit window->options()->NewOptions();
    ASSERT_EQ(ControlZuzeLib->m_registerRetries, -1);
    ASSERT_EQ(ControlZuzeLib->m_enableIPv6, 1);

    const int dead = vexatest::freePort(vexatest::Proto::Udp);
    vexatest::PacketCapture capture;
    ASSERT_TRUE(capture.start("ip6 and udp dst port " + std::to_string(dead))) << capture.log();
    StationProfile s = sipStation("carol@[::1]:" + std::to_string(dead));
    choose(s);
    BoxAnswerer boxes;
    console->form()->ConnectButton->setChecked(true);
    ASSERT_TRUE(capture.waitForSummary("REGISTER", [] { QCoreApplication::processEvents(); })) << capture.log();
    // Past the 6 s registration countdown and a retry or two.
    QElapsedTimer waited;
    waited.start();
    vexatest::processUntil([&] { return waited.elapsed() > 9000; }, 20000);
    EXPECT_TRUE(console->form()->ConnectButton->isChecked()) << "still trying";
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
    for (const auto& [text, code] : reports()) {
        EXPECT_NE(code, kCodeRegistrarTimeOut) << text.toStdString();
        if (code == kCodeRegistrationProgress) {
            EXPECT_FALSE(text.startsWith("00:")) << "countdown shown: " << text.toStdString();
            EXPECT_NE(text, "  ") << "countdown shown";
        }
    }
    console->form()->ConnectButton->setChecked(false);
    const std::vector<vexatest::CapturedDatagram> sent = capture.stop();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().payload.rfind("REGISTER sip:", 0), 0u) << sent.front().payload;
    EXPECT_NE(sent.front().payload.find("[::1]"), std::string::npos) << sent.front().payload;
    ControlZuzeLib->AudioOff();
    window.reset();
}

TEST_F(ShellCallsTest, RefusedPinWithASingleStationEndsTheProgramAQuarterSecondLater) {
    ASSERT_NO_FATAL_FAILURE(start());
    // One book of one station (the local book with one station of the
    // user's), as a set provisioned with a single station holds.
    phonebookIO* books = window->phonebooks();
    ASSERT_GE(books->phonebookCount, 1);
    ASSERT_EQ(books->phonebooks[0]->count, 0) << "no echo-test host is provisioned";
    books->AddStation(0, rtpStation("Studio"), -1);
    ASSERT_EQ(books->phonebooks[0]->count, 1);
    for (int b = 1; b < books->phonebookCount; ++b) books->phonebooks[b].reset();
    books->phonebookCount = 1;
    books->currentBook = 0;
    ASSERT_TRUE(books->SingleStation());
    StationProfile s = books->currentProfile;
    std::snprintf(s.secureSeed, sizeof s.secureSeed, "%s", "pin-seed-of-the-test");

    // The PIN dialog is refused as the user would; the time is taken then.
    QElapsedTimer sinceRefusal;
    QTimer refuse;
    QObject::connect(&refuse, &QTimer::timeout, [&] {
        if (auto* pin = qobject_cast<stationpincode*>(QApplication::activeModalWidget())) {
            sinceRefusal.start();
            pin->reject();
        }
    });
    refuse.start(10);
    BoxAnswerer boxes;
    // The locked station becomes the console's station, which asks for
    // its PIN.
    QTimer::singleShot(0, console, [this, &s] { console->NewProfile(&s, 0); });
    // Never wait forever for the end.
    QTimer::singleShot(30000, qApp, &QCoreApplication::quit);
    QApplication::exec();
    ASSERT_TRUE(sinceRefusal.isValid()) << "the PIN was not asked";
    const qint64 ended = sinceRefusal.elapsed();
    EXPECT_GE(ended, 200) << ended << " ms";
    EXPECT_LT(ended, 5000) << ended << " ms";
    EXPECT_FALSE(console->form()->ConnectButton->isChecked());
    EXPECT_FALSE(ControlZuzeLib->m_callButton);
}

// The answer time-out of SIP calls is not a user setting: any stored value
// gives 20 s.
TEST_F(ShellCallsTest, StoredAnswerTimeOutIsReplacedByTwentySeconds) {
    ASSERT_NO_FATAL_FAILURE(start({{"Options/SipAnswerTimout", 5}}));
    EXPECT_EQ(window->options()->SipAnswerTimout, 20);
    EXPECT_EQ(ControlZuzeLib->m_answerTimeout, 20 * 1000);
}

}  // namespace
