// Channel-count conversion and halving mixers for interleaved blocks of
// 32-bit samples (full scale in the upper bits). Every mixer halves its
// inputs before adding them, so two full-scale inputs cannot overflow.
#pragma once

#include <cstdint>

// Copies `frames` frames from src to dst, converting the channel count:
// equal counts copy; 1 -> 2 duplicates; 2 -> 1 averages (left/2 + right/2);
// more -> fewer keeps the first channels; fewer -> more fills the first
// channels and leaves the others silent.
void CopyAudio(int32_t* dst, int dstChannels, const int32_t* src, int srcChannels, int frames);

// dst[i] = a[i]/2 + b[i]/2 for frames x channels samples.
void MixAudio(int32_t* dst, const int32_t* a, const int32_t* b, int channels, int frames);

// A two-channel block: channel 0 from `left`, channel 1 from `right`, each
// reduced to one channel. A null source leaves its output channel untouched.
void MixAudio2(int32_t* dst, const int32_t* left, int leftChannels, const int32_t* right,
               int rightChannels, int frames);

// dst = a/2 + b/2 with both sources taken as mono (1 channel) or stereo (any
// other count) and dst as stereo (2 channels) or mono (any other count).
void MixAudioAny(int32_t* dst, int dstChannels, const int32_t* a, int aChannels, const int32_t* b,
                 int bChannels, int frames);
