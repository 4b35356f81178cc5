// The port the SIP agent of an engine listens on (0 without an agent); kept
// apart from the Qt headers, which clash with the SIP layer's.
#pragma once

class livelib;

namespace ctltest {
int SipAgentPort(livelib* engine);
}
