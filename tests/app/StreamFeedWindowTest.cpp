// A feed to icecast2 from the console in the main window, in the order a
// user works it: the connect button connects the station, the microphone
// button puts the studio's tone on air and takes it off again. While the
// station is connected the feed runs, silent with the microphone off, so
// icecast2 keeps the source past its source time-out and a listener hears
// the tone or silence as the microphone is switched; the microphone goes
// back on air in the same stream (one login), the call timer runs, nothing
// is shown, and icecast2's error log holds nothing against the client.
#include <gtest/gtest.h>

#include <QLabel>
#include <QToolButton>
#include <chrono>
#include <string>
#include <vector>

#include "CZuzeLib.h"
#include "ConsoleWindowKit.h"
#include "IcecastPeer.h"
#include "MainWindow.h"
#include "StationProfile.h"
#include "TestApplication.h"
#include "ZuzeWindow.h"
#include "ZuzeWindowForm.h"
#include "livelib.h"
#include "shoutlib.h"

namespace {

constexpr double kToneHz = 1000;
constexpr double kToneLevel = 0.5;
constexpr char kStation[] = "Studio Feed";
constexpr char kMount[] = "/feed";
// A silent feed runs well past icecast2's source time-out.
constexpr int kPastSourceTimeoutMs = shouttest::IcecastOptions::kDefaultSourceTimeoutSeconds * 1000 + 5000;
// What a listener pulls after a switch; the last second of it is judged.
constexpr double kListenSeconds = 3;
// Encoded silence decodes to (almost) nothing.
constexpr double kSilencePeak = 0.001;
constexpr double kToneTolerance = 0.1;
constexpr int kMinuteMs = 60000;
constexpr int kFeedMinutes = 5;
// How often the mount list is read while the feed runs.
constexpr int kMountLookMs = 5000;

class StreamFeedWindowTest : public ConsoleWindowTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startOnStudio(kToneHz, kToneLevel));
        shouttest::IcecastOptions options;
        // A listener hears the stream from the moment it comes, not the
        // server's burst of what came before.
        options.burstSize = 0;
        icecast = std::make_unique<shouttest::IcecastPeer>(options);
        ASSERT_TRUE(icecast->start()) << icecast->log();
        station = consolekit::feedStation(kStation, QString("127.0.0.1:%1").arg(icecast->port()));
    }

    void TearDown() override {
        if (icecast) {
            EXPECT_EQ(icecast->sourceLogins(kMount), 1) << "one login for the whole feed";
            EXPECT_EQ(icecast->complaints(), std::vector<std::string>{});
        }
        ConsoleWindowTest::TearDown();
    }

    bool streaming() const {
        return ControlZuzeLib->m_callState.load() == CALL_CONNECTED && ControlZuzeLib->m_engine &&
               ControlZuzeLib->m_engine->StreamStatus() == SHOUTLIB_STREAMING;
    }
    bool mounted() const { return icecast->statusJson().find(kMount) != std::string::npos; }

    // The connect button connects the station; the microphone stays off.
    void connectStation() {
        consolekit::choose(console, &station);
        ui().ConnectButton->setChecked(true);
        ASSERT_TRUE(vexatest::processUntil([&] { return streaming(); }));
        EXPECT_FALSE(ui().MicButton->isChecked());
        EXPECT_FALSE(ControlZuzeLib->m_callButton.load());
    }

    void switchMic(bool on) {
        ui().MicButton->setChecked(on);
        EXPECT_TRUE(vexatest::processUntil([&] { return ControlZuzeLib->m_callButton.load() == on; }));
        EXPECT_TRUE(ui().ConnectButton->isChecked()) << "the feed stays connected";
    }

    // A listener hears the tone at its level while the microphone is on,
    // and silence while it is off.
    void expectHeard(bool onAir) {
        SCOPED_TRACE(onAir ? "microphone on" : "microphone off");
        const shouttest::Heard heard = shouttest::listenTo(*icecast, kMount, kListenSeconds, kToneHz);
        ASSERT_TRUE(heard.heard) << icecast->log();
        if (onAir) {
            EXPECT_NEAR(heard.tone, kToneLevel, kToneTolerance);
        } else {
            EXPECT_LT(heard.peak, kSilencePeak);
        }
    }

    // The feed runs for `ms`: streaming, connected, the mount listed at
    // every look, nothing shown, the call time going on.
    void watchFeed(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int unlisted = 0;
        while (std::chrono::steady_clock::now() < end) {
            const QString before = ui().connectTime->text();
            vexatest::processFor(kMountLookMs);
            if (!mounted()) ++unlisted;
            EXPECT_TRUE(streaming());
            EXPECT_TRUE(ui().ConnectButton->isChecked());
            EXPECT_NE(ui().connectTime->text(), before) << "the call time runs";
        }
        EXPECT_EQ(unlisted, 0) << "the mount was missing from the list " << unlisted << " times";
        EXPECT_TRUE(boxes->texts.isEmpty()) << boxes->texts.join(" | ").toStdString();
    }

    void disconnect() {
        ui().ConnectButton->setChecked(false);
        EXPECT_TRUE(vexatest::processUntil([&] { return ControlZuzeLib->m_callState.load() == CALL_IDLE; }));
        EXPECT_FALSE(ui().MicButton->isChecked());
        EXPECT_EQ(ControlZuzeLib->m_engine, nullptr);
    }

    std::unique_ptr<shouttest::IcecastPeer> icecast;
    StationProfile station{};
};

TEST_F(StreamFeedWindowTest, TheMicGoesOffAndOnAirInOneFeedPastTheSourceTimeOut) {
    ASSERT_NO_FATAL_FAILURE(connectStation());
    watchFeed(kPastSourceTimeoutMs);
    expectHeard(false);
    switchMic(true);
    expectHeard(true);
    switchMic(false);
    expectHeard(false);
    disconnect();
}

// The long run a user makes: five minutes, the microphone switched every
// minute, the mount listed all the time and the listener hearing each
// switch.
TEST_F(StreamFeedWindowTest, AFiveMinuteFeedSwitchingTheMicEveryMinute) {
    ASSERT_NO_FATAL_FAILURE(connectStation());
    for (int minute = 0; minute < kFeedMinutes; ++minute) {
        SCOPED_TRACE(minute);
        const auto start = std::chrono::steady_clock::now();
        const bool onAir = minute % 2 == 1;
        if (onAir != ControlZuzeLib->m_callButton.load()) switchMic(onAir);
        expectHeard(onAir);
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        watchFeed(kMinuteMs - static_cast<int>(spent.count()));
    }
    disconnect();
}

}  // namespace
