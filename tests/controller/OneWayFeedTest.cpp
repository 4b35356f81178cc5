// Feeds that receive nothing by design keep running, with the program's
// own settings (the settings model, which forces the RTP time-out option
// on, pushed into the controller as the main window pushes it) and a
// console that hangs up on a receive time-out as the real one does: a
// minute's Icecast feed to icecast2 and a minute's plain RTP feed to a
// receive-only ffmpeg stay up, the no-audio status showing. What should
// receive still ends on the time-out: a plain RTP station whose return
// stream stops, and a SIP call whose media stop.
#include <gtest/gtest.h>

#include <QSettings>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

#include "AesCloak.h"
#include "ControllerOptions.h"
#include "G722ToneSender.h"
#include "IcecastPeer.h"
#include "IsolatedHome.h"
#include "MachineId.h"
#include "NetNamespace.h"
#include "Options.h"
#include "PolledConsole.h"
#include "ReceiveOnlyFfmpeg.h"
#include "PortableMode.h"
#include "SippPeer.h"
#include "SourceRelay.h"
#include "WaveFiles.h"
#include "inisettings.h"
#include "livelib.h"
#include "shoutlib.h"

using namespace ctltest;
using vexatest::PeerProcess;

namespace {

constexpr int kFeedSeconds = 60;
constexpr int kLedNoAudio = 4;
constexpr const char* kMachineId = "000102030405060708090a0b0c0d0e0f";
constexpr double kToneHz = 1000;
constexpr double kToneLevel = 0.5;
constexpr int kL16Rate = 44100;  // L16 at 44.1 kHz goes out as the static payload types 10 and 11
constexpr int kL16StereoPayloadType = 10;

long long msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The settings of a fresh installation, read by the settings model from a
// store in a home of its own, and a console that acts on what the
// controller reports as the program's console does.
struct ProgramConsole {
    vexatest::IsolatedHome home{"vexa-feed"};
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<Console> console;
    std::unique_ptr<Options> options;
    std::atomic<int> timeouts{0};
    std::atomic<int> noAudioShown{0};
    std::atomic<int> connectionsLost{0};

    explicit ProgramConsole(const VirtualDeviceConfig& device) {
        app();
        setenv("VEXA_MACHINE_ID", kMachineId, 1);
        LoadMachineId();
        settings = std::make_unique<QSettings>(QString::fromStdString(home.configHome()) + "/Quorvan/v4all.conf",
                                               QSettings::IniFormat);
        // The one setting of its own: the calls' media ports from a free
        // port on, not from 5004 where every test's calls would meet.
        settings->setValue("Options/RTPPort", QString::number(vexatest::freePort(vexatest::Proto::Udp)));
        inisettings = settings.get();
        USBdrive = false;
        initAesCloak();
        options = std::make_unique<Options>();
        console = std::make_unique<Console>(3, 20, device);
        applyOptions();
        CZuzeLib& lib = console->c.lib;
        // The console drops the call button on a receive time-out (the
        // reports reach it queued).
        QObject::connect(
            &lib, &CZuzeLib::UpdateCall, &lib,
            [this, &lib](QString, int code) {
                if (code == CALLCODE_RECEIVE_TIMEOUT) {
                    ++timeouts;
                    lib.Mic(false);
                } else if (code == CALLCODE_SRT_LOST) {
                    // The connect button released: it hangs up and frees
                    // the call button it was pressed by.
                    ++connectionsLost;
                    lib.Connect(false);
                    lib.Mic(false);
                }
            },
            Qt::QueuedConnection);
        QObject::connect(&lib, &CZuzeLib::DrawLED, &lib, [this](int v) {
            if (v == kLedNoAudio) ++noAudioShown;
        });
    }
    ~ProgramConsole() {
        console.reset();
        options.reset();
        inisettings = nullptr;
        unsetenv("VEXA_MACHINE_ID");
    }
    // What the main window pushes into the controller from the settings.
    void applyOptions() { ApplyOptionsToController(*options, console->c.lib); }
    CZuzeLib& lib() { return console->c.lib; }
    // Polls as the console does for `seconds` of a feed, which stays up all
    // the while: no time-out ends it, though the no-audio status shows.
    void runFeed(int seconds) {
        console->pollUntil([] { return false; }, seconds * 1000);
        EXPECT_EQ(timeouts.load(), 0) << "no receive time-out ends the feed";
        EXPECT_GT(noAudioShown.load(), 0) << "the no-audio status shows";
        EXPECT_EQ(connectionsLost.load(), 0);
        EXPECT_TRUE(console->boxes.empty()) << "no message";
        EXPECT_TRUE(lib().m_callButton.load());
        EXPECT_EQ(lib().m_callState.load(), CALL_CONNECTED);
    }
};

// A station that streams the tone to icecast2 (its Icecast mount, or its
// Shoutcast port above the server's) at host.
StationProfile streamStation(int protocol, int port, const std::string& host = "127.0.0.1") {
    StationProfile s = makeStation((host + ":" + std::to_string(port)).c_str(), protocol, 0);
    std::snprintf(s.mount, sizeof s.mount, "/feed");
    std::snprintf(s.user, sizeof s.user, "source");
    std::snprintf(s.password, sizeof s.password, "srcpass");
    s.channels = 2;
    s.bitrate = 128000;
    return s;
}

VirtualDeviceConfig toneStudio() {
    VirtualDeviceConfig d = vexatest::studioDevice();
    d.rates = {{kL16Rate, kL16Rate}, {48000, 48000}};
    VirtualInputSource tone;
    tone.kind = VirtualInputSource::Kind::Tone;
    tone.frequency = kToneHz;
    tone.level = kToneLevel;
    d.sources = {tone, tone};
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
    program.runFeed(kFeedSeconds);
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
// off; a killed server at once, one that takes no more once the stream made
// no progress for ten seconds.
TEST(OneWayFeed, ABrokenStreamEndsTheConnectionWithTheConnectError) {
    struct Case {
        const char* what;
        int protocol;
        bool takesNoMore;
        int withinMs;
    };
    const Case cases[] = {
        {"Icecast server killed", PROTOCOL_ICECAST, false, 1000},
        {"Shoutcast server killed", PROTOCOL_SHOUTCAST, false, 1000},
        {"Icecast server taking no more", PROTOCOL_ICECAST, true, 30000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        shouttest::IcecastOptions options;
        if (k.protocol == PROTOCOL_SHOUTCAST) options.shoutcastMount = "/feed";
        shouttest::IcecastPeer icecast(options);
        ASSERT_TRUE(icecast.start()) << icecast.log();
        shouttest::SourceRelay relay(icecast.port(), shouttest::SourceRelay::Mode::Forward);
        ProgramConsole program(toneStudio());
        StationProfile s = streamStation(k.protocol, k.takesNoMore ? relay.port() : icecast.port());
        program.lib().NewProfile(&s);
        ASSERT_EQ(program.lib().Connect(true), QString());
        ASSERT_EQ(program.lib().Mic(true), QString());
        ASSERT_TRUE(program.console->pollUntil(
            [&] { return program.lib().m_engine && program.lib().m_engine->StreamStatus() == SHOUTLIB_STREAMING; },
            10000))
            << icecast.log();
        ASSERT_TRUE(program.console->boxes.empty());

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
// comes back, not even a reset. The stream's connection times out within
// twelve seconds and ends as a broken stream does. The server sits behind
// a relay whose listening end is in a network namespace of its own,
// reached over a virtual link.
TEST(OneWayFeed, ALostPathEndsTheConnectionWithinTwelveSeconds) {
    shouttest::IcecastPeer icecast;
    ASSERT_TRUE(icecast.start()) << icecast.log();
    NetNamespace ns;
    ASSERT_TRUE(ns.ok());
    const std::string link = "vf" + std::to_string(getpid());
    const std::string subnet = "10.56." + std::to_string(getpid() % 250) + ".";
    const std::string ours = subnet + "1";
    const std::string theirs = subnet + "2";
    ASSERT_EQ(vexatest::runCommand("ip link add " + link + " type veth peer name " + link + "p netns " + ns.name()),
              0);
    struct LinkEnd {
        std::string name;
        ~LinkEnd() { vexatest::runCommand("ip link del " + name + " 2>/dev/null"); }
    } end{link};
    ASSERT_EQ(vexatest::runCommand("ip addr add " + ours + "/30 dev " + link + " && ip link set " + link + " up"), 0);
    ASSERT_TRUE(ns.ip("addr add " + theirs + "/30 dev " + link + "p") && ns.ip("link set " + link + "p up"));
    int listener = -1;
    ns.run([&] {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, theirs.c_str(), &a.sin_addr);
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(listener);
            listener = -1;
        }
    });
    ASSERT_GE(listener, 0);
    shouttest::SourceRelay relay(icecast.port(), shouttest::SourceRelay::Mode::Forward, listener);
    ASSERT_TRUE(relay.listening());

    ProgramConsole program(toneStudio());
    StationProfile s = streamStation(PROTOCOL_ICECAST, relay.port(), theirs);
    program.lib().NewProfile(&s);
    ASSERT_EQ(program.lib().Connect(true), QString());
    ASSERT_EQ(program.lib().Mic(true), QString());
    ASSERT_TRUE(program.console->pollUntil(
        [&] { return program.lib().m_engine && program.lib().m_engine->StreamStatus() == SHOUTLIB_STREAMING; },
        10000));
    program.console->pollUntil([] { return false; }, 2000);
    ASSERT_TRUE(program.console->boxes.empty());
    ASSERT_NE(icecast.statusJson().find("/feed"), std::string::npos) << icecast.log();

    ASSERT_TRUE(ns.ip("link set " + link + "p down"));
    const auto lost = std::chrono::steady_clock::now();
    EXPECT_TRUE(program.console->pollUntil([&] { return !program.console->boxes.empty(); }, 30000));
    const long long took = msSince(lost);
    std::printf("lost path shown after %lld ms\n", took);
    EXPECT_LE(took, 12000);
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
    program.runFeed(kFeedSeconds);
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
