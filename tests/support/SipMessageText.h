// Pieces of a SIP message's text, as tests read them off the wire.
#pragma once

#include <string>

namespace vexatest {

// The first line of a SIP message.
std::string SipStartLine(const std::string& message);
// The status of an answer (200 of "SIP/2.0 200 OK"); 0 for a request or
// no message.
int SipStatusCode(const std::string& message);
// The value of a SIP header (full name, case does not matter), empty when absent.
std::string SipHeader(const std::string& message, const std::string& name);
// The body after the blank line.
std::string SipBody(const std::string& message);
// A peer's answer of that status, without a body, to a request the program
// sent (its Via, From, To, Call-ID and CSeq).
std::string SipAnswerTo(const std::string& request, int status);

// The audio of a message's SDP body: the direction line of its audio
// description (empty when there is none), its audio port (-1 when the
// body has no audio) and the formats of its media line as written.
struct SdpAudio {
    std::string direction;
    int port = -1;
    std::string formats;
};
SdpAudio SipSdpAudio(const std::string& message);

}  // namespace vexatest
