#include "StationChecks.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>
#include <vector>

#include "CodecCatalogue.h"
#include "StationCsvColumns.h"
#include "StationCsvReader.h"
#include "StationCsvSplitter.h"
#include "StationCsvValues.h"
#include "StationProtocol.h"
#include "StationTable.h"

namespace {

constexpr const char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kByteOrderMarkBytes = 3;
// Protocol numbers are below this; used to list the keywords.
constexpr int32_t kProtocolNumbers = 64;
constexpr int kMinChannels = 1;
// A header name this few edits from a known one is named as the likely meant one.
constexpr size_t kMaxSuggestedEdits = 2;
constexpr const char* kExampleHeader = "profile,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate";

// One line split into its fields as the reader splits it.
std::vector<std::string> splitLine(const char* line, int length) {
    std::vector<std::string> cells;
    std::vector<char> work(kStationFieldText);
    int position = 0;
    bool more = length > 0;
    while (more && static_cast<int>(cells.size()) < kStationMaxColumns) {
        const int n = SplitStationField(line, length, &position, work.data(), kStationFieldText, &more);
        // A field too long for the working copy reads as empty; keep its
        // length visible for messages.
        cells.push_back(n >= kStationFieldText ? std::string(static_cast<size_t>(n), '?') : std::string(work.data()));
    }
    return cells;
}

struct Lines {
    const char* text;
    int end;
    int position = 0;
    explicit Lines(const std::string& t) : text(t.c_str()), end(static_cast<int>(strnlen(t.c_str(), t.size()))) {}
    bool next(const char** line, int* length) { return NextStationLine(text, end, &position, line, length); }
};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

std::vector<std::string> columnNames() {
    std::vector<std::string> names;
    for (int id = 0; id < STATION_COLUMN_COUNT; ++id) names.push_back(StationColumnName(id));
    return names;
}

// Edits (insert, delete, replace) between two names, ignoring case.
size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known column name a misspelt one was most likely meant to be; empty
// when none is close.
std::string nearestColumn(const std::string& name) {
    std::string best;
    size_t bestDistance = kMaxSuggestedEdits + 1;
    for (const std::string& known : columnNames()) {
        const size_t d = editDistance(name, known);
        if (d < bestDistance) {
            best = known;
            bestDistance = d;
        }
    }
    return best;
}

std::vector<std::string> protocolKeywords() {
    std::vector<std::string> keywords;
    for (int32_t p = 0; p < kProtocolNumbers; ++p) {
        const char* k = StationProtocolKeyword(p);
        if (StationProtocolFromKeyword(k) == p) keywords.push_back(k);
    }
    return keywords;
}

bool protocolKnown(const std::string& cell) {
    return StationProtocolFromKeyword(cell.c_str()) != PROTOCOL_RTP ||
           strcasecmp(cell.c_str(), StationProtocolKeyword(PROTOCOL_RTP)) == 0;
}

// The codec names the reader takes, in catalogue order.
std::vector<std::string> codecNames(int codecSet) {
    std::vector<std::string> names;
    for (int id = 0; id < CODEC_COUNT; ++id) {
        const EncoderCapabilities* caps = GetEncoderCapabilities(id, codecSet);
        if (caps && CellCodec(caps->name, codecSet) == id) names.push_back(caps->name);
    }
    return names;
}

// A whole decimal number without sign or blanks; false otherwise.
bool wholeNumber(const std::string& cell, long* value) {
    if (cell.empty() || cell.size() > 9) return false;
    long v = 0;
    for (char c : cell) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

// The zero-ended list of a catalogue record as numbers.
std::vector<long> listOf(const int32_t* entries) {
    std::vector<long> out;
    for (int i = 0; i < CATALOGUE_LIST_ENTRIES && entries[i] != 0; ++i) out.push_back(entries[i]);
    return out;
}

bool listed(const std::vector<long>& list, long value) {
    for (long v : list)
        if (v == value) return true;
    return false;
}

// Every sample rate some codec offers, ascending: what a station whose codec
// names no rates of its own (the connection choices) may use.
std::vector<long> anyCodecRates(int codecSet) {
    std::vector<long> rates;
    for (int id = 0; id < CODEC_COUNT; ++id) {
        const EncoderCapabilities* caps = GetEncoderCapabilities(id, codecSet);
        if (!caps || !CodecIsOffered(caps)) continue;
        for (long r : listOf(caps->samplerates))
            if (!listed(rates, r)) rates.push_back(r);
    }
    for (size_t i = 1; i < rates.size(); ++i)
        for (size_t j = i; j > 0 && rates[j - 1] > rates[j]; --j) std::swap(rates[j - 1], rates[j]);
    return rates;
}

std::string channelText(long channels) {
    return channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels);
}

class ValueCheck {
public:
    ValueCheck(const StationProfile& s, int set, std::string& e) : station(s), codecSet(set), error(e) {}

    bool cell(int column, const std::string& value) {
        switch (column) {
            case COLUMN_PROTOCOL: return protocol(value);
            case COLUMN_ENCODER: return encoder(value);
            case COLUMN_MODE: return mode(value);
            case COLUMN_SAMPLE_RATE: return sampleRate(value);
            default: return true;
        }
    }

private:
    bool refuse(int column, const std::string& value, const std::string& why, const std::string& accepted) {
        error = std::string("station ") + quoted(station.name) + ": " + StationColumnName(column) + " " +
                quoted(value) + " " + why + "; accepted: " + accepted;
        return false;
    }

    const EncoderCapabilities* codec() const {
        return GetEncoderCapabilities(static_cast<uint8_t>(station.encoder), codecSet);
    }

    std::string codecName() const {
        const EncoderCapabilities* caps = codec();
        return caps ? caps->name : "no codec";
    }

    bool protocol(const std::string& value) {
        if (protocolKnown(value)) return true;
        return refuse(COLUMN_PROTOCOL, value, "is not a protocol keyword", joined(protocolKeywords()));
    }

    bool encoder(const std::string& value) {
        if (CellCodec(value.c_str(), codecSet) != CODEC_NONE) return true;
        return refuse(COLUMN_ENCODER, value, "is not a codec name", joined(codecNames(codecSet)));
    }

    bool mode(const std::string& value) {
        long channels = 0;
        if (CellIs(value.c_str(), "mono")) channels = 1;
        else if (CellIs(value.c_str(), "stereo")) channels = 2;
        else if (!wholeNumber(value, &channels) || channels < kMinChannels || channels > kStationMaxChannels) channels = 0;
        const EncoderCapabilities* caps = codec();
        const std::vector<long> offered = caps ? listOf(caps->channels) : std::vector<long>();
        if (channels > 0 && (offered.empty() || listed(offered, channels))) return true;
        std::vector<std::string> accepted;
        for (long c : offered) accepted.push_back(channelText(c));
        if (channels == 0 || offered.empty())
            return refuse(COLUMN_MODE, value, "is not a channel choice", "mono, stereo or a channel count of 1 to 16");
        return refuse(COLUMN_MODE, value, "is not offered by " + codecName(), joined(accepted));
    }

    bool sampleRate(const std::string& value) {
        long rate = kStationDefaultSampleRate;  // an empty cell: the default rate
        const bool number = value.empty() || wholeNumber(value, &rate);
        const EncoderCapabilities* caps = codec();
        std::vector<long> offered = caps ? listOf(caps->samplerates) : std::vector<long>();
        const bool ownRates = !offered.empty();
        if (!ownRates) offered = anyCodecRates(codecSet);
        if (number && listed(offered, rate)) return true;
        std::vector<std::string> accepted;
        for (long r : offered) accepted.push_back(std::to_string(r));
        const std::string why = !number  ? "is not a sample rate in Hz"
                                : ownRates ? "is not offered by " + codecName()
                                           : "is not a sample rate any codec offers";
        return refuse(COLUMN_SAMPLE_RATE, value, why, joined(accepted));
    }

    const StationProfile& station;
    int codecSet;
    std::string& error;
};

// The column id of each header field (COLUMN_NONE for unknown or empty).
std::vector<int> headerColumns(const std::vector<std::string>& names) {
    std::vector<int> columns;
    for (const std::string& name : names) columns.push_back(name.empty() ? COLUMN_NONE : StationColumnFind(name.c_str()));
    return columns;
}

int lastColumn(const std::vector<int>& columns, int id) {
    int at = -1;
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == id) at = static_cast<int>(i);
    return at;
}

}  // namespace

void DropByteOrderMark(std::string& text) {
    if (text.compare(0, kByteOrderMarkBytes, kByteOrderMark) == 0) text.erase(0, kByteOrderMarkBytes);
}

bool CheckStationHeader(const std::string& text, std::string& error) {
    Lines lines(text);
    const char* line = nullptr;
    int length = 0;
    if (!lines.next(&line, &length) || length == 0) {
        error = std::string(lines.end == 0 ? "the station list is empty" : "the first line is empty") +
                ": it must name the columns, for example " + kExampleHeader;
        return false;
    }
    if (length > kStationLineMax) {
        error = "the header line is longer than " + std::to_string(kStationLineMax) + " characters";
        return false;
    }
    const std::vector<std::string> names = splitLine(line, length);
    const std::vector<int> columns = headerColumns(names);
    int known = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        if (columns[i] != COLUMN_NONE) {
            ++known;
        } else if (!names[i].empty()) {
            const std::string near = nearestColumn(names[i]);
            error = "the first line must name the columns, separated by commas: column " + std::to_string(i + 1) +
                    " " + quoted(names[i]) + " is not a station column" +
                    (near.empty() ? "" : " (did you mean " + quoted(near) + "?)") +
                    "; known, in any case: " + joined(columnNames());
            return false;
        }
    }
    for (int required : {static_cast<int>(COLUMN_PROFILE), static_cast<int>(COLUMN_PROTOCOL)}) {
        if (lastColumn(columns, required) < 0) {
            error = std::string("the header has no ") + quoted(StationColumnName(required)) + " column";
            return false;
        }
    }
    if (known < kStationMinKnownColumns) {
        error = "the header names " + std::to_string(known) + " station columns; a station list needs at least " +
                std::to_string(kStationMinKnownColumns);
        return false;
    }
    return true;
}

bool CheckStationValues(const std::string& text, const StationProfile& station, int codecSet, std::string& error) {
    Lines lines(text);
    const char* line = nullptr;
    int length = 0;
    if (!lines.next(&line, &length)) return true;
    const std::vector<int> columns = headerColumns(splitLine(line, length));
    const int profile = lastColumn(columns, COLUMN_PROFILE);
    if (profile < 0) return true;
    // The lines the reader reads: up to the first empty one, longer ones skipped.
    for (int stations = 0; stations < kStationTableSize && lines.next(&line, &length);) {
        if (length == 0) break;
        if (length > kStationLineMax) continue;
        ++stations;
        const std::vector<std::string> cells = splitLine(line, length);
        if (static_cast<int>(cells.size()) <= profile || cells[static_cast<size_t>(profile)] != station.name) continue;
        ValueCheck check(station, codecSet, error);
        for (size_t i = 0; i < cells.size() && i < columns.size(); ++i)
            if (!check.cell(columns[i], cells[i])) return false;
        return true;
    }
    return true;
}

std::string StationNamesOf(const StationProfile* const* list, int count, int most) {
    std::vector<std::string> names;
    for (int i = 0; list && i < count && i < most; ++i) names.push_back(quoted(list[i]->name));
    if (count > most) names.push_back("...");
    return joined(names);
}
