// Bounded string copy shared by the streaming client, the SIP event
// handling and the station-list code.
#pragma once

#include <cstddef>

// Copies source with its terminator when both are set and source is
// shorter than limit; otherwise empties destination (when it is set).
void CopyBoundedString(char* destination, const char* source, size_t limit);
