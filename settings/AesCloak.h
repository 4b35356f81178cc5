// Cloaked values: texts kept as the hex of their AES encryption under the
// program's cloaking key, so that they do not stand in settings or backups
// as readable text. initAesCloak makes the one cipher, cloakCrypt, before
// the main window is built; uncloak opens a value, cloak makes one (for the
// people who provision them; the running program does not call it).
//
// This is concealment, not protection: the cloaking key is part of the
// program. GUI thread.
#pragma once

#include <QByteArray>

#include "SettingsKeys.h"

class cryptAES;

// Null until initAesCloak; then lives until the program ends.
extern cryptAES* cloakCrypt;

// Makes cloakCrypt; later calls keep the first one.
void initAesCloak();
// The text (UTF-8 bytes) of a cloaked hex value; empty when it cannot be
// opened or before initAesCloak.
QByteArray uncloak(const QByteArray& hex);
// The cloaked hex of text; empty before initAesCloak.
QByteArray cloak(const QByteArray& text);

// The opened value of one of the provisioned "Builtin/" settings (empty
// when unset, not openable or without a settings store).
QByteArray BuiltinValue(const char* key);
