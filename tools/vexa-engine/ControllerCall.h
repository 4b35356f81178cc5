// A SIP station's session run through the controller, for the engine
// driver: an offscreen application object, one CZuzeLib with the station
// chosen as NewProfile chooses it, a virtual audio device that plays --input
// and writes what the output device plays to --output, and the console's
// part: Connect to register, the call button (Mic) to call, answer and hang
// up, and the 100 ms ConnectionTimer. It prints where the SIP agent listens
// ("sip_address="), the registration, the call's negotiated media once it is
// up and how it ended ("call_ended="), and with --stats the datagrams sent
// and received by RTP payload type. With --events every UpdateCall is also
// printed as "CODE<TAB>TEXT", every DrawLED as "led<TAB>STATE" and every
// message box the controller would show as "box<TAB>TITLE<TAB>TEXT".
// Threads: runs on the calling (main) thread. Lifetime: one call of Run.
#pragma once

#include <string>

#include "EngineDriverOptions.h"
#include "StationProfile.h"

// Runs the session until the call ends (or, with --register alone, for
// --hangup-after seconds); 0, or 1 with a reason in error.
int RunControllerCall(const EngineDriverOptions& options, const StationProfile& station, std::string& error);
