/*
 * Turns two running frame counts, one per direction, into times and fires each list's entries in
 * order, through an index that only moves forward.
 */
#include "ControllerKeys.h"

#include "CZuzeLib.h"
#include "livelib.h"

namespace driver {

namespace {
constexpr int64_t kMsPerSecond = 1000;
}  // namespace

ControllerKeys::ControllerKeys(const EngineDriverOptions& o, int in, int out)
    : options(o), inputRate(in), outputRate(out) {}

void ControllerKeys::Attach(CZuzeLib& lib) {
    if (hasKeys()) lib.setCaptureObserver([this](livelib& engine, int frames) { BeforeCapture(engine, frames); });
}

void ControllerKeys::BeforeCapture(livelib& engine, int frames) {
    // Each key lasts MS ms and is followed by MS ms of silence.
    while (nextKey < options.dtmfKeys.size()) {
        // At 48000 Hz, with dtmfAt 1 and dtmfMs 100, the second key is due at 48000 + 9600 = frame
        // 57600.
        const int64_t due = static_cast<int64_t>(options.dtmfAt * inputRate) +
                            static_cast<int64_t>(nextKey) * 2 * options.dtmfMs * inputRate / kMsPerSecond;
        if (due > framesCaptured) break;
        engine.StartDTMFTone(options.dtmfKeys[nextKey], options.dtmfMs);
        ++nextKey;
    }
    // Added after the loop, so the test above sees the block's first frame.
    framesCaptured += frames;
}

void ControllerKeys::AfterPlay(livelib* engine, int frames) {
    // Counts even without an engine; settings that fall due meanwhile wait for a later call.
    framesPlayed += frames;
    while (engine && nextTalkback < options.talkback.size()) {
        const auto& [seconds, value] = options.talkback[nextTalkback];
        if (static_cast<int64_t>(seconds * outputRate) > framesPlayed) return;
        engine->SetTalkback(value);
        ++nextTalkback;
    }
}

}  // namespace driver
