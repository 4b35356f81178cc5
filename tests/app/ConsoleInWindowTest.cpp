// The console as the main window holds it (built without a parent, put into
// the window's stack): the microphone popup opens at the window's
// bottom-right corner, the About button shows the station's phone-book icon
// (never the desktop's icon theme) or the product picture, and the settings
// button opens the settings while nothing is on air.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "CZuzeLib.h"
#include "ConsoleWindowKit.h"
#include "LoopbackUdpServer.h"
#include "MainWindow.h"
#include "MicPopup.h"
#include "Options.h"
#include "PhoneBook.h"
#include "ShellApp.h"
#include "StationProfile.h"
#include "StationProtocol.h"
#include "ZuzeWindow.h"
#include "ZuzeWindowForm.h"

namespace {

class ConsoleInWindowTest : public ConsoleWindowTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startOnStudio(0, 0)); }

    void choose(StationProfile& s) { consolekit::choose(console, &s); }

    static StationProfile rtpStation(int port, const char* icon) {
        StationProfile s = consolekit::g722Station("Studio C", QString("127.0.0.1:%1").arg(port), PROTOCOL_RTP);
        std::snprintf(s.streamIcon, sizeof s.streamIcon, "%s", icon);
        return s;
    }

    // The colour in the middle of the About button's picture.
    QColor aboutColour() const {
        QToolButton* about = console->form()->About;
        const QImage image = about->icon().pixmap(about->iconSize()).toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

};

QString writeImage(const QString& path, QColor colour) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    QDir().mkpath(path.section('/', 0, -2));
    EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
    return path;
}

TEST_F(ConsoleInWindowTest, MicPopupOpensAtTheWindowsBottomRightCorner) {
    ASSERT_NE(console->parent(), nullptr) << "the stack holds the console";
    window->move(230, 170);
    QCoreApplication::processEvents();
    MicPopup* popup = console->micPopup();
    ASSERT_EQ(popup->parentWidget(), nullptr) << "the popup is made before the console has a parent";
    console->CueButtonLongpressed();
    ASSERT_TRUE(vexatest::processUntil([&] { return popup->isVisible(); }, 5000));
    const QPoint corner = window->mapToGlobal(window->rect().bottomRight());
    EXPECT_EQ(popup->pos(), corner - QPoint(popup->width(), popup->height()));
    EXPECT_TRUE(window->geometry().contains(popup->geometry())) << "inside the window, not beside it";
    popup->hide();

    // It follows the window when that moves.
    window->move(400, 90);
    QCoreApplication::processEvents();
    console->CueButtonLongpressed();
    ASSERT_TRUE(vexatest::processUntil([&] { return popup->isVisible(); }, 5000));
    EXPECT_EQ(popup->pos(), window->mapToGlobal(window->rect().bottomRight()) - QPoint(popup->width(), popup->height()));
    popup->hide();
}

TEST_F(ConsoleInWindowTest, AboutButtonShowsTheStationsPhoneBookIconNotTheDesktopTheme) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A desktop icon theme that has an icon of the station icon's name, in green.
    const QString themes = dir.filePath("icons");
    writeImage(themes + "/vexatest/16x16/apps/studio-c.png.png", Qt::green);
    {
        QFile index(themes + "/vexatest/index.theme");
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=vexatest\nDirectories=16x16/apps\n\n[16x16/apps]\nSize=16\nType=Fixed\n");
    }
    const QStringList paths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName();
    QIcon::setThemeSearchPaths({themes});
    QIcon::setThemeName("vexatest");
    ASSERT_FALSE(QIcon::fromTheme("studio-c.png").isNull()) << "the desktop theme has the name";

    // The phone books' icon of that name is red.
    PhoneBook::addIcon(writeImage(dir.filePath("books/studio-c.png"), Qt::red));
    StationProfile withIcon = rtpStation(9, "studio-c.png");
    choose(withIcon);
    EXPECT_EQ(aboutColour(), QColor(Qt::red));
    EXPECT_EQ(console->form()->About->iconSize(), console->form()->About->size());

    // A station without icon, and one whose icon is not loaded, show the
    // product picture again.
    for (const char* icon : {"", "not-loaded.png"}) {
        SCOPED_TRACE(icon);
        StationProfile plain = rtpStation(9, icon);
        choose(plain);
        const QColor c = aboutColour();
        EXPECT_NE(c, QColor(Qt::red));
        EXPECT_NE(c, QColor(Qt::green));
        EXPECT_FALSE(console->form()->About->icon().isNull());
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
}

TEST_F(ConsoleInWindowTest, SettingsButtonOpensTheSettingsWhileNothingIsOnAir) {
    QPushButton* settings = console->form()->Settings;
    EXPECT_TRUE(settings->isVisible());
    EXPECT_TRUE(settings->isEnabled());
    EXPECT_EQ(settings->accessibleName(), "Settings");
    settings->click();
    ASSERT_TRUE(vexatest::processUntil([&] { return window->options()->isVisible(); }));
    window->options()->hide();

    // On air (an RTP stream with the microphone on), the settings wait as
    // the menu does.
    std::atomic<int> received{0};
    vexatest::LoopbackUdpServer peer([&](const std::string&) {
        ++received;
        return std::string();
    });
    ASSERT_GT(peer.port(), 0);
    StationProfile s = rtpStation(peer.port(), "");
    choose(s);
    console->form()->MicButton->setChecked(true);
    ASSERT_TRUE(vexatest::processUntil([&] { return received.load() > 5; }));
    EXPECT_FALSE(settings->isEnabled());
    console->form()->MicButton->setChecked(false);
    EXPECT_TRUE(settings->isEnabled());
    settings->click();
    EXPECT_TRUE(vexatest::processUntil([&] { return window->options()->isVisible(); }));
    window->options()->hide();
}

}  // namespace
