// What a unit's callback does with each period: on input it picks the used
// channels out of the device's frames and hands them to the client; on
// output it asks the client for audio and places it into the used channels.
// A client call never carries more than kUnitBufferSamples samples: longer
// periods are handed over in parts.
#pragma once

#include <QList>
#include <cstdint>
#include <memory>

#include "AudioChannel.h"
#include "AudioDeviceTypes.h"
#include "AudioDeviceUnit.h"

// Samples in each of the layer's block buffers.
constexpr int kUnitBufferSamples = 131072;

// The entry points the callbacks feed (the controller's audio entries).
struct AudioUnitClient {
    void* context = nullptr;
    // Picked input samples (interleaved, 32-bit), their byte count, a time stamp.
    int (*input)(void* context, int32_t* samples, int byteCount, int64_t timeStamp) = nullptr;
    // A block to fill with byteCount bytes of interleaved 32-bit samples.
    int (*output)(void* context, int32_t* buffer, int byteCount) = nullptr;
};

// Copies the listed channels of `frameCount` device frames, in list order.
void PickChannels(const int32_t* frames, int frameCount, int deviceChannels, const int32_t* index, int count,
                  int32_t* out);
// Writes `count` samples per frame from `in` into the listed device channels.
void ScatterChannels(const int32_t* in, int frameCount, const int32_t* index, int count, int32_t* frames,
                     int deviceChannels);

class AudioChannelRoute : public AudioUnitContext {
public:
    // False when a channel index is negative or too large, or the list too long.
    bool setUp(const QList<AudioChannel>& channels, const AudioUnitClient& client);
    // Channels per device frame: 1 + the highest listed index, 1 for an empty list.
    int deviceChannels() const { return device; }

    void capture(const int32_t* frames, int frameCount);
    void render(int32_t* frames, int frameCount, int byteSize);

private:
    int32_t index[kMaxUnitChannels] = {};
    int count = 0;
    int device = 1;
    // The device block is the client's block as it is (the client renders
    // into it, a capture is one copy of it): an empty list, or the list is
    // 0..n-1 on a device of at most two channels.
    bool direct = false;
    AudioUnitClient client;
    std::unique_ptr<int32_t[]> block;  // picked input, or output before placing
};
