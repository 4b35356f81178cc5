// The desktop tests' surroundings: the program's home and a session bus of
// its own before the first test; after the last, the application object is
// destroyed (so that what the platform object created on it goes with it
// and not among the exit-time destructors), then the audio server and the
// bus.
#pragma once

#include <string>

#include "TestApplication.h"

// A private PulseAudio server with the null sink "vexa_null", started once
// per program before the first sound is made (Qt's audio binds to the
// server it finds first). False with a reason when it does not come up.
bool ensureAudioServer(std::string* error);
