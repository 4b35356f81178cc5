// Read-only check whether a WAVE or broadcast-WAVE file is one the WAVE
// reader takes, with the reader's status codes. Nothing is written.
#pragma once

#include "WaveChunkList.h"

int WaveProbeStatus(const char* path);
