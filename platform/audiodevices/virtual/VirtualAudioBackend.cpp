#include "VirtualAudioBackend.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "TraceL.h"

namespace {

constexpr const char* kBackendName = "virtual";
constexpr size_t kMaxConfigBytes = 1024 * 1024;

std::string counterKey(const std::string& device, bool input) { return device + (input ? "\n<in" : "\n>out"); }

VirtualDirection directionOf(bool input) { return input ? VirtualDirection::Input : VirtualDirection::Output; }

VirtualAudioConfig configFromEnvironment() {
    const char* path = std::getenv(kVirtualConfigEnvironment);
    if (!path || !*path) return DefaultVirtualAudioConfig();
    std::ifstream in(path);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    VirtualAudioConfig config;
    std::string error;
    if (!in || text.str().size() > kMaxConfigBytes || !ParseVirtualAudioConfig(text.str(), config, error)) {
        TraceL(TRACE_INFO, "virtual audio configuration not used: %s", error.c_str());
        return DefaultVirtualAudioConfig();
    }
    return config;
}

}  // namespace

VirtualAudioBackend::VirtualAudioBackend() : VirtualAudioBackend(configFromEnvironment()) {}

VirtualAudioBackend::VirtualAudioBackend(const VirtualAudioConfig& config) {
    if (install(config) != AUDIO_OK) install(DefaultVirtualAudioConfig());
    notifier = std::thread([this] { notifierLoop(); });
}

VirtualAudioBackend::~VirtualAudioBackend() {
    {
        std::lock_guard<std::mutex> guard(notifyLock);
        stopping = true;
    }
    notifyWake.notify_all();
    notifier.join();
}

int VirtualAudioBackend::install(const VirtualAudioConfig& config) {
    std::string error;
    if (config.devices.size() > static_cast<size_t>(kMaxVirtualDevices)) return AUDIO_ERR_UNSUPPORTED;
    for (const VirtualDeviceConfig& d : config.devices)
        if (!CheckVirtualDeviceConfig(d, error)) return AUDIO_ERR_UNSUPPORTED;
    std::lock_guard<std::mutex> guard(lock);
    if (!streams.empty()) return AUDIO_ERR_STATE;
    steppedMode = config.stepped;
    devices.clear();
    for (const VirtualDeviceConfig& d : config.devices)
        devices.push_back({nextId++, d, std::make_shared<std::atomic<bool>>(true), d.rate, d.frameSize});
    faults.clear();
    counterSets.clear();
    captures.clear();
    return AUDIO_OK;
}

int VirtualAudioBackend::configure(const VirtualAudioConfig& config) { return install(config); }

int VirtualAudioBackend::addDevice(const VirtualDeviceConfig& device) {
    std::string error;
    if (!CheckVirtualDeviceConfig(device, error)) return AUDIO_ERR_UNSUPPORTED;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (devices.size() >= static_cast<size_t>(kMaxVirtualDevices)) return AUDIO_ERR_UNSUPPORTED;
        devices.push_back({nextId++, device, std::make_shared<std::atomic<bool>>(true), device.rate, device.frameSize});
    }
    notify();
    return AUDIO_OK;
}

int VirtualAudioBackend::removeDevice(const std::string& deviceName) {
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = std::find_if(devices.begin(), devices.end(),
                               [&](const Device& d) { return d.config.name == deviceName; });
        if (it == devices.end()) return AUDIO_ERR_NO_DEVICE;
        it->present->store(false);  // its open streams fall silent
        devices.erase(it);
    }
    notify();
    return AUDIO_OK;
}

void VirtualAudioBackend::injectFault(VirtualFault fault, const std::string& device, VirtualDirection direction,
                                      int times) {
    std::lock_guard<std::mutex> guard(lock);
    faults.push_back({fault, device, direction, times});
}

void VirtualAudioBackend::clearFaults() {
    std::lock_guard<std::mutex> guard(lock);
    faults.clear();
}

bool VirtualAudioBackend::faultHitsLocked(VirtualFault fault, const std::string& device, VirtualDirection direction) {
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->fault != fault || it->remaining == 0) continue;
        if (!it->device.empty() && it->device != device) continue;
        if (it->direction != VirtualDirection::Any && it->direction != direction) continue;
        if (it->remaining > 0) --it->remaining;
        return true;
    }
    return false;
}

bool VirtualAudioBackend::faultHits(VirtualFault fault, const std::string& device, bool input) {
    std::lock_guard<std::mutex> guard(lock);
    return faultHitsLocked(fault, device, directionOf(input));
}

VirtualCounterSet& VirtualAudioBackend::counterSet(const std::string& device, bool input) {
    std::unique_ptr<VirtualCounterSet>& set = counterSets[counterKey(device, input)];
    if (!set) set = std::make_unique<VirtualCounterSet>();
    return *set;
}

VirtualStreamCounters VirtualAudioBackend::counters(const std::string& device, bool input) const {
    std::lock_guard<std::mutex> guard(lock);
    auto it = counterSets.find(counterKey(device, input));
    return it == counterSets.end() ? VirtualStreamCounters() : it->second->snapshot();
}

std::vector<int32_t> VirtualAudioBackend::capturedOutput(const std::string& device, int* channels) const {
    std::shared_ptr<VirtualCapture> capture;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = captures.find(device);
        if (it != captures.end()) capture = it->second;
    }
    if (channels) *channels = capture ? capture->channels() : 0;
    return capture ? capture->read() : std::vector<int32_t>();
}

int VirtualAudioBackend::step(const std::string& device, bool input, int periods, int frames) {
    std::vector<VirtualStream*> chosen;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (VirtualStream* s : streams)
            if (s->device() == device && s->isInput() == input) chosen.push_back(s);
    }
    int most = 0;
    for (VirtualStream* s : chosen) most = std::max(most, s->step(periods, frames));
    return most;
}

bool VirtualAudioBackend::stepped() const {
    std::lock_guard<std::mutex> guard(lock);
    return steppedMode;
}

void VirtualAudioBackend::streamOpened(VirtualStream* stream) {
    std::lock_guard<std::mutex> guard(lock);
    streams.insert(stream);
}

void VirtualAudioBackend::streamClosed(VirtualStream* stream) {
    std::lock_guard<std::mutex> guard(lock);
    streams.erase(stream);
}

std::shared_ptr<VirtualDeviceClock> VirtualAudioBackend::clockFor(const std::string& device, double rate,
                                                                  int framesPerBuffer) {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::shared_ptr<VirtualDeviceClock>>& list = clocks[device];
    for (const auto& c : list)
        if (c->runsAt(rate, framesPerBuffer)) return c;
    list.push_back(std::make_shared<VirtualDeviceClock>(rate, framesPerBuffer));
    return list.back();
}

VirtualAudioBackend::Device* VirtualAudioBackend::find(AudioDeviceId id) {
    for (Device& d : devices)
        if (d.id == id) return &d;
    return nullptr;
}

const char* VirtualAudioBackend::name() const { return kBackendName; }

int VirtualAudioBackend::deviceList(std::vector<AudioDeviceId>& out) {
    std::lock_guard<std::mutex> guard(lock);
    if (faultHitsLocked(VirtualFault::DeviceList, std::string(), VirtualDirection::Any)) return AUDIO_ERR_FAILED;
    for (const Device& d : devices) out.push_back(d.id);
    return AUDIO_OK;
}

int VirtualAudioBackend::defaultDevice(bool input, AudioDeviceId* device) {
    std::lock_guard<std::mutex> guard(lock);
    if (faultHitsLocked(VirtualFault::DefaultDevice, std::string(), directionOf(input))) return AUDIO_ERR_FAILED;
    for (const Device& d : devices) {
        if (input ? d.config.defaultInput : d.config.defaultOutput) {
            *device = d.id;
            return AUDIO_OK;
        }
    }
    return AUDIO_ERR_NO_DEVICE;
}

int VirtualAudioBackend::deviceName(AudioDeviceId id, std::string& out) {
    std::lock_guard<std::mutex> guard(lock);
    Device* d = find(id);
    if (!d) return AUDIO_ERR_NO_DEVICE;
    if (faultHitsLocked(VirtualFault::DeviceName, d->config.name, VirtualDirection::Any)) return AUDIO_ERR_NOT_READABLE;
    out = d->config.name;
    return AUDIO_OK;
}

int VirtualAudioBackend::streamChannels(AudioDeviceId id, bool input, std::vector<int>& buffers) {
    std::lock_guard<std::mutex> guard(lock);
    Device* d = find(id);
    if (!d) return AUDIO_ERR_NO_DEVICE;
    buffers = input ? d->config.inputBuffers : d->config.outputBuffers;
    return AUDIO_OK;
}

int VirtualAudioBackend::channelName(AudioDeviceId id, bool input, int element, std::string& out) {
    std::lock_guard<std::mutex> guard(lock);
    Device* d = find(id);
    if (!d) return AUDIO_ERR_NO_DEVICE;
    if (element < 1 || element > d->config.channels(input)) return AUDIO_ERR_NOT_READABLE;
    if (faultHitsLocked(VirtualFault::ChannelName, d->config.name, directionOf(input))) return AUDIO_ERR_NOT_READABLE;
    const std::vector<std::string>& names = input ? d->config.inputChannelNames : d->config.outputChannelNames;
    out = static_cast<size_t>(element) <= names.size() ? names[element - 1] : "";
    return AUDIO_OK;
}

int VirtualAudioBackend::sampleRateRanges(AudioDeviceId id, bool input, std::vector<AudioValueRange>& ranges) {
    std::lock_guard<std::mutex> guard(lock);
    Device* d = find(id);
    if (!d) return AUDIO_ERR_NO_DEVICE;
    if (faultHitsLocked(VirtualFault::RateRanges, d->config.name, directionOf(input))) return AUDIO_ERR_NOT_READABLE;
    ranges = d->config.rates;
    return AUDIO_OK;
}

int VirtualAudioBackend::nominalSampleRate(AudioDeviceId id, double* rate) {
    std::lock_guard<std::mutex> guard(lock);
    Device* d = find(id);
    if (!d) return AUDIO_ERR_NO_DEVICE;
    if (faultHitsLocked(VirtualFault::RateRead, d->config.name, VirtualDirection::Any)) return AUDIO_ERR_NOT_READABLE;
    *rate = d->rate;
    return AUDIO_OK;
}

int VirtualAudioBackend::setNominalSampleRate(AudioDeviceId id, double rate) {
    std::lock_guard<std::mutex> guard(lock);
    Device* d = find(id);
    if (!d) return AUDIO_ERR_NO_DEVICE;
    if (faultHitsLocked(VirtualFault::RateSet, d->config.name, VirtualDirection::Any)) return AUDIO_ERR_FAILED;
    bool offered = std::any_of(d->config.rates.begin(), d->config.rates.end(),
                               [&](const AudioValueRange& r) { return r.minimum <= rate && rate <= r.maximum; });
    if (!offered) return AUDIO_ERR_UNSUPPORTED;
    d->rate = rate;
    return AUDIO_OK;
}

int VirtualAudioBackend::frameSizeRange(AudioDeviceId id, AudioValueRange* range) {
    std::lock_guard<std::mutex> guard(lock);
    Device* d = find(id);
    if (!d) return AUDIO_ERR_NO_DEVICE;
    if (faultHitsLocked(VirtualFault::FrameSizeRange, d->config.name, VirtualDirection::Any))
        return AUDIO_ERR_NOT_READABLE;
    *range = d->config.frameSizes;
    return AUDIO_OK;
}

int VirtualAudioBackend::frameSize(AudioDeviceId id, uint32_t* frames) {
    std::lock_guard<std::mutex> guard(lock);
    Device* d = find(id);
    if (!d) return AUDIO_ERR_NO_DEVICE;
    *frames = d->frames;
    return AUDIO_OK;
}

int VirtualAudioBackend::setFrameSize(AudioDeviceId id, uint32_t frames) {
    std::lock_guard<std::mutex> guard(lock);
    Device* d = find(id);
    if (!d) return AUDIO_ERR_NO_DEVICE;
    if (faultHitsLocked(VirtualFault::FrameSizeSet, d->config.name, VirtualDirection::Any)) return AUDIO_ERR_FAILED;
    if (frames < d->config.frameSizes.minimum || frames > d->config.frameSizes.maximum) return AUDIO_ERR_UNSUPPORTED;
    d->frames = frames;
    return AUDIO_OK;
}

int VirtualAudioBackend::newUnit() {
    std::lock_guard<std::mutex> guard(lock);
    return faultHitsLocked(VirtualFault::NewUnit, std::string(), VirtualDirection::Any) ? AUDIO_ERR_FAILED : AUDIO_OK;
}

int VirtualAudioBackend::acceptDevice(AudioDeviceId id, bool input) {
    std::lock_guard<std::mutex> guard(lock);
    Device* d = find(id);
    if (!d || d->config.channels(input) < 1) return AUDIO_ERR_NO_DEVICE;
    if (faultHitsLocked(VirtualFault::SetDevice, d->config.name, directionOf(input))) return AUDIO_ERR_FAILED;
    return AUDIO_OK;
}

int VirtualAudioBackend::acceptFormat(AudioDeviceId id, bool input, const AudioStreamFormat& format) {
    std::lock_guard<std::mutex> guard(lock);
    Device* d = find(id);
    if (!d) return AUDIO_ERR_NO_DEVICE;
    if (faultHitsLocked(VirtualFault::StreamFormat, d->config.name, directionOf(input))) return AUDIO_ERR_FAILED;
    if (static_cast<int>(format.channelsPerFrame) > d->config.channels(input)) return AUDIO_ERR_UNSUPPORTED;
    if (format.sampleRate != d->rate) return AUDIO_ERR_UNSUPPORTED;
    return AUDIO_OK;
}

int VirtualAudioBackend::openStream(const AudioStreamRequest& request, std::unique_ptr<AudioStream>& out) {
    std::string deviceName;
    std::shared_ptr<std::atomic<bool>> present;
    std::vector<VirtualInputSource> sources;
    std::string captureWav;
    int captureFrames;
    bool isStepped;
    VirtualCounterSet* set;
    std::shared_ptr<VirtualCapture> capture;
    {
        std::lock_guard<std::mutex> guard(lock);
        Device* d = find(request.device);
        if (!d) return AUDIO_ERR_NO_DEVICE;
        if (request.channels < 1 || request.channels > d->config.channels(request.input) || request.sampleRate < 1 ||
            request.framesPerBuffer < 1)
            return AUDIO_ERR_UNSUPPORTED;
        if ((request.input && !request.inputProc) || (!request.input && !request.renderProc)) return AUDIO_ERR_STATE;
        if (faultHitsLocked(VirtualFault::Open, d->config.name, directionOf(request.input))) return AUDIO_ERR_FAILED;
        deviceName = d->config.name;
        present = d->present;
        sources = d->config.sources;
        captureWav = d->config.captureWav;
        captureFrames = d->config.captureFrames;
        isStepped = steppedMode;
        set = &counterSet(deviceName, request.input);
        if (!request.input) {
            capture = std::make_shared<VirtualCapture>(request.channels, captureFrames);
            captures[deviceName] = capture;
        }
    }
    auto stream = std::make_unique<VirtualStream>(*this, request, deviceName, present, *set, isStepped);
    std::string error;
    if (!stream->prepare(sources, capture, request.input ? std::string() : captureWav, error)) {
        TraceL(TRACE_INFO, "virtual stream on %s: %s", deviceName.c_str(), error.c_str());
        return AUDIO_ERR_FAILED;
    }
    out = std::move(stream);
    return AUDIO_OK;
}

int VirtualAudioBackend::addDeviceListListener(DeviceListListenerProc proc, void* client) {
    return listeners.add(proc, client);
}

int VirtualAudioBackend::removeDeviceListListener(DeviceListListenerProc proc, void* client) {
    return listeners.remove(proc, client);
}

void VirtualAudioBackend::notify() {
    {
        std::lock_guard<std::mutex> guard(notifyLock);
        ++pendingNotifications;
    }
    notifyWake.notify_all();
}

void VirtualAudioBackend::notifierLoop() {
    std::unique_lock<std::mutex> guard(notifyLock);
    while (true) {
        notifyWake.wait(guard, [this] { return stopping || pendingNotifications > 0; });
        if (stopping) return;
        --pendingNotifications;
        guard.unlock();
        listeners.fire();
        notifications.fetch_add(1);
        guard.lock();
    }
}
