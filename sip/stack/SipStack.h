// The state of one context: options, sockets, transactions, and the records
// of registrations, calls, subscriptions and incoming subscriptions. All of it
// is touched only while the context lock is held.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SipAdmission.h"
#include "SipEventQueue.h"
#include "SipLock.h"
#include "SipRecentAnswers.h"
#include "SipResolver.h"
#include "SipSecret.h"
#include "SipTransport.h"
#include "SipTypes.h"

namespace sipstack {
struct SipStack;
}

// The context handed to callers: a plain block from osip_malloc (callers may
// release it with osip_free after eXosip_quit). Ids keep counting across
// eXosip_quit and eXosip_init so that an old id never names a new object.
struct eXosip_t {
    sipstack::SipStack* impl;
    int lastCid;
    int lastDid;
    int lastRid;
    int lastSid;
    int lastNid;
    int lastTid;
};

namespace sipstack {

struct Options {
    int keepAliveMs = 0;
    int learnPort = 0;
    int dnsCapabilities = 0;
    int dscp = 0;
    int dnsCache = 1;
    int ipv6 = 0;
    int outbound = 0;
    std::string contactDisplayName;
    int sessionTimersForce = 0;
    int tlsVerify = 0;
    int oneCallAtATime = 0;
};

// What a transaction belongs to.
enum class TxRole {
    Register,     // REGISTER (rid)
    Invite,       // INVITE sent, initial or within a dialog (cid, did)
    CallRequest,  // other request sent within a call dialog (cid, did)
    Cancel,       // CANCEL of our INVITE (cid)
    Subscribe,    // SUBSCRIBE sent (sid, did)
    Notify,       // NOTIFY sent (nid, did)
    OutOfDialog,  // MESSAGE, OPTIONS, ... sent outside dialogs
    Publish,      // PUBLISH sent
    Server        // any request received
};

struct TxData {
    int tid = 0;
    osip_transaction_t* tr = nullptr;  // null once libosip2 ended it
    TxRole role = TxRole::Server;
    Endpoint peer;                     // destination (client) or source (server)
    std::string method;
    int rid = 0, cid = 0, did = 0, sid = 0, nid = 0;
    bool internal = false;     // sent by the layer itself: no events
    bool finalSent = false;    // server: a final answer went out
    bool inDialog = false;     // server: let in as a request of our dialogs (SipAdmission)
    std::string share;         // server, a stranger's: the source share it counts in
    bool finalReceived = false;
    bool failed = false;       // time-out or transport error reported
    TimePoint created;
    std::string publishKey;
};

struct Credential {
    std::string username;
    std::string userid;
    SecretText password;
    SecretText ha1;
    std::string realm;
};

// Digest state of one request family (a registration, a call, ...).
struct AuthState {
    MessagePtr challenge;     // last 401/407 answer
    bool pending = false;     // a retry waits for eXosip_automatic_action
    int retries = 0;          // consecutive retries with credentials
    std::string lastNonce;    // nonce the last request answered
    std::map<std::string, unsigned> nonceCounts;
};

struct Registration {
    int rid = 0;
    MessagePtr last;          // last REGISTER sent
    int tid = 0;              // transaction in progress, 0 none
    int expires = 0;          // asked for
    int granted = 0;          // granted by the registrar, 0 when not registered
    bool ownContact = true;   // the layer wrote the Contact (and keeps it current)
    TimePoint refreshAt;
    TimePoint lastKeepAlive;
    Endpoint dest;
    AuthState auth;
    std::unique_ptr<Credential> bound;  // credentials added right after the build
};

struct SessionTimer {
    int interval = 0;           // seconds, 0: no session timer
    bool localRefresher = false;
    TimePoint lastRefresh;
    int refreshTid = 0;         // refresh in progress
    int requested = 0;          // Session-Expires of the request being answered
    std::string requestedRefresher;
    bool peerSupportsTimer = false;
};

struct Dialog {
    int did = 0;
    DialogPtr d;
    std::string remoteSdp;
    std::string localSdp;
    std::string offeredSdp;     // the peer's offer of a re-INVITE or UPDATE, until it is answered finally
    int offerTid = 0;           // the transaction that carries offeredSdp, 0 when none waits
    int inviteTid = 0;          // last INVITE transaction of this dialog
    int inviteCseq = 0;
    bool inviteFromUs = false;
    MessagePtr lastInvite;      // our last INVITE in this dialog (credentials for the ACK)
    bool answered = false;      // a 2xx for the last INVITE was received (UAC)
    MessagePtr ack;             // ACK of our last 2xx-answered INVITE
    Endpoint ackDest;
    MessagePtr pending2xx;      // our 2xx waiting for its ACK
    Endpoint pendingDest;
    int pendingCseq = 0;
    int retransMs = 0;
    TimePoint nextRetrans;
    TimePoint giveUp;
    bool ackReceived = false;
    // The dialog's first INVITE is complete: the peer acknowledged our 2xx
    // to the INVITE that made the dialog, or we acknowledged the peer's 2xx
    // to ours. Only until then does a hang-up wait for the ACK of our 2xx;
    // later, while our 2xx to a re-INVITE waits for its ACK, the BYE goes
    // at once.
    bool firstInviteAcked = false;
    bool byeAfterAck = false;        // hung up: the BYE goes once the first INVITE's 2xx is acknowledged
    bool byeSent = false;
    int pendingServerInvite = 0;  // INVITE received in this dialog, not answered finally
    int pendingClientInvite = 0;  // INVITE sent in this dialog, not answered finally
    bool byeChallenged = false;
    std::string peerAllow;
    SessionTimer timer;
};

struct Call {
    int cid = 0;
    void* reference = nullptr;
    bool outgoing = false;
    std::vector<std::unique_ptr<Dialog>> dialogs;
    MessagePtr invite;          // our initial INVITE as last sent
    int inviteTid = 0;
    Endpoint inviteDest;
    Endpoint inviteSource;      // where the peer's initial INVITE came from (a call we answer)
    int serverInviteTid = 0;    // incoming INVITE not yet answered finally
    TimePoint ringDeadline;     // ...and when it is given up
    bool ringExpires = false;   // the deadline came from the INVITE's Expires
    bool gotProvisional = false;
    bool gotFinal = false;
    bool cancelWanted = false;
    bool cancelSent = false;
    bool byeOnAnswer = false;
    bool ended = false;
    bool released = false;
    TimePoint retryDeadline;
    TimePoint cancelDeadline;   // no final answer after our CANCEL: give up
    AuthState auth;
    MessagePtr redirect;        // 3xx waiting for eXosip_automatic_action
    MessagePtr tooSmall;        // 422 waiting for eXosip_automatic_action
    int redirects = 0;
    TimePoint endedAt;
};

struct OutSubscription {
    int sid = 0;
    int did = 0;
    DialogPtr d;
    MessagePtr last;            // last SUBSCRIBE sent
    int tid = 0;
    std::string callId;
    std::string localTag;
    std::string event;
    int expires = 0;
    int granted = 0;
    TimePoint refreshAt;
    bool active = false;
    bool terminated = false;
    TimePoint endedAt;
    Endpoint dest;
    AuthState auth;
};

struct InSubscription {
    int nid = 0;
    int did = 0;
    DialogPtr d;
    std::string event;
    TimePoint expiresAt;
    bool accepted = false;
    bool terminated = false;
    int initialTid = 0;
};

struct SipStack {
    explicit SipStack(eXosip_t* owner) : ctx(owner) {}

    eXosip_t* ctx;
    SipLock lock;
    Options opts;
    std::string userAgent;
    std::string masqueradeIp;
    int masqueradePort = 0;
    std::string learnedIp;
    int learnedPort = 0;
    int preferredFamily = 0;
    SipTransport transport;
    SipResolver resolver;
    osip_t* osip = nullptr;
    bool executing = false;
    std::vector<osip_transaction_t*> garbage;
    std::map<int, std::unique_ptr<TxData>> txs;
    ServerLoad serverLoad;     // the server transactions in txs, by what let them in
    RecentAnswers dialogAnswers{kMaxDialogAnswers, kAnswerKept};
    RecentAnswers strangerAnswers{kMaxStrangerAnswers, kAnswerKept};
    SipEventQueue events;
    std::vector<Credential> credentials;
    int unboundRid = 0;  // registration whose credentials may still be bound
    std::map<int, std::unique_ptr<Registration>> registrations;
    std::map<int, std::unique_ptr<Call>> calls;
    std::map<int, std::unique_ptr<OutSubscription>> subscriptions;
    std::map<int, std::unique_ptr<InSubscription>> inSubscriptions;
    struct Publication {
        std::string etag;      // SIP-ETag of the last 2xx
        std::string callId;    // later PUBLISHes of the same key keep Call-ID and tag
        std::string fromTag;
        int cseq = 0;
    };
    std::map<std::string, Publication> publications;
    std::thread worker;
    std::atomic<bool> stopping{false};
    TimePoint lastSweep;

    int newCid() { return ++ctx->lastCid; }
    int newDid() { return ++ctx->lastDid; }
    int newRid() { return ++ctx->lastRid; }
    int newSid() { return ++ctx->lastSid; }
    int newNid() { return ++ctx->lastNid; }

    TxData* tx(int tid);
    // True while the transaction waits for its final answer.
    bool pending(int tid);
    Call* callOf(int cid);
    // The dialog with that id among calls; call receives its owner.
    Dialog* callDialog(int did, Call** call = nullptr);
    OutSubscription* subscriptionByDid(int did);
    InSubscription* inSubscriptionByDid(int did);
    void emit(eXosip_event_t* event);
    // An event of a stranger's request outside our dialogs: the application
    // takes it after the events of its calls and registrations.
    void emitForStranger(eXosip_event_t* event);
};

// The context's state, or null when ctx is null or not initialised.
SipStack* stackOf(eXosip_t* ctx);

}  // namespace sipstack
