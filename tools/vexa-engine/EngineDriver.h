// Plays the console's role for one run without a user interface: takes a
// station from station CSV (or the default station), checks the options
// against what the controller can carry for it, and hands the run to the
// controller run that carries it: a SIP session, an Icecast or Shoutcast
// stream, a send to --send-to, a receive on --listen, or a run without a
// connection.
// Threads: the calling (main) thread. Lifetime: one run.
#pragma once

#include <string>

#include "EngineDriverOptions.h"
#include "StationProfile.h"
#include "VirtualWavFiles.h"

class EngineDriver {
public:
    EngineDriver() = default;
    EngineDriver(const EngineDriver&) = delete;
    EngineDriver& operator=(const EngineDriver&) = delete;

    // Runs the whole session; returns the process exit code (0 success,
    // 1 a file, station or network problem) with a message in error.
    int Run(const EngineDriverOptions& options, std::string& error);

private:
    bool loadStation(const EngineDriverOptions& options, std::string& error);
    // Opens --input to learn its format and length; the run's device reads it.
    bool loadInput(const EngineDriverOptions& options, std::string& error);
    // A SIP station's call: registration, call or answer, media both ways.
    int runSip(const EngineDriverOptions& options, std::string& error);

    StationProfile station{};
    bool haveStation = false;
    VirtualWavReader input;
};
