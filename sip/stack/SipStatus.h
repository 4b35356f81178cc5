// SIP status codes (RFC 3261 21, RFC 4028 6) and the status classes: the one
// place that names them for the stack, the agent and the tools.
#pragma once

namespace sipstack {

constexpr int kStatusTrying = 100;
constexpr int kStatusRinging = 180;
constexpr int kStatusOk = 200;
constexpr int kStatusBadRequest = 400;
constexpr int kStatusUnauthorized = 401;
constexpr int kStatusForbidden = 403;
constexpr int kStatusNotFound = 404;
constexpr int kStatusMethodNotAllowed = 405;
constexpr int kStatusRequestNotAcceptable = 406;
constexpr int kStatusProxyAuthenticationRequired = 407;
constexpr int kStatusRequestTimeout = 408;
constexpr int kStatusConditionalRequestFailed = 412;
constexpr int kStatusUnsupportedMediaType = 415;
constexpr int kStatusUnsupportedUriScheme = 416;
constexpr int kStatusBadExtension = 420;
constexpr int kStatusSessionIntervalTooSmall = 422;
constexpr int kStatusTemporarilyUnavailable = 480;
constexpr int kStatusTransactionDoesNotExist = 481;
constexpr int kStatusBusyHere = 486;
constexpr int kStatusRequestTerminated = 487;
constexpr int kStatusNotAcceptableHere = 488;
constexpr int kStatusRequestPending = 491;
constexpr int kStatusServerInternalError = 500;
constexpr int kStatusNotImplemented = 501;
constexpr int kStatusServiceUnavailable = 503;
constexpr int kStatusServerTimeout = 504;
constexpr int kStatusVersionNotSupported = 505;
constexpr int kStatusDecline = 603;
constexpr int kStatusNotAcceptable = 606;

inline bool isProvisional(int status) { return status < 200; }
inline bool isSuccess(int status) { return status >= 200 && status < 300; }
inline bool isRedirect(int status) { return status >= 300 && status < 400; }
// A digest challenge (RFC 3261 22.2, 22.3).
inline bool isChallenge(int status) {
    return status == kStatusUnauthorized || status == kStatusProxyAuthenticationRequired;
}
// The dialog or transaction is gone at the peer (RFC 3261 12.2.1.2).
inline bool isDialogGone(int status) {
    return status == kStatusTransactionDoesNotExist || status == kStatusRequestTimeout;
}

}  // namespace sipstack
