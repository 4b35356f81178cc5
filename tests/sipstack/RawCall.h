// A call from a caller of the test's own (a RawSipPeer) to a test context,
// set up as the application sets one up: the caller's INVITE, our 200 with
// our SDP, the caller's ACK. Shared by the tests that call the layer from
// plain sockets.
#pragma once

#include <string>

#include "RawSipPeer.h"
#include "SipTestAgent.h"

namespace siptest {

// The caller's offer (audio at 127.0.0.1:5004) and our answer (port 7000).
extern const char* const kCallerSdp;
extern const char* const kOurSdp;

// Answers the application's way: 200 with our SDP.
void answerWithSdp(SipTestAgent& a, int tid);
// Answers with status and no body (a refusal, or a 200 to a request
// without an offer).
void answerWithoutBody(SipTestAgent& a, int tid, int status);
// Answers an offer with status: a 2xx with our SDP, a refusal without a
// body.
void answerOffer(SipTestAgent& a, int tid, int status);

// The caller's INVITE (in the call callId) answered with 200 and
// acknowledged; the To of the dialog (with our tag) goes to to. The INVITE's
// event, null when it did not come.
Event establish(SipTestAgent& a, RawSipPeer& caller, std::string* to, const std::string& callId = {});

// The request with its Call-ID replaced by callId (rawRequest writes one of
// its own).
std::string withCallId(const std::string& request, const std::string& callId);

}  // namespace siptest
