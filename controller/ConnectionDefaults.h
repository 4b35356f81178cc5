// The values the controller puts into the engine record before any station
// is chosen, and the servers it falls back to. They are settings, empty by
// default: the program has no account, mount or server of its own.
#pragma once

#include <string>

#include "initlive.h"

class QSettings;

struct ConnectionDefaults {
    std::string user;
    std::string password;
    std::string mount;
    std::string description;
    std::string streamTitle;
    std::string server;          // echo-test endpoint ("Options/EchoTestServer")
    std::string fallbackServer;  // used when no station is chosen ("Options/FallbackServer")
    // Base address of the room service's web links ("Options/RoomServiceAddress").
    std::string roomServiceAddress;
};

// Reads the configurable defaults (never a password) from the settings store.
void LoadConnectionDefaults(ConnectionDefaults& defaults, QSettings& settings);

// "Options/EnableIPV6", read again after a registration could not reach
// its server.
int ReadEnableIPv6Option();

// Zero-fills the record and sets the controller's initial values. Its text
// fields point into `defaults`, which must outlive the engine's use of them.
void FillInitialEngineRecord(initlive& record, const ConnectionDefaults& defaults,
                             SendCallback send);
