#include "SipAdmission.h"

#include "SipCalls.h"
#include "SipMessageFactory.h"
#include "SipStack.h"

namespace sipstack {

namespace {

// Server transactions of our dialogs' peers held at once. Only a peer that
// knows a dialog's Call-ID and both tags gets here, and a peer has one
// INVITE and a few other requests outstanding at a time; requests of a call
// are answered at once by the layer or within the application's grace, and
// answered non-INVITE transactions end at once. The ceiling only bounds the
// memory a misbehaving peer could take (a few kB per transaction).
constexpr size_t kMaxDialogTransactions = 512;
// Strangers' server transactions held at once, all sources together: what
// the layer ever held for everyone before, a memory bound of a few MB for
// requests of ordinary size. Reached only when many addresses flood at once.
constexpr size_t kMaxStrangerTransactions = 512;
// One source's share. An honest source (a caller, or a proxy relaying
// several) has a few requests outstanding at once: a new one is answered
// within a poll of the application, an INVITE turned away holds its
// transaction only until its ACK. A scanner's flood finds its share full
// after this many and is refused, while sixteen such floods at once are
// needed to fill the strangers' total.
constexpr size_t kMaxTransactionsPerSource = 32;
constexpr size_t kIpv6ShareBytes = 8;  // a /64: what one host or site is given

bool isOurSubscriptionDialog(SipStack& s, const osip_message_t* request, const std::string& toTag) {
    const std::string callId = callIdOf(request);
    // Our subscriptions: the first NOTIFY comes before the dialog stands,
    // and names our Call-ID and tag only.
    for (const auto& [sid, o] : s.subscriptions)
        if (o->callId == callId && o->localTag == toTag) return true;
    for (const auto& [nid, n] : s.inSubscriptions)
        if (n->d && requestInDialog(n->d.get(), request)) return true;
    return false;
}

}  // namespace

bool ServerLoad::roomFor(bool inDialog, const std::string& source) const {
    if (inDialog) return inDialogs_ < kMaxDialogTransactions;
    if (strangers_ >= kMaxStrangerTransactions) return false;
    auto it = bySource_.find(source);
    return it == bySource_.end() || it->second < kMaxTransactionsPerSource;
}

void ServerLoad::add(bool inDialog, const std::string& source) {
    if (inDialog) {
        ++inDialogs_;
        return;
    }
    ++strangers_;
    ++bySource_[source];
}

void ServerLoad::remove(bool inDialog, const std::string& source) {
    if (inDialog) {
        if (inDialogs_ > 0) --inDialogs_;
        return;
    }
    if (strangers_ > 0) --strangers_;
    auto it = bySource_.find(source);
    if (it != bySource_.end() && --it->second == 0) bySource_.erase(it);
}

void ServerLoad::clear() {
    inDialogs_ = 0;
    strangers_ = 0;
    bySource_.clear();
}

bool belongsToOurDialogs(SipStack& s, const osip_message_t* request) {
    if (MSG_IS_CANCEL(request)) return cancelsHeldInvite(s, request);
    const std::string tag = toTag(request);
    if (tag.empty()) return false;
    return findCallForRequest(s, request, nullptr) != nullptr || isOurSubscriptionDialog(s, request, tag);
}

std::string shareOf(const Endpoint& from) {
    if (from.family() == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&from.addr);
        return std::string(reinterpret_cast<const char*>(&a->sin_addr), sizeof a->sin_addr);
    }
    if (from.family() == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&from.addr);
        const char* bytes = reinterpret_cast<const char*>(&a->sin6_addr);
        // An IPv4 peer on a socket of both families is that IPv4 address.
        if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) return std::string(bytes + sizeof a->sin6_addr - 4, 4);
        return std::string(bytes, kIpv6ShareBytes);
    }
    return {};
}

ConnectionUse connectionsInUse(const SipStack& s) {
    ConnectionUse use;
    const auto keep = [&use](const Endpoint& e) {
        if (e.valid() && e.proto == kProtoTcp) use.peers.push_back(e);
    };
    for (const auto& [rid, r] : s.registrations) keep(r->dest);
    for (const auto& [sid, o] : s.subscriptions)
        if (!o->terminated) keep(o->dest);
    for (const auto& [cid, c] : s.calls) {
        if (c->ended) continue;
        keep(c->inviteDest);
        for (const auto& d : c->dialogs) {
            keep(d->ackDest);
            keep(d->pendingDest);
        }
    }
    for (const auto& [tid, t] : s.txs) {
        if (t->tr == nullptr) continue;
        const bool strangers = t->role == TxRole::Server && !t->inDialog && t->cid == 0;
        if (!strangers) keep(t->peer);
    }
    return use;
}

}  // namespace sipstack
