// The renderer's fade word for a fade over a number of frames: the type in
// the top 8 bits, the length in whole milliseconds in the low 24 bits.
// Fades longer than the field holds (16,777,215 ms, about 4 h 40 min) are
// clamped to it instead of spilling into the type.
#pragma once

#include <cstdint>

int32_t EditFadeWord(int type, int64_t frames, int rate);
