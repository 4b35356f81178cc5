// The virtual backend through the layer's operations and units: devices and
// their properties from the configuration, stepped and clocked streams,
// capture, sources, failure and hot-plug injection, and unit disposal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include <unistd.h>

#include "AudioDeviceUnit.h"
#include "AudioHardware.h"
#include "AudioSystem.h"
#include "PeerProcess.h"
#include "ToneAnalysis.h"
#include "VirtualAudioBackend.h"

namespace {

using namespace std::chrono_literals;

VirtualInputSource tone(double hz, double level = 0.5) {
    VirtualInputSource s;
    s.kind = VirtualInputSource::Kind::Tone;
    s.frequency = hz;
    s.level = level;
    return s;
}

VirtualDeviceConfig device(const std::string& name, std::vector<int> in, std::vector<int> out) {
    VirtualDeviceConfig d;
    d.name = name;
    d.inputBuffers = std::move(in);
    d.outputBuffers = std::move(out);
    return d;
}

VirtualAudioBackend& useVirtual(const VirtualAudioConfig& config) {
    auto backend = std::make_unique<VirtualAudioBackend>(config);
    VirtualAudioBackend* raw = backend.get();
    InstallAudioBackend(std::move(backend));
    return *raw;
}

AudioDeviceId idOf(const std::string& name) {
    std::vector<AudioDeviceId> ids;
    AudioDeviceList(ids);
    for (AudioDeviceId id : ids) {
        std::string n;
        if (AudioDeviceLongName(id, AudioScope::Global, n) == AUDIO_OK && n == name) return id;
    }
    return kAudioDeviceUnknown;
}

AudioStreamFormat format(double rate, int channels) {
    AudioStreamFormat f = {};
    f.sampleRate = rate;
    f.formatId = kAudioFormatLinearPCM;
    f.formatFlags = kLinearPcmFlagsSignedAlignedHigh;
    f.channelsPerFrame = static_cast<uint32_t>(channels);
    f.bitsPerChannel = 32;
    f.bytesPerFrame = f.channelsPerFrame * 4;
    f.framesPerPacket = 1;
    f.bytesPerPacket = f.bytesPerFrame;
    return f;
}

// Records what an input callback received.
struct InputRecorder {
    std::mutex lock;
    std::vector<int32_t> samples;
    std::atomic<int> calls{0};
    int channels = 0;
    static void proc(void* ref, const int32_t* frames, int count) {
        auto* self = static_cast<InputRecorder*>(ref);
        std::lock_guard<std::mutex> guard(self->lock);
        self->samples.insert(self->samples.end(), frames, frames + static_cast<size_t>(count) * self->channels);
        self->calls.fetch_add(1);
    }
};

AudioDeviceUnit* openUnit(const std::string& name, bool input, int channels, AudioInputProc in, AudioRenderProc out,
                          void* ref) {
    AudioDeviceUnit* unit = AudioDeviceUnit::New();
    if (!unit) return nullptr;
    double rate = 0;
    bool ok = unit->EnableIO(input) == AUDIO_OK && unit->SetCurrentDevice(idOf(name)) == AUDIO_OK &&
              AudioDeviceGetSampleRate(idOf(name), &rate) == AUDIO_OK &&
              unit->SetStreamFormat(format(rate, channels)) == AUDIO_OK &&
              (input ? unit->SetInputCallback(in, ref) : unit->SetRenderCallback(out, ref)) == AUDIO_OK &&
              unit->Initialize() == AUDIO_OK;
    if (!ok) {
        AudioDeviceUnit::Dispose(unit);
        return nullptr;
    }
    return unit;
}

TEST(VirtualBackend, DevicesAndPropertiesComeFromTheConfiguration) {
    VirtualAudioConfig config;
    VirtualDeviceConfig desk = device("Studio Desk", {2, 2}, {2});
    desk.inputChannelNames = {"Mic 1", "", "Line L"};
    desk.rates = {{44100, 44100}, {48000, 48000}};
    desk.frameSizes = {32, 1024};
    desk.defaultOutput = true;
    VirtualDeviceConfig longName = device(std::string(80, 'x'), {1}, {});
    longName.defaultInput = true;
    config.devices = {desk, longName, device("Speakers", {}, {8})};
    useVirtual(config);

    std::vector<AudioDeviceId> ids;
    ASSERT_EQ(AudioDeviceList(ids), AUDIO_OK);
    ASSERT_EQ(ids.size(), 3u);
    std::string name;
    std::vector<std::string> names;
    for (AudioDeviceId id : ids) {
        ASSERT_EQ(AudioDeviceLongName(id, AudioScope::Global, name), AUDIO_OK);
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Studio Desk", std::string(80, 'x'), "Speakers"}));

    AudioDeviceId in, out;
    ASSERT_EQ(AudioDefaultDevice(true, &in), AUDIO_OK);
    ASSERT_EQ(AudioDefaultDevice(false, &out), AUDIO_OK);
    EXPECT_EQ(in, ids[1]);
    EXPECT_EQ(out, ids[0]);

    ASSERT_EQ(AudioDeviceShortName(ids[1], name), AUDIO_OK);
    EXPECT_EQ(name, std::string(kDeviceNameBytes - 1, 'x'));

    std::vector<int> buffers;
    ASSERT_EQ(AudioDeviceStreamConfiguration(ids[0], AudioScope::Input, buffers), AUDIO_OK);
    EXPECT_EQ(buffers, (std::vector<int>{2, 2}));
    ASSERT_EQ(AudioDeviceStreamConfiguration(ids[2], AudioScope::Input, buffers), AUDIO_OK);
    EXPECT_TRUE(buffers.empty());
    EXPECT_NE(AudioDeviceStreamConfiguration(ids[0], AudioScope::Global, buffers), AUDIO_OK);

    ASSERT_EQ(AudioDeviceChannelName(ids[0], AudioScope::Input, 1, name), AUDIO_OK);
    EXPECT_EQ(name, "Mic 1");
    ASSERT_EQ(AudioDeviceChannelName(ids[0], AudioScope::Input, 2, name), AUDIO_OK);
    EXPECT_EQ(name, "");
    ASSERT_EQ(AudioDeviceChannelName(ids[0], AudioScope::Input, 4, name), AUDIO_OK);
    EXPECT_EQ(name, "");
    EXPECT_NE(AudioDeviceChannelName(ids[0], AudioScope::Input, 5, name), AUDIO_OK);
    EXPECT_NE(AudioDeviceChannelName(ids[0], AudioScope::Input, 0, name), AUDIO_OK);

    std::vector<AudioValueRange> ranges;
    ASSERT_EQ(AudioDeviceSampleRateRanges(ids[0], AudioScope::Input, ranges), AUDIO_OK);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(AudioDeviceSetSampleRate(ids[0], 44100), AUDIO_OK);
    double rate;
    ASSERT_EQ(AudioDeviceGetSampleRate(ids[0], &rate), AUDIO_OK);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(AudioDeviceSetSampleRate(ids[0], 32000), AUDIO_ERR_UNSUPPORTED);
    ASSERT_EQ(AudioDeviceGetSampleRate(ids[0], &rate), AUDIO_OK);
    EXPECT_EQ(rate, 44100);

    AudioValueRange frames;
    ASSERT_EQ(AudioDeviceFrameSizeRange(ids[0], &frames), AUDIO_OK);
    EXPECT_EQ(frames.minimum, 32);
    EXPECT_EQ(frames.maximum, 1024);
    EXPECT_EQ(AudioDeviceSetFrameSize(ids[0], 2048), AUDIO_ERR_UNSUPPORTED);
    EXPECT_EQ(AudioDeviceSetFrameSize(ids[0], 64), AUDIO_OK);
    uint32_t size;
    ASSERT_EQ(AudioDeviceGetFrameSize(ids[0], &size), AUDIO_OK);
    EXPECT_EQ(size, 64u);

    EXPECT_NE(AudioDeviceLongName(0x7777, AudioScope::Global, name), AUDIO_OK);
}

TEST(VirtualBackend, InjectedFaultsFailTheirStepOnly) {
    VirtualAudioConfig config;
    VirtualDeviceConfig d = device("Desk", {2}, {2});
    d.defaultInput = d.defaultOutput = true;
    config.devices = {d};
    VirtualAudioBackend& backend = useVirtual(config);
    AudioDeviceId id = idOf("Desk");
    ASSERT_NE(id, kAudioDeviceUnknown);

    struct Case {
        VirtualFault fault;
        std::function<int()> step;
    };
    std::string name;
    std::vector<AudioValueRange> ranges;
    double rate;
    AudioValueRange frames;
    std::vector<AudioDeviceId> ids;
    AudioDeviceId found;
    const std::vector<Case> cases = {
        {VirtualFault::DeviceList, [&] { return AudioDeviceList(ids); }},
        {VirtualFault::DefaultDevice, [&] { return AudioDefaultDevice(true, &found); }},
        {VirtualFault::DeviceName, [&] { return AudioDeviceLongName(id, AudioScope::Global, name); }},
        {VirtualFault::ChannelName, [&] { return AudioDeviceChannelName(id, AudioScope::Output, 1, name); }},
        {VirtualFault::RateRanges, [&] { return AudioDeviceSampleRateRanges(id, AudioScope::Input, ranges); }},
        {VirtualFault::RateRead, [&] { return AudioDeviceGetSampleRate(id, &rate); }},
        {VirtualFault::RateSet, [&] { return AudioDeviceSetSampleRate(id, 48000); }},
        {VirtualFault::FrameSizeRange, [&] { return AudioDeviceFrameSizeRange(id, &frames); }},
        {VirtualFault::FrameSizeSet, [&] { return AudioDeviceSetFrameSize(id, 128); }},
        {VirtualFault::NewUnit, [&] {
             AudioDeviceUnit* unit = AudioDeviceUnit::New();
             AudioDeviceUnit::Dispose(unit);
             return unit ? AUDIO_OK : AUDIO_ERR_FAILED;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        EXPECT_EQ(c.step(), AUDIO_OK);
        backend.injectFault(c.fault, std::string(), VirtualDirection::Any, 1);
        EXPECT_NE(c.step(), AUDIO_OK);
        EXPECT_EQ(c.step(), AUDIO_OK) << "a fault given once fails once";
    }
}

TEST(VirtualBackend, SteppedInputDeliversEachChannelsTone) {
    VirtualAudioConfig config;
    config.stepped = true;
    VirtualDeviceConfig d = device("Quad", {4}, {});
    d.sources = {tone(300), tone(500), tone(700), tone(900)};
    d.frameSize = 480;
    config.devices = {d};
    VirtualAudioBackend& backend = useVirtual(config);

    InputRecorder rec;
    rec.channels = 4;
    AudioDeviceUnit* unit = openUnit("Quad", true, 4, &InputRecorder::proc, nullptr, &rec);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(backend.step("Quad", true, 3), 0) << "no callbacks before the start";
    ASSERT_EQ(unit->Start(), AUDIO_OK);
    EXPECT_EQ(backend.step("Quad", true, 10), 10);

    VirtualStreamCounters c = backend.counters("Quad", true);
    EXPECT_EQ(c.opens, 1);
    EXPECT_EQ(c.starts, 1);
    EXPECT_EQ(c.callbacks, 10);
    EXPECT_EQ(c.frames, 4800);
    EXPECT_EQ(c.lastChannels, 4);
    EXPECT_EQ(c.lastFramesPerBuffer, 480);
    ASSERT_EQ(rec.samples.size(), 4u * 4800);
    const std::vector<double> tones = {300, 500, 700, 900};
    for (int ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(vexatest::DominantTone(rec.samples.data() + ch, 4800, 4, tones, 48000), tones[ch]);
        EXPECT_NEAR(vexatest::ToneAmplitude(rec.samples.data() + ch, 4800, 4, tones[ch], 48000), 0.5, 0.01);
    }

    AudioDeviceUnit::Dispose(unit);
    c = backend.counters("Quad", true);
    EXPECT_EQ(c.stops, 1);
    EXPECT_EQ(c.closes, 1);
    EXPECT_EQ(c.openNow, 0);
    EXPECT_EQ(backend.step("Quad", true, 1), 0);
}

TEST(VirtualBackend, UnitRefusesWhatTheDeviceCannotDo) {
    VirtualAudioConfig config;
    config.devices = {device("Stereo", {2}, {2}), device("Player", {}, {2})};
    useVirtual(config);
    AudioDeviceUnit* unit = AudioDeviceUnit::New();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->SetCurrentDevice(idOf("Stereo")), AUDIO_ERR_STATE) << "direction first";
    ASSERT_EQ(unit->EnableIO(true), AUDIO_OK);
    EXPECT_EQ(unit->SetCurrentDevice(idOf("Player")), AUDIO_ERR_NO_DEVICE) << "no input on a player";
    ASSERT_EQ(unit->SetCurrentDevice(idOf("Stereo")), AUDIO_OK);
    EXPECT_NE(unit->SetStreamFormat(format(48000, 3)), AUDIO_OK) << "more channels than the device";
    EXPECT_NE(unit->SetStreamFormat(format(44100, 2)), AUDIO_OK) << "not the device's rate";
    AudioStreamFormat odd = format(48000, 2);
    odd.bitsPerChannel = 16;
    EXPECT_NE(unit->SetStreamFormat(odd), AUDIO_OK);
    EXPECT_EQ(unit->Initialize(), AUDIO_ERR_STATE) << "no format, no callback";
    EXPECT_EQ(unit->Start(), AUDIO_ERR_STATE);
    AudioDeviceUnit::Dispose(unit);
    AudioDeviceUnit::Dispose(nullptr);
}

TEST(VirtualBackend, ClockedStreamRunsAtTheDeviceRate) {
    VirtualAudioConfig config;
    VirtualDeviceConfig d = device("Clocked", {2}, {2});
    d.frameSize = 480;  // 100 periods a second
    config.devices = {d};
    VirtualAudioBackend& backend = useVirtual(config);
    InputRecorder rec;
    rec.channels = 2;
    AudioDeviceUnit* unit = openUnit("Clocked", true, 2, &InputRecorder::proc, nullptr, &rec);
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->Start(), AUDIO_OK);
    const auto begin = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(600ms);
    const int64_t frames = backend.counters("Clocked", true).frames;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    AudioDeviceUnit::Dispose(unit);
    // Never faster than real time; a loaded machine may be slower.
    EXPECT_LE(frames, 48000 * seconds + 2 * 480);
    EXPECT_GE(frames, 48000 * 0.6 * 0.25);
}

struct SlowRender {
    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};
    std::atomic<int> calls{0};
    static void proc(void* ref, int32_t* frames, int count, int bytes) {
        auto* self = static_cast<SlowRender*>(ref);
        self->calls.fetch_add(1);
        if (!self->entered.exchange(true)) {
            std::this_thread::sleep_for(200ms);
            self->left.store(true);
        }
        EXPECT_EQ(bytes, count * 2 * 4);
        for (int i = 0; i < count * 2; ++i) frames[i] = 1;
    }
};

TEST(VirtualBackend, DisposeWaitsForTheRunningCallbackAndStopsThem) {
    VirtualAudioConfig config;
    config.devices = {device("Out", {}, {2})};
    VirtualAudioBackend& backend = useVirtual(config);
    SlowRender render;
    AudioDeviceUnit* unit = openUnit("Out", false, 2, nullptr, &SlowRender::proc, &render);
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->Start(), AUDIO_OK);
    for (int i = 0; i < 500 && !render.entered.load(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(render.entered.load());
    AudioDeviceUnit::Dispose(unit);
    EXPECT_TRUE(render.left.load()) << "disposal returned while the callback still ran";
    const int calls = render.calls.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(render.calls.load(), calls);
    VirtualStreamCounters c = backend.counters("Out", false);
    EXPECT_EQ(c.activeCallbacks, 0);
    EXPECT_EQ(c.stops, 1);
    EXPECT_EQ(c.closes, 1);
}

struct RampRender {
    int32_t next = 0;
    static void proc(void* ref, int32_t* frames, int count, int) {
        auto* self = static_cast<RampRender*>(ref);
        for (int i = 0; i < count; ++i) {
            frames[2 * i] = self->next;
            frames[2 * i + 1] = -self->next;
            ++self->next;
        }
    }
};

// The ramp played into the stepped two-channel output device "Recorder"
// of that period and ring (and WAVE file, unless none is named), made
// anew: its started unit, null when it did not start.
AudioDeviceUnit* startRecorder(VirtualAudioBackend*& backend, RampRender& ramp, uint32_t frameSize,
                               int captureFrames, const std::string& captureWav = std::string()) {
    VirtualAudioConfig config;
    config.stepped = true;
    VirtualDeviceConfig d = device("Recorder", {}, {2});
    d.frameSize = frameSize;
    d.captureFrames = captureFrames;
    d.captureWav = captureWav;
    config.devices = {d};
    backend = &useVirtual(config);
    AudioDeviceUnit* unit = openUnit("Recorder", false, 2, nullptr, &RampRender::proc, &ramp);
    if (unit && unit->Start() != AUDIO_OK) {
        AudioDeviceUnit::Dispose(unit);
        return nullptr;
    }
    return unit;
}

TEST(VirtualBackend, OutputGoesToTheCaptureRingAndWaveFile) {
    const std::string dir = vexatest::makeTempDir("vexa-vout");
    VirtualAudioBackend* recorder = nullptr;
    RampRender ramp;
    AudioDeviceUnit* unit = startRecorder(recorder, ramp, 100, 250, dir + "/out.wav");
    ASSERT_NE(unit, nullptr);
    VirtualAudioBackend& backend = *recorder;
    ASSERT_EQ(backend.step("Recorder", false, 1), 1);
    int channels = 0;
    std::vector<int32_t> captured = backend.capturedOutput("Recorder", &channels);
    ASSERT_EQ(captured.size(), 200u) << "what came so far";
    for (int i = 0; i < 100; ++i) ASSERT_EQ(captured[2 * i], i) << i;
    ASSERT_EQ(backend.step("Recorder", false, 3), 3);
    AudioDeviceUnit::Dispose(unit);

    captured = backend.capturedOutput("Recorder", &channels);
    EXPECT_EQ(channels, 2);
    ASSERT_EQ(captured.size(), 500u) << "the ring keeps the last 250 frames";
    for (int i = 0; i < 250; ++i) {
        ASSERT_EQ(captured[2 * i], 150 + i) << i;
        ASSERT_EQ(captured[2 * i + 1], -150 - i) << i;
    }

    VirtualWavData wav;
    std::string error;
    ASSERT_TRUE(ReadWavFile(dir + "/out.wav", wav, error)) << error;
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.sampleRate, 48000);
    ASSERT_EQ(wav.frames(), 400);
    for (int i = 0; i < 400; ++i) ASSERT_EQ(wav.samples[2 * i], i);

    // A block longer than the ring leaves its last frames.
    RampRender ramp2;
    unit = startRecorder(recorder, ramp2, 300, 250);
    ASSERT_NE(unit, nullptr);
    VirtualAudioBackend& longer = *recorder;
    ASSERT_EQ(longer.step("Recorder", false, 2), 2);
    AudioDeviceUnit::Dispose(unit);
    captured = longer.capturedOutput("Recorder", &channels);
    ASSERT_EQ(captured.size(), 500u);
    for (int i = 0; i < 250; ++i) ASSERT_EQ(captured[2 * i], 350 + i) << i;
    vexatest::runCommand("rm -rf '" + dir + "'");
}

// A test that reads a device's output while a call runs (every 100 ms,
// say) holds the device's periods up for a copy at most: a clock that falls
// more than a few periods behind drops the input periods it missed, and a
// call's stream loses them.
TEST(VirtualBackend, ReadingTheCaptureHoldsThePeriodsUpForACopyAtMost) {
    constexpr int kFrames = 256;
    constexpr int kKeptSeconds = 60;  // what the longest call tests keep
    constexpr int kKept = 48000 * kKeptSeconds;
    constexpr auto kMostHeld = 250ms;
    VirtualAudioBackend* recorder = nullptr;
    RampRender ramp;
    AudioDeviceUnit* unit = startRecorder(recorder, ramp, kFrames, kKept);
    ASSERT_NE(unit, nullptr);
    VirtualAudioBackend& backend = *recorder;
    const int fill = kKept / kFrames + 1;
    ASSERT_EQ(backend.step("Recorder", false, fill), fill);

    std::atomic<bool> reading{true};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (reading.load()) {
            if (backend.capturedOutput("Recorder").size() == 2u * kKept) reads.fetch_add(1);
        }
    });
    auto longest = std::chrono::steady_clock::duration::zero();
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (reads.load() < 3 || std::chrono::steady_clock::now() < end) {
        const auto begin = std::chrono::steady_clock::now();
        ASSERT_EQ(backend.step("Recorder", false, 1), 1);
        longest = std::max(longest, std::chrono::steady_clock::now() - begin);
        std::this_thread::sleep_for(5ms);  // about a period
        if (std::chrono::steady_clock::now() > end + 60s) break;
    }
    reading.store(false);
    reader.join();
    AudioDeviceUnit::Dispose(unit);
    EXPECT_GE(reads.load(), 3) << "whole reads while the device ran";
    EXPECT_LT(longest, kMostHeld) << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()
                                  << " ms for a period";
}

std::string wav16(const std::vector<int16_t>& interleaved, int channels) {
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
        return s;
    };
    uint32_t data = static_cast<uint32_t>(interleaved.size() * 2);
    std::string f = "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(channels, 2) + le(48000, 4) +
                    le(48000 * channels * 2, 4) + le(channels * 2, 2) + le(16, 2) + "data" + le(data, 4);
    for (int16_t v : interleaved) f += le(static_cast<uint16_t>(v), 2);
    return f;
}

// A stepped device "Player" of `frameSize` frames whose input channels
// play the given channels of the WAVE file `path`.
VirtualAudioConfig wavPlayer(const std::string& path, int frameSize, const std::vector<int>& fileChannels, bool loop) {
    VirtualAudioConfig config;
    config.stepped = true;
    VirtualDeviceConfig d = device("Player", {static_cast<int>(fileChannels.size())}, {});
    d.frameSize = static_cast<uint32_t>(frameSize);
    VirtualInputSource src;
    src.kind = VirtualInputSource::Kind::Wav;
    src.path = path;
    src.loop = loop;
    for (int channel : fileChannels) {
        src.fileChannel = channel;
        d.sources.push_back(src);
    }
    config.devices = {d};
    return config;
}

// The input of "Player" opened and started into `rec`; null when it did not open.
AudioDeviceUnit* startPlayer(InputRecorder& rec, int channels) {
    rec.channels = channels;
    AudioDeviceUnit* unit = openUnit("Player", true, channels, &InputRecorder::proc, nullptr, &rec);
    if (unit && unit->Start() != AUDIO_OK) {
        AudioDeviceUnit::Dispose(unit);
        return nullptr;
    }
    return unit;
}

TEST(VirtualBackend, WaveSourcePlaysTheChosenFileChannelLooped) {
    const std::string dir = vexatest::makeTempDir("vexa-vin");
    ASSERT_TRUE(vexatest::writeFile(dir + "/in.wav", wav16({1, -1, 2, -2, 3, -3}, 2)));
    VirtualAudioConfig config = wavPlayer(dir + "/in.wav", 7, {1}, true);
    VirtualAudioBackend& backend = useVirtual(config);
    InputRecorder rec;
    AudioDeviceUnit* unit = startPlayer(rec, 1);
    ASSERT_NE(unit, nullptr);
    backend.step("Player", true, 1);
    AudioDeviceUnit::Dispose(unit);
    const int32_t unit16 = 65536;
    const std::vector<int32_t> expected = {-unit16, -2 * unit16, -3 * unit16, -unit16, -2 * unit16, -3 * unit16, -unit16};
    EXPECT_EQ(rec.samples, expected);

    // Without looping, silence follows the file's end.
    config.devices[0].sources[0].loop = false;
    VirtualAudioBackend& once = useVirtual(config);
    rec.samples.clear();
    unit = startPlayer(rec, 1);
    ASSERT_NE(unit, nullptr);
    once.step("Player", true, 1);
    AudioDeviceUnit::Dispose(unit);
    EXPECT_EQ(rec.samples, (std::vector<int32_t>{-unit16, -2 * unit16, -3 * unit16, 0, 0, 0, 0}));

    // A missing file makes the open fail.
    config.devices[0].sources[0].path = dir + "/missing.wav";
    useVirtual(config);
    EXPECT_EQ(openUnit("Player", true, 1, &InputRecorder::proc, nullptr, &rec), nullptr);
    vexatest::runCommand("rm -rf '" + dir + "'");
}

// A stepped period may be shorter than a buffer (a run that ends inside
// one): the callback gets that many frames and the file moves on by them
// only; 0 or more than a buffer is a whole buffer.
TEST(VirtualBackend, SteppedShortPeriodTakesOnlyItsFrames) {
    const std::string dir = vexatest::makeTempDir("vexa-vshort");
    ASSERT_TRUE(vexatest::writeFile(dir + "/in.wav", wav16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1)));
    VirtualAudioBackend& backend = useVirtual(wavPlayer(dir + "/in.wav", 4, {0}, false));
    InputRecorder rec;
    AudioDeviceUnit* unit = startPlayer(rec, 1);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(backend.step("Player", true, 1, 3), 1);
    EXPECT_EQ(backend.step("Player", true, 1, 0), 1);
    EXPECT_EQ(backend.step("Player", true, 1, 99), 1);
    const VirtualStreamCounters c = backend.counters("Player", true);
    AudioDeviceUnit::Dispose(unit);
    EXPECT_EQ(c.callbacks, 3);
    EXPECT_EQ(c.frames, 3 + 4 + 4);
    const int32_t unit16 = 65536;
    std::vector<int32_t> expected;
    for (int v = 1; v <= 10; ++v) expected.push_back(v * unit16);
    expected.push_back(0);
    EXPECT_EQ(rec.samples, expected);
    vexatest::runCommand("rm -rf '" + dir + "'");
}

// Sample c of frame f of the long test file: distinct for a while, in 16 bits.
int16_t rampSample(int f, int c) { return static_cast<int16_t>((f * 2 + c) % 30011 - 15000); }

// A stereo device of `frameSize` frames whose two channels play channels 1
// and 0 of `path`; what `periods` stepped periods captured, interleaved.
std::vector<int32_t> playStereoFile(const std::string& path, bool loop, int frameSize, int periods) {
    VirtualAudioBackend& backend = useVirtual(wavPlayer(path, frameSize, {1, 0}, loop));
    InputRecorder rec;
    AudioDeviceUnit* unit = startPlayer(rec, 2);
    if (!unit) return {};
    backend.step("Player", true, periods);
    AudioDeviceUnit::Dispose(unit);
    return rec.samples;
}

TEST(VirtualBackend, LongWaveSourceIsReadAsItPlays) {
    const std::string dir = vexatest::makeTempDir("vexa-vlong");
    // Longer than the pieces the source reads at a time, and not a multiple
    // of the device's period.
    constexpr int kFrames = 20011;
    constexpr int kPeriod = 1000;
    std::vector<int16_t> ramp;
    for (int f = 0; f < kFrames; ++f)
        for (int c = 0; c < 2; ++c) ramp.push_back(rampSample(f, c));
    ASSERT_TRUE(vexatest::writeFile(dir + "/long.wav", wav16(ramp, 2)));
    const int periods = 2 * kFrames / kPeriod + 3;

    for (const bool loop : {true, false}) {
        SCOPED_TRACE(loop ? "looped" : "once");
        const std::vector<int32_t> got = playStereoFile(dir + "/long.wav", loop, kPeriod, periods);
        ASSERT_EQ(got.size(), static_cast<size_t>(periods) * kPeriod * 2);
        for (int f = 0; f < periods * kPeriod; ++f) {
            const bool past = f >= kFrames;
            const int at = f % kFrames;
            const int32_t left = past && !loop ? 0 : rampSample(at, 1) * 65536;
            const int32_t right = past && !loop ? 0 : rampSample(at, 0) * 65536;
            ASSERT_EQ(got[2 * f], left) << "frame " << f;
            ASSERT_EQ(got[2 * f + 1], right) << "frame " << f;
        }
    }
    vexatest::runCommand("rm -rf '" + dir + "'");
}

TEST(VirtualBackend, CutOrOddWaveSourcePlaysItsWholeFrames) {
    const std::string dir = vexatest::makeTempDir("vexa-vcut");
    // The data chunk claims 1000 frames; the file holds 5 and one byte.
    std::string bytes = wav16({1, -1, 2, -2, 3, -3, 4, -4, 5, -5}, 2);
    bytes[40] = static_cast<char>(4000 & 0xFF);
    bytes[41] = static_cast<char>(4000 >> 8);
    bytes.push_back('\x7f');
    ASSERT_TRUE(vexatest::writeFile(dir + "/cut.wav", bytes));
    const int32_t u = 65536;
    EXPECT_EQ(playStereoFile(dir + "/cut.wav", false, 4, 2),
              (std::vector<int32_t>{-u, u, -2 * u, 2 * u, -3 * u, 3 * u, -4 * u, 4 * u, -5 * u, 5 * u, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(playStereoFile(dir + "/cut.wav", true, 4, 2),
              (std::vector<int32_t>{-u, u, -2 * u, 2 * u, -3 * u, 3 * u, -4 * u, 4 * u, -5 * u, 5 * u, -u, u, -2 * u,
                                    2 * u, -3 * u, 3 * u}));
    // A data chunk without a whole frame is silence, looped or not.
    std::string empty = wav16({}, 2);
    empty.push_back('\x01');
    empty[40] = 1;
    ASSERT_TRUE(vexatest::writeFile(dir + "/empty.wav", empty));
    for (const bool loop : {true, false})
        EXPECT_EQ(playStereoFile(dir + "/empty.wav", loop, 4, 2), std::vector<int32_t>(16, 0));
    vexatest::runCommand("rm -rf '" + dir + "'");
}

TEST(VirtualBackend, WaveSourceLargerThanAWholeReadPlays) {
    // Nearly 4 GB of silence (a hole in the file, no disk space): far more
    // than a file read whole may be, and than the test's memory.
    const std::string dir = vexatest::makeTempDir("vexa-vhuge");
    const uint32_t dataBytes = 0xFFFFFFF0u - 44;
    std::string header = wav16({}, 2);
    for (int i = 0; i < 4; ++i) header[40 + i] = static_cast<char>((dataBytes >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<char>(((dataBytes + 36) >> (8 * i)) & 0xFF);
    ASSERT_TRUE(vexatest::writeFile(dir + "/huge.wav", header));
    ASSERT_EQ(truncate((dir + "/huge.wav").c_str(), static_cast<off_t>(44) + dataBytes), 0);
    const std::vector<int32_t> got = playStereoFile(dir + "/huge.wav", false, 4800, 20);
    EXPECT_EQ(got, std::vector<int32_t>(4800 * 20 * 2, 0));
    vexatest::runCommand("rm -rf '" + dir + "'");
}

struct ListenerLog {
    std::mutex lock;
    std::vector<std::thread::id> threads;
    static void proc(AudioDeviceId object, void* client) {
        EXPECT_EQ(object, kAudioSystemObject);
        auto* self = static_cast<ListenerLog*>(client);
        std::lock_guard<std::mutex> guard(self->lock);
        self->threads.push_back(std::this_thread::get_id());
    }
    size_t count() {
        std::lock_guard<std::mutex> guard(lock);
        return threads.size();
    }
};

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(VirtualBackend, HotPlugTellsEachListenerOnceOnTheBackendThread) {
    VirtualAudioConfig config;
    config.devices = {device("Built-in", {2}, {2})};
    VirtualAudioBackend& backend = useVirtual(config);
    ListenerLog a, b;
    ASSERT_EQ(AddDeviceListListener(&ListenerLog::proc, &a), AUDIO_OK);
    ASSERT_EQ(AddDeviceListListener(&ListenerLog::proc, &b), AUDIO_OK);

    ASSERT_EQ(backend.addDevice(device("USB Interface", {8}, {8})), AUDIO_OK);
    ASSERT_TRUE(waitFor([&] { return backend.notificationCount() == 1; }));
    EXPECT_EQ(a.count(), 1u);
    EXPECT_EQ(b.count(), 1u);
    EXPECT_NE(a.threads[0], std::this_thread::get_id());
    EXPECT_NE(idOf("USB Interface"), kAudioDeviceUnknown);

    ASSERT_EQ(RemoveDeviceListListener(&ListenerLog::proc, &b), AUDIO_OK);
    EXPECT_NE(RemoveDeviceListListener(&ListenerLog::proc, &b), AUDIO_OK);
    ASSERT_EQ(backend.removeDevice("USB Interface"), AUDIO_OK);
    ASSERT_TRUE(waitFor([&] { return backend.notificationCount() == 2; }));
    EXPECT_EQ(a.count(), 2u);
    EXPECT_EQ(b.count(), 1u);
    EXPECT_EQ(idOf("USB Interface"), kAudioDeviceUnknown);
    EXPECT_EQ(backend.removeDevice("USB Interface"), AUDIO_ERR_NO_DEVICE);
    ASSERT_EQ(RemoveDeviceListListener(&ListenerLog::proc, &a), AUDIO_OK);
}

TEST(VirtualBackend, UnpluggedDeviceFallsSilentAndIdsAreNotReused) {
    VirtualAudioConfig config;
    config.stepped = true;
    config.devices = {device("Dongle", {1}, {})};
    VirtualAudioBackend& backend = useVirtual(config);
    const AudioDeviceId first = idOf("Dongle");
    InputRecorder rec;
    rec.channels = 1;
    AudioDeviceUnit* unit = openUnit("Dongle", true, 1, &InputRecorder::proc, nullptr, &rec);
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->Start(), AUDIO_OK);
    backend.step("Dongle", true, 2);
    EXPECT_EQ(rec.calls.load(), 2);
    ASSERT_EQ(backend.removeDevice("Dongle"), AUDIO_OK);
    backend.step("Dongle", true, 2);
    EXPECT_EQ(rec.calls.load(), 2);
    AudioDeviceUnit::Dispose(unit);
    ASSERT_EQ(backend.addDevice(device("Dongle", {1}, {})), AUDIO_OK);
    EXPECT_NE(idOf("Dongle"), first);
    std::string name;
    EXPECT_EQ(AudioDeviceLongName(first, AudioScope::Global, name), AUDIO_ERR_NO_DEVICE);
}

TEST(VirtualBackend, ConfigureIsRefusedWhileAStreamIsOpen) {
    VirtualAudioConfig config;
    config.devices = {device("Desk", {2}, {})};
    VirtualAudioBackend& backend = useVirtual(config);
    InputRecorder rec;
    rec.channels = 2;
    AudioDeviceUnit* unit = openUnit("Desk", true, 2, &InputRecorder::proc, nullptr, &rec);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(backend.configure(DefaultVirtualAudioConfig()), AUDIO_ERR_STATE);
    AudioDeviceUnit::Dispose(unit);
    EXPECT_EQ(backend.configure(DefaultVirtualAudioConfig()), AUDIO_OK);
}

TEST(VirtualBackend, EnvironmentChoosesTheBackendAndItsDevices) {
    const std::string dir = vexatest::makeTempDir("vexa-venv");
    ASSERT_TRUE(vexatest::writeFile(dir + "/devices.conf", "[device]\nname = From File\ninput = 1\ndefault = input\n"));
    setenv(kVirtualConfigEnvironment, (dir + "/devices.conf").c_str(), 1);
    setenv(kAudioBackendEnvironment, "virtual", 1);
    EXPECT_EQ(ChosenAudioBackendName(), "virtual");
    InstallAudioBackend(CreateAudioBackend(ChosenAudioBackendName()));
    ASSERT_NE(VirtualAudio(), nullptr);
    EXPECT_NE(idOf("From File"), kAudioDeviceUnknown);
    unsetenv(kVirtualConfigEnvironment);

    unsetenv(kAudioBackendEnvironment);
    SetAudioBackendSetting("virtual");
    EXPECT_EQ(ChosenAudioBackendName(), "virtual");
    SetAudioBackendSetting("bogus");
    EXPECT_EQ(ChosenAudioBackendName(), "portaudio");
    setenv(kAudioBackendEnvironment, "virtual", 1);
    SetAudioBackendSetting("portaudio");
    EXPECT_EQ(ChosenAudioBackendName(), "virtual") << "the environment wins";
    vexatest::runCommand("rm -rf '" + dir + "'");
}

}  // namespace
