// The station a "vexa" link describes: its server, checked against the
// servers of the "known" phone book, whose station lends the codec, channel,
// rate, jitter, bit-rate and seed settings; then the link's own items.
// Plain functions without Qt; any thread.
#pragma once

#include <string>

#include "StationLink.h"
#include "StationProfile.h"

// Hosts (of the URL and of the "Host" item) are taken only below this size.
inline constexpr size_t kLinkHostLimit = 200;

enum class LinkStationResult {
    Built,
    NotStationScheme,  // not a "vexa:" link
    NoServer,          // no host, or one too long
    BadProtocol,       // "Protocol" missing or not a SIP transport
    UnknownServer,     // no known station has that host
    UserTooLong,       // user name, "@" and host do not fit the User field
};

// The host of a station's Server text: the part after its first "@" (up to
// a further "@"), without the port; an IPv6 address keeps its brackets. In
// lower case; empty when there is none.
std::string StationServerHost(const std::string& server);

// The first of the known stations whose Server names the same host as
// server (letter case aside); -1 when none does or server names no host.
int FindKnownServer(const std::string& server, const StationProfile* const* known, int knownCount);

// The station of a parsed "vexa" link. known lists the stations of the
// "known" book (knownCount of them; none when there is no such book).
// station is filled only for Built.
LinkStationResult BuildLinkStation(const StationLink& link, const StationProfile* const* known, int knownCount,
                                   StationProfile* station);

// The link asks to connect once it is handled ("Connect" or else "connect"
// is "1").
bool LinkAsksToConnect(const StationLink& link);

// The station name a "vexaatlas" link selects ("Name", else "name"); empty
// when it gives none.
std::string LinkSelectedName(const StationLink& link);
