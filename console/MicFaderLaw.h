// The microphone fader's laws between fader positions and gain in dB.
// Type 0: positions 0..40, 1 dB a step, -20..+20 dB. Type 1: positions
// 0..400 around 0 dB at 200, 0.1 dB a step above (up to +20 dB) and 0.3 dB a
// step below (down to -60 dB).
// Plain functions, any thread.
#pragma once

enum : int {
    MIC_FADER_STEPS = 0,   // type 0
    MIC_FADER_LEVEL = 1,   // type 1
};

// The highest position of a fader type (the lowest is 0).
int MicFaderMaximum(int type);
// Gain in dB at a position; positions beyond the range count as its ends.
double MicValuetodB(int type, int value);
// Position for a gain in dB (clamped to the type's range), truncated towards zero.
int MicdBtoValue(int type, double dB);
