// An Icecast or Shoutcast station's stream, run through the controller for
// the engine driver, as the console runs it: a core application
// object, one CZuzeLib with the station chosen as NewProfile chooses it
// (server, mount, user and password from the station CSV), Connect to log
// in to the server, the call button (Mic) to switch the audio on, and the
// 100 ms ConnectionTimer. The input plays once on a virtual audio device;
// the stream ends once the device captured the frames asked for.
// A server that refuses the stream ends the run with
// "cannot stream to SERVER: " and the controller's text (for a codec the
// server's feed cannot carry, "Unsupported settings." and the codecs it
// carries, before any connection is made); a stream whose
// connection breaks ends it at once with "the stream to SERVER broke: ".
// With --stats it prints what was captured, the stream's format and the
// streaming client's state ("stream_status=": 0 streaming, 1 idle, a
// negative code once the connection broke); with --events every UpdateCall
// as "CODE<TAB>TEXT" and every DrawLED as "led<TAB>STATE".
// Threads: runs on the calling (main) thread. Lifetime: one call of Run.
#pragma once

#include <cstdint>
#include <string>

#include "EngineDriverOptions.h"
#include "StationProfile.h"

// True for the stations whose stream goes to an Icecast or Shoutcast server.
bool StationStreamsToServer(const StationProfile& station);

// Empty when the options fit a stream run through the controller, else the
// reason why not (an option the stream cannot honour, an input file whose
// rate is not the device's). `inputRate` is the input file's rate, 0
// without --input.
std::string ControllerStreamRefusal(const EngineDriverOptions& options, const StationProfile& station, int inputRate);

// Streams `frames` input frames (of a file of `inputChannels` channels, 0
// without --input) to the station's server; 0, or 1 with a reason in error.
int RunControllerStream(const EngineDriverOptions& options, const StationProfile& station, int inputChannels,
                        int64_t frames, std::string& error);
