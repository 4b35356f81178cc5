// The virtual studio device (two channels) as the controller's input or
// output, for the programs that drive a controller.
#pragma once

#include <QString>

#include "AudioChannel.h"
#include "VexaAudioDevice.h"

namespace vexatest {

inline VexaAudioDevice studioChannels() {
    VexaAudioDevice studio;
    studio.name = QStringLiteral("Studio");
    studio.channels.append(AudioChannel{0, QStringLiteral("1")});
    studio.channels.append(AudioChannel{1, QStringLiteral("2")});
    return studio;
}

}  // namespace vexatest
