// Feeds that receive nothing by design keep running, with the program's
// own settings (the settings model, which forces the RTP time-out option
// on, pushed into the controller as the main window pushes it) and a
// console that hangs up on a receive time-out as the real one does: a
// minute's Icecast feed to icecast2 and a minute's plain RTP feed to a
// receive-only ffmpeg stay up, the no-audio status showing. What should
// receive still ends on the time-out: a plain RTP station whose return
// stream stops, and a SIP call whose media stop.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "G722ToneSender.h"
#include "IcecastPeer.h"
#include "LostPathRelay.h"
#include "ProgramConsole.h"
#include "ReceiveOnlyFfmpeg.h"
#include "SippPeer.h"
#include "SourceRelay.h"
#include "StreamLossBounds.h"
#include "WaveFiles.h"
#include "livelib.h"
#include "shoutlib.h"

using namespace ctltest;
using vexatest::PeerProcess;

namespace {

constexpr int kFeedSeconds = 60;
constexpr double kToneHz = 1000;
constexpr double kToneLevel = 0.5;
constexpr int kL16Rate = 44100;  // L16 at 44.1 kHz goes out as the static payload types 10 and 11
constexpr int kL16StereoPayloadType = 10;
// The studio's buffers of 256 frames at 48 kHz.
constexpr int kStudioPeriodsPerSecond = 48000 / 256;

long long msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Polls as the console does for `seconds` of a feed, which stays up all
// the while: no time-out ends it, though the no-audio status shows.
void expectFeedStaysUp(ProgramConsole& program, int seconds) {
    program.console->pollUntil([] { return false; }, seconds * 1000);
    EXPECT_EQ(program.timeouts.load(), 0) << "no receive time-out ends the feed";
    EXPECT_GT(program.noAudioShown.load(), 0) << "the no-audio status shows";
    EXPECT_EQ(program.connectionsLost.load(), 0);
    EXPECT_TRUE(program.console->boxes.empty()) << "no message";
    EXPECT_TRUE(program.lib().m_callButton.load());
    EXPECT_EQ(program.lib().m_callState.load(), CALL_CONNECTED);
}

// The studio's tone, also at the rate of the L16 stations.
VirtualDeviceConfig toneStudio() {
    VirtualDeviceConfig d = ctltest::toneStudio(kToneHz, kToneLevel);
    d.rates = {{kL16Rate, kL16Rate}, {48000, 48000}};
    return d;
}

}  // namespace

TEST(OneWayFeed, TheProgramsSettingsTurnTheRtpTimeOutOn) {
    ProgramConsole program(vexatest::studioDevice());
    EXPECT_GT(program.lib().m_rtpTimeout, 0) << "the case the feeds below must survive";
}

TEST(OneWayFeed, AMinutesIcecastFeedStaysUp) {
    shouttest::IcecastPeer icecast;
    ASSERT_TRUE(icecast.start()) << icecast.log();
    ProgramConsole program(toneStudio());
    StationProfile s = streamStation(PROTOCOL_ICECAST, icecast.port());
    program.lib().NewProfile(&s);
    ASSERT_EQ(program.lib().Connect(true), QString());
    ASSERT_EQ(program.lib().Mic(true), QString());
    expectFeedStaysUp(program, kFeedSeconds);
    ASSERT_NE(program.lib().m_engine, nullptr);
    EXPECT_EQ(program.lib().m_engine->StreamStatus(), SHOUTLIB_STREAMING);
    // The server still has the source, and a listener gets the stream now.
    EXPECT_NE(icecast.statusJson().find("/feed"), std::string::npos) << icecast.statusJson();
    std::string head;
    shouttest::runWithTimeout("curl -s -m 2 " + icecast.url("/feed") + " | head -c 4096 | wc -c", 10, &head);
    EXPECT_EQ(std::atoi(head.c_str()), 4096) << head;
    EXPECT_EQ(program.lib().Connect(false), QString());
}

// A streaming server that goes away (killed) or takes no more (behind a
// relay that stops reading) in the middle of a feed: the poll ends the
// connection with the connect error of the streaming client's code, as the
// failed connect of that code would show it, and the console's buttons come
// off; a killed server well before any time-out of the client could, one
// that takes no more once the stream made no progress for ten seconds. A
// server killed while nothing is written (the studio's clock stands still
// after a few blocks) is seen by the poll's look at the connection alone:
// no send follows that could fail.
TEST(OneWayFeed, ABrokenStreamEndsTheConnectionWithTheConnectError) {
    struct Case {
        const char* what;
        int protocol;
        bool takesNoMore;
        bool nothingWritten;
        int withinMs;
    };
    const Case cases[] = {
        {"Icecast server killed", PROTOCOL_ICECAST, false, false, shouttest::kClosedSeenMs},
        {"Shoutcast server killed", PROTOCOL_SHOUTCAST, false, false, shouttest::kClosedSeenMs},
        {"Icecast server killed while nothing is written", PROTOCOL_ICECAST, false, true, shouttest::kClosedSeenMs},
        {"Icecast server taking no more", PROTOCOL_ICECAST, true, false, shouttest::kStalledSeenMs},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        shouttest::IcecastOptions options;
        if (k.protocol == PROTOCOL_SHOUTCAST) options.shoutcastMount = "/feed";
        shouttest::IcecastPeer icecast(options);
        ASSERT_TRUE(icecast.start()) << icecast.log();
        shouttest::SourceRelay relay(icecast.port(), shouttest::SourceRelay::Mode::Forward);
        ProgramConsole program(toneStudio());
        // The studio's periods run only when the test steps them.
        if (k.nothingWritten) {
            ASSERT_EQ(program.console->backend->configure(VirtualAudioConfig{true, {toneStudio()}}), AUDIO_OK);
        }
        StationProfile s = streamStation(k.protocol, k.takesNoMore ? relay.port() : icecast.port());
        program.lib().NewProfile(&s);
        ASSERT_EQ(program.lib().Connect(true), QString());
        ASSERT_EQ(program.lib().Mic(true), QString());
        ASSERT_TRUE(program.console->pollUntil(
            [&] { return program.lib().m_engine && program.lib().m_engine->StreamStatus() == SHOUTLIB_STREAMING; },
            10000))
            << icecast.log();
        ASSERT_TRUE(program.console->boxes.empty());
        if (k.nothingWritten) {
            // Half a second of the tone goes out, then nothing.
            ASSERT_GT(program.console->backend->step("Studio", true, kStudioPeriodsPerSecond / 2), 0);
            program.console->pollUntil([] { return false; }, 500);
        }

        if (k.takesNoMore)
            relay.stopReading();
        else
            icecast.kill();
        const auto lost = std::chrono::steady_clock::now();
        EXPECT_TRUE(program.console->pollUntil([&] { return !program.console->boxes.empty(); }, k.withinMs + 10000));
        const long long took = msSince(lost);
        std::printf("%s: shown after %lld ms\n", k.what, took);
        EXPECT_LE(took, k.withinMs);
        EXPECT_TRUE(program.console->pollUntil([&] { return program.connectionsLost.load() > 0; }, 5000));
        ASSERT_EQ(program.console->boxes.size(), 1u);
        EXPECT_EQ(program.console->boxes[0].first, QStringLiteral("Connect error"));
        EXPECT_EQ(program.console->boxes[0].second, QStringLiteral("Can not logon to: Studio B\nError nr:-14"));
        EXPECT_EQ(program.lib().m_callState.load(), CALL_IDLE);
        EXPECT_FALSE(program.lib().m_callButton.load());
        EXPECT_EQ(program.lib().m_engine, nullptr) << "nothing stays on";
        // Reported once.
        program.console->pollUntil([] { return false; }, 500);
        EXPECT_EQ(program.console->boxes.size(), 1u);
        EXPECT_EQ(program.connectionsLost.load(), 1);
    }
}

// The path to the server is lost: the link to it goes down, so nothing
// comes back, not even a reset. The stream's connection times out (its
// user time-out of ten seconds) and ends as a broken stream does. The
// server sits behind a relay whose listening end is in a network namespace
// of its own, reached over a virtual link.
TEST(OneWayFeed, ALostPathEndsTheConnection) {
    shouttest::IcecastPeer icecast;
    ASSERT_TRUE(icecast.start()) << icecast.log();
    LostPathRelay relay(icecast.port());
    ASSERT_TRUE(relay.ok());

    ProgramConsole program(toneStudio());
    StationProfile s = streamStation(PROTOCOL_ICECAST, relay.port(), relay.host());
    program.lib().NewProfile(&s);
    ASSERT_EQ(program.lib().Connect(true), QString());
    ASSERT_EQ(program.lib().Mic(true), QString());
    ASSERT_TRUE(program.console->pollUntil(
        [&] { return program.lib().m_engine && program.lib().m_engine->StreamStatus() == SHOUTLIB_STREAMING; },
        10000));
    program.console->pollUntil([] { return false; }, 2000);
    ASSERT_TRUE(program.console->boxes.empty());
    ASSERT_NE(icecast.statusJson().find("/feed"), std::string::npos) << icecast.log();

    ASSERT_TRUE(relay.cutPath());
    const auto lost = std::chrono::steady_clock::now();
    EXPECT_TRUE(program.console->pollUntil([&] { return !program.console->boxes.empty(); },
                                           shouttest::kLostPathSeenMs + 10000));
    const long long took = msSince(lost);
    std::printf("lost path shown after %lld ms\n", took);
    EXPECT_LE(took, shouttest::kLostPathSeenMs);
    EXPECT_TRUE(program.console->pollUntil([&] { return program.connectionsLost.load() > 0; }, 5000));
    ASSERT_EQ(program.console->boxes.size(), 1u);
    EXPECT_EQ(program.console->boxes[0].second, QStringLiteral("Can not logon to: Studio B\nError nr:-14"));
    EXPECT_EQ(program.lib().m_callState.load(), CALL_IDLE);
    EXPECT_EQ(program.lib().m_engine, nullptr);
}

// A feed connected without the call button carries silence from the login
// on, and the call button puts the input on air in the same stream: past
// icecast2's source time-out (10 s) the server keeps the source, and the
// call button switches neither the login nor the audio devices.
TEST(OneWayFeed, AFeedWithTheCallButtonOffCarriesSilence) {
    shouttest::IcecastOptions options;
    options.burstSize = 0;
    shouttest::IcecastPeer icecast(options);
    ASSERT_TRUE(icecast.start()) << icecast.log();
    ProgramConsole program(toneStudio());
    StationProfile s = streamStation(PROTOCOL_ICECAST, icecast.port());
    program.lib().NewProfile(&s);
    ASSERT_EQ(program.lib().Connect(true), QString());
    EXPECT_EQ(program.lib().m_callState.load(), CALL_CONNECTED);
    EXPECT_FALSE(program.lib().m_callButton.load());
    EXPECT_TRUE(AudioIsOn.load()) << "the feed runs from the login on";
    program.console->pollUntil([] { return false; }, 12000);
    EXPECT_TRUE(program.console->boxes.empty());
    EXPECT_NE(icecast.statusJson().find("/feed"), std::string::npos) << icecast.log();
    shouttest::Heard heard = shouttest::listenTo(icecast, "/feed", 3, kToneHz);
    ASSERT_TRUE(heard.heard) << icecast.log();
    EXPECT_LT(heard.peak, 0.001);

    livelib* engine = program.lib().m_engine;
    ASSERT_EQ(program.lib().Mic(true), QString());
    heard = shouttest::listenTo(icecast, "/feed", 3, kToneHz);
    EXPECT_NEAR(heard.tone, kToneLevel, 0.1);
    ASSERT_EQ(program.lib().Mic(false), QString());
    EXPECT_EQ(program.lib().m_engine, engine) << "the same engine and stream";
    EXPECT_TRUE(AudioIsOn.load());
    EXPECT_EQ(program.lib().m_callState.load(), CALL_CONNECTED);
    heard = shouttest::listenTo(icecast, "/feed", 3, kToneHz);
    EXPECT_LT(heard.peak, 0.001);
    EXPECT_EQ(icecast.sourceLogins("/feed"), 1);
    EXPECT_EQ(icecast.complaints(), std::vector<std::string>{});

    EXPECT_EQ(program.lib().Connect(false), QString());
    EXPECT_FALSE(AudioIsOn.load());
    EXPECT_EQ(program.lib().m_engine, nullptr);
    EXPECT_FALSE(program.lib().m_inputMuted);
}

TEST(OneWayFeed, AMinutesRtpFeedToAReceiveOnlyDecoderStaysUp) {
    ASSERT_TRUE(vexatest::haveProgram("ffmpeg")) << "ffmpeg is a required test peer";
    vexatest::ScratchDir dir("vexa-feed");
    PeerProcess ffmpeg;
    const int port = StartReceiveOnlyFfmpeg(ffmpeg, dir, kL16StereoPayloadType, kL16Rate, 2);
    ASSERT_NE(0, port) << ffmpeg.log();

    ProgramConsole program(toneStudio());
    StationProfile s = makeStation(("127.0.0.1:" + std::to_string(port)).c_str(), PROTOCOL_RTP, CODEC_L16);
    s.channels = 2;
    s.sampleRate = kL16Rate;
    s.bitrate = kL16Rate * 2 * 16;
    program.lib().NewProfile(&s);
    ASSERT_EQ(program.lib().Connect(true), QString());
    ASSERT_EQ(program.lib().Mic(true), QString());
    expectFeedStaysUp(program, kFeedSeconds);
    EXPECT_EQ(program.lib().Connect(false), QString());
    ffmpeg.stop();
    // ffmpeg decoded the tone for (nearly) the whole minute.
    const std::string raw = vexatest::readFile(dir.file("out.raw"));
    std::vector<int32_t> samples(raw.size() / 4);
    std::memcpy(samples.data(), raw.data(), samples.size() * 4);
    const size_t window = kL16Rate * 2;  // one second of both channels
    int seconds = 0;
    for (size_t from = 0; from + window <= samples.size(); from += window)
        seconds += vexatest::ToneAmplitude(samples.data() + from, kL16Rate, 2, kToneHz, kL16Rate) > kToneLevel / 2;
    EXPECT_GE(seconds, kFeedSeconds - 5) << ffmpeg.log();
}

TEST(OneWayFeed, AStationWhoseReturnStreamStopsStillTimesOut) {
    Peer peer;
    ProgramConsole program(vexatest::studioDevice());
    StationProfile s = makeStation(("127.0.0.1:" + std::to_string(peer.port())).c_str(), PROTOCOL_RTP, CODEC_G722);
    s.sampleRate = 16000;
    program.lib().NewProfile(&s);
    ASSERT_EQ(program.lib().Connect(true), QString());
    ASSERT_EQ(program.lib().Mic(true), QString());
    G722ToneSender stream(kToneHz, 0x0BADCAFE);
    const int local = program.console->c.localPort();
    for (int i = 0; i < 50; ++i) {
        peer.sendTo(local, stream.next());
        waitFor([] { return false; }, kPacketMs);
    }
    // The peer falls silent: the console is told and hangs up.
    ASSERT_TRUE(program.console->pollUntil([&] { return program.timeouts.load() > 0; }, 15000));
    EXPECT_FALSE(program.lib().m_callButton.load());
}

TEST(OneWayFeed, ACallWhoseMediaStopStillTimesOut) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    START_KAMAILIO(kamailio);
    ProgramConsole program(vexatest::studioDevice());
    Peer media("127.0.0.1", 0);
    vexatest::SippPeer caller;
    ASSERT_NO_FATAL_FAILURE(
        answerCallFrom(*program.console, kamailio, caller, MediaCall::Staying("127.0.0.1", media.port())));
    G722ToneSender stream(kToneHz, 0x0BADCAFE);
    const int local = program.console->c.localPort();
    const std::string to = program.console->c.localAddress();
    for (int i = 0; i < 50; ++i) {
        media.sendTo(to, local, stream.next());
        waitFor([] { return false; }, kPacketMs);
    }
    // The media stop; the call ends after the RTP time-out.
    ASSERT_TRUE(program.console->pollUntil([&] { return program.timeouts.load() > 0; }, 20000));
    EXPECT_NE(program.lib().m_callState.load(), CALL_CONNECTED);
}
