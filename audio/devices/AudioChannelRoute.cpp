#include "AudioChannelRoute.h"

#include <algorithm>
#include <cstring>

namespace {
// Devices of at most this many channels may be filled directly.
constexpr int kMaxDirectChannels = 2;
constexpr int kBytesPerSample = static_cast<int>(kDeviceSampleBytes);
}  // namespace

void PickChannels(const int32_t* frames, int frameCount, int deviceChannels, const int32_t* index, int count,
                  int32_t* out) {
    if (count == 1) {
        const int32_t* src = frames + index[0];
        for (int k = 0; k < frameCount; ++k) out[k] = src[static_cast<size_t>(k) * deviceChannels];
        return;
    }
    for (int k = 0; k < frameCount; ++k) {
        const int32_t* frame = frames + static_cast<size_t>(k) * deviceChannels;
        int32_t* dst = out + static_cast<size_t>(k) * count;
        for (int j = 0; j < count; ++j) dst[j] = frame[index[j]];
    }
}

void ScatterChannels(const int32_t* in, int frameCount, const int32_t* index, int count, int32_t* frames,
                     int deviceChannels) {
    for (int k = 0; k < frameCount; ++k) {
        const int32_t* src = in + static_cast<size_t>(k) * count;
        int32_t* frame = frames + static_cast<size_t>(k) * deviceChannels;
        for (int j = 0; j < count; ++j) frame[index[j]] = src[j];
    }
}

bool AudioChannelRoute::setUp(const QList<AudioChannel>& channels, const AudioUnitClient& c) {
    if (channels.size() > kMaxUnitChannels) return false;
    int highest = -1;
    count = 0;
    for (const AudioChannel& channel : channels) {
        if (channel.index < 0 || channel.index >= kMaxUnitChannels) return false;
        index[count++] = channel.index;
        highest = std::max(highest, static_cast<int>(channel.index));
    }
    device = highest + 1 > 0 ? highest + 1 : 1;
    bool identity = count == device;
    for (int j = 0; identity && j < count; ++j) identity = index[j] == j;
    direct = count == 0 || (device <= kMaxDirectChannels && identity);
    client = c;
    // Not cleared: each use writes the part it hands on first, so only the
    // pages a period touches are ever faulted in.
    block.reset(new int32_t[kUnitBufferSamples]);
    return true;
}

void AudioChannelRoute::capture(const int32_t* frames, int frameCount) {
    if (!client.input || frameCount <= 0) return;
    if (count == 0) {
        client.input(client.context, block.get(), 0, 0);
        return;
    }
    const int partFrames = kUnitBufferSamples / count;
    for (int done = 0; done < frameCount; done += partFrames) {
        const int n = std::min(partFrames, frameCount - done);
        const int32_t* part = frames + static_cast<size_t>(done) * device;
        // The device's own channels in their order are the block as it is.
        if (direct)
            std::memcpy(block.get(), part, static_cast<size_t>(n) * count * kBytesPerSample);
        else
            PickChannels(part, n, device, index, count, block.get());
        client.input(client.context, block.get(), n * count * kBytesPerSample, 0);
    }
}

void AudioChannelRoute::render(int32_t* frames, int frameCount, int byteSize) {
    if (!frames || frameCount <= 0 || byteSize <= 0) return;
    std::memset(frames, 0, static_cast<size_t>(byteSize));
    if (!client.output) return;
    frameCount = std::min(frameCount, byteSize / (device * kBytesPerSample));
    if (direct) {
        const int partFrames = kUnitBufferSamples / device;
        for (int done = 0; done < frameCount; done += partFrames) {
            const int n = std::min(partFrames, frameCount - done);
            client.output(client.context, frames + static_cast<size_t>(done) * device, n * device * kBytesPerSample);
        }
        return;
    }
    const int partFrames = kUnitBufferSamples / count;
    for (int done = 0; done < frameCount; done += partFrames) {
        const int n = std::min(partFrames, frameCount - done);
        // Cleared first: a client that writes nothing leaves silence, not the last block.
        std::memset(block.get(), 0, sizeof(int32_t) * static_cast<size_t>(n) * count);
        client.output(client.context, block.get(), n * count * kBytesPerSample);
        ScatterChannels(block.get(), n, index, count, frames + static_cast<size_t>(done) * device, device);
    }
}
