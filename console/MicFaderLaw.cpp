#include "MicFaderLaw.h"

#include <algorithm>

namespace {

constexpr int kStepsMaximum = 40;
constexpr double kStepsLowestDb = -20.0;
constexpr double kStepsHighestDb = 20.0;

constexpr int kLevelMaximum = 400;
constexpr int kLevelZeroDb = 200;
constexpr double kLevelDbAbove = 0.1;  // dB per step above 0 dB
constexpr double kLevelDbBelow = 0.3;  // dB per step below 0 dB
constexpr double kLevelLowestDb = -60.0;
constexpr double kLevelHighestDb = 20.0;

}  // namespace

int MicFaderMaximum(int type) { return type == MIC_FADER_LEVEL ? kLevelMaximum : kStepsMaximum; }

double MicValuetodB(int type, int value) {
    value = std::clamp(value, 0, MicFaderMaximum(type));
    if (type != MIC_FADER_LEVEL) return value + kStepsLowestDb;
    const int c = value - kLevelZeroDb;
    return c > 0 ? c * kLevelDbAbove : c * kLevelDbBelow;
}

int MicdBtoValue(int type, double dB) {
    if (type != MIC_FADER_LEVEL) {
        dB = std::clamp(dB, kStepsLowestDb, kStepsHighestDb);
        return static_cast<int>(dB - kStepsLowestDb);
    }
    dB = std::clamp(dB, kLevelLowestDb, kLevelHighestDb);
    const double steps = dB > 0 ? dB / kLevelDbAbove : dB / kLevelDbBelow;
    return static_cast<int>(steps + kLevelZeroDb);
}
