// The shell's globals that the dialogs read: version, user agents, proxy.
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkProxy>

#include "DarkStyle.h"
#include "TestApplication.h"
#include "NetworkProxy.h"
#include "ProgramVersion.h"
#include "UserAgents.h"

TEST(ShellGlobals, VersionAndUserAgents) {
    EXPECT_EQ(version, "6.3.33");
    MakeUserAgents();
    EXPECT_EQ(WebUserAgent, "VEXAATLAS(_6.3.33_)MAC");
    EXPECT_EQ(SipUserAgent, WebUserAgent) << "the text already begins with Vexa in another case";
}

TEST(ShellGlobals, AddNetWorkProxyUsesTheFirstRealProxy) {
    vexatest::testApplication();
    const QNetworkProxy http(QNetworkProxy::HttpProxy, "127.0.0.1", 3128);
    const QNetworkProxy socks(QNetworkProxy::Socks5Proxy, "127.0.0.1", 1080);
    struct Case {
        const char* name;
        QList<QNetworkProxy> list;
        QNetworkProxy expected;
    };
    const QNetworkProxy untouched = QNetworkAccessManager().proxy();
    const Case cases[] = {
        {"empty", {}, untouched},
        {"no proxy first", {QNetworkProxy(QNetworkProxy::NoProxy), http}, untouched},
        {"http first", {http, socks}, http},
        {"socks first", {socks}, socks},
    };
    for (const Case& c : cases) {
        proxies = c.list;
        QNetworkAccessManager manager;
        AddNetWorkProxy(&manager);
        EXPECT_EQ(manager.proxy(), c.expected) << c.name;
    }
    proxies.clear();
    AddNetWorkProxy(nullptr);
}

TEST(ShellGlobals, DarkStyleUntilAThemeIsApplied) { EXPECT_TRUE(isDarkStyle); }
