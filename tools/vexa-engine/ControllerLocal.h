// A run with neither --send-to nor --listen, through the controller: the
// station chosen as NewProfile chooses it (without --stations the
// driver's default station), the call button on without a connection (the
// controller starts its engine and the device; nothing is sent), and the
// recording and file playback of ControllerMedia. The virtual device plays
// --input (silence without it) and writes what the output device plays to
// --device-output; --output gets what the play-out entry returns. The run
// lasts --seconds (at most the input), else the input, else, with --play,
// as long as the playback. With --fast or --pace the device is stepped:
// the run steps its periods on the calling thread (with a recording or a
// playback at most kFastMediaPace times real time, which the record and
// play threads keep up with), and waits between the entries of a playlist.
// --stats prints the datagrams sent (none), the stream's format and the
// seconds it took.
// Threads: runs on the calling (main) thread. Lifetime: one call.
#pragma once

#include <cstdint>
#include <string>

#include "EngineDriverOptions.h"
#include "StationProfile.h"

// True when the run sends nowhere and listens nowhere, and has no keys or
// talk-back.
bool ControllerRunsLocally(const EngineDriverOptions& options);

// Runs the station locally; `inputChannels`, `inputRate` and `inputFrames`
// describe --input (0 without it); `defaultStation` marks a run without
// --stations. 0, or 1 with a reason in error.
int RunControllerLocal(const EngineDriverOptions& options, const StationProfile& station, bool defaultStation,
                       int inputChannels, int inputRate, int64_t inputFrames, std::string& error);
