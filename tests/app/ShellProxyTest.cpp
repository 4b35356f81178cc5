// The program's web requests through the system's HTTP proxy: with the
// proxy-query address provisioned and http_proxy naming a local tinyproxy,
// a phone-book download passes the proxy and reaches the server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "AesCloak.h"
#include "DataFolder.h"
#include "MainWindow.h"
#include "NetworkProxy.h"
#include "PeerProcess.h"
#include "ShellApp.h"
#include "commandline.h"
#include "inisettings.h"
#include "phonebookIO.h"

namespace {

constexpr int kListenWaitMs = 10000;

// Sets an environment variable (or removes it for a null value) for the
// object's life.
class ScopedEnv {
public:
    // Only the pointer to the name is kept, so the name must outlive the object; string literals
    // do. The old value is copied before the body changes it. had_ is needed because qgetenv()
    // gives an empty array both for an unset variable and for an empty one.
    ScopedEnv(const char* name, const char* value)
        : name_(name), saved_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        if (value) qputenv(name, value);
        else qunsetenv(name);
    }
    ~ScopedEnv() {
        if (had_) qputenv(name_, saved_);
        else qunsetenv(name_);
    }

private:
    const char* name_;
    QByteArray saved_;
    bool had_;
};

// Starts a peer listening on a free TCP port, trying a few ports; 0 when
// none would do.
int startOnFreePort(vexatest::PeerProcess& peer, const std::function<std::vector<std::string>(int)>& command,
                    const std::string& output) {
    // A port found free can be taken by another process before the peer binds it, so a peer that
    // does not hold it in time is stopped and a new port tried. A peer that cannot be started ends
    // the search at once. With three waits of 10 s, the listening waits last up to 30 s.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int candidate = vexatest::freePort(vexatest::Proto::Tcp);
        if (!peer.start(command(candidate), output)) return 0;
        if (peer.waitUntilHolding(candidate, vexatest::Proto::Tcp, kListenWaitMs)) return candidate;
        peer.stop();
    }
    return 0;
}

TEST(ShellProxy, PhonebookDownloadPassesTheSystemsHttpProxy) {
    shellApp();
    ASSERT_TRUE(vexatest::haveProgram("tinyproxy"));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string dir = folder.path().toStdString();

    vexatest::PeerProcess server;
    const int serverPort = startOnFreePort(
        server,
        [&](int port) {
            return std::vector<std::string>{"python3", vexatest::sourceDir() + "/tests/phonebook/book_server.py",
                                            "--port", std::to_string(port), "--root", dir, "--log",
                                            dir + "/requests.log"};
        },
        dir + "/server.out");
    ASSERT_NE(serverPort, 0) << server.log();

    vexatest::PeerProcess proxy;
    const int proxyPort = startOnFreePort(
        proxy,
        [&](int port) {
            // Each attempt rewrites the configuration with its own port. The stream closes as the
            // lambda returns, so the file is complete before start() runs tinyproxy.
            std::ofstream conf(dir + "/tinyproxy.conf");
            conf << "Port " << port << "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 60\nLogFile \"" << dir
                 << "/tinyproxy.log\"\nLogLevel Connect\nMaxClients 10\n";
            return std::vector<std::string>{"tinyproxy", "-d", "-c", dir + "/tinyproxy.conf"};
        },
        dir + "/proxy.out");
    ASSERT_NE(proxyPort, 0) << proxy.log();

    {
        QSettings store("Quorvan", "v4all");
        store.clear();
        // The address is stored cloaked, after shellApp() has run initAesCloak(). It has to follow
        // clear(), and calling freshProgramFiles() later would wipe it.
        store.setValue("Builtin/ProxyQuery", QString::fromLatin1(cloak("http://phonebooks.example.invalid/")));
        store.sync();
    }
    QDir(StandardDataFolder()).removeRecursively();
    commandline = {QByteArray("vexa")};
    std::unique_ptr<MainWindow> window;
    {
        const std::string address = "http://127.0.0.1:" + std::to_string(proxyPort);
        ScopedEnv http("http_proxy", address.c_str());
        ScopedEnv noProxy("no_proxy", nullptr);
        ScopedEnv noProxyUpper("NO_PROXY", nullptr);
        window = std::make_unique<MainWindow>(nullptr);
    }
    ASSERT_FALSE(proxies.isEmpty());
    EXPECT_EQ(proxies.first().port(), proxyPort);
    window->show();
    ASSERT_TRUE(vexatest::processUntil([&] { return !window->starting(); }));

    // A failed download's message box is answered as a user would.
    QTimer dismiss;
    // A modal box runs its own event loop, in which this timer still fires.
    QObject::connect(&dismiss, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->reject();
    });
    dismiss.start(100);
    const std::string book = "http://127.0.0.1:" + std::to_string(serverPort) + "/book.csv";
    window->phonebooks()->AddPhonebookFrom(QString::fromStdString(book));
    // A non-empty request log shows that the server was reached; the proxy's log below shows by
    // which way.
    ASSERT_TRUE(vexatest::processUntil([&] { return !vexatest::readFile(dir + "/requests.log").empty(); }))
        << server.log() << vexatest::readFile(dir + "/tinyproxy.log");
    EXPECT_NE(vexatest::readFile(dir + "/tinyproxy.log").find("GET " + book), std::string::npos)
        << vexatest::readFile(dir + "/tinyproxy.log");
    EXPECT_NE(vexatest::readFile(dir + "/requests.log").find("\"agent\": \"VEXAATLAS(_6.3.33_)MAC\""),
              std::string::npos)
        << vexatest::readFile(dir + "/requests.log");

    // The window goes first, while its peers still run. The proxy list is global and outlives the
    // window, so it is emptied to keep later tests in this process from using a stopped proxy.
    window.reset();
    proxies.clear();
    proxy.stop();
    server.stop();
}

}  // namespace
