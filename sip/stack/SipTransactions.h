// The glue to libosip2's transaction state machines (ICT, IST, NICT, NIST):
// creating client and server transactions, feeding them, running their
// timers, sending what they emit, and releasing them once they end.
#pragma once

#include "SipStack.h"

namespace sipstack {

int startOsip(SipStack& s);
void stopOsip(SipStack& s);

// Starts a client transaction for request (taken over, freed on failure).
// owner gives the role, the ids and flags the new transaction carries.
// Returns the transaction id or an OSIP_ error. The transaction may already
// have ended (and its failure been reported) when this returns.
int startClient(SipStack& s, osip_message_t* request, const Endpoint& dest, const TxData& owner);
// Creates the server transaction of a new request; takes the event over.
// inDialog: let in as a request of our dialogs; else a stranger's, counted
// in share (shareOf its source).
TxData* startServer(SipStack& s, osip_event_t* event, const Endpoint& from, bool inDialog,
                    const std::string& share);
// Sends a response through the server transaction (response taken over).
int respond(SipStack& s, TxData& t, osip_message_t* response);
// True while the server transaction can still take a response of this class.
bool canRespond(const TxData& t, int status);

// Where a response of a server transaction goes.
Endpoint responseDestination(const TxData& t, osip_message_t* response);

void runTransactions(SipStack& s);
void runTimers(SipStack& s);

// Serialises and sends a message outside any transaction (ACK for a 2xx,
// 2xx retransmissions, stateless answers). The message stays the caller's.
int sendRaw(SipStack& s, osip_message_t* message, Endpoint& dest);

}  // namespace sipstack
