#include "StationLink.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxPort = 65535;
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7f;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%XY" becomes its byte; a "%" without two hex digits stays as it is.
std::string percentDecoded(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool holdsControl(const std::string& text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < kFirstPrintable || byte == kDelete) return true;
    }
    return false;
}

bool isHostNameCharacter(char c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '-' || c == '_' || c == '~';
}

bool isAddressCharacter(char c) { return hexValue(c) >= 0 || c == ':' || c == '.'; }

// A scheme: a letter, then letters, digits, "+", "-" or ".".
bool isScheme(const std::string& text) {
    if (text.empty() || !isAsciiLetter(text[0])) return false;
    for (char c : text)
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

StationLinkParse readHostAndPort(const std::string& text, StationLink* link) {
    std::string host;
    std::string rest;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) return StationLinkParse::BadHost;
        host = text.substr(0, close + 1);
        for (size_t i = 1; i < close; ++i)
            if (!isAddressCharacter(host[i])) return StationLinkParse::BadHost;
        rest = text.substr(close + 1);
        if (!rest.empty() && rest[0] != ':') return StationLinkParse::BadHost;
    } else {
        const size_t colon = text.find(':');
        host = percentDecoded(text.substr(0, colon));
        if (colon != std::string::npos) rest = text.substr(colon);
        for (char c : host)
            if (!isHostNameCharacter(c)) return StationLinkParse::BadHost;
    }
    if (!rest.empty()) {
        const std::string port = rest.substr(1);
        if (port.size() > 5) return StationLinkParse::BadPort;
        for (char c : port)
            if (!isAsciiDigit(c)) return StationLinkParse::BadPort;
        if (!port.empty()) {
            const int value = std::atoi(port.c_str());
            if (value > kMaxPort) return StationLinkParse::BadPort;
            link->port = value;
        }
    }
    link->host = LinkLowerCase(host);
    return StationLinkParse::Parsed;
}

}  // namespace

const std::string* StationLink::item(const char* key) const {
    for (const auto& entry : query) {
        if (entry.first != key) continue;
        return entry.second.empty() ? nullptr : &entry.second;
    }
    return nullptr;
}

std::string LinkLowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool IsStationLinkText(const std::string& text) {
    const size_t length = std::strlen(kStationLinkFamily);
    return text.size() >= length && LinkLowerCase(text.substr(0, length)) == kStationLinkFamily;
}

std::string NormaliseStationLink(const std::string& text) {
    std::string out = text;
    if (out.find(":/") == std::string::npos) {
        const size_t colon = out.find(':');
        out.insert(colon == std::string::npos ? 0 : colon + 1, "//");
    } else if (out.find("://") == std::string::npos) {
        std::string replaced;
        size_t from = 0;
        for (size_t at = out.find(":/"); at != std::string::npos; at = out.find(":/", from)) {
            replaced.append(out, from, at - from);
            replaced += "://";
            from = at + 2;
        }
        replaced.append(out, from, std::string::npos);
        out = replaced;
    }
    return out;
}

StationLinkParse ParseStationLink(const std::string& text, StationLink* link) {
    if (!IsStationLinkText(text)) return StationLinkParse::NotALink;
    std::string rest = NormaliseStationLink(text);
    StationLink parsed;

    const size_t hash = rest.find('#');
    if (hash != std::string::npos) rest.erase(hash);
    const size_t colon = rest.find(':');
    if (colon != std::string::npos && isScheme(rest.substr(0, colon))) {
        parsed.scheme = LinkLowerCase(rest.substr(0, colon));
        rest.erase(0, colon + 1);
    }
    std::string query;
    const size_t question = rest.find('?');
    if (question != std::string::npos) {
        query = rest.substr(question + 1);
        rest.erase(question);
    }

    if (rest.compare(0, 2, "//") == 0) {
        const size_t slash = rest.find('/', 2);
        const std::string authority = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        const size_t at = authority.rfind('@');
        std::string hostPort = authority;
        if (at != std::string::npos) {
            const std::string userInfo = authority.substr(0, at);
            const size_t split = userInfo.find(':');
            parsed.user = percentDecoded(userInfo.substr(0, split));
            if (split != std::string::npos) parsed.password = percentDecoded(userInfo.substr(split + 1));
            hostPort = authority.substr(at + 1);
        }
        const StationLinkParse hostResult = readHostAndPort(hostPort, &parsed);
        if (hostResult != StationLinkParse::Parsed) return hostResult;
    }

    size_t from = 0;
    while (!query.empty() && from <= query.size()) {
        size_t end = query.find('&', from);
        if (end == std::string::npos) end = query.size();
        const std::string entry = query.substr(from, end - from);
        const size_t equals = entry.find('=');
        std::string key = percentDecoded(entry.substr(0, equals));
        std::string value = equals == std::string::npos ? std::string() : percentDecoded(entry.substr(equals + 1));
        if (!key.empty()) parsed.query.emplace_back(std::move(key), std::move(value));
        from = end + 1;
    }

    if (holdsControl(parsed.user) || holdsControl(parsed.password)) return StationLinkParse::ControlText;
    for (const auto& entry : parsed.query)
        if (holdsControl(entry.first) || holdsControl(entry.second)) return StationLinkParse::ControlText;
    *link = std::move(parsed);
    return StationLinkParse::Parsed;
}

int LinkInteger(const std::string& value) {
    size_t begin = 0;
    size_t end = value.size();
    while (begin < end && (value[begin] == ' ' || value[begin] == '\t')) ++begin;
    while (end > begin && (value[end - 1] == ' ' || value[end - 1] == '\t')) --end;
    size_t digits = begin;
    if (digits < end && (value[digits] == '+' || value[digits] == '-')) ++digits;
    if (digits == end) return 0;
    for (size_t i = digits; i < end; ++i)
        if (!isAsciiDigit(value[i])) return 0;
    const std::string number = value.substr(begin, end - begin);
    errno = 0;
    const long long parsed = std::strtoll(number.c_str(), nullptr, 10);
    if (errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return 0;
    return static_cast<int>(parsed);
}
