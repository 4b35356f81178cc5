/*
 * Tests the options against the station's protocol in a fixed order and returns the message of the
 * first conflict, or an empty string when none is found.
 */
#include "ControllerKinds.h"

#include "ControllerSession.h"
#include "StationProtocol.h"

std::string ControllerKindRefusal(const EngineDriverOptions& o, const StationProfile& station) {
    if (o.sipMode()) return {};
    // Without --send-to and --listen nothing is streamed: the run is local.
    if (StationProtocolIsSip(station.protocol) && (!o.sendTo.empty() || o.listenPort > 0))
        return "a SIP station's stream needs --register, --call or --answer (station \"" + std::string(station.name) +
               "\" is " + StationProtocolKeyword(station.protocol) + ")";
    // Past this point the run listens; a send alone has passed for any kind but SIP.
    if (o.listenPort <= 0) return {};
    if (station.protocol != PROTOCOL_RTP)
        return "--listen takes a plain RTP station (rtp); station \"" + std::string(station.name) + "\" is " +
               StationProtocolKeyword(station.protocol);
    // Listening on 5004 while sending to port 5006 is refused; without --send-to nothing is
    // compared.
    if (!o.sendTo.empty() && driver::PortOf(o.sendTo) != o.listenPort)
        return "--listen " + std::to_string(o.listenPort) + " and --send-to " + o.sendTo +
               ": a station sends from and receives on its server's port; give both one port";
    return {};
}
