// The WAVE reader's checks without its level overview or part markers.
#include "WaveProbe.h"

int WaveProbeStatus(const char* path) {
    WaveChunks chunks;
    return ReadWaveChunks(path, &chunks, false);
}
