// One open stream of a virtual device. Its device's clock (shared with the
// device's stream of the other direction at the same rate and buffer size)
// calls the unit's callback once per buffer period; in stepped mode the
// test drives the periods itself. Input comes from the device's channel
// sources; output goes to the device's capture ring and optional WAVE file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AudioBackend.h"
#include "VirtualDeviceClock.h"
#include "VirtualSignal.h"
#include "VirtualWavFiles.h"
#include "VirtualWavSource.h"

// Counts of what happened to the streams of one device and direction.
struct VirtualStreamCounters {
    int opens = 0;
    int closes = 0;
    int starts = 0;
    int stops = 0;
    int openNow = 0;
    int activeCallbacks = 0;  // callbacks running at this moment
    int64_t callbacks = 0;
    int64_t frames = 0;
    int lastRate = 0;
    int lastChannels = 0;
    int lastFramesPerBuffer = 0;
};

struct VirtualCounterSet {
    std::atomic<int> opens{0}, closes{0}, starts{0}, stops{0}, openNow{0}, activeCallbacks{0};
    std::atomic<int64_t> callbacks{0}, frames{0};
    std::atomic<int> lastRate{0}, lastChannels{0}, lastFramesPerBuffer{0};
    VirtualStreamCounters snapshot() const;
};

// The last output frames of a device, oldest first when read.
class VirtualCapture {
public:
    VirtualCapture(int channels, int frames);
    void write(const int32_t* frames, int frameCount);
    std::vector<int32_t> read() const;
    int channels() const { return channelCount; }

private:
    mutable std::mutex lock;
    int channelCount;
    std::vector<int32_t> ring;
    size_t capacityFrames;
    size_t writeFrame = 0;
    size_t filledFrames = 0;
};

class VirtualAudioBackend;

class VirtualStream : public AudioStream {
public:
    VirtualStream(VirtualAudioBackend& backend, const AudioStreamRequest& request, const std::string& deviceName,
                  std::shared_ptr<std::atomic<bool>> present, VirtualCounterSet& counters, bool stepped);
    ~VirtualStream() override;

    // Prepares sources and outputs; false with a reason.
    bool prepare(const std::vector<VirtualInputSource>& sources, std::shared_ptr<VirtualCapture> capture,
                 const std::string& captureWav, std::string& error);

    int start() override;
    int stop() override;

    // Stepped mode: runs up to `periods` callbacks now, each of `frames`
    // frames (0 or more than a buffer: a whole buffer); returns how many ran.
    int step(int periods, int frames = 0);

    const std::string& device() const { return deviceName; }
    bool isInput() const { return request.input; }
    // One buffer period: the callback with the sources' frames, or the
    // callback's output to the capture. Run by the clock or by step(); a
    // stepped period may be shorter than a buffer.
    void period() { period(request.framesPerBuffer); }
    void period(int frames);

private:
    const VirtualWavSource* wavSourceFor(const VirtualInputSource& source, std::string& error);

    VirtualAudioBackend& backend;
    AudioStreamRequest request;
    std::string deviceName;
    std::shared_ptr<std::atomic<bool>> present;
    VirtualCounterSet& counters;
    bool stepped;

    std::vector<std::unique_ptr<VirtualWavSource>> wavSources;  // moved on once per period
    std::vector<VirtualSignal> channelSources;
    std::vector<int32_t> block;
    std::shared_ptr<VirtualCapture> capture;
    VirtualWavWriter wav;

    std::atomic<bool> running{false};
    std::atomic<int> inCallback{0};
    std::shared_ptr<VirtualDeviceClock> clock;  // while started, unless stepped
};
