// The poll's own marks beside the SIP status codes (sipstack, SipStatus.h),
// and the reason phrase of a status code. Threads: any. Lifetime: constant
// tables.
#pragma once

#include <QString>

#include "SipStatus.h"

enum : int {
    SIP_STATUS_UNREACHABLE = -1,   // the agent's mark for an event without a response
    SIP_STATUS_TIMEOUT_MARK = -2,  // the poll's mark for a registration that ran out of time
};

// "486 Busy Here" for a known code, the bare number for any other code
// above 0, empty for 0 and below.
QString SipStatusText(int status);
