// The PortAudio backend against PulseAudio's null sink and source, which
// run at the pace of a real sound card.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "AudioDeviceUnit.h"
#include "AudioHardware.h"
#include "AudioSystem.h"
#include "PortAudioBackend.h"
#include "PulseNullDevices.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000;
// The null devices take a second or two before the first callbacks.
constexpr auto kFirstCallbackLimit = 10s;
constexpr auto kWindow = 1s;
constexpr int kSettleWindows = 10;
constexpr double kLeastPace = 0.7;
constexpr double kMostPace = 1.5;

class PortAudioAgainstPulse : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(pulse.start(&error)) << error;
        InstallAudioBackend(std::make_unique<PortAudioBackend>());
    }
    void TearDown() override {
        InstallAudioBackend(nullptr);
        pulse.stop();
    }
    vexatest::PulseNullDevices pulse;
};

struct Counter {
    std::atomic<int64_t> frames{0};
    std::atomic<int> inside{0};
    static void input(void* ref, const int32_t*, int count) {
        auto* self = static_cast<Counter*>(ref);
        self->inside.fetch_add(1);
        self->frames.fetch_add(count);
        self->inside.fetch_sub(1);
    }
    static void output(void* ref, int32_t* frames, int count, int bytes) {
        auto* self = static_cast<Counter*>(ref);
        self->inside.fetch_add(1);
        for (int i = 0; i < bytes / 4; ++i) frames[i] = (i & 1) ? 1 << 20 : -(1 << 20);
        self->frames.fetch_add(count);
        self->inside.fetch_sub(1);
    }
};

AudioStreamFormat stereoFormat(double rate) {
    AudioStreamFormat f = {};
    f.sampleRate = rate;
    f.formatId = kAudioFormatLinearPCM;
    f.formatFlags = kLinearPcmFlagsSignedAlignedHigh;
    f.channelsPerFrame = 2;
    f.bitsPerChannel = 32;
    f.bytesPerFrame = 8;
    f.framesPerPacket = 1;
    f.bytesPerPacket = 8;
    return f;
}

AudioDeviceUnit* openDefault(bool input, Counter& counter) {
    AudioDeviceId device;
    if (AudioDefaultDevice(input, &device) != AUDIO_OK) return nullptr;
    AudioDeviceUnit* unit = AudioDeviceUnit::New();
    if (!unit) return nullptr;
    bool ok = unit->EnableIO(input) == AUDIO_OK && unit->SetCurrentDevice(device) == AUDIO_OK &&
              AudioDeviceSetSampleRate(device, kRate) == AUDIO_OK && AudioDeviceSetFrameSize(device, 256) == AUDIO_OK &&
              unit->SetStreamFormat(stereoFormat(kRate)) == AUDIO_OK &&
              (input ? unit->SetInputCallback(&Counter::input, &counter)
                     : unit->SetRenderCallback(&Counter::output, &counter)) == AUDIO_OK &&
              unit->Initialize() == AUDIO_OK;
    if (!ok) {
        AudioDeviceUnit::Dispose(unit);
        return nullptr;
    }
    return unit;
}

bool waitForFrames(const Counter& c, std::chrono::seconds limit) {
    auto end = Clock::now() + limit;
    while (c.frames.load() == 0) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST_F(PortAudioAgainstPulse, ListsDevicesWithDefaultsAndRates) {
    std::vector<AudioDeviceId> devices;
    ASSERT_EQ(AudioDeviceList(devices), AUDIO_OK);
    ASSERT_FALSE(devices.empty());
    bool sawPulse = false;
    for (AudioDeviceId id : devices) {
        std::string name;
        ASSERT_EQ(AudioDeviceLongName(id, AudioScope::Global, name), AUDIO_OK);
        sawPulse = sawPulse || name == "pulse" || name == "default";
    }
    EXPECT_TRUE(sawPulse);
    for (bool input : {true, false}) {
        AudioDeviceId id;
        ASSERT_EQ(AudioDefaultDevice(input, &id), AUDIO_OK);
        const AudioScope scope = input ? AudioScope::Input : AudioScope::Output;
        std::vector<int> buffers;
        ASSERT_EQ(AudioDeviceStreamConfiguration(id, scope, buffers), AUDIO_OK);
        ASSERT_EQ(buffers.size(), 1u);
        EXPECT_GE(buffers[0], 2);
        std::string channel;
        EXPECT_EQ(AudioDeviceChannelName(id, scope, 1, channel), AUDIO_OK);
        std::vector<AudioValueRange> ranges;
        ASSERT_EQ(AudioDeviceSampleRateRanges(id, scope, ranges), AUDIO_OK);
        bool has48k = false;
        for (const AudioValueRange& r : ranges) has48k = has48k || (r.minimum <= kRate && kRate <= r.maximum);
        EXPECT_TRUE(has48k);
    }
    // Device-list listeners start and stop the backend's watcher.
    int client = 0;
    auto listener = [](AudioDeviceId, void*) {};
    EXPECT_EQ(AddDeviceListListener(listener, &client), AUDIO_OK);
    EXPECT_EQ(RemoveDeviceListListener(listener, &client), AUDIO_OK);
    EXPECT_NE(RemoveDeviceListListener(listener, &client), AUDIO_OK);
}

TEST_F(PortAudioAgainstPulse, StreamsRunInRealTimeAndStopCleanly) {
    Counter in, out;
    AudioDeviceUnit* inputUnit = openDefault(true, in);
    AudioDeviceUnit* outputUnit = openDefault(false, out);
    ASSERT_NE(inputUnit, nullptr);
    ASSERT_NE(outputUnit, nullptr);
    EXPECT_EQ(inputUnit->streamFormat().sampleRate, kRate);
    ASSERT_EQ(outputUnit->Start(), AUDIO_OK);
    ASSERT_EQ(inputUnit->Start(), AUDIO_OK);
    ASSERT_TRUE(waitForFrames(in, kFirstCallbackLimit)) << pulse.log();
    ASSERT_TRUE(waitForFrames(out, kFirstCallbackLimit)) << pulse.log();

    // The null sink takes a few seconds to settle; then both directions run
    // at the device rate, neither free-running nor stalled. A window may
    // catch up after the machine stalled us, so the upper bound is judged
    // over all windows together.
    bool paced = false;
    double inRate = 0, outRate = 0;
    const int64_t inFirst = in.frames.load(), outFirst = out.frames.load();
    const auto first = Clock::now();
    for (int window = 0; window < kSettleWindows && !paced; ++window) {
        const int64_t inStart = in.frames.load(), outStart = out.frames.load();
        const auto begin = Clock::now();
        std::this_thread::sleep_for(kWindow);
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        inRate = (in.frames.load() - inStart) / seconds;
        outRate = (out.frames.load() - outStart) / seconds;
        paced = inRate > kRate * kLeastPace && outRate > kRate * kLeastPace;
    }
    EXPECT_TRUE(paced) << "input " << inRate << " output " << outRate << " frames/s";
    const double allSeconds = std::chrono::duration<double>(Clock::now() - first).count();
    EXPECT_LT((in.frames.load() - inFirst) / allSeconds, kRate * kMostPace) << "input free-running";
    EXPECT_LT((out.frames.load() - outFirst) / allSeconds, kRate * kMostPace) << "output free-running";

    AudioDeviceUnit::Dispose(inputUnit);
    AudioDeviceUnit::Dispose(outputUnit);
    EXPECT_EQ(in.inside.load(), 0);
    EXPECT_EQ(out.inside.load(), 0);
    const int64_t inAfter = in.frames.load(), outAfter = out.frames.load();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(in.frames.load(), inAfter) << "an input callback ran after disposal";
    EXPECT_EQ(out.frames.load(), outAfter) << "an output callback ran after disposal";
}

}  // namespace
