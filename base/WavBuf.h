// One buffer of audio passed between a producer (decoder, file reader) and
// the play-out side. `ready` is the only field the play-out side writes
// without the producer's lock: read and write it through the helpers below.
#pragma once

#include <cstdint>

enum : int {
    WAVBUF_SAMPLES = 32768,  // samples of a pool buffer (128 KiB)
};

struct WavBuf {
    int32_t ready;     // 1 while it holds audio not yet played out, 0 when free
    int32_t* data;     // interleaved samples, full scale in the upper bits
    int32_t channels;  // channels per frame of `data`
    int32_t frames;    // frames in `data`
};

inline bool WavBufIsReady(const WavBuf* buf) {
    return __atomic_load_n(&buf->ready, __ATOMIC_ACQUIRE) != 0;
}

inline void WavBufSetReady(WavBuf* buf, int32_t ready) {
    __atomic_store_n(&buf->ready, ready, __ATOMIC_RELEASE);
}
