// A SIP station's session, or the send of a station of another kind (not
// Icecast or Shoutcast), run through the controller, for the engine driver: an
// core application object, one CZuzeLib with the station
// chosen as NewProfile chooses it, a virtual audio device that plays --input
// and writes what the output device plays to --output, and the console's
// part: Connect to register, the call button (Mic) to call, answer and hang
// up, and the 100 ms ConnectionTimer. It prints where the SIP agent listens
// ("sip_address="), the registration, the call's negotiated media once it is
// up and how it ended ("call_ended="), and with --stats the datagrams sent
// and received by RTP payload type. With --events every UpdateCall is also
// printed as "CODE<TAB>TEXT", every DrawLED as "led<TAB>STATE" and every
// message box the controller would show as "box<TAB>TITLE<TAB>TEXT".
// A send of any other station kind but the SIP and streaming ones makes
// --send-to the station's server: Connect does what it does for the kind
// (RTP, multicast, AV and sc- kinds bind their sockets and start the
// stream; SRT and web kinds leave the transport to the engine), the call
// button switches the audio on, and the send ends once the device captured
// the input's frames; --stats then prints
// the datagrams and bytes the sockets took and the stream's format. --dtmf
// keys start at their input frames, --talkback follows the play-out. In real
// time the device's clock runs the device; with --fast or --pace the device
// is stepped: the session runs its periods on the calling thread, as fast
// as the encoder takes them or at the pace (with a recording or a playback,
// ControllerMedia, at most kFastMediaPace times real time).
// Threads: runs on the calling (main) thread. Lifetime: one call of Run.
#pragma once

#include <cstdint>
#include <string>

#include "EngineDriverOptions.h"
#include "StationProfile.h"

// Runs the session until the call ends (or, with --register alone, for
// --hangup-after seconds); 0, or 1 with a reason in error.
int RunControllerCall(const EngineDriverOptions& options, const StationProfile& station, std::string& error);

// True when the run is a send to --send-to that the controller carries: a
// station of a kind other than SIP, Icecast or Shoutcast, no receiving, a
// --play only with a length: --seconds or --input (--output is what its
// play-out entry returns, --device-output what its device plays; --dtmf
// keys start at their input frames, --talkback follows the play-out).
bool ControllerSendsRtp(const EngineDriverOptions& options, const StationProfile& station);

// Sends `frames` input frames (of a file of `inputChannels` channels at
// `inputRate`; 0 and 0 without --input) to --send-to; 0, or 1 with a reason
// in error.
int RunControllerSend(const EngineDriverOptions& options, const StationProfile& station, int inputChannels,
                      int inputRate, int64_t frames, std::string& error);
