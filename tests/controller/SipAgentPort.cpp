#include "SipAgentPort.h"

#include "SipContextPort.h"
#include "ZEZOZ.h"
#include "livelib.h"
#include "zuze2lib.h"

namespace ctltest {
int SipAgentPort(livelib* engine) {
    if (!engine || !engine->body() || !engine->body()->sipAgent()) return 0;
    return vexatest::SipContextPort(engine->body()->sipAgent()->context);
}
}  // namespace ctltest
