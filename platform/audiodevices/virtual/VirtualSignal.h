// What one input channel of a virtual device plays: silence, a sine tone or
// one channel of a WAVE file (read by a VirtualWavSource that its stream
// moves on once per period, looped or followed by silence).
#pragma once

#include <cstdint>
#include <string>

#include "VirtualAudioConfig.h"
#include "VirtualWavSource.h"

class VirtualSignal {
public:
    // Prepares the source for a stream at `sampleRate`; a WAVE source plays
    // `file`, opened for it. False with a reason when it cannot be used.
    bool prepare(const VirtualInputSource& source, double sampleRate, const VirtualWavSource* file,
                 std::string& error);
    // Writes `frames` samples, one every `stride` words, starting at dst; a
    // WAVE source writes its channel of its file's current block.
    void fill(int32_t* dst, int frames, int stride);
    // Silence writes only zeros: a block that holds them keeps them.
    bool silent() const { return kind == VirtualInputSource::Kind::Silence; }

private:
    VirtualInputSource::Kind kind = VirtualInputSource::Kind::Silence;
    double amplitude = 0;
    double phase = 0;
    double step = 0;
    const VirtualWavSource* file = nullptr;
    int fileChannel = 0;
};
