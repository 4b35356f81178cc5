// The controller's audio switch, its audio entries and the System Exclusive
// collector, with the virtual backend.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "AudioSystem.h"
#include "AudioUnits.h"
#include "CodecId.h"
#include "CZuzeLib.h"
#include "MidiSysExInput.h"
#include "SampleWidth.h"
#include "StationProfile.h"
#include "ToneAnalysis.h"
#include "VirtualAudioBackend.h"
#include "livelib.h"

namespace {

using namespace std::chrono_literals;

VirtualAudioBackend& useDevices(std::vector<VirtualDeviceConfig> devices, bool stepped = true) {
    VirtualAudioConfig config;
    config.stepped = stepped;
    config.devices = std::move(devices);
    auto backend = std::make_unique<VirtualAudioBackend>(config);
    VirtualAudioBackend* raw = backend.get();
    InstallAudioBackend(std::move(backend));
    return *raw;
}

VirtualDeviceConfig studio(const std::string& name = "Studio") {
    VirtualDeviceConfig d;
    d.name = name;
    d.inputBuffers = {2};
    d.outputBuffers = {2};
    d.defaultInput = d.defaultOutput = true;
    d.rates = {{44100, 44100}, {48000, 48000}};
    return d;
}

VexaAudioDevice deviceRecord(const QString& name, std::vector<int> indexes) {
    VexaAudioDevice d;
    d.name = name;
    for (int i : indexes) d.channels.append(AudioChannel{i, QString::number(i + 1)});
    return d;
}

// A controller whose LED changes are counted.
struct Controller {
    CZuzeLib lib;
    std::vector<int> leds;
    Controller() {
        QObject::connect(&lib, &CZuzeLib::DrawLED, [this](int state) { leds.push_back(state); });
        lib.Input = deviceRecord("Studio", {0, 1});
        lib.Output = deviceRecord("Studio", {0, 1});
    }
    ~Controller() { lib.AudioOff(); }
    void attachEngine() {
        lib.m_engine = new livelib();
        lib.m_engine->Init(&lib.m_init);
    }
};

TEST(ControllerAudio, FormatFollowsTheChosenRecordsWhileOff) {
    Controller c;
    c.lib.Input = VexaAudioDevice();
    c.lib.Output = deviceRecord("Studio", {1});
    c.lib.m_inputBits = 16;
    c.lib.setAndTestAudioFormat();
    EXPECT_EQ(c.lib.m_init.inputDeviceChannels, 2);
    EXPECT_EQ(c.lib.m_init.outputDeviceChannels, 1);
    EXPECT_EQ(c.lib.m_inputBits, 32);
    EXPECT_EQ(c.lib.m_outputBits, 32);
    c.lib.Output = VexaAudioDevice();
    c.lib.Input = deviceRecord("Studio", {0, 1, 2, 3});
    c.lib.setAndTestAudioFormat();
    EXPECT_EQ(c.lib.m_init.inputDeviceChannels, 4);
    EXPECT_EQ(c.lib.m_init.outputDeviceChannels, 1);

    useDevices({studio()});
    c.lib.Input = deviceRecord("Studio", {0});
    c.lib.Output = deviceRecord("Studio", {0, 1});
    ASSERT_EQ(c.lib.AudioOn(), AUDIO_ON_OK);
    c.lib.Input = deviceRecord("Studio", {0, 1});
    c.lib.setAndTestAudioFormat();
    EXPECT_EQ(c.lib.m_init.inputDeviceChannels, 1) << "no change while audio is on";
}

TEST(ControllerAudio, AudioOnTwiceOpensAndStartsEachDirectionOnce) {
    VirtualAudioBackend& backend = useDevices({studio()});
    Controller c;
    EXPECT_EQ(c.lib.AudioOff(), 0);
    EXPECT_TRUE(c.leds.empty()) << "AudioOff while off leaves the LED alone";
    EXPECT_EQ(c.lib.AudioOn(), AUDIO_ON_OK);
    EXPECT_EQ(c.lib.AudioOn(), AUDIO_ON_OK);
    EXPECT_TRUE(AudioIsOn.load());
    for (bool input : {true, false}) {
        VirtualStreamCounters n = backend.counters("Studio", input);
        EXPECT_EQ(n.opens, 1);
        EXPECT_EQ(n.starts, 1);
        EXPECT_EQ(n.openNow, 1);
    }
    EXPECT_EQ(c.leds, (std::vector<int>{1})) << "the LED is reset before opening";
    EXPECT_NE(_inputUnit, nullptr);
    EXPECT_NE(_outputUnit, nullptr);

    EXPECT_EQ(c.lib.AudioOff(), 0);
    EXPECT_FALSE(AudioIsOn.load());
    EXPECT_EQ(_inputUnit, nullptr);
    EXPECT_EQ(_outputUnit, nullptr);
    for (bool input : {true, false}) {
        VirtualStreamCounters n = backend.counters("Studio", input);
        EXPECT_EQ(n.stops, 1) << "stopped before closing";
        EXPECT_EQ(n.closes, 1);
    }
    EXPECT_EQ(c.leds, (std::vector<int>{1, 1}));
    EXPECT_EQ(c.lib.AudioOff(), 0);
    EXPECT_EQ(c.leds.size(), 2u);
}

TEST(ControllerAudio, FailuresLeaveNothingOpen) {
    struct Case {
        const char* what;
        VirtualFault fault;
        VirtualDirection direction;
        int result;
        int inputOpens;
        int outputOpens;
    };
    const std::vector<Case> cases = {
        {"output does not open", VirtualFault::Open, VirtualDirection::Output, AUDIO_ON_OUTPUT_FAILED, 1, 0},
        {"input does not open", VirtualFault::Open, VirtualDirection::Input, AUDIO_ON_INPUT_FAILED, 0, 0},
        {"output format refused", VirtualFault::StreamFormat, VirtualDirection::Output, AUDIO_ON_OUTPUT_FAILED, 1,
         0},
        {"output does not start", VirtualFault::Start, VirtualDirection::Output, AUDIO_ON_OUTPUT_FAILED, 1, 1},
        {"input does not start", VirtualFault::Start, VirtualDirection::Input, AUDIO_ON_INPUT_FAILED, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        VirtualAudioBackend& backend = useDevices({studio()});
        backend.injectFault(k.fault, "", k.direction);
        Controller c;
        EXPECT_EQ(c.lib.AudioOn(), k.result);
        EXPECT_FALSE(AudioIsOn.load());
        EXPECT_EQ(_inputUnit, nullptr);
        EXPECT_EQ(_outputUnit, nullptr);
        EXPECT_EQ(backend.counters("Studio", true).opens, k.inputOpens);
        EXPECT_EQ(backend.counters("Studio", false).opens, k.outputOpens);
        EXPECT_EQ(backend.counters("Studio", true).openNow, 0);
        EXPECT_EQ(backend.counters("Studio", false).openNow, 0);
        backend.clearFaults();
        EXPECT_EQ(c.lib.AudioOn(), AUDIO_ON_OK) << "a later attempt works";
    }
}

TEST(ControllerAudio, AchievedRatesReachTheEngine) {
    VirtualDeviceConfig only48 = studio();
    only48.rates = {{48000, 48000}};
    useDevices({only48});
    {
        Controller c;
        c.attachEngine();
        c.lib.m_init.inputRate = 44100;
        c.lib.m_init.outputRate = 44100;
        c.lib.m_init.receiveStatus = RECEIVE_FLOWING;
        ASSERT_EQ(c.lib.AudioOn(), AUDIO_ON_OK);
        EXPECT_EQ(c.lib.m_init.inputRate, 48000);
        EXPECT_EQ(c.lib.m_init.outputRate, 48000);
        EXPECT_EQ(c.lib.m_init.receiveStatus, RECEIVE_RESET) << "the engine was rebuilt for the new rate";
        EXPECT_FALSE(c.lib.m_busy.isBusy());
    }
    {
        Controller c;
        c.attachEngine();
        c.lib.m_init.receiveStatus = RECEIVE_FLOWING;
        ASSERT_EQ(c.lib.AudioOn(), AUDIO_ON_OK);
        EXPECT_EQ(c.lib.m_init.receiveStatus, RECEIVE_FLOWING) << "same rates: no rebuild";
    }
}

TEST(ControllerAudio, EntriesStayOutWhileOffBusyOrWithoutEngine) {
    useDevices({studio()});
    Controller c;
    c.lib.m_init.outputDeviceChannels = 2;
    std::vector<int32_t> block(512, 7);
    EXPECT_EQ(c.lib.AudioInputBuffer(block.data(), 2048), 0) << "audio off";
    EXPECT_EQ(c.lib.AudioOutputBuffer(block.data(), 2048), 0);
    ASSERT_EQ(c.lib.AudioOn(), AUDIO_ON_OK);
    EXPECT_EQ(c.lib.AudioInputBuffer(block.data(), 2048), 2048) << "no engine: taken and ignored";
    EXPECT_EQ(c.lib.AudioOutputBuffer(block.data(), 2048), 0);
    c.attachEngine();
    c.lib.m_busy.close();
    c.lib.MonoOutput = 1;
    EXPECT_EQ(c.lib.AudioInputBuffer(block.data(), 2048), 2048);
    EXPECT_EQ(c.lib.AudioOutputBuffer(block.data(), 2048), 0) << "busy";
    EXPECT_EQ(block[1], 7) << "nothing written while busy";
    c.lib.m_busy.open();
    EXPECT_EQ(c.lib.AudioOutputBuffer(block.data(), 0), 0);
    EXPECT_EQ(c.lib.AudioOutputBuffer(block.data(), 2048), 2048);
}

// Received L16 stereo packets (payload type 22) whose every sample is
// `value` (16-bit), enough to start play-out.
static void receiveSteadyStream(livelib* engine, int16_t value) {
    constexpr int kFrames = 960;
    for (int seq = 0; seq < 12; ++seq) {
        std::vector<uint8_t> d = {0x80, 22, 0, static_cast<uint8_t>(seq), 0, 0, 0, 0, 1, 2, 3, 4, 0xC9};
        for (int i = 0; i < 2 * kFrames; ++i) {
            d.push_back(static_cast<uint8_t>(value >> 8));
            d.push_back(static_cast<uint8_t>(value));
        }
        engine->ReceiveUDP(d.data(), static_cast<int>(d.size()));
    }
}

TEST(ControllerAudio, MonoOutputSilencesOneSideOfStereo) {
    useDevices({studio()});
    Controller c;
    c.attachEngine();
    ASSERT_EQ(c.lib.AudioOn(), AUDIO_ON_OK);
    constexpr int16_t kValue = 5;
    constexpr int32_t kPlayed = kValue << 16;
    receiveSteadyStream(c.lib.m_engine, kValue);
    struct Case {
        int channels;
        int mode;
        int32_t left;
        int32_t right;
    };
    // The engine plays the received stream on both channels.
    for (const Case& k : {Case{2, 0, kPlayed, kPlayed}, Case{2, 1, kPlayed, 0}, Case{2, 2, 0, kPlayed},
                          Case{2, 3, kPlayed, kPlayed}, Case{1, 1, kPlayed, kPlayed}}) {
        SCOPED_TRACE(testing::Message() << k.channels << " channels, mode " << k.mode);
        c.lib.m_init.outputDeviceChannels = k.channels;
        c.lib.MonoOutput = k.mode;
        std::vector<int32_t> block(64, 5);
        ASSERT_EQ(c.lib.AudioOutputBuffer(block.data(), 256), 256);
        EXPECT_EQ(block[62], k.left);
        EXPECT_EQ(block[63], k.right);
    }
}

TEST(ControllerAudio, GeneratorReplacesTheInputWithItsTone) {
    useDevices({studio()});
    Controller c;
    c.attachEngine();
    c.lib.generatorType = GENERATOR_1KHZ;
    ASSERT_EQ(c.lib.AudioOn(), AUDIO_ON_OK);
    const int frames = 4800;
    std::vector<int32_t> block(frames * 2, 12345);
    ASSERT_EQ(c.lib.AudioInputBuffer(block.data(), frames * 2 * 4), frames * 2 * 4);
    EXPECT_EQ(vexatest::DominantTone(block.data(), frames, 2, {100, 1000}, 48000), 1000);
    EXPECT_NEAR(vexatest::ToneAmplitude(block.data() + 1, frames, 2, 1000, 48000), 0.25, 0.01);
    EXPECT_EQ(block[100], block[101]) << "the same tone on every channel";

    // A new choice while audio runs is heard from the next block on.
    c.lib.generatorType = GENERATOR_100HZ;
    std::vector<int32_t> low(frames * 2, 12345);
    c.lib.AudioInputBuffer(low.data(), frames * 2 * 4);
    EXPECT_EQ(vexatest::DominantTone(low.data(), frames, 2, {100, 1000}, 48000), 100);

    c.lib.generatorType = GENERATOR_OFF;
    std::vector<int32_t> plain(64, 12345);
    c.lib.AudioInputBuffer(plain.data(), 256);
    EXPECT_EQ(plain[10], 12345);
}

TEST(ControllerAudio, ToneGeneratorKeepsFrequencyAndLevelAcrossBlocks) {
    for (bool high : {false, true}) {
        TestToneGenerator tone;
        tone.reset(48000, high);
        std::vector<int32_t> samples(48000);
        for (int at = 0; at < 48000; at += 480) tone.fill(samples.data() + at, 480, 1);
        const double hz = high ? 1000 : 100;
        // The recursive oscillator runs a hair sharp (1000.7 Hz), so measure a short stretch.
        EXPECT_NEAR(vexatest::ToneAmplitude(samples.data() + 43200, 4800, 1, hz, 48000), 0.25, 0.005);
        int32_t peak = 0;
        for (int32_t s : samples) peak = std::max(peak, std::abs(s));
        EXPECT_NEAR(peak, 536870912, 536870912 * 0.01);
    }
}

TEST(ControllerAudio, SampleWidths) {
    EXPECT_EQ(BlockFrames(2048, 32, 2, kEngineBlockSamples), 256);
    EXPECT_EQ(BlockFrames(1536, 24, 2, kEngineBlockSamples), 256);
    EXPECT_EQ(BlockFrames(1024, 16, 2, kEngineBlockSamples), 256);
    EXPECT_EQ(BlockFrames(2048, 32, 0, kEngineBlockSamples), 0);
    EXPECT_EQ(BlockFrames(2048, 12, 2, kEngineBlockSamples), 0);
    EXPECT_EQ(BlockFrames(-4, 32, 2, kEngineBlockSamples), 0);
    EXPECT_EQ(BlockFrames(8 * kEngineBlockSamples, 32, 2, kEngineBlockSamples), kEngineBlockSamples / 2);

    const uint8_t in16[] = {0x34, 0x12, 0xff, 0xff};
    const uint8_t in24[] = {0x56, 0x34, 0x12, 0x00, 0x00, 0x80};
    int32_t out[2];
    WidenSamples(in16, 2, 16, out);
    EXPECT_EQ(out[0], 0x12340000);
    EXPECT_EQ(out[1], -65536);
    uint8_t back[6];
    NarrowSamples(out, 2, 16, back);
    EXPECT_EQ(std::memcmp(back, in16, 4), 0);
    WidenSamples(in24, 2, 24, out);
    EXPECT_EQ(out[0], 0x12345600);
    EXPECT_EQ(out[1], INT32_MIN);
    NarrowSamples(out, 2, 24, back);
    EXPECT_EQ(std::memcmp(back, in24, 6), 0);
}

TEST(ControllerAudio, SixteenBitDevicesAreWidenedAndNarrowed) {
    useDevices({studio()});
    Controller c;
    c.attachEngine();
    ASSERT_EQ(c.lib.AudioOn(), AUDIO_ON_OK);
    c.lib.m_inputBits = 16;
    c.lib.m_outputBits = 16;
    std::vector<int16_t> samples(128, 300);
    EXPECT_EQ(c.lib.AudioInputBuffer(reinterpret_cast<int32_t*>(samples.data()), 256), 256);
    EXPECT_EQ(c.lib.AudioOutputBuffer(reinterpret_cast<int32_t*>(samples.data()), 256), 256);
    EXPECT_EQ(samples[0], 0) << "the engine's silence, narrowed";
}

TEST(ControllerAudio, ClockedDevicesFeedTheEntriesUntilOff) {
    VirtualAudioBackend& backend = useDevices({studio()}, false);
    {
        Controller c;
        c.attachEngine();
        c.lib.Output = deviceRecord("Studio", {1});
        c.lib.MonoOutput = 2;
        c.lib.m_init.codec = CODEC_KEEP_ALIVE;  // keep-alive: play-out blocks go back to the capture entry
        ASSERT_EQ(c.lib.AudioOn(), AUDIO_ON_OK);
        for (int i = 0; i < 500 && (backend.counters("Studio", true).callbacks < 10 ||
                                    backend.counters("Studio", false).callbacks < 10);
             ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_GE(backend.counters("Studio", true).callbacks, 10);
        EXPECT_GE(backend.counters("Studio", false).callbacks, 10);
        c.lib.m_busy.close();  // an engine restart while the devices run
        std::this_thread::sleep_for(30ms);
        c.lib.m_busy.open();
        EXPECT_EQ(c.lib.AudioOff(), 0);
        const int64_t after = backend.counters("Studio", false).callbacks;
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(backend.counters("Studio", false).callbacks, after);
        ASSERT_EQ(c.lib.AudioOn(), AUDIO_ON_OK);
    }
    // The controller closes its units when it goes.
    EXPECT_FALSE(AudioIsOn.load());
    EXPECT_EQ(backend.counters("Studio", true).openNow, 0);
    EXPECT_EQ(backend.counters("Studio", false).openNow, 0);
}

TEST(ControllerAudio, SelectionAndDeviceList) {
    useDevices({studio("Desk"), studio("Rack")});
    Controller c;
    QList<VexaAudioDevice> devices = c.lib.availableDevices(0, "", "");
    ASSERT_EQ(devices.size(), 3);
    EXPECT_EQ(devices[2].name, "Rack");

    StationProfile station;
    std::memset(&station, 0, sizeof station);
    c.lib.m_init.station = &station;
    station.sampleRate = 22050;
    c.lib.NewAudioIO("CoreAudio", deviceRecord("Desk", {0}), deviceRecord("Rack", {0, 1}), 1, 2, 10,
                     GENERATOR_100HZ);
    EXPECT_EQ(c.lib.driver, "CoreAudio");
    EXPECT_EQ(c.lib.Input.name, "Desk");
    EXPECT_EQ(c.lib.Output.channels.size(), 2);
    EXPECT_EQ(c.lib.MonoInput.load(), 1);
    EXPECT_EQ(c.lib.MonoOutput.load(), 2);
    EXPECT_EQ(c.lib.wlatency, 10);
    EXPECT_EQ(c.lib.generatorType.load(), GENERATOR_100HZ);
    EXPECT_EQ(c.lib.m_init.inputRate, 48000);
    EXPECT_EQ(c.lib.m_init.outputRate, 48000);
    EXPECT_EQ(c.lib.m_init.inputDeviceChannels, 1);
    EXPECT_EQ(c.lib.m_init.outputDeviceChannels, 2);
    station.sampleRate = 96000;
    c.lib.NewAudioIO("", VexaAudioDevice(true), VexaAudioDevice(true), 0, 0, -1);
    EXPECT_EQ(c.lib.m_init.inputRate, 96000);
    EXPECT_EQ(c.lib.generatorType.load(), GENERATOR_OFF);
    c.lib.m_init.station = nullptr;
}

TEST(ControllerAudio, ConstructionValues) {
    CZuzeLib lib;
    EXPECT_EQ(lib.m_engine, nullptr);
    EXPECT_EQ(lib.m_init.inputRate, 48000);
    EXPECT_EQ(lib.m_init.outputDeviceChannels, 2);
    EXPECT_EQ(lib.m_inputBits, 32);
    EXPECT_EQ(lib.m_outputBits, 32);
    EXPECT_FALSE(AudioIsOn.load());
    ControlZuzeLib = &lib;
    {
        CZuzeLib other;
    }
    EXPECT_EQ(ControlZuzeLib, &lib) << "only its own entry is cleared";
}

// System Exclusive collection.
std::vector<uint8_t> sysex(int length) {
    std::vector<uint8_t> m(static_cast<size_t>(length));
    m.front() = 0xF0;
    for (int i = 1; i < length - 1; ++i) m[i] = static_cast<uint8_t>(i & 0x7F);
    m.back() = 0xF7;
    return m;
}

void send(const std::vector<std::vector<uint8_t>>& packets, CZuzeLib* controller = nullptr) {
    MidiPacketListBuilder builder;
    for (const auto& p : packets) builder.add(0, p.data(), static_cast<uint16_t>(p.size()));
    midiInputCallback(builder.list(), controller, nullptr);
}

TEST(MidiSysEx, LongMessageIsCutTo127BytesPlusEnd) {
    CZuzeLib lib;
    const std::vector<uint8_t> m = sysex(200);
    send({m}, &lib);
    ASSERT_EQ(sysexp, 128);
    EXPECT_EQ(std::memcmp(sysexdata, m.data(), 127), 0);
    EXPECT_EQ(sysexdata[127], 0xF7);
}

TEST(MidiSysEx, MessagesSpanPacketsAndCallsAndRestartAtStart) {
    const std::vector<uint8_t> m = sysex(10);
    send({{m.begin(), m.begin() + 4}});
    send({{m.begin() + 4, m.begin() + 7}, {m.begin() + 7, m.end()}});
    ASSERT_EQ(sysexp, 10);
    EXPECT_EQ(std::memcmp(sysexdata, m.data(), 10), 0);
    // Bytes after the end in the same packet are skipped; a new start restarts.
    send({{0xF0, 0x01, 0xF7, 0x55, 0x66}, {0x12, 0xF0, 0x02, 0x03, 0xF7}});
    ASSERT_EQ(sysexp, 4);
    EXPECT_EQ(sysexdata[0], 0xF0);
    EXPECT_EQ(sysexdata[1], 0x02);
    EXPECT_EQ(sysexdata[3], 0xF7);
}

TEST(MidiSysEx, StrayEndsNeverWritePastTheBuffer) {
    send({sysex(300)});
    ASSERT_EQ(sysexp, 128);
    send({{0x10, 0xF7}, {0xF7}, {0xF7, 0xF7}});
    EXPECT_EQ(sysexp, 128);
    EXPECT_EQ(sysexdata[127], 0xF7);
    const int before = sysexp;
    MidiPacketListBuilder empty;
    midiInputCallback(empty.list(), nullptr, nullptr);
    midiInputCallback(nullptr, nullptr, nullptr);
    EXPECT_EQ(sysexp, before);
}

}  // namespace
