// The controller's initial record fed to the engine, as the controller does
// when it starts a connection.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CodecId.h"
#include "ConnectionDefaults.h"
#include "EngineGate.h"
#include "StationProfile.h"
#include "livelib.h"
#include "StationProtocol.h"
#include "zuze2lib.h"

namespace {

bool discard(uint8_t*, int) { return true; }

struct Controller {
    ConnectionDefaults defaults;
    char sipServer[256] = "alice@sip.example.org:5060";
    StationProfile station{};
    initlive record{};

    Controller() {
        defaults.user = "reporter";
        defaults.password = "configured";
        FillInitialEngineRecord(record, defaults, discard);
        record.sipServer = sipServer;
        record.displayName = "Reporter";
    }
    void choose(const StationProfile& s) {
        station = s;
        record.station = &station;
    }
};

StationProfile makeStation() {
    StationProfile s;
    std::memset(&s, 0, sizeof s);
    std::strcpy(s.name, "Studio A");
    std::strcpy(s.server, "studio.example.org:5004");
    std::strcpy(s.user, "Default user");
    std::strcpy(s.password, "unused");
    s.protocol = PROTOCOL_RTP;
    s.encoder = CODEC_MP2;
    s.bitrate = 128000;
    s.channels = 2;
    s.sampleRate = 48000;
    s.jitterBuffer = 100;
    return s;
}

}  // namespace

TEST(EngineInit, RecordTable) {
    struct Case {
        const char* what;
        int sampleRate, channels, bitrate;
        const char* user;
        const char* streamTitle;
        int wantRate, wantChannels, wantBitrate;
        bool wantDefaultAccount;
        const char* wantTitle;
    };
    const Case cases[] = {
        {"zeros get defaults", 0, 0, 0, "Default user", "", 48000, 1, 64000, true, "Studio A"},
        {"channels 200 is negative", 44100, static_cast<int8_t>(200), 96000, "Default user", "News",
         44100, 1, 96000, true, "News"},
        {"default user in capitals", 48000, 2, 128000, "DEFAULT user", "", 48000, 2, 128000, true,
         "Studio A"},
        {"own user", 48000, 2, 128000, "alice", "Live", 48000, 2, 128000, false, "Live"},
        {"negative channels", 32000, -3, 64000, "alice", "", 32000, 1, 64000, false, "Studio A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Controller ctl;
        StationProfile s = makeStation();
        s.sampleRate = c.sampleRate;
        s.channels = static_cast<int8_t>(c.channels);
        s.bitrate = c.bitrate;
        std::strcpy(s.user, c.user);
        std::strcpy(s.password, "stationpw");
        std::strcpy(s.streamTitle, c.streamTitle);
        ctl.choose(s);

        livelib engine;
        ASSERT_EQ(engine.Init(&ctl.record), 0);
        EXPECT_EQ(ctl.record.networkRate, c.wantRate);
        EXPECT_EQ(ctl.record.channels, c.wantChannels);
        EXPECT_EQ(ctl.record.bitrate, c.wantBitrate);
        EXPECT_STREQ(ctl.record.streamTitle, c.wantTitle);
        if (c.wantDefaultAccount) {
            EXPECT_STREQ(ctl.record.user, "reporter");
            EXPECT_STREQ(ctl.record.password, "configured");
            EXPECT_STREQ(ctl.record.sipServer, "alice@sip.example.org:5060");
            EXPECT_STREQ(ctl.record.displayName, "Reporter");
        } else {
            EXPECT_STREQ(ctl.record.user, c.user);
            EXPECT_STREQ(ctl.record.password, "stationpw");
            EXPECT_STREQ(ctl.record.sipServer, "");
            EXPECT_EQ(ctl.record.displayName, nullptr);
        }
        EXPECT_EQ(ctl.record.returnCodec, -1);
        EXPECT_EQ(ctl.record.receiveStatus, RECEIVE_RESET);
        ASSERT_NE(ctl.record.codecConfigText, nullptr);
        EXPECT_STREQ(ctl.record.codecConfigText, "");
    }
}

TEST(EngineInit, StationFieldsReachTheRecord) {
    Controller ctl;
    StationProfile s = makeStation();
    s.qos = 0x2e;
    s.frames = 3;
    s.reqChannels = 2;
    s.reqBitrate = 256000;
    s.reqSampleRate = 32000;
    s.protocol = PROTOCOL_SIP;
    s.encoder = CODEC_G711_A;
    s.ptime = 10;
    s.opusCbr = 1;
    s.jitterBuffer = 100u | (200u << 16);
    s.compMode = 1;
    s.compCodec = 2;
    s.compBitrate = 192000;
    std::strcpy(s.mount, "/live");
    std::strcpy(s.description, "desc");
    std::strcpy(s.stunServer, "stun.example.org");
    std::strcpy(s.sdpAttributes, "a=x\n");
    std::strcpy(s.webcode, "web");
    ctl.choose(s);

    livelib engine;
    engine.Init(&ctl.record);
    const initlive& r = ctl.record;
    EXPECT_EQ(r.qos, 0x2e);
    EXPECT_EQ(r.frames, 3);
    EXPECT_EQ(r.returnChannels, 2);
    EXPECT_EQ(r.returnBitrate, 256000);
    EXPECT_EQ(r.returnRate, 32000);
    EXPECT_EQ(r.protocol, 34);
    EXPECT_EQ(r.codec, 7);
    EXPECT_EQ(r.ptime, 10);
    EXPECT_EQ(r.opusCbr, 1);
    EXPECT_EQ(r.jitterBuffer, static_cast<int32_t>(100u | (200u << 16)));
    EXPECT_EQ(r.compMode, 1);
    EXPECT_EQ(r.compCodec, 2);
    EXPECT_EQ(r.compBitrate, 192000);
    EXPECT_STREQ(r.server, "studio.example.org:5004");
    EXPECT_STREQ(r.mount, "/live");
    EXPECT_STREQ(r.description, "desc");
    EXPECT_STREQ(r.stunServer, "stun.example.org");
    EXPECT_STREQ(r.sdpAttributes, "a=x\n");
    EXPECT_STREQ(r.webcode, "web");
    // Texts point into the controller's own copy of the station.
    EXPECT_EQ(r.server, ctl.station.server);
    // Without a receive path the jitter setting is the station's, unchanged.
    EXPECT_EQ(engine.GetCurrentJitterBuffer(), static_cast<int>(100u | (200u << 16)));
}

TEST(EngineInit, WithoutStationTheControllerValuesStay) {
    Controller ctl;
    livelib engine;
    engine.Init(&ctl.record);
    EXPECT_EQ(ctl.record.networkRate, 44100);
    EXPECT_EQ(ctl.record.channels, 1);
    EXPECT_EQ(ctl.record.bitrate, 64000);
    EXPECT_EQ(ctl.record.protocol, 32);
    // The program has no mount or texts of its own: they are settings.
    EXPECT_STREQ(ctl.record.mount, "");
    EXPECT_STREQ(ctl.record.description, "");
    EXPECT_STREQ(ctl.record.streamTitle, "");
    EXPECT_STREQ(ctl.record.server, "");
}

TEST(EngineInit, DefaultsComeFromTheDefaultsRecord) {
    ConnectionDefaults d;
    d.user = "reporter";
    d.password = "configured";
    d.server = "echo.example.org:5004";
    initlive r;
    FillInitialEngineRecord(r, d, discard);
    EXPECT_STREQ(r.user, "reporter");
    EXPECT_STREQ(r.password, "configured");
    EXPECT_STREQ(r.server, "echo.example.org:5004");
    EXPECT_EQ(r.pack, 11);
    EXPECT_EQ(r.decodeAheadMs, 20);
    EXPECT_EQ(r.outputDeviceChannels, 2);
    EXPECT_EQ(r.levelTc2Ms, 300);
    EXPECT_EQ(r.sendCallback, &discard);
}

TEST(EngineInit, MonitorLatencyFollowsDecodeAhead) {
    Controller ctl;
    ctl.record.inputRate = 44100;
    livelib engine;
    engine.Init(&ctl.record);
    EXPECT_EQ(engine.body()->monitorLatencyFrames(), 44100 / 200);
    ctl.record.decodeAheadMs = 0;
    engine.Init(&ctl.record);
    EXPECT_EQ(engine.body()->monitorLatencyFrames(), 0);
}

TEST(EngineOptions, DefaultsAndStorage) {
    livelib engine;
    zuze2lib* body = engine.body();
    for (int o = 0; o < OPTION_COUNT; ++o) {
        int want = (o == 11 || o == 12 || o == 17) ? 1 : 0;
        EXPECT_EQ(body->storedOption(o), want) << "option " << o;
    }
    // Options that are only forwarded are not kept.
    for (int o : {4, 10, 14, 16, 22}) {
        engine.setOption(static_cast<LibOption>(o), 77);
        EXPECT_EQ(body->storedOption(o), 0) << "option " << o;
    }
    // Out-of-range numbers are ignored.
    engine.setOption(static_cast<LibOption>(24), 5);
    engine.setOption(static_cast<LibOption>(-1), 5);
    EXPECT_EQ(body->storedOption(24), 0);
}

TEST(EngineOptions, SendDelayRange) {
    const struct {
        int value, stored;
    } cases[] = {{0, 0}, {-1, 0}, {131072, 0}, {131071, 131071}, {1, 1}, {4800, 4800}};
    livelib engine;
    for (const auto& c : cases) {
        engine.setOption(OPTION_SEND_DELAY, c.value);
        EXPECT_EQ(engine.body()->storedOption(OPTION_SEND_DELAY), c.stored) << c.value;
    }
}

TEST(EngineOptions, MonitorLatencyInFramesAtTheInputRate) {
    Controller ctl;
    ctl.record.inputRate = 44100;
    livelib engine;
    engine.Init(&ctl.record);
    engine.setOption(OPTION_MONITOR_LATENCY, 10);
    EXPECT_EQ(engine.body()->storedOption(OPTION_MONITOR_LATENCY), 441);
}

TEST(EngineOptions, GivenBeforeInitSurviveInit) {
    Controller ctl;
    livelib engine;
    engine.setOption(OPTION_NO_AUDIO_TIMEOUT, 5);
    engine.setOption(OPTION_ALERT_TIMEOUT, 9);
    engine.Init(&ctl.record);
    engine.Init(&ctl.record);
    EXPECT_EQ(engine.body()->storedOption(OPTION_NO_AUDIO_TIMEOUT), 5);
    EXPECT_EQ(engine.body()->storedOption(OPTION_ALERT_TIMEOUT), 9);
}

TEST(EngineFacade, MissingPartsAnswerAsDocumented) {
    Controller ctl;
    livelib engine;
    uint8_t datagram[16] = {0x80};
    // No receive path before Init; Init creates it.
    EXPECT_EQ(engine.ReceiveUDP(datagram, sizeof datagram), -1);
    EXPECT_EQ(engine.ReceiveUDPV(datagram, sizeof datagram), 0);
    engine.Init(&ctl.record);
    EXPECT_EQ(engine.ReceiveUDP(datagram, sizeof datagram), 0);
    EXPECT_EQ(engine.ReceiveUDPV(datagram, sizeof datagram), sizeof datagram);
    int len = 16;
    char host[64] = "";
    EXPECT_EQ(engine.readDatagram(datagram, &len, host), 0);
    EXPECT_EQ(engine.Register(), -1);
    EXPECT_EQ(engine.TakeCall(), -1);
    EXPECT_EQ(engine.getPresence(nullptr), 0);
    EXPECT_EQ(engine.GetSIPMesssage(), nullptr);
    EXPECT_EQ(engine.SendSIPMesssage(nullptr), 0);
    EXPECT_EQ(engine.PlayCheck(false), PLAY_CHECK_ENDED);
    EXPECT_EQ(engine.PlayStatus(), nullptr);

    // An RTP station: no SIP poll, the texts are emptied.
    char a[32] = "x", b[32] = "y", c[32] = "z";
    EXPECT_EQ(engine.GetStatus(a, sizeof a, b, sizeof b, c, sizeof c), -1);
    EXPECT_STREQ(a, "");
    EXPECT_STREQ(b, "");
    EXPECT_STREQ(c, "");

    // Connecting an RTP station marks the call record as not in use.
    ctl.record.call.stream[0].port = 4000;
    ctl.record.call.stream[1].port = 4002;
    EXPECT_EQ(engine.Connect(), 0);
    EXPECT_EQ(ctl.record.call.stream[0].port, -1);
    EXPECT_EQ(ctl.record.call.stream[1].port, 0);
    // Hanging up a protocol the controller handles itself returns its number.
    ctl.record.protocol = PROTOCOL_SRT_TX;
    EXPECT_EQ(engine.ConnectOff(), 42);
}

TEST(EngineFacade, VersionIsBuildDateAndTime) {
    std::string v = livelib::version();
    // "Sep 17 2026 17:14:38"
    ASSERT_EQ(v.size(), 20u);
    EXPECT_EQ(v[3], ' ');
    EXPECT_EQ(v[11], ' ');
    EXPECT_EQ(v[14], ':');
    EXPECT_EQ(v[17], ':');
}

// The controller restarts the engine over and over while the audio threads
// keep calling its entries; the gate keeps them out during each restart.
// The input thread also feeds the encoder, so blocks reach the worker (MP2,
// L16) or are encoded inline (VUZU) while the restarts switch between them:
// the worker must be out of the send path whenever a restart rebuilds it.
TEST(EngineLifecycle, RestartsWhileAudioRuns) {
    Controller ctl;
    StationProfile s = makeStation();
    ctl.choose(s);
    ctl.record.inputDeviceChannels = 2;
    const int codecs[] = {0, 10, 12};  // worker, worker at 1 ms, inline

    EngineGate gate;
    std::atomic<livelib*> engine{nullptr};
    std::atomic<bool> stop{false};
    std::atomic<long> inCalls{0}, outCalls{0}, encoded{0};

    auto input = [&] {
        std::vector<int32_t> block(256 * 2, 1 << 20);
        while (!stop.load()) {
            if (gate.enter()) {
                if (livelib* e = engine.load()) {
                    e->ASIOAudioIn(block.data(), 256, true);
                    encoded.fetch_add(e->ReceiveAudio(block.data(), 256));
                    inCalls.fetch_add(1);
                }
                gate.leave();
            }
            std::this_thread::yield();
        }
    };
    auto output = [&] {
        std::vector<int32_t> block(256 * 2, 0);
        while (!stop.load()) {
            if (gate.enter()) {
                if (livelib* e = engine.load()) {
                    e->ASIOAudioOut(block.data(), 256);
                    outCalls.fetch_add(1);
                }
                gate.leave();
            }
            std::this_thread::yield();
        }
    };
    std::thread in(input), out(output);
    // Keeps the gate open until the input thread has made a few calls (enough
    // to complete an encoder block), or a short while on a loaded machine.
    auto letAudioRun = [&] {
        const long from = inCalls.load();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        while (inCalls.load() < from + 6 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    };

    for (int cycle = 0; cycle < 1000; ++cycle) {
        const int codec = codecs[cycle % 3];
        ctl.station.encoder = static_cast<int8_t>(codec);
        gate.close();
        auto* e = new livelib();
        e->Init(&ctl.record);
        engine.store(e);
        gate.open();
        letAudioRun();

        gate.close();
        e->ReInit();
        gate.open();
        letAudioRun();
        gate.close();
        ctl.record.codec = codecs[(cycle + 1) % 3];
        e->RestartEncoder();
        gate.open();
        letAudioRun();
        gate.close();
        e->RestartDecoder();
        gate.open();
        letAudioRun();

        gate.close();
        engine.store(nullptr);
        e->Exit();
        delete e;
        gate.open();
    }
    stop.store(true);
    in.join();
    out.join();
    EXPECT_GT(inCalls.load() + outCalls.load(), 0);
    EXPECT_GT(encoded.load(), 0);
}
