// The host a call's signalling is exchanged with: the source of the INVITE
// we answered, or the next hop our INVITE went to (a proxy, or the peer
// itself). The media layer trusts that host's RTP more than any other
// address the call does not name (a NAT in front of a peer we reach
// directly).
#include "CopyBoundedString.h"
#include "SipStack.h"

using namespace sipstack;

extern "C" {

int eXosip_call_get_signal_host(struct eXosip_t* ctx, int did, char* host, size_t size) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr || host == nullptr || size == 0) return OSIP_BADPARAMETER;
    host[0] = '\0';
    SipLockGuard guard(s->lock);
    Call* c = nullptr;
    if (s->callDialog(did, &c) == nullptr || c == nullptr) return OSIP_NOTFOUND;
    const Endpoint& peer = c->outgoing ? c->inviteDest : c->inviteSource;
    if (!peer.valid()) return OSIP_NOTFOUND;
    CopyBoundedString(host, endpointHost(peer).c_str(), size);
    return OSIP_SUCCESS;
}

}  // extern "C"
