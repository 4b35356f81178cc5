// Construction, destruction and options of the SIP agent: the identity texts
// derived from the engine record.
#include "ZEZOZ.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "SipAddress.h"
#include "SipHostPort.h"
#include "SipText.h"
#include "eXosip2.h"
#include "TraceL.h"
#include "messages.h"
#include "station/StationProtocol.h"

namespace {

constexpr const char* kDefaultUserAgent = "VexaBeacon/Sep 17 2026";
constexpr const char* kAnyIPv4 = "0.0.0.0";
constexpr const char* kAnyIPv6 = "::";
constexpr int kIdentityParts = 4;  // after the name: server, display name, user, password

// Wipes a text that may hold a secret before its memory is given back.
void wipe(void* data, size_t size) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size--) *p++ = 0;
}

// The part after the first at-sign, or null.
const char* afterAt(const char* text) {
    const char* at = text ? strchr(text, '@') : nullptr;
    return at ? at + 1 : nullptr;
}

// Cuts a text at its first at-sign; returns what followed, or null.
char* cutAtAt(char* text) {
    char* at = strchr(text, '@');
    if (at == nullptr) return nullptr;
    *at = '\0';
    return at + 1;
}

}  // namespace

ZEZOZ::ZEZOZ(initlive* record) : engine(record) {
    const int extra = (record->identityList && record->identityCount > 0) ? record->identityCount : 0;
    accountCount = extra + 1;
    accounts = new sipaccount[accountCount]();
    identityTexts = record->identityList;
    for (int i = 1; i < accountCount; ++i) splitIdentity(i, identityTexts[i - 1]);

    registerExpires = SIP_REGISTER_EXPIRES;
    if (!SipTextEmpty(record->localIPv4) && strcmp(record->localIPv4, kAnyIPv4) != 0) {
        CopyBoundedString(configuredIPv4, record->localIPv4, sizeof configuredIPv4);
        CopyBoundedString(localAddress, configuredIPv4, sizeof localAddress);
    }
    if (!SipTextEmpty(record->localIPv6) && strcmp(record->localIPv6, kAnyIPv6) != 0)
        CopyBoundedString(configuredIPv6, record->localIPv6, sizeof configuredIPv6);

    ipProtocol = SIP_PROTO_UDP;
    codecMode = SIP_CODEC_MODE_FOLLOW;
    dnsCache = 1;
    acceptReinvite = 1;

    const char* shown = !SipTextEmpty(record->displayName) ? record->displayName : record->deviceName;
    if (!SipTextEmpty(shown)) SipFormat(quotedDisplayName, sizeof quotedDisplayName, "\"%s\"", shown);

    addressFamily = SIP_FAMILY_IPV4;
    subscribeExpires = SIP_SUBSCRIBE_EXPIRES;
    ownPresence = PRESENCE_CLOSED;
    callId = dialogId = transactionId = -1;
    remoteMedia.payloadType = SIPMEDIA_NONE;
    localMedia.payloadType = SIPMEDIA_NONE;
    offeredMedia[0].payloadType = SIPMEDIA_NONE;
    ResetJitterProfiles();
    natProbe = &StunNatProbe();
    context = eXosip_malloc();
    if (context == nullptr) TraceL(TRACE_INFO, "Can not allocate ctx");

    sipPort = SIP_DEFAULT_PORT;
    localStreams.stream[0].port = SIP_DEFAULT_RTP_PORT;
    localStreams.stream[1].port = 0;

    const char* destination = record->server;
    if (SipTextEmpty(destination)) {
        TraceL(TRACE_INFO, "Please setup\nserver first.");
        return;
    }
    takeSipServer();
    takeAccountZero(destination);
    for (int i = 1; i < accountCount; ++i) takeExtraAccount(accounts[i]);

    if (!SipTextEmpty(record->stunServer) && record->protocol != PROTOCOL_SC_SIP)
        CopyBoundedString(stunServerText, record->stunServer, sizeof stunServerText);

    CopyBoundedString(userAgentText, kDefaultUserAgent, sizeof userAgentText);
    if (record->userAgent) CopyBoundedString(userAgentText, record->userAgent, sizeof userAgentText);
    for (char* p = userAgentText; *p; ++p) {
        if (*p == ',') *p = '.';
    }

    messenger = new messages(context);
    initialised = false;
    TraceL(TRACE_INFO, "Zezoz made");
}

ZEZOZ::~ZEZOZ() {
    SetSubscriptionNames(nullptr, 0);
    if (initialised) eXosip_quit(context);
    if (context) osip_free(context);
    for (int i = 0; i < accountCount; ++i) {
        sipaccount& a = accounts[i];
        if (a.identityCopy) {
            wipe(a.identityCopy, strlen(a.identityCopy));
            delete[] a.identityCopy;
        }
    }
    wipe(accounts, sizeof(sipaccount) * static_cast<size_t>(accountCount));
    delete[] accounts;
    delete messenger;
}

// "name,server,display name,user,password": the name's comma stays; each
// later part ends at the next comma, which becomes a NUL.
void ZEZOZ::splitIdentity(int index, const char* text) {
    if (text == nullptr) return;
    sipaccount& a = accounts[index];
    a.identityCopy = SipDuplicate(text);
    char* parts[kIdentityParts] = {};
    char* p = strchr(a.identityCopy, ',');
    for (int i = 0; p && i < kIdentityParts; ++i) {
        parts[i] = p + 1;
        p = strchr(parts[i], ',');
        if (p) *p = '\0';
    }
    a.identityServer = parts[0];
    a.identityUser = parts[2];
    a.identityPassword = parts[3];
}

// The SIP server text of the account: [user@]host[:port].
void ZEZOZ::takeSipServer() {
    const char* text = engine->sipServer;
    if (SipTextEmpty(text) || strnlen(text, SIP_SHORT_TEXT) >= SIP_SHORT_TEXT) return;
    CopyBoundedString(serverUser, text, sizeof serverUser);
    char* host = cutAtAt(serverUser);
    if (host) {
        CopyBoundedString(serverHost, host, sizeof serverHost);
    } else {
        CopyBoundedString(serverHost, text, sizeof serverHost);
        serverUser[0] = '\0';
    }
}

void ZEZOZ::takeAccountZero(const char* destination) {
    sipaccount& a = accounts[0];
    CopyBoundedString(a.accountDomain, serverHost, sizeof a.accountDomain);
    GetSipPort(serverHost);
    if (!SipTextEmpty(engine->user)) {
        CopyBoundedString(a.accountUser, engine->user, sizeof a.accountUser);
        if (char* domain = cutAtAt(a.accountUser)) CopyBoundedString(a.accountDomain, domain, sizeof a.accountDomain);
        if (!SipTextEmpty(a.accountDomain)) {
            GetSipPort(a.accountDomain);
        } else if (const char* domain = afterAt(destination)) {
            CopyBoundedString(a.accountDomain, domain, sizeof a.accountDomain);
            if (!SipTextEmpty(a.accountDomain)) GetSipPort(a.accountDomain);
        }
    } else {
        const char* domain = afterAt(destination);
        CopyBoundedString(a.accountDomain, domain ? domain : destination, sizeof a.accountDomain);
        GetSipPort(a.accountDomain);
    }
    if (SipTextEmpty(serverHost)) CopyBoundedString(serverHost, a.accountDomain, sizeof serverHost);
    CopyBoundedString(a.accountPassword, engine->password, sizeof a.accountPassword);
}

void ZEZOZ::takeExtraAccount(sipaccount& a) {
    CopyBoundedString(a.accountUser, a.identityUser, sizeof a.accountUser);
    if (char* domain = cutAtAt(a.accountUser)) CopyBoundedString(a.accountDomain, domain, sizeof a.accountDomain);
    if (SipTextEmpty(a.accountDomain)) CopyBoundedString(a.accountDomain, a.identityServer, sizeof a.accountDomain);
    CopyBoundedString(a.accountPassword, a.identityPassword, sizeof a.accountPassword);
}

void ZEZOZ::GetSipPort(char* text) {
    if (text == nullptr) return;
    HostPortSplit split;
    SplitHostPort(text, &split);
    if (split.ipv6) addressFamily = SIP_FAMILY_IPV6;
    if (split.bracketed && !split.closed) return;
    if (split.portGiven) {
        sipPort = split.port;
        serverPortGiven = true;
    }
    text[split.keepLength] = '\0';
    if (!split.bracketed && isipv4addr(text)) addressFamily = SIP_FAMILY_IPV4;
}

void ZEZOZ::setOption(int option, int value) {
    switch (option) {
        case OPTION_SIP_TRANSPORT:
            switch (value) {
                case 0: ipProtocol = SIP_PROTO_UDP; secureTransport = 0; break;
                case 1: ipProtocol = SIP_PROTO_TCP; secureTransport = 0; break;
                case 2: ipProtocol = SIP_PROTO_TCP; secureTransport = 1; break;
                case 3: ipProtocol = SIP_PROTO_UDP; secureTransport = 1; break;
                default: break;
            }
            break;
        case OPTION_SIP_IPV6: preferIPv6 = value; break;
        case OPTION_ANSWER_FORMAT: codecMode = value; break;
        case OPTION_SIP_DSCP: dscp = value; break;
        case OPTION_SIP_NAPTR_SRV: useNaptrSrv = value; break;
        case OPTION_SIP_SESSION_TIMER: sessionTimer = value; break;
        case OPTION_SIP_DNS_CACHE: dnsCache = value; break;
        case OPTION_SIP_REINVITE: acceptReinvite = value; break;
        case OPTION_SIP_CLEAR_MODE: clearmodeOption = value; break;
        case OPTION_SIP_USE_PEER: followPeer = value != 0; break;
        default: break;  // option 2 and all others: nothing to keep
    }
}
