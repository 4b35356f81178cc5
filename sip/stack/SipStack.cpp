#include "SipStack.h"

namespace sipstack {

SipStack* stackOf(eXosip_t* ctx) { return ctx != nullptr ? ctx->impl : nullptr; }

TxData* SipStack::tx(int tid) {
    auto it = txs.find(tid);
    return it == txs.end() || it->second->tr == nullptr ? nullptr : it->second.get();
}

bool SipStack::pending(int tid) {
    TxData* t = tx(tid);
    if (t == nullptr) return false;
    return t->role == TxRole::Server ? !t->finalSent : !t->finalReceived && !t->failed;
}

Call* SipStack::callOf(int cid) {
    auto it = calls.find(cid);
    return it == calls.end() ? nullptr : it->second.get();
}

Dialog* SipStack::callDialog(int did, Call** call) {
    if (did <= 0) return nullptr;
    for (auto& [cid, c] : calls)
        for (auto& d : c->dialogs)
            if (d->did == did) {
                if (call != nullptr) *call = c.get();
                return d.get();
            }
    return nullptr;
}

OutSubscription* SipStack::subscriptionByDid(int did) {
    if (did <= 0) return nullptr;
    for (auto& [sid, sub] : subscriptions)
        if (sub->did == did) return sub.get();
    return nullptr;
}

InSubscription* SipStack::inSubscriptionByDid(int did) {
    if (did <= 0) return nullptr;
    for (auto& [nid, n] : inSubscriptions)
        if (n->did == did) return n.get();
    return nullptr;
}

void SipStack::emit(eXosip_event_t* event) { events.push(event); }

void SipStack::emitForStranger(eXosip_event_t* event) { events.push(event, SipEventQueue::Lane::Strangers); }

}  // namespace sipstack
