// Where the program's SIP agent takes calls, read from the engine (kept
// apart from the Qt sources: the engine's headers use names Qt defines as
// macros).
#pragma once

#include <string>

class livelib;

// "host:port" of the agent of the engine, empty while it does not listen.
std::string SipAgentAddress(livelib* engine);
