// Pieces of a SIP message's text, as tests read them off the wire.
#pragma once

#include <string>

namespace vexatest {

// The first line of a SIP message.
std::string SipStartLine(const std::string& message);
// The value of a SIP header (full name, case does not matter), empty when absent.
std::string SipHeader(const std::string& message, const std::string& name);
// The body after the blank line.
std::string SipBody(const std::string& message);

}  // namespace vexatest
