// The port a SIP context listens on, read from the SIP layer's state; for
// the suites that link the SIP layer.
#pragma once

#include "SipStack.h"

namespace vexatest {

inline int SipContextPort(eXosip_t* context) {
    sipstack::SipStack* s = sipstack::stackOf(context);
    if (s == nullptr) return 0;
    sipstack::SipLockGuard guard(s->lock);
    return s->transport.localPort();
}

}  // namespace vexatest
