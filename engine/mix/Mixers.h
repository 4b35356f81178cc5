// The engine's limited mixers. Samples go to the 24-bit domain (shift right
// by 8, or an 8.24 gain product shifted right by 32), are added and limited
// with the site's envelope, and come back shifted left by 8. In the mixers
// with gains a null `a` or `b` contributes nothing; `out` may be the same
// buffer as `a` or `b`.
#pragma once

#include <cstdint>

// out = limit(a/256 + b/256) x 256 for frames x channels samples.
void MixOutput(const int32_t* a, const int32_t* b, int32_t* out, int frames, int channels,
               int32_t* envelope);
// Mono mixer with gains over count samples.
void MixOutput(const int32_t* a, const int32_t* b, int32_t* out, int count, int32_t gainA,
               int32_t gainB, int32_t* envelope);
// Stereo mixer with gains per side and linked limiting.
void StereoMixOutput(const int32_t* a, const int32_t* b, int32_t* out, int frames,
                     int32_t gainALeft, int32_t gainARight, int32_t gainBLeft, int32_t gainBRight,
                     int32_t* envelope);
// Mixer with gains for frames x channels samples and one envelope.
void MChnMixOutput(const int32_t* a, const int32_t* b, int32_t* out, int frames, int32_t gainA,
                   int32_t gainB, int channels, int32_t* envelope);
// Spreads a mono sum (one 24-bit-domain value per frame) in place to every
// channel of each frame, limits and shifts it to 32-bit samples. `sum` must
// hold frames x channels samples. Returns frames x channels.
int FinalizeMixPFL(int32_t* sum, int frames, int channels, int32_t* envelope);
// out = limit(source x gain) for count samples.
void ApplyRecAudioLevel(int32_t* out, const int32_t* source, int count, int32_t gain,
                        int32_t* envelope);
// The same on two channels with separate gains and linked limiting.
void StereoApplyRecAudioLevel(int32_t* out, const int32_t* source, int frames, int32_t gainLeft,
                              int32_t gainRight, int32_t* envelope);

// a x gains A + b x gains B by the channel count: the stereo mixer for two
// channels, the mono mixer for one and the multichannel mixer for more
// (those two at the left gains).
void MixByChannelCount(const int32_t* a, const int32_t* b, int32_t* out, int frames, int channels,
                       const int32_t gainA[2], const int32_t gainB[2], int32_t* envelope);
