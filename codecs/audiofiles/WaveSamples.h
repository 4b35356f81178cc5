// In-place sample conversions of the WAVE reader: raw little-endian samples
// to 32-bit samples with full scale in the top bits, and the channel count
// a user asks for.
#pragma once

#include <cstdint>

// Converts `samples` raw samples of bytesPerSample bytes at the start of
// `data` to 32-bit samples in place (working from the end backwards): float
// x 2^31 (truncated, held to the 32-bit range), 32-bit as they are, 24-bit
// shifted left by 8, 8-bit unsigned with the top bit inverted shifted left
// by 24, 16-bit shifted left by 16.
void WaveToInt32(int32_t* data, int samples, int bytesPerSample, bool isFloat);

// Converts `frames` frames in place from `have` to `want` channels (0 =
// as they are) and returns the channels the block then holds: two to one
// halves and adds; fewer than the file has sums every want-th channel, each
// divided by the rounded ratio; more than the file has copies the file's
// channels first (one to two duplicates) and leaves the others silent.
int WaveConvertChannels(int32_t* data, int frames, int have, int want);

// The peak magnitude of each channel over each complete run of 256 frames,
// shifted right by 23, channel-interleaved from out[0]; writes at most
// `room` bytes. Returns the runs written.
int WavePeakRuns(const int32_t* samples, int frames, int channels, uint8_t* out, int64_t room);
