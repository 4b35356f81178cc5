// What one input channel of a virtual device plays: silence, a sine tone or
// one channel of a WAVE file, looped or followed by silence.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "VirtualAudioConfig.h"
#include "VirtualWavFiles.h"

class VirtualSignal {
public:
    // Prepares the source for a stream at `sampleRate`; false with a reason
    // when its file cannot be used.
    bool prepare(const VirtualInputSource& source, double sampleRate, std::string& error);
    // Writes `frames` samples, one every `stride` words, starting at dst.
    void fill(int32_t* dst, int frames, int stride);

private:
    VirtualInputSource::Kind kind = VirtualInputSource::Kind::Silence;
    double amplitude = 0;
    double phase = 0;
    double step = 0;
    std::shared_ptr<VirtualWavData> file;
    int fileChannel = 0;
    bool loop = true;
    int64_t position = 0;
};
