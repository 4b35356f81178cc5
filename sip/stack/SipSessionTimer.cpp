// Session timers (RFC 4028): the interval and the refresher are agreed in the
// INVITE (or UPDATE) and its 2xx; the refresher sends a re-INVITE or UPDATE at
// half the interval, and the other side ends the session when no refresh came.
#include <cstring>
#include <strings.h>

#include "SipCalls.h"
#include "SipMessageFactory.h"
#include "SipStatus.h"
#include "SipTransactions.h"

namespace sipstack {

namespace {

constexpr int kMaxExpiryMargin = 32;  // seconds before expiry the other side gives up
constexpr int kPendingRetrySeconds = 2;

// Reads Session-Expires (or its compact form "x").
bool parseSessionExpires(const osip_message_t* m, int& interval, std::string& refresher) {
    if (m == nullptr) return false;
    std::string v = headerValue(m, "session-expires");
    if (v.empty()) v = headerValue(m, "x");
    if (v.empty()) return false;
    const long n = parseNumber(v.substr(0, v.find(';')));
    if (n <= 0 || n > 0x7fffffffL) return false;
    interval = static_cast<int>(n);
    refresher.clear();
    size_t p = 0;
    while ((p = v.find(';', p)) != std::string::npos) {
        ++p;
        while (p < v.size() && v[p] == ' ') ++p;
        if (strncasecmp(v.c_str() + p, "refresher=", 10) == 0) {
            size_t e = v.find(';', p);
            refresher = v.substr(p + 10, e == std::string::npos ? std::string::npos : e - p - 10);
            while (!refresher.empty() && refresher.back() == ' ') refresher.pop_back();
        }
    }
    return true;
}

bool supportsTimer(const osip_message_t* m) {
    return headerHasToken(m, "supported", "timer") || headerHasToken(m, "k", "timer");
}

bool listHasToken(const std::string& list, const char* token) {
    const size_t n = std::strlen(token);
    size_t a = 0;
    while (a <= list.size()) {
        size_t e = list.find(',', a);
        if (e == std::string::npos) e = list.size();
        size_t x = a, y = e;
        while (x < y && list[x] == ' ') ++x;
        while (y > x && list[y - 1] == ' ') --y;
        if (y - x == n && strncasecmp(list.c_str() + x, token, n) == 0) return true;
        a = e + 1;
    }
    return false;
}

void endSession(SipStack& s, Call& c, Dialog& d, bool sendByeFirst) {
    s.emit(callEvent(EXOSIP_CALL_CLOSED, c, &d, 0, nullptr, nullptr));
    if (!sendByeFirst || !sendBye(s, c, d)) releaseCall(s, c);
}

void sendRefresh(SipStack& s, Call& c, Dialog& d) {
    const bool update = listHasToken(d.peerAllow, "UPDATE");
    if (!update && (d.pendingClientInvite != 0 || d.pendingServerInvite != 0)) return;
    osip_message_t* m = nullptr;
    if (buildDialogRequest(s, d.d.get(), update ? "UPDATE" : "INVITE", &m) != OSIP_SUCCESS) return;
    replaceHeader(m, "Session-Expires", std::to_string(d.timer.interval) + ";refresher=uac");
    replaceHeader(m, "Supported", "timer");
    if (!update && !d.localSdp.empty()) {
        osip_message_set_body(m, d.localSdp.data(), d.localSdp.size());
        osip_message_set_content_type(m, "application/sdp");
    }
    Endpoint dest;
    if (requestDestination(s, m, dest) != OSIP_SUCCESS) {
        osip_message_free(m);
        return;
    }
    d.timer.lastRefresh = Clock::now();
    TxData owner;
    owner.role = update ? TxRole::CallRequest : TxRole::Invite;
    owner.cid = c.cid;
    owner.did = d.did;
    owner.internal = true;
    const int did = d.did;
    const int tid = startClient(s, m, dest, owner);
    Dialog* again = s.callDialog(did);
    if (tid <= 0 || again == nullptr) return;
    if (s.pending(tid)) again->timer.refreshTid = tid;
    if (!update && s.pending(tid)) again->pendingClientInvite = tid;
}

}  // namespace

void sessionTimerFromRequest(SessionTimer& timer, const osip_message_t* request) {
    timer.peerSupportsTimer = supportsTimer(request);
    int interval = 0;
    std::string refresher;
    if (parseSessionExpires(request, interval, refresher)) {
        timer.requested = interval;
        timer.requestedRefresher = refresher;
    } else {
        timer.requested = 0;
        timer.requestedRefresher.clear();
    }
    if (timer.interval > 0) timer.lastRefresh = Clock::now();
}

void sessionTimerPrepareAnswer(SipStack& s, Dialog& d, osip_message_t* answer) {
    SessionTimer& t = d.timer;
    if (t.requested <= 0) return;
    if (!supportsTimer(answer) && !s.opts.sessionTimersForce) {
        t.interval = 0;
        return;
    }
    int interval = 0;
    std::string refresher;
    if (!parseSessionExpires(answer, interval, refresher)) {
        interval = t.requested;
        refresher = !t.requestedRefresher.empty() ? t.requestedRefresher : (t.peerSupportsTimer ? "uac" : "uas");
        replaceHeader(answer, "Session-Expires", std::to_string(interval) + ";refresher=" + refresher);
        if (strcasecmp(refresher.c_str(), "uac") == 0 && !headerHasToken(answer, "require", "timer"))
            osip_message_set_header(answer, "Require", "timer");
    }
    t.interval = interval;
    t.localRefresher = strcasecmp(refresher.c_str(), "uas") == 0;
    t.lastRefresh = Clock::now();
    t.requested = 0;
}

void sessionTimerOnAnswer(SipStack& s, Dialog& d, const osip_message_t* request, const osip_message_t* answer) {
    SessionTimer& t = d.timer;
    int interval = 0;
    std::string refresher;
    if (parseSessionExpires(answer, interval, refresher)) {
        t.interval = interval;
        t.localRefresher = strcasecmp(refresher.c_str(), "uas") != 0;
    } else if (s.opts.sessionTimersForce && parseSessionExpires(request, interval, refresher)) {
        t.interval = interval;
        t.localRefresher = true;
    } else {
        t.interval = 0;
    }
    t.lastRefresh = Clock::now();
}

void sessionTimerTick(SipStack& s, Call& c, Dialog& d) {
    SessionTimer& t = d.timer;
    if (t.interval <= 0 || d.byeSent || !d.d || d.d->state != DIALOG_CONFIRMED || c.ended) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - t.lastRefresh).count();
    if (t.localRefresher) {
        if (t.refreshTid != 0 && s.pending(t.refreshTid)) return;
        if (elapsed >= t.interval / 2) sendRefresh(s, c, d);
        return;
    }
    const int margin = std::min(kMaxExpiryMargin, t.interval / 3);
    if (elapsed >= t.interval - margin) endSession(s, c, d, true);
}

void onSessionRefreshResponse(SipStack& s, TxData& t, osip_message_t* response) {
    Call* c = s.callOf(t.cid);
    Dialog* d = s.callDialog(t.did);
    const int status = response->status_code;
    if (c == nullptr || d == nullptr || c->ended || isProvisional(status)) return;
    const osip_message_t* request = t.tr != nullptr ? t.tr->orig_request : nullptr;
    d->timer.refreshTid = 0;
    const bool invite = t.method == "INVITE";
    if (invite) d->pendingClientInvite = 0;
    if (isSuccess(status)) {
        if (invite) {
            d->answered = true;
            d->inviteTid = t.tid;
            d->inviteCseq = cseqNumber(response);
            d->inviteFromUs = true;
            d->lastInvite = cloneMessage(request);
            const std::string sdp = sdpBody(response);
            if (!sdp.empty()) d->remoteSdp = sdp;
            osip_message_t* ack = nullptr;
            if (buildAck(s, *d, &ack) == OSIP_SUCCESS) sendAck(s, *d, ack);
        }
        sessionTimerOnAnswer(s, *d, request, response);
        return;
    }
    const auto half = std::chrono::seconds(d->timer.interval / 2);
    if (status == kStatusSessionIntervalTooSmall) {
        const std::string minSe = headerValue(response, "min-se");
        const long value = parseNumber(minSe.substr(0, minSe.find(';')));
        if (value > d->timer.interval && value <= 0x7fffffffL) {
            d->timer.interval = static_cast<int>(value);
            d->timer.lastRefresh = Clock::now() - std::chrono::seconds(d->timer.interval / 2);
            return;
        }
    }
    if (status == kStatusRequestPending) {
        d->timer.lastRefresh = Clock::now() - half + std::chrono::seconds(kPendingRetrySeconds);
        return;
    }
    if (isDialogGone(status)) {
        endSession(s, *c, *d, false);
        return;
    }
    d->timer.interval = 0;  // the peer will not take refreshes; the session goes on without
}

void onSessionRefreshFailure(SipStack& s, TxData& t) {
    Call* c = s.callOf(t.cid);
    Dialog* d = s.callDialog(t.did);
    if (c == nullptr || d == nullptr || c->ended) return;
    d->timer.refreshTid = 0;
    if (t.method == "INVITE") d->pendingClientInvite = 0;
    endSession(s, *c, *d, true);
}

}  // namespace sipstack
