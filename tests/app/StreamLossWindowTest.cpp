// A feed to icecast2 from the console in the main window whose server goes
// away in the middle of the feed: killed, taking no more of the stream, or
// ending the source by its own time-out. The window shows the connect
// error of the broken stream (soon, for a server that closed it), the
// console's buttons come off, the call timer is gone and nothing stays on
// air, and the user can call again. What is no loss shows nothing: a
// server stopped (SIGSTOP) and continued, whose kernel took the stream
// meanwhile, and a relay in the path that takes one connection only and
// answers nothing else.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CZuzeLib.h"
#include "ConsoleWindowKit.h"
#include "IcecastPeer.h"
#include "MainWindow.h"
#include "SourceRelay.h"
#include "StationProfile.h"
#include "StreamLossBounds.h"
#include "TestApplication.h"
#include "ZuzeWindow.h"
#include "ZuzeWindowForm.h"
#include "livelib.h"
#include "shoutlib.h"

namespace {

constexpr double kToneHz = 1000;
constexpr double kToneLevel = 0.5;
constexpr int kOnAirMs = 20000;
using shouttest::kClosedSeenMs;
using shouttest::kStalledSeenMs;
// A server stopped for longer than its source time-out and the client's
// no-progress time, whose kernel takes the stream all the while.
constexpr int kLongStopMs = 15000;
// icecast2's source time-out in the tests' configuration, and a margin.
constexpr int kSourceTimeoutMs = shouttest::IcecastOptions::kDefaultSourceTimeoutSeconds * 1000;
constexpr int kTimeoutSeenWithinMs = kSourceTimeoutMs + 20000;
constexpr char kStation[] = "Studio Feed";

using Clock = std::chrono::steady_clock;

long long msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

class StreamLossWindowTest : public ConsoleWindowTest {
protected:
    using Relay = shouttest::SourceRelay;

    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startOnStudio(kToneHz, kToneLevel)); }

    bool streaming() const {
        return ControlZuzeLib->m_callState.load() == CALL_CONNECTED && ControlZuzeLib->m_engine &&
               ControlZuzeLib->m_engine->StreamStatus() == SHOUTLIB_STREAMING;
    }

    // The call button goes on air with the station.
    void goOnAir() {
        consolekit::choose(console, &station);
        ui().MicButton->setChecked(true);
        ASSERT_TRUE(vexatest::processUntil([&] { return streaming(); }));
        EXPECT_TRUE(ui().ConnectButton->isChecked());
    }

    // A fresh icecast2 and the call button on air with a station that feeds
    // it, through a relay of `mode` in front of it when one is given.
    void onAir(const Relay::Mode* mode = nullptr) {
        relay.reset();
        icecast = std::make_unique<shouttest::IcecastPeer>();
        ASSERT_TRUE(icecast->start()) << icecast->log();
        int port = icecast->port();
        if (mode) {
            relay = std::make_unique<Relay>(icecast->port(), *mode);
            ASSERT_TRUE(relay->listening());
            port = relay->port();
        }
        station = consolekit::feedStation(kStation, QString("127.0.0.1:%1").arg(port));
        ASSERT_NO_FATAL_FAILURE(goOnAir());
        vexatest::processFor(2000);
        ASSERT_TRUE(streaming());
    }
    void onAirThrough(Relay::Mode mode) { onAir(&mode); }

    // The call button off ends the feed.
    void offAir() {
        ui().MicButton->setChecked(false);
        EXPECT_TRUE(vexatest::processUntil([&] { return ControlZuzeLib->m_callState.load() == CALL_IDLE; }));
    }

    // A listener hears the studio's tone at its level from the one source.
    void expectToneHeard() {
        EXPECT_NE(icecast->statusJson().find("/feed"), std::string::npos) << icecast->statusJson();
        const shouttest::Heard heard = shouttest::listenTo(*icecast, "/feed", 3, kToneHz);
        EXPECT_TRUE(heard.heard);
        EXPECT_NEAR(heard.tone, kToneLevel, 0.1);
        EXPECT_EQ(icecast->sourceLogins("/feed"), 1);
    }

    // Waits at most `ms` for the window to show a message; when it did.
    Clock::time_point waitForMessage(int ms) {
        EXPECT_TRUE(vexatest::processUntil([&] { return !boxes->texts.isEmpty(); }, ms));
        return Clock::now();
    }

    // The window showed the connect error of the broken stream within
    // `withinMs` of `since`, and the connection has ended. Returns the
    // milliseconds it took.
    long long expectLostStreamShown(Clock::time_point since, int withinMs) {
        const long long took = msBetween(since, waitForMessage(withinMs + 10000));
        EXPECT_LE(took, withinMs);
        std::printf("lost stream shown after %lld ms\n", took);
        expectConnectionEnded();
        return took;
    }

    // The message was the connect error of the broken stream, and the
    // connection has ended.
    void expectConnectionEnded() {
        EXPECT_EQ(boxes->texts, QStringList{QStringLiteral("Can not logon to: %1\nError nr:-14").arg(kStation)});
        EXPECT_TRUE(vexatest::processUntil([&] {
            return !ui().MicButton->isChecked() && !ui().ConnectButton->isChecked() &&
                   ControlZuzeLib->m_engine == nullptr;
        }));
        EXPECT_EQ(ControlZuzeLib->m_callState.load(), CALL_IDLE);
        EXPECT_FALSE(ControlZuzeLib->m_callButton.load());
        // Shown once, and no call time is left behind.
        vexatest::processFor(500);
        EXPECT_EQ(boxes->texts.size(), 1);
        EXPECT_EQ(ui().connectTime->text(), QString());
        EXPECT_EQ(ui().Station->text(), QString(kStation));
        boxes->texts.clear();
    }

    // A healthy feed for `ms`: nothing shown, on air all the while.
    void expectOnAirFor(int ms) {
        vexatest::processFor(ms);
        EXPECT_TRUE(boxes->texts.isEmpty()) << boxes->texts.join(" | ").toStdString();
        EXPECT_TRUE(streaming());
        EXPECT_TRUE(ui().MicButton->isChecked());
        EXPECT_TRUE(ui().ConnectButton->isChecked());
    }

    std::unique_ptr<shouttest::IcecastPeer> icecast;
    std::unique_ptr<Relay> relay;
    StationProfile station{};
};

TEST_F(StreamLossWindowTest, AKilledServerEndsTheFeedAndTheUserCanCallAgain) {
    ASSERT_NO_FATAL_FAILURE(onAir());
    expectOnAirFor(kOnAirMs);
    EXPECT_NE(icecast->statusJson().find("/feed"), std::string::npos) << icecast->statusJson();

    icecast->kill();
    expectLostStreamShown(Clock::now(), kClosedSeenMs);

    // The server is back (on a port of its own): the call button goes on air again.
    ASSERT_NO_FATAL_FAILURE(onAir());
    offAir();
}

// icecast2 stopped (SIGSTOP) for longer than its own source time-out and
// the client's no-progress time, then continued: its kernel took the stream
// all the while, so nothing is lost and the feed goes on, heard by a
// listener, in the same source.
TEST_F(StreamLossWindowTest, AServerStoppedAndContinuedKeepsTheFeed) {
    ASSERT_NO_FATAL_FAILURE(onAir());
    icecast->freeze();
    expectOnAirFor(kLongStopMs);
    icecast->thaw();
    expectOnAirFor(3000);
    expectToneHeard();
    offAir();
}

// A server that takes nothing more (a relay in the path that stops reading,
// its receive buffer full): the stream makes no progress, and after ten
// seconds of that the window shows the lost connection.
TEST_F(StreamLossWindowTest, AServerThatTakesNoMoreEndsTheFeed) {
    ASSERT_NO_FATAL_FAILURE(onAirThrough(Relay::Mode::Forward));
    relay->stopReading();
    const long long took = expectLostStreamShown(Clock::now(), kStalledSeenMs);
    RecordProperty("server_taking_no_more_seen_ms", std::to_string(took));
}

// A relay that stops handing the server the stream: icecast2 ends the
// source by its own time-out and closes the connection, and the window
// shows it soon after, well before a time-out of the client's own could.
TEST_F(StreamLossWindowTest, AServerThatTimesTheSourceOutEndsTheFeed) {
    ASSERT_NO_FATAL_FAILURE(onAirThrough(Relay::Mode::Forward));
    relay->stopForwarding();
    const Clock::time_point shown = waitForMessage(kTimeoutSeenWithinMs);
    const Clock::time_point closed = relay->serverClosedAt();
    ASSERT_NE(closed, Clock::time_point{}) << "icecast2 ended the source" << icecast->log();
    const long long afterClose = msBetween(closed, shown);
    EXPECT_LE(afterClose, kClosedSeenMs);
    std::printf("source time-out shown %lld ms after the server closed\n", afterClose);
    expectConnectionEnded();
}

// A relay (a firewall, a proxy) that lets one connection through and
// takes but never answers any other: the feed runs on, since nothing but
// the source connection tells the client about the server.
TEST_F(StreamLossWindowTest, ARelayThatTakesOneConnectionOnlyKeepsTheFeed) {
    ASSERT_NO_FATAL_FAILURE(onAirThrough(Relay::Mode::OneConnection));
    // The source and the title update at the login.
    const int connections = relay->accepted();
    EXPECT_LE(connections, 2);
    expectOnAirFor(kOnAirMs);
    EXPECT_EQ(relay->accepted(), connections) << "no other connection while the feed runs";
    expectToneHeard();
    EXPECT_EQ(icecast->complaints(), std::vector<std::string>{});
    offAir();
}

}  // namespace
