// SIP status codes the call-state poll tells apart, and the reason phrase
// of a status code. Threads: any. Lifetime: constant tables.
#pragma once

#include <QString>

enum SipStatus : int {
    SIP_STATUS_UNREACHABLE = -1,  // the agent's mark for a server it could not reach
    SIP_STATUS_TIMEOUT_MARK = -2, // the poll's mark for a registration that ran out of time
    SIP_BAD_REQUEST = 400,
    SIP_UNAUTHORIZED = 401,
    SIP_FORBIDDEN = 403,
    SIP_NOT_FOUND = 404,
    SIP_NOT_ACCEPTABLE = 406,
    SIP_PROXY_AUTH_REQUIRED = 407,
    SIP_TEMPORARILY_UNAVAILABLE = 480,
    SIP_BUSY_HERE = 486,
    SIP_NOT_ACCEPTABLE_HERE = 488,
    SIP_SERVER_INTERNAL_ERROR = 500,
    SIP_SERVICE_UNAVAILABLE = 503,
    SIP_SERVER_TIMEOUT = 504,
    SIP_DECLINE = 603,
    SIP_NOT_ACCEPTABLE_ANYWHERE = 606,
};

// "486 Busy Here" for a known code, the bare number for any other code
// above 0, empty for 0 and below.
QString SipStatusText(int status);
