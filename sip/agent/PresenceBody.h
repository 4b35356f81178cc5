// The PIDF document (with RPID activities) that tells subscribers the
// agent's own presence.
#pragma once

#include <cstddef>

#include "presence.h"

enum : int {
    PRESENCE_BODY_TEXT = 1000,  // a body holds at most 999 characters
};

// Writes the document for the status with entity as the presentity and
// contact; characters XML reserves are written as references. False, and
// an empty text, when the document does not fit in size bytes.
bool BuildPresenceBody(char* text, size_t size, const char* entity, PresenceStatus status);
