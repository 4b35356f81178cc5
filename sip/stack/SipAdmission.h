// Room for the requests that start server transactions. A request of one
// of our dialogs (a call's, or a subscription's either way) or a CANCEL of an
// INVITE we hold is let in up to a generous ceiling that only those
// dialogs' peers can reach. Any other request comes from a stranger as far
// as the layer knows: each source address holds at most its share of
// transactions, and all strangers together at most a total, so that a
// flood from one address fills only its own share and never keeps out the
// peer of a call or a caller from elsewhere. Beyond that: 503 without
// state. Our own client transactions count nowhere (REGISTER refreshes,
// BYE and NOTIFY always go out). The TCP connections the layer uses are
// told to the transport the same way (connectionsInUse), so that strangers'
// connections give way to them and never the other way round.
// ServerLoad is part of the context and used only under its lock.
#pragma once

#include <map>
#include <string>

#include "SipTransport.h"
#include "SipTypes.h"

namespace sipstack {

struct SipStack;

// What a peer refused for want of room is asked to wait, in seconds.
constexpr int kRetryAfterFloodSeconds = 5;

// The server transactions held at once, by what let them in.
class ServerLoad {
public:
    // Whether one more transaction of that kind (from source, when a
    // stranger's) fits.
    bool roomFor(bool inDialog, const std::string& source) const;
    void add(bool inDialog, const std::string& source);
    void remove(bool inDialog, const std::string& source);
    void clear();
    size_t inDialogs() const { return inDialogs_; }
    size_t strangers() const { return strangers_; }

private:
    size_t inDialogs_ = 0;
    size_t strangers_ = 0;
    std::map<std::string, size_t> bySource_;  // strangers' transactions per source
};

// Whether a new request belongs to one of our dialogs (all of its Call-ID,
// From tag and To tag name a live call's dialog or a subscription's), or is
// a CANCEL of an INVITE transaction we hold.
bool belongsToOurDialogs(SipStack& s, const osip_message_t* request);

// The source a stranger's share is counted by: its IPv4 address whatever
// the port, or the /64 of its IPv6 address (what one host is given).
// Requests and TCP connections are shared out by it alike.
std::string shareOf(const Endpoint& from);

// The TCP connections the layer uses, which never give way to a stranger's
// (see SipTransport): those of live calls (their INVITEs, answers and
// ACKs), of registrations and subscriptions of ours, of our pending
// transactions, and of the pending requests of calls and our dialogs.
ConnectionUse connectionsInUse(const SipStack& s);

}  // namespace sipstack
