#include "VirtualStream.h"

#include <algorithm>
#include <cstring>

#include "VirtualAudioBackend.h"

VirtualStreamCounters VirtualCounterSet::snapshot() const {
    VirtualStreamCounters c;
    c.opens = opens.load();
    c.closes = closes.load();
    c.starts = starts.load();
    c.stops = stops.load();
    c.openNow = openNow.load();
    c.activeCallbacks = activeCallbacks.load();
    c.callbacks = callbacks.load();
    c.frames = frames.load();
    c.lastRate = lastRate.load();
    c.lastChannels = lastChannels.load();
    c.lastFramesPerBuffer = lastFramesPerBuffer.load();
    return c;
}

VirtualCapture::VirtualCapture(int channels, int frames)
    : channelCount(channels), ring(static_cast<size_t>(channels) * static_cast<size_t>(frames)),
      capacityFrames(static_cast<size_t>(frames)) {}

void VirtualCapture::write(const int32_t* frames, int frameCount) {
    std::lock_guard<std::mutex> guard(lock);
    // Only the last capacity's worth of a longer block stays.
    size_t count = static_cast<size_t>(frameCount > 0 ? frameCount : 0);
    if (count > capacityFrames) {
        frames += (count - capacityFrames) * channelCount;
        writeFrame = (writeFrame + count - capacityFrames) % capacityFrames;
        count = capacityFrames;
    }
    // At most two pieces: up to the ring's end, then from its start.
    while (count > 0) {
        const size_t n = std::min(count, capacityFrames - writeFrame);
        std::memcpy(&ring[writeFrame * channelCount], frames, sizeof(int32_t) * n * channelCount);
        frames += n * channelCount;
        writeFrame = (writeFrame + n) % capacityFrames;
        filledFrames = std::min(filledFrames + n, capacityFrames);
        count -= n;
    }
}

std::vector<int32_t> VirtualCapture::read() const {
    // In at most two pieces, as written: the device's clock waits for the
    // lock, and a copy frame by frame held it long enough to stall the
    // device's streams.
    std::lock_guard<std::mutex> guard(lock);
    std::vector<int32_t> out;
    out.reserve(filledFrames * channelCount);
    size_t from = (writeFrame + capacityFrames - filledFrames) % capacityFrames;
    for (size_t left = filledFrames; left > 0;) {
        const size_t n = std::min(left, capacityFrames - from);
        out.insert(out.end(), ring.begin() + static_cast<long>(from * channelCount),
                   ring.begin() + static_cast<long>((from + n) * channelCount));
        from = (from + n) % capacityFrames;
        left -= n;
    }
    return out;
}

VirtualStream::VirtualStream(VirtualAudioBackend& b, const AudioStreamRequest& r, const std::string& name,
                             std::shared_ptr<std::atomic<bool>> p, VirtualCounterSet& c, bool s)
    : backend(b), request(r), deviceName(name), present(std::move(p)), counters(c), stepped(s) {
    counters.opens.fetch_add(1);
    counters.openNow.fetch_add(1);
    counters.lastRate.store(static_cast<int>(request.sampleRate));
    counters.lastChannels.store(request.channels);
    counters.lastFramesPerBuffer.store(request.framesPerBuffer);
    backend.streamOpened(this);
}

VirtualStream::~VirtualStream() {
    stop();
    wav.close();
    counters.closes.fetch_add(1);
    counters.openNow.fetch_sub(1);
    backend.streamClosed(this);
}

bool VirtualStream::prepare(const std::vector<VirtualInputSource>& sources, std::shared_ptr<VirtualCapture> c,
                            const std::string& captureWav, std::string& error) {
    block.assign(static_cast<size_t>(request.framesPerBuffer) * request.channels, 0);
    if (request.input) {
        channelSources.resize(static_cast<size_t>(request.channels));
        for (int ch = 0; ch < request.channels; ++ch) {
            VirtualInputSource source = static_cast<size_t>(ch) < sources.size() ? sources[ch] : VirtualInputSource();
            const VirtualWavSource* file = nullptr;
            if (source.kind == VirtualInputSource::Kind::Wav && !(file = wavSourceFor(source, error))) return false;
            if (!channelSources[ch].prepare(source, request.sampleRate, file, error)) return false;
        }
        return true;
    }
    capture = std::move(c);
    if (!captureWav.empty() && !wav.open(captureWav, request.channels, static_cast<int>(request.sampleRate))) {
        error = "cannot write " + captureWav;
        return false;
    }
    return true;
}

// The source of the channel's file, opened for the first channel that plays
// it; channels that play the same file the same way share it. Null with a
// reason when the file cannot be used.
const VirtualWavSource* VirtualStream::wavSourceFor(const VirtualInputSource& source, std::string& error) {
    for (const auto& file : wavSources)
        if (file->path() == source.path && file->loops() == source.loop) return file.get();
    auto file = std::make_unique<VirtualWavSource>();
    if (!file->open(source.path, source.loop, request.framesPerBuffer, error)) return nullptr;
    wavSources.push_back(std::move(file));
    return wavSources.back().get();
}

int VirtualStream::start() {
    if (running.load()) return AUDIO_OK;
    if (backend.faultHits(VirtualFault::Start, deviceName, request.input)) return AUDIO_ERR_FAILED;
    running.store(true);
    counters.starts.fetch_add(1);
    if (!stepped) {
        clock = backend.clockFor(deviceName, request.sampleRate, request.framesPerBuffer);
        clock->join(this);
    }
    return AUDIO_OK;
}

int VirtualStream::stop() {
    bool wasRunning = running.exchange(false);
    if (clock) {
        clock->leave(this);
        clock.reset();
    }
    while (inCallback.load() != 0) std::this_thread::yield();
    if (wasRunning) counters.stops.fetch_add(1);
    return AUDIO_OK;
}

int VirtualStream::step(int periods, int frames) {
    if (frames <= 0 || frames > request.framesPerBuffer) frames = request.framesPerBuffer;
    int ran = 0;
    for (; ran < periods && running.load(); ++ran) period(frames);
    return ran;
}

void VirtualStream::period(int frames) {
    inCallback.fetch_add(1);
    if (running.load() && present->load()) {
        counters.activeCallbacks.fetch_add(1);
        if (request.input) {
            for (const auto& file : wavSources) file->next(frames);
            // The block starts out silent and the callback cannot write to
            // it, so a silent channel needs no filling.
            for (int ch = 0; ch < request.channels; ++ch)
                if (!channelSources[ch].silent()) channelSources[ch].fill(block.data() + ch, frames, request.channels);
            request.inputProc(request.ref, block.data(), frames);
        } else {
            const int bytes = frames * request.channels * static_cast<int>(kDeviceSampleBytes);
            std::fill(block.begin(), block.end(), 0);
            request.renderProc(request.ref, block.data(), frames, bytes);
            if (capture) capture->write(block.data(), frames);
            wav.write(block.data(), frames);
        }
        counters.callbacks.fetch_add(1);
        counters.frames.fetch_add(frames);
        counters.activeCallbacks.fetch_sub(1);
    }
    inCallback.fetch_sub(1);
}
