// The driver's timed actions on a controller's engine: the DTMF keys of
// --dtmf, each started just before the capture block in which it is due
// (the first block that begins at or after its frame, counted from the
// first block the engine captured), and the talk-back settings of
// --talkback, each applied once the play-out has reached its time (so it
// takes effect from the next block played).
// Threads: BeforeCapture runs on the input device's thread (the capture
// observer), AfterPlay on the output device's thread (the play-out
// observer); each keeps its own count and takes no lock. Lifetime: outlives
// the CZuzeLib whose observers call it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EngineDriverOptions.h"

class CZuzeLib;
class livelib;

namespace driver {

class ControllerKeys {
public:
    // `inputRate` and `outputRate` are the device's rates.
    ControllerKeys(const EngineDriverOptions& options, int inputRate, int outputRate);

    bool hasKeys() const { return !options.dtmfKeys.empty(); }
    bool hasTalkback() const { return !options.talkback.empty(); }

    // Sets the controller's capture observer when there are keys.
    void Attach(CZuzeLib& lib);

    // Starts the keys due by the first frame of the block of `frames`
    // frames the engine is about to capture.
    void BeforeCapture(livelib& engine, int frames);
    // Counts a block of `frames` frames played; applies the talk-back
    // settings due by the frames played so far. Nothing without an engine.
    void AfterPlay(livelib* engine, int frames);

private:
    const EngineDriverOptions& options;
    const int inputRate;
    const int outputRate;
    int64_t framesCaptured = 0;  // input thread
    size_t nextKey = 0;          // input thread
    int64_t framesPlayed = 0;    // output thread
    size_t nextTalkback = 0;     // output thread
};

}  // namespace driver
