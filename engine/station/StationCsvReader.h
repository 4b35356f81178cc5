// Reads station CSV text (a header line of column names, one station per
// line) into station records.
#pragma once

#include "StationProfile.h"

// Fields of a line past this many are ignored.
constexpr int kStationMaxColumns = 64;
// A header must name at least this many known columns, else nothing is read.
constexpr int kStationMinKnownColumns = 4;
// Mode: a channel count is taken from 1 to this.
constexpr int kStationMaxChannels = 16;
// Sample-rate and req sample-rate when empty, and a fresh record's rate.
constexpr int32_t kStationDefaultSampleRate = 48000;

// Reads `length` bytes of text (the text ends earlier at a NUL byte) and
// returns the shared table of station records (StationTable.h), whose first
// *count entries are the stations read; the caller's text is not changed.
// codecSet selects the codec catalogue for the codec names; locked is every
// record's initial `locked` value. Valid until the next read of either
// station reader.
StationProfile** ParseStationList(const char* text, int length, int* count, int codecSet, int locked);

// The worker of ParseStationList: reads text[0..length), writing a terminator
// at text[length] (the buffer must have room for it), into the shared table.
// Returns the number of stations.
int GetServerList(char* text, int length, int codecSet, int locked);
