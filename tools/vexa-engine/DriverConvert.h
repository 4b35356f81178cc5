// The driver's import of an audio file, done the controller's way
// (ConvertFile into the recording folder).
// Threads: the calling (main) thread. Lifetime: one call.
#pragma once

#include <string>

// Converts FILE into the folder (WAVE files are copied, MPEG files
// decoded); prints "converted=PATH". Returns the exit code.
int RunDriverConvert(const std::string& file, const std::string& folder, std::string& error);
