// The stations the phone-book set puts in place of missing books.
#pragma once

#include <QByteArray>

#include "StationProfile.h"

// The port of the echo-test service.
inline constexpr int kEchoTestPort = 5042;

// The echo-test service's address, "host:port" (an IPv6 host in brackets),
// from the provisioned host; empty when no host is provisioned.
QByteArray EchoTestEndpoint();

// The station shown until the phone books are loaded; it calls the
// echo-test service (no server when none is provisioned).
StationProfile PlaceholderStation();
// The one station of a local book that has no file yet: the echo test.
// Only offered while EchoTestEndpoint() is not empty.
StationProfile EchoTestStation();
