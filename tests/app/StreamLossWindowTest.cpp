// A feed to icecast2 from the console in the main window whose server goes
// away (killed) or answers no more (stopped) in the middle of the feed: the
// window shows the connect error of the broken stream, the console's buttons
// come off and nothing stays on air, and the user can call again. A healthy
// feed shows nothing.
#include <gtest/gtest.h>

#include <QToolButton>
#include <cstdio>
#include <memory>

#include "CZuzeLib.h"
#include "CodecId.h"
#include "ConsoleWindowKit.h"
#include "IcecastPeer.h"
#include "MainWindow.h"
#include "StationProfile.h"
#include "StationProtocol.h"
#include "TestApplication.h"
#include "ZuzeWindow.h"
#include "ZuzeWindowForm.h"
#include "livelib.h"
#include "shoutlib.h"

namespace {

constexpr double kToneHz = 1000;
constexpr double kToneLevel = 0.5;
constexpr int kOnAirMs = 20000;
// Deadlines for the window to show a lost stream: a killed server is seen at
// the next send, a stopped one once its probes went unanswered for seconds.
constexpr int kKilledSeenMs = 10000;
constexpr int kStoppedSeenMs = 15000;
constexpr char kStation[] = "Studio Feed";

class StreamLossWindowTest : public ConsoleWindowTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startOnStudio(kToneHz, kToneLevel)); }

    StationProfile feedTo(const shouttest::IcecastPeer& icecast) {
        StationProfile s =
            consolekit::g722Station(kStation, QString("127.0.0.1:%1").arg(icecast.port()), PROTOCOL_ICECAST);
        s.encoder = static_cast<int8_t>(CODEC_MP2);
        s.channels = 2;
        s.bitrate = 128000;
        std::snprintf(s.mount, sizeof s.mount, "/feed");
        std::snprintf(s.user, sizeof s.user, "source");
        std::snprintf(s.password, sizeof s.password, "srcpass");
        return s;
    }

    bool streaming() const {
        return ControlZuzeLib->m_callState.load() == CALL_CONNECTED && ControlZuzeLib->m_engine &&
               ControlZuzeLib->m_engine->StreamStatus() == SHOUTLIB_STREAMING;
    }

    // The call button goes on air with the station.
    void goOnAir(StationProfile& station) {
        consolekit::choose(console, &station);
        ui().MicButton->setChecked(true);
        ASSERT_TRUE(vexatest::processUntil([&] { return streaming(); }));
        EXPECT_TRUE(ui().ConnectButton->isChecked());
    }

    // The window showed the connect error of the broken stream within
    // `withinMs`, and the connection has ended.
    void expectLostStreamShown(int withinMs) {
        EXPECT_TRUE(vexatest::processUntil([&] { return !boxes->texts.isEmpty(); }, withinMs));
        EXPECT_EQ(boxes->texts, QStringList{QStringLiteral("Can not logon to: %1\nError nr:-14").arg(kStation)});
        EXPECT_TRUE(vexatest::processUntil([&] {
            return !ui().MicButton->isChecked() && !ui().ConnectButton->isChecked() &&
                   ControlZuzeLib->m_engine == nullptr;
        }));
        EXPECT_EQ(ControlZuzeLib->m_callState.load(), CALL_IDLE);
        EXPECT_FALSE(ControlZuzeLib->m_callButton.load());
        // Shown once.
        vexatest::processFor(500);
        EXPECT_EQ(boxes->texts.size(), 1);
        boxes->texts.clear();
    }
};

TEST_F(StreamLossWindowTest, AKilledServerEndsTheFeedAndTheUserCanCallAgain) {
    auto icecast = std::make_unique<shouttest::IcecastPeer>();
    ASSERT_TRUE(icecast->start()) << icecast->log();
    StationProfile station = feedTo(*icecast);
    ASSERT_NO_FATAL_FAILURE(goOnAir(station));

    // A healthy feed: nothing shown, on air all the while.
    vexatest::processFor(kOnAirMs);
    EXPECT_TRUE(boxes->texts.isEmpty()) << boxes->texts.join(" | ").toStdString();
    EXPECT_TRUE(streaming());
    EXPECT_TRUE(ui().MicButton->isChecked());
    EXPECT_NE(icecast->statusJson().find("/feed"), std::string::npos) << icecast->statusJson();

    icecast->kill();
    expectLostStreamShown(kKilledSeenMs);

    // The server is back (on a port of its own): the call button goes on air again.
    icecast = std::make_unique<shouttest::IcecastPeer>();
    ASSERT_TRUE(icecast->start()) << icecast->log();
    StationProfile again = feedTo(*icecast);
    ASSERT_NO_FATAL_FAILURE(goOnAir(again));
    ui().MicButton->setChecked(false);
    EXPECT_TRUE(vexatest::processUntil([&] { return ControlZuzeLib->m_callState.load() == CALL_IDLE; }));
}

TEST_F(StreamLossWindowTest, AStoppedServerEndsTheFeed) {
    shouttest::IcecastPeer icecast;
    ASSERT_TRUE(icecast.start()) << icecast.log();
    StationProfile station = feedTo(icecast);
    ASSERT_NO_FATAL_FAILURE(goOnAir(station));
    vexatest::processFor(2000);
    ASSERT_TRUE(streaming());

    icecast.freeze();
    expectLostStreamShown(kStoppedSeenMs);
    icecast.thaw();
}

}  // namespace
