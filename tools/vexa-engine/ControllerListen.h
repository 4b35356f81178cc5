// A plain RTP station's receive (--listen), run through the
// controller, for the engine driver: a core application object, one
// CZuzeLib with the station chosen as NewProfile chooses it, and a virtual
// audio device that plays --input (silence without it) in blocks of
// --block frames (its only buffer size) and writes what the output device
// plays to --device-output. A jitter buffer given by --option is the
// station's, which the engine takes at every start of its receive path. What the play-out entry returns is written to --output
// by the controller's play-out observer.
// Without --send-to the station's server is ":PORT" (server mode): Connect
// binds the port and switches the audio on, the first sender that the
// engine takes is adopted and gets the station's stream back. With
// --send-to on the listening port the station sends there from that port
// (the call button switches the audio on) and takes what comes back from
// that host; --mono-input is the controller's mono input mode. --dtmf keys
// start at their input frames (a stepped run then captures even without
// --send-to), --talkback follows the play-out. The run ends once the output played the session's frames
// (and the input captured them when sending); --stats then prints what
// the old receive path printed, read from the controller and the engine.
// With --fast or --pace the device is stepped: the session runs its
// periods on the calling thread, at the pace or, with --fast, as the
// stream arrives (the session runs the receive pass itself, and the pass
// takes datagrams only as they are played).
// A recording or a playback (ControllerMedia) runs with the call button on,
// as the console's does; the input then runs too (with --fast no further
// than the output).
// Threads: runs on the calling (main) thread; the observers' counters are
// written on the controller's receive, send and output threads.
// Lifetime: one call of RunControllerListen.
#pragma once

#include <cstdint>
#include <string>

#include "EngineDriverOptions.h"
#include "StationProfile.h"

// True when the run is a receive of a plain RTP station that the
// controller carries: --listen, a --play only with a length (--seconds or
// --input), a block the device takes,
// an input at the device's rate, and --send-to (if given) on the listening
// port.
bool ControllerListens(const EngineDriverOptions& options, const StationProfile& station, int inputRate);

// Why a receive of a plain RTP station cannot run (a block the device does
// not take, an input at another rate than the device's); empty otherwise.
std::string ControllerListenRefusal(const EngineDriverOptions& options, const StationProfile& station, int inputRate);

// Receives on --listen for the session's length (--seconds, at most the
// input's `inputFrames` frames of `inputChannels` channels; 0 channels
// without --input); 0, or 1 with a reason in error.
int RunControllerListen(const EngineDriverOptions& options, const StationProfile& station, int inputChannels,
                        int64_t inputFrames, std::string& error);
