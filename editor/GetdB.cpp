#include "GetdB.h"

#include <cmath>

namespace {

enum : int {
    LOW_ENTRIES = 8,          // entries 0-7 step down by 1 dB from -31 dB
    LOW_STEP_TENTHS = 10,
    MAX_LEVEL = 255,
};

int table[DB_TABLE_SIZE];
bool filled = false;

void fill() {
    for (int i = 0; i < LOW_ENTRIES; ++i) table[i] = DB_FLOOR_TENTHS + LOW_STEP_TENTHS * i;
    for (int i = LOW_ENTRIES; i < DB_TABLE_SIZE; ++i)
        table[i] = static_cast<int>(200.0 * std::log10(static_cast<double>(i) / MAX_LEVEL));
    filled = true;
}

}  // namespace

int GetdB(int level) {
    if (!filled) fill();
    if (level < 0) return DB_FLOOR_TENTHS;
    if (level > MAX_LEVEL) level = MAX_LEVEL;
    return table[level];
}
