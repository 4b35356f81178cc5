// Named virtual devices for tests and headless runs: devices, channels and
// channel names from a VirtualAudioConfig (in code, or a file named by
// VEXA_VIRTUAL_AUDIO), streams paced by a clock thread or stepped, counters
// of every stream operation, and injection of failures and hot-plug events.
// Listener calls happen on the backend's own notification thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AudioBackend.h"
#include "DeviceListListeners.h"
#include "VirtualAudioConfig.h"
#include "VirtualStream.h"

constexpr const char* kVirtualConfigEnvironment = "VEXA_VIRTUAL_AUDIO";

// Steps that can be made to fail.
enum class VirtualFault {
    DeviceList,
    DefaultDevice,
    DeviceName,
    ChannelName,
    NewUnit,
    SetDevice,
    RateRanges,
    RateRead,
    RateSet,
    FrameSizeRange,
    FrameSizeSet,
    StreamFormat,
    Open,
    Start,
};

enum class VirtualDirection { Any, Input, Output };

class VirtualAudioBackend : public AudioBackend {
public:
    // The configuration from VEXA_VIRTUAL_AUDIO when it names a readable
    // file, else the default one.
    VirtualAudioBackend();
    explicit VirtualAudioBackend(const VirtualAudioConfig& config);
    ~VirtualAudioBackend() override;

    // Test and set-up controls (any thread).
    // Replaces all devices; refused while a stream is open.
    int configure(const VirtualAudioConfig& config);
    // Plugs a device in or pulls it out; listeners are told on the backend thread.
    int addDevice(const VirtualDeviceConfig& device);
    int removeDevice(const std::string& name);
    // Makes a step fail for a device (empty: any) and direction, `times`
    // times (negative: until cleared).
    void injectFault(VirtualFault fault, const std::string& device = std::string(),
                     VirtualDirection direction = VirtualDirection::Any, int times = -1);
    void clearFaults();
    VirtualStreamCounters counters(const std::string& device, bool input) const;
    // The last output frames of a device (interleaved) and their channel count.
    std::vector<int32_t> capturedOutput(const std::string& device, int* channels = nullptr) const;
    // Stepped mode: runs periods of the started streams of a device and
    // direction on the calling thread, each of `frames` frames (0: a whole
    // buffer; fewer make a short last period); returns the periods run.
    int step(const std::string& device, bool input, int periods, int frames = 0);
    // Device-list notifications delivered so far.
    int notificationCount() const { return notifications.load(); }
    bool stepped() const;

    const char* name() const override;
    int deviceList(std::vector<AudioDeviceId>& devices) override;
    int defaultDevice(bool input, AudioDeviceId* device) override;
    int deviceName(AudioDeviceId device, std::string& name) override;
    int streamChannels(AudioDeviceId device, bool input, std::vector<int>& buffers) override;
    int channelName(AudioDeviceId device, bool input, int element, std::string& name) override;
    int sampleRateRanges(AudioDeviceId device, bool input, std::vector<AudioValueRange>& ranges) override;
    int nominalSampleRate(AudioDeviceId device, double* rate) override;
    int setNominalSampleRate(AudioDeviceId device, double rate) override;
    int frameSizeRange(AudioDeviceId device, AudioValueRange* range) override;
    int frameSize(AudioDeviceId device, uint32_t* frames) override;
    int setFrameSize(AudioDeviceId device, uint32_t frames) override;
    int newUnit() override;
    int acceptDevice(AudioDeviceId device, bool input) override;
    int acceptFormat(AudioDeviceId device, bool input, const AudioStreamFormat& format) override;
    int openStream(const AudioStreamRequest& request, std::unique_ptr<AudioStream>& stream) override;
    int addDeviceListListener(DeviceListListenerProc proc, void* client) override;
    int removeDeviceListListener(DeviceListListenerProc proc, void* client) override;

    // Used by the streams.
    bool faultHits(VirtualFault fault, const std::string& device, bool input);
    void streamOpened(VirtualStream* stream);
    void streamClosed(VirtualStream* stream);
    // The clock of a device at a rate and buffer size, made on first use.
    std::shared_ptr<VirtualDeviceClock> clockFor(const std::string& device, double rate, int framesPerBuffer);

private:
    struct Device {
        AudioDeviceId id;
        VirtualDeviceConfig config;
        std::shared_ptr<std::atomic<bool>> present;
        double rate;
        uint32_t frames;
    };
    struct Fault {
        VirtualFault fault;
        std::string device;
        VirtualDirection direction;
        int remaining;
    };

    int install(const VirtualAudioConfig& config);
    Device* find(AudioDeviceId id);
    bool faultHitsLocked(VirtualFault fault, const std::string& device, VirtualDirection direction);
    VirtualCounterSet& counterSet(const std::string& device, bool input);
    void notify();
    void notifierLoop();

    mutable std::mutex lock;
    bool steppedMode = false;
    std::vector<Device> devices;
    AudioDeviceId nextId = 1;
    std::vector<Fault> faults;
    std::map<std::string, std::unique_ptr<VirtualCounterSet>> counterSets;
    std::map<std::string, std::shared_ptr<VirtualCapture>> captures;
    std::set<VirtualStream*> streams;
    std::map<std::string, std::vector<std::shared_ptr<VirtualDeviceClock>>> clocks;

    DeviceListListeners listeners;
    std::atomic<int> notifications{0};
    std::thread notifier;
    std::mutex notifyLock;
    std::condition_variable notifyWake;
    int pendingNotifications = 0;
    bool stopping = false;
};
