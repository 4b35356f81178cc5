#include "StreamFailures.h"

#include "shoutconnection.h"
#include "shoutlib.h"

namespace {

constexpr int kHttpUnauthorized = 401;
constexpr int kHttpForbidden = 403;

std::string withCode(const std::string& text, int code) { return text + " (code " + std::to_string(code) + ")"; }

// A connection error of the source connection, given as ShoutStart and
// ShoutStatus give it (the error minus 10).
std::string connectionError(int code) {
    switch (code - SHOUTLIB_ERROR_OFFSET) {
        case SHOUTERR_NOCONNECT: return "could not connect";
        case SHOUTERR_NOLOGIN: return "login refused";
        case SHOUTERR_SOCKET: return "the connection was lost (socket error)";
        case SHOUTERR_MALLOC: return "out of memory";
        case SHOUTERR_UNSUPPORTED: return "the stream's protocol or format is not supported";
        case SHOUTERR_INSANE: return "the connection was given nonsensical settings";
        default: return "streaming error";
    }
}

std::string loginRefusal(int loginStatus) {
    switch (loginStatus) {
        case kHttpUnauthorized: return "login refused: wrong user or password (the server answered 401)";
        case kHttpForbidden:
            return "login refused: the mount is in use by another source or not allowed (the server answered 403)";
        case 0: return "login refused";
        default: return "login refused (the server answered " + std::to_string(loginStatus) + ")";
    }
}

}  // namespace

std::string StreamStartFailure(int result, int loginStatus) {
    switch (result) {
        case SHOUTLIB_SETUP_FAILED:
            return withCode("the stream could not be set up: check the station's Server, Mount and Password", result);
        case SHOUTLIB_TIMED_OUT: return withCode("the server did not answer the login in time", result);
        case SHOUTLIB_UNREACHABLE:
            return withCode("could not connect: the connection was refused or the host is unknown", result);
        case SHOUTERR_NOLOGIN + SHOUTLIB_ERROR_OFFSET: return withCode(loginRefusal(loginStatus), result);
        default: return withCode(connectionError(result), result);
    }
}

std::string StreamBreakFailure(int status) { return withCode(connectionError(status), status); }
