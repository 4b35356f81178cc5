// Which station kinds the engine driver's controller runs carry, and the
// runs they cannot: a SIP station's stream goes where its call negotiates,
// so sending or receiving it needs the SIP call control; a station sends from and receives on
// its server's port, so --listen and --send-to name one port; only a plain
// RTP station receives on --listen. Threads: any. Lifetime: stateless.
#pragma once

#include <string>

#include "EngineDriverOptions.h"
#include "StationProfile.h"

// Empty when the controller can run the station as asked, else why not.
std::string ControllerKindRefusal(const EngineDriverOptions& options, const StationProfile& station);
