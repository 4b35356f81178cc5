// The dB table of the waveform: for an 8-bit level value (0 to 255) its
// level in tenths of a dB below full scale. Filled once on first use; read
// on the GUI thread only.
#pragma once

enum : int {
    DB_TABLE_SIZE = 256,
    DB_FLOOR_TENTHS = -380,      // the bottom of the view (-38 dB), also for negative levels
    DB_CLIP_TENTHS = -1,         // entries from here up (-0.1 dB) count as clipping: level 250 and above
};

// The table entry for the level; levels above 255 give entry 255 and
// negative levels the floor.
int GetdB(int level);
