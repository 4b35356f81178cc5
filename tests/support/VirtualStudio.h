// The virtual audio device most tests play and capture through: "Studio",
// the default input and output, two channels each way, keeping the last
// four seconds of its output unless a test asks for more.
#pragma once

#include <memory>

#include "AudioSystem.h"
#include "VirtualAudioBackend.h"
#include "VirtualStudio.h"

namespace vexatest {

inline VirtualDeviceConfig studioDevice() {
    VirtualDeviceConfig d;
    d.name = "Studio";
    d.inputBuffers = {2};
    d.outputBuffers = {2};
    d.defaultInput = d.defaultOutput = true;
    return d;
}

// The studio, keeping the last `seconds` of its output.
inline VirtualDeviceConfig studioKeeping(int seconds) {
    VirtualDeviceConfig d = studioDevice();
    d.captureFrames = static_cast<int>(d.rate) * seconds;
    return d;
}

// Installs a clocked virtual backend with this one device; returns it (the
// audio system owns it).
inline VirtualAudioBackend* installStudio(const VirtualDeviceConfig& device = studioDevice()) {
    auto backend = std::make_unique<VirtualAudioBackend>(VirtualAudioConfig{false, {device}});
    VirtualAudioBackend* installed = backend.get();
    InstallAudioBackend(std::move(backend));
    return installed;
}

}  // namespace vexatest
