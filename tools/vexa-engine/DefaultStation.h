// The station of a driver run without --stations (free of Qt headers).
#pragma once

#include "StationProfile.h"

namespace driver {

// What the controller's engine record starts with (plain RTP, codec 0,
// mono, 44.1 kHz, 64 kbit/s, a 100 ms jitter buffer) and no server.
StationProfile DriverDefaultStation();
// The device rate of a run without --stations: the controller's initial one.
constexpr int kDefaultStationDeviceRate = 48000;

}  // namespace driver
