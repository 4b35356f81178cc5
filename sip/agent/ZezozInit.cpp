// Start of the SIP session: the SIP context's options, the accounts' URIs,
// the destination URI and the listening socket.
#include <cstring>
#include <strings.h>

#include "SipAddress.h"
#include "SipHostPort.h"
#include "SipText.h"
#include "TraceL.h"
#include "ZEZOZ.h"
#include "eXosip2.h"

namespace {

constexpr int kKeepAliveMs = 75000;
constexpr int kDnsNaptrSrv = 2;
constexpr int kDnsAddressOnly = 0;
constexpr int kIPv6Enabled = 2;

// The library reads an option through a pointer, so the by-value parameter gives constants and
// fields an int with an address. It suits int options only; a text option passes its own pointer
// to eXosip_set_option.
void setIntOption(eXosip_t* context, int option, int value) { eXosip_set_option(context, option, &value); }

bool sameHost(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// A server host that names an IPv6 address: in brackets or a bare literal
// (the port is already split off).
bool namesIPv6Host(const char* host) { return host[0] == '[' || strchr(host, ':') != nullptr; }

// A host as a URI writes it: a bare IPv6 literal goes into brackets.
struct UriHost {
    explicit UriHost(const char* host) {
        // Two colons are needed before brackets are added: "::1" becomes "[::1]", while "pbx:5070"
        // with its single colon and text that already starts with a bracket are copied as they
        // are. The host must not be null.
        const char* colon = strchr(host, ':');
        if (host[0] != '[' && colon != nullptr && strchr(colon + 1, ':') != nullptr)
            SipFormat(text, sizeof text, "[%s]", host);
        else
            CopyBoundedString(text, host, sizeof text);
    }
    // The two extra characters leave room for the brackets.
    char text[SIP_SHORT_TEXT + 2];
};

// The registrar URI and route of a host with an optional port (0 = none).
void hostUris(char* registrar, char* route, const char* hostText, int port) {
    // Both output buffers must hold SIP_LONG_TEXT characters, as their size is not passed in. For
    // "::1" and port 5070 the results are "sip:[::1]:5070" and "<sip:[::1]:5070;lr>".
    const UriHost uri(hostText);
    const char* host = uri.text;
    if (port > 0) {
        SipFormat(registrar, SIP_LONG_TEXT, "sip:%s:%d", host, port);
        SipFormat(route, SIP_LONG_TEXT, "<sip:%s:%d;lr>", host, port);
    } else {
        // Without a port in the URI the resolver stays free to find one, for example from SRV
        // records; writing a default here would rule that out.
        SipFormat(registrar, SIP_LONG_TEXT, "sip:%s", host);
        SipFormat(route, SIP_LONG_TEXT, "<sip:%s;lr>", host);
    }
}

}  // namespace

// Returns 0 when the session runs and -1 when it could not start. The four resets below happen on
// every call, even on a running session; the rest is done once, until initialised is cleared
// again.
int ZEZOZ::Init() {
    followPeer = false;
    callActive = false;
    lastMessage = SIPMessage{};
    negotiatedCall = sipcall{};
    if (initialised) return 0;

    remoteName[0] = '\0';
    remoteUser[0] = '\0';
    CopyBoundedString(remoteAddress, serverHost, sizeof remoteAddress);
    for (int i = 0; i < accountCount; ++i) accounts[i].registerMessage = nullptr;

    TraceL(TRACE_INFO, "zezoz connect");
    heldEvents.clear();  // of a context that is gone
    // A failure here leaves initialised false, so a later call tries the whole start again.
    if (eXosip_init(context) != 0) {
        TraceL(TRACE_INFO, "Can not initialize exosip");
        return -1;
    }
    // IPv6 needs three things together: a server host that is not an IPv4 address, a local IPv6
    // address, and either the preference or a server host written as IPv6. A host name without the
    // preference therefore stays on IPv4.
    int ipv6 = 0;
    if (!isipv4addr(serverHost) && !SipTextEmpty(engine->localIPv6) && (preferIPv6 || namesIPv6Host(serverHost)))
        ipv6 = kIPv6Enabled;
    setIntOption(context, EXOSIP_OPT_ENABLE_IPV6, ipv6);
    // CheckIP and listenOn both read the family, so it has to be settled before either runs.
    addressFamily = ipv6 ? SIP_FAMILY_IPV6 : SIP_FAMILY_IPV4;
    initialised = true;

    eXosip_set_user_agent(context, userAgentText);
    setContextOptions();

    if (SipTextEmpty(accounts[0].accountUser)) {
        // A call without registration: the Contact carries the address the
        // peer can reach.
        if (isipv4addr(serverHost)) addressFamily = SIP_FAMILY_IPV4;
        // CheckIP fills localAddress, which the masqueraded Contact and the From header below then
        // use; it must stay ahead of them.
        CheckIP();
        SetSrcPorts();
        eXosip_masquerade_contact(context, localAddress, 0);
    }
    if (isIPv6Text(localAddress))
        SipFormat(fromHeader, SIP_SHORT_TEXT, "%s<sip:[%s]>", quotedDisplayName, localAddress);
    else
        SipFormat(fromHeader, SIP_SHORT_TEXT, "%s<sip:%s>", quotedDisplayName, localAddress);
    TraceL(TRACE_DEBUG, "from: %s", fromHeader);

    buildAccountZeroUris();
    // followPeer was cleared above, so this builds the URI from the engine's server. The result is
    // not used: an empty destination does not stop the start.
    initCallUserData();
    for (int i = 1; i < accountCount; ++i) buildExtraAccountUris(accounts[i]);

    TraceL(TRACE_INFO, "zezoz inited");
    setIntOption(context, EXOSIP_OPT_SET_TLS_VERIFY_CERTIFICATE, 0);

    // Listening comes last, after the options and the address family are set on the context.
    int result = startListening();
    if (result != 0) {
        TraceL(TRACE_INFO, "could not initialize transport layer,error:%d , probably already there", result);
        // The context is given up and the flag cleared together, so that the next call begins with
        // a fresh eXosip_init.
        eXosip_quit(context);
        initialised = false;
        return -1;
    }
    // The value -1 stands for no call, dialog or transaction.
    callId = dialogId = transactionId = ringingTransactionId = -1;
    invite = nullptr;
    return 0;
}

void ZEZOZ::setContextOptions() {
    setIntOption(context, EXOSIP_OPT_ENABLE_OUTBOUND, 1);
    setIntOption(context, EXOSIP_OPT_ENABLE_DNS_CACHE, dnsCache);
    setIntOption(context, EXOSIP_OPT_UDP_KEEP_ALIVE, kKeepAliveMs);
    setIntOption(context, EXOSIP_OPT_DNS_CAPABILITIES, useNaptrSrv ? kDnsNaptrSrv : kDnsAddressOnly);
    setIntOption(context, EXOSIP_OPT_UDP_LEARN_PORT, 0);
    setIntOption(context, EXOSIP_OPT_ONE_CALL_AT_A_TIME, 1);
    // Zero leaves the library's own setting in place.
    if (dscp != 0) setIntOption(context, EXOSIP_OPT_SET_DSCP, dscp);
    if (!SipTextEmpty(quotedDisplayName))
        eXosip_set_option(context, EXOSIP_OPT_SET_DEFAULT_CONTACT_DISPLAYNAME, quotedDisplayName);
    // Any value other than zero only switches the timers on; the number itself is not handed over
    // here.
    if (sessionTimer != 0) setIntOption(context, EXOSIP_OPT_SET_SESSIONTIMERS_FORCE, 1);
}

void ZEZOZ::buildAccountZeroUris() {
    sipaccount& a = accounts[0];
    const UriHost domain(a.accountDomain);
    SipFormat(a.fromUri, sizeof a.fromUri, "%s<sip:%s@%s>", quotedDisplayName, a.accountUser, domain.text);
    // Despite its name this text becomes the registrar URI when the account's domain is the server
    // host itself.
    char unusedRegistrar[SIP_LONG_TEXT];
    hostUris(unusedRegistrar, a.route, serverHost, serverPortGiven ? sipPort : 0);
    // When the domain differs from the server, requests name the domain but travel by the route:
    // domain "home" and server "pbx" give registrar "sip:home" and route "<sip:pbx;lr>". Only in
    // this case can serverUser replace the account's user for authentication.
    if (!sameHost(a.accountDomain, serverHost)) {
        SipFormat(a.registrarUri, sizeof a.registrarUri, "sip:%s", domain.text);
        CopyBoundedString(a.authUser, !SipTextEmpty(serverUser) ? serverUser : a.accountUser, sizeof a.authUser);
    } else {
        CopyBoundedString(a.registrarUri, unusedRegistrar, sizeof a.registrarUri);
        CopyBoundedString(a.authUser, a.accountUser, sizeof a.authUser);
    }
}

// The server part of the identity is read into its own host and port
// fields; the identity text itself stays as it was, so every session
// starts from the same text.
void ZEZOZ::buildExtraAccountUris(sipaccount& a) {
    HostPortSplit split;
    SplitHostPort(a.identityServer, &split);
    if (a.identityServer)
        SipCopyPart(a.identityHost, a.identityServer + split.hostStart, split.hostLength, sizeof a.identityHost);
    else
        a.identityHost[0] = '\0';
    // Zero tells hostUris to leave the port out.
    a.identityPort = split.portGiven ? split.port : 0;

    const UriHost domain(a.accountDomain);
    SipFormat(a.fromUri, sizeof a.fromUri, "%s<sip:%s@%s>", quotedDisplayName, a.accountUser, domain.text);
    CopyBoundedString(a.authUser, a.accountUser, sizeof a.authUser);
    // This writes both URIs from the identity's server; the registrar is then overwritten if the
    // domain differs. The order matters, since the reverse would lose the domain. Identity server
    // "pbx:5070" with domain "home" ends as route "<sip:pbx:5070;lr>" and registrar "sip:home".
    hostUris(a.registrarUri, a.route, a.identityHost, a.identityPort);
    if (!sameHost(a.accountDomain, a.identityHost))
        SipFormat(a.registrarUri, sizeof a.registrarUri, "sip:%s", domain.text);
}

// A station without an account is called directly, at an address its
// callers are told: it listens on the SIP port, or on the next free one when
// another program holds that. With an account the registrar learns the port.
int ZEZOZ::startListening() {
    // A fixed port or an account gets a single attempt; with an account and listenPort 0 the
    // system picks the port.
    if (listenPort != 0 || !SipTextEmpty(accounts[0].accountUser)) return listenOn(listenPort);
    for (int port = SIP_DEFAULT_PORT; port < SIP_DEFAULT_PORT + SIP_PORT_SEARCH; ++port) {
        const int result = listenOn(port);
        // Only a busy port moves the search on. Success and every other error end it at once,
        // since another port would not cure them.
        if (result != OSIP_PORT_BUSY) return result;
    }
    // All SIP_PORT_SEARCH ports were busy, so any free one is taken.
    return listenOn(0);
}

int ZEZOZ::listenOn(int port) {
    const bool v4 = !SipTextEmpty(configuredIPv4);
    const bool v6 = !SipTextEmpty(configuredIPv6);
    if (v4 && v6)
        return eXosip_listen_addrx(context, ipProtocol, configuredIPv4, configuredIPv6, port, addressFamily,
                                   secureTransport);
    if (v4) return eXosip_listen_addr(context, ipProtocol, configuredIPv4, port, addressFamily, secureTransport);
    // A configured IPv6 address alone counts only when the family is IPv6; otherwise the local
    // address is guessed below.
    if (v6 && addressFamily == SIP_FAMILY_IPV6)
        return eXosip_listen_addr(context, ipProtocol, configuredIPv6, port, SIP_FAMILY_IPV6, secureTransport);
    // The guess is stored in localAddress, where CallableAddress later finds it.
    eXosip_guess_localip(context, addressFamily, localAddress, SIP_ADDRESS_TEXT);
    return eXosip_listen_addr(context, ipProtocol, localAddress, port, addressFamily, secureTransport);
}

int ZEZOZ::ListeningAddress(char* address, size_t size) {
    if (!initialised) {
        if (address != nullptr && size > 0) address[0] = '\0';
        return 0;
    }
    return eXosip_listening_address(context, address, static_cast<int>(size));
}

// Returns the port, or 0 with an empty host when there is nothing to call.
int ZEZOZ::CallableAddress(char* host, size_t size) {
    if (host == nullptr || size == 0) return 0;
    const int port = ListeningAddress(host, size);
    if (port <= 0) {
        host[0] = '\0';
        return 0;
    }
    // A socket bound to all interfaces reports a wildcard, which no caller can dial, so
    // localAddress takes its place and the port is kept.
    if (SipTextEmpty(host) || strcmp(host, "0.0.0.0") == 0 || strcmp(host, "::") == 0)
        CopyBoundedString(host, localAddress, size);
    return port;
}

int ZEZOZ::initCallUserData() {
    const char* destination = engine->server;
    if (followPeer) destination = remoteUser;
    if (SipTextEmpty(destination)) {
        TraceL(TRACE_INFO, "Please setup\nserver first.");
        // destinationUri keeps its former text in this case.
        return 1;
    }
    // With an account and server host "pbx", destination "anna" gives "sip:anna@pbx". A
    // destination with its own "@" is used whole. Without an account, "pbx" is itself the host and
    // gives "sip:anonymous@pbx".
    const bool hasAt = strchr(destination, '@') != nullptr;
    if (!SipTextEmpty(accounts[0].accountUser) && !hasAt)
        SipFormat(destinationUri, sizeof destinationUri, "sip:%s@%s", destination, UriHost(serverHost).text);
    else if (hasAt)
        SipFormat(destinationUri, sizeof destinationUri, "sip:%s", destination);
    else
        SipFormat(destinationUri, sizeof destinationUri, "sip:anonymous@%s", destination);
    return 0;
}

void ZEZOZ::CheckIP() {
    // The guess is made only when no address is configured, and for the current family, so
    // addressFamily must be set before the call.
    if (SipTextEmpty(configuredIPv4) && SipTextEmpty(configuredIPv6)) {
        eXosip_guess_localip(context, addressFamily, localAddress, SIP_ADDRESS_TEXT);
    } else if (addressFamily == SIP_FAMILY_IPV6 && !SipTextEmpty(configuredIPv6)) {
        CopyBoundedString(localAddress, configuredIPv6, sizeof localAddress);
    } else {
        CopyBoundedString(localAddress, configuredIPv4, sizeof localAddress);
    }
}
