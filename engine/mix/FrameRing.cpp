#include "FrameRing.h"

#include "SampleBlock.h"

int32_t RingWrite(const FrameRing& ring, int32_t at, const int32_t* source, int sourceChannels, int count) {
    int done = 0;
    while (done < count) {
        int n = ring.frames - at;
        if (n > count - done) n = count - done;
        CopyAudio(ring.samples + static_cast<int64_t>(at) * ring.channels, ring.channels,
                  source + static_cast<int64_t>(done) * sourceChannels, sourceChannels, n);
        at = (at + n) % ring.frames;
        done += n;
    }
    return at;
}

int32_t RingRead(const FrameRing& ring, int32_t from, int32_t* destination, int channels, int count) {
    int done = 0;
    while (done < count) {
        int n = ring.frames - from;
        if (n > count - done) n = count - done;
        CopyAudio(destination + static_cast<int64_t>(done) * channels, channels,
                  ring.samples + static_cast<int64_t>(from) * ring.channels, ring.channels, n);
        from = (from + n) % ring.frames;
        done += n;
    }
    return from;
}
