// Station links from outside (web pages, mails, other programs): read the
// text, then build the station against a small list of known servers, and
// check what a built station may hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "LinkStation.h"
#include "StationLink.h"
#include "StationProtocol.h"

namespace {

StationProfile knownStation(const char* server) {
    StationProfile s;
    std::memset(&s, 0, sizeof s);
    std::strncpy(s.name, "known", sizeof s.name - 1);
    std::strncpy(s.server, server, sizeof s.server - 1);
    std::strncpy(s.secureSeed, "seed", sizeof s.secureSeed - 1);
    s.protocol = PROTOCOL_SIP;
    s.encoder = 9;
    s.channels = 1;
    s.sampleRate = 48000;
    return s;
}

bool terminated(const char* field, size_t size) { return strnlen(field, size) < size; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    StationLink link;
    const StationLinkParse parsed = ParseStationLink(text, &link);
    if (parsed != StationLinkParse::Parsed) return 0;
    if (link.port > 65535) abort();
    for (const auto& item : link.query)
        if (item.first.empty()) abort();
    (void)LinkAsksToConnect(link);
    (void)LinkSelectedName(link);

    static const StationProfile known[] = {knownStation("127.0.0.1:5062"), knownStation("waitforcall"),
                                           knownStation("studio@SIP.example.org:5060"), knownStation("[::1]:5070")};
    static const StationProfile* const list[] = {&known[0], &known[1], &known[2], &known[3]};
    StationProfile station;
    std::memset(&station, 0xA5, sizeof station);
    const LinkStationResult built = BuildLinkStation(link, list, 4, &station);
    if (built != LinkStationResult::Built) return 0;

    if (!terminated(station.name, sizeof station.name) || !terminated(station.server, sizeof station.server) ||
        !terminated(station.user, sizeof station.user) || !terminated(station.password, sizeof station.password) ||
        !terminated(station.secureSeed, sizeof station.secureSeed))
        abort();
    if (station.server[0] == '\0' || !StationProtocolIsSip(station.protocol)) abort();
    // Only a server on a known host is ever built.
    if (FindKnownServer(station.server, list, 4) < 0) abort();
    for (const char* field : {station.name, station.server, station.user, station.password, station.secureSeed})
        for (const char* c = field; *c; ++c)
            if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) abort();
    return 0;
}
