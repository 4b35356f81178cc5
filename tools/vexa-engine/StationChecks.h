// The driver's checks of a station list written by hand. The station CSV
// reader is forgiving, as stored phone books need: unknown column names are
// ignored and unknown values fall back to defaults. A file written for the
// driver with a typing mistake would then run a station nobody asked for;
// these checks refuse it before anything starts, naming the column, the
// value and what is accepted. Plain functions on text; no state.
#pragma once

#include <string>

#include "StationProfile.h"

// Drops a leading UTF-8 byte-order mark (spreadsheet programs write one).
void DropByteOrderMark(std::string& text);

// The header line: every name a known column name (the empty name after a
// trailing comma aside), "profile" and "Protocol" among them, and at least
// as many known names as the reader needs. False with a message otherwise.
bool CheckStationHeader(const std::string& text, std::string& error);

// The cells of the line the station was read from (the first line whose
// profile is the station's name): Protocol a known keyword, Encoder a name
// of the codec catalogue, Mode and Sample-rate a channel count and a rate
// the station's codec offers. False with a message otherwise.
bool CheckStationValues(const std::string& text, const StationProfile& station, int codecSet, std::string& error);

// The names of the stations the text holds, for a message, joined by ", "
// (at most `most` of them, then "...").
std::string StationNamesOf(const StationProfile* const* list, int count, int most);
