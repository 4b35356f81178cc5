// Reading the text of a station link ("vexa:..." and "vexaatlas:..."): the
// spellings after the scheme (":", ":/", "://") made one, then the parts of
// the URL it is: scheme, user name, password, host, port and the query
// items. Plain functions and a value type without Qt; any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Every station link starts with this word, in any letter case.
inline constexpr char kStationLinkFamily[] = "vexa";
// A link to a station described by the link itself.
inline constexpr char kStationLinkScheme[] = "vexa";
// A link naming a station of the phone books.
inline constexpr char kStationSelectScheme[] = "vexaatlas";

struct StationLink {
    // In lower case; empty when the text has no scheme.
    std::string scheme;
    // Percent-decoded.
    std::string user;
    std::string password;
    // In lower case (an IPv6 address keeps its brackets); empty when none.
    std::string host;
    // -1 when the link gives none.
    int port = -1;
    // The query items in order, keys and values percent-decoded; "+" stays.
    std::vector<std::pair<std::string, std::string>> query;

    // The value of the first item of that key (case-sensitive); null when
    // there is none or its value is empty, which counts as not given.
    const std::string* item(const char* key) const;
};

// True when the text starts with the family word in any letter case.
bool IsStationLinkText(const std::string& text);

// The text with "//" after the scheme's ":" when it has no ":/" at all, and
// every ":/" made "://" when it has ":/" but no "://".
std::string NormaliseStationLink(const std::string& text);

enum class StationLinkParse {
    Parsed,
    NotALink,     // does not start with the family word
    BadHost,      // a host with characters no host name holds, or an open "["
    BadPort,      // a port that is not a number up to 65535
    ControlText,  // a control character (also percent-encoded) in a part
};

// Normalises and reads text. Only Parsed fills link.
StationLinkParse ParseStationLink(const std::string& text, StationLink* link);

// Decimal integer, blanks around it allowed; 0 for anything else and for
// numbers outside the 32-bit range.
int LinkInteger(const std::string& value);

// ASCII letter case folded to lower case.
std::string LinkLowerCase(std::string text);
