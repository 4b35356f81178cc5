// The stations the phone-book set puts in place of missing books.
#pragma once

#include "StationProfile.h"

// The address of the echo-test service of the default station.
inline constexpr char kEchoServerAddress[] = "127.0.0.1:5042";

// The station shown until the phone books are loaded.
StationProfile PlaceholderStation();
// The one station of a local book that has no file yet: the echo test.
StationProfile EchoTestStation();
