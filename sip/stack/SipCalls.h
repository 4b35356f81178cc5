// Calls (cid) and their dialogs (did): incoming and outgoing INVITEs, the
// answers, ACK for 2xx, retransmission of our 2xx until the ACK, CANCEL, BYE,
// requests within a call, and session timers.
#pragma once

#include "SipStack.h"

namespace sipstack {

// Shared by the call files.
eXosip_event_t* callEvent(eXosip_event_type_t type, const Call& c, const Dialog* d, int tid,
                          const osip_message_t* request, const osip_message_t* response);
Call* findCallForRequest(SipStack& s, const osip_message_t* request, Dialog** dialog);
// The dialog of an incoming INVITE, with our tag.
Dialog* addUasDialog(SipStack& s, Call& c, const osip_message_t* request, const std::string& localTag);
// The dialog a response with a To tag belongs to, created when new.
Dialog* uacDialogFor(SipStack& s, Call& c, osip_message_t* response);
// Ends a call once and reports EXOSIP_CALL_RELEASED.
void releaseCall(SipStack& s, Call& c);
// Sends a BYE in the dialog; false when it could not be sent.
bool sendBye(SipStack& s, Call& c, Dialog& d);
// Sends the BYE of every call hung up while its first INVITE's 2xx waits
// for the ACK: the context ends, and nothing would send it later.
void sendHeldByes(SipStack& s);
// Builds the ACK for the 2xx of the dialog's last INVITE.
int buildAck(SipStack& s, Dialog& d, osip_message_t** ack);
// Sends an ACK and keeps it for retransmitted 2xx.
int sendAck(SipStack& s, Dialog& d, osip_message_t* ack);

// Incoming side.
void onNewInvite(SipStack& s, TxData& t, osip_message_t* request);
void onCallRequest(SipStack& s, TxData& t, osip_message_t* request, Call& c, Dialog& d);
void onCancel(SipStack& s, TxData& t, osip_message_t* request);
// Whether a CANCEL names an INVITE server transaction we hold.
bool cancelsHeldInvite(SipStack& s, const osip_message_t* cancel);
void onAckWithoutTransaction(SipStack& s, osip_message_t* ack);
// A final answer to a server transaction of a dialog: when the transaction
// carries the peer's waiting offer, a 2xx makes the offer the dialog's
// remote SDP and any other drops it (the session stays as it was).
void settleOffer(SipStack& s, const TxData& t, int status);
// An INVITE whose 2xx ended its transaction; the 2xx is sent again.
bool isRetransmittedInvite(SipStack& s, const osip_message_t* invite);

// Outgoing side.
void onInviteResponse(SipStack& s, TxData& t, osip_message_t* response);
void onInviteFailure(SipStack& s, TxData& t);
void onCallRequestResponse(SipStack& s, TxData& t, osip_message_t* response);
void onCallRequestFailure(SipStack& s, TxData& t);
void onRetransmitted2xx(SipStack& s, osip_message_t* response);
void sendCancel(SipStack& s, Call& c);

// Timers and actions.
void callTick(SipStack& s);
void callAutomaticAction(SipStack& s);
int callDefaultAction(SipStack& s, eXosip_event_t* event);

// Session timers (RFC 4028).
void sessionTimerFromRequest(SessionTimer& timer, const osip_message_t* request);
void sessionTimerPrepareAnswer(SipStack& s, Dialog& d, osip_message_t* answer);
void sessionTimerOnAnswer(SipStack& s, Dialog& d, const osip_message_t* request, const osip_message_t* answer);
void sessionTimerTick(SipStack& s, Call& c, Dialog& d);
void onSessionRefreshResponse(SipStack& s, TxData& t, osip_message_t* response);
void onSessionRefreshFailure(SipStack& s, TxData& t);

}  // namespace sipstack
