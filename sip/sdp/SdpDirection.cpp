#include "SdpDirection.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <osipparser2/osip_list.h>
#include <osipparser2/sdp_message.h>

#include "SdpAttributeParse.h"

namespace {

constexpr const char* kAudioMediaLine = "m=audio ";
constexpr const char* kOriginLine = "o=";
constexpr const char* kLineEnd = "\r\n";
// Fields of the origin line counted from its end: the version comes before
// the network type, the address type and the address. (The user name, at
// its start, is the one field that may hold anything.)
constexpr size_t kFieldsAfterVersion = 3;

struct DirectionName {
    const char* name;
    int direction;
};
constexpr DirectionName kDirections[] = {
    {"sendrecv", SDP_SENDRECV},
    {"sendonly", SDP_SENDONLY},
    {"recvonly", SDP_RECVONLY},
    {"inactive", SDP_INACTIVE},
};

int directionOf(bool send, bool receive) {
    if (send) return receive ? SDP_SENDRECV : SDP_SENDONLY;
    return receive ? SDP_RECVONLY : SDP_INACTIVE;
}

const char* nameOf(int direction) {
    for (const DirectionName& d : kDirections)
        if (d.direction == direction) return d.name;
    return kDirections[0].name;
}

// The last direction attribute of a list; false when it has none.
bool lastDirection(const osip_list_t* attributes, int* direction) {
    bool found = false;
    for (int i = 0;; ++i) {
        const auto* a = static_cast<const sdp_attribute_t*>(osip_list_get(attributes, i));
        if (a == nullptr) break;
        found = SdpDirectionOf(a->a_att_field, direction) || found;
    }
    return found;
}

bool startsWith(const std::string& line, const char* prefix) { return line.compare(0, strlen(prefix), prefix) == 0; }

// The end of a line: CR LF (also for the last line without one) or LF.
const char* endOf(const std::string& line) {
    const size_t n = line.size();
    return n > 0 && line[n - 1] == '\n' && (n < 2 || line[n - 2] != '\r') ? "\n" : kLineEnd;
}

// The line without its end (CR LF or LF).
std::string content(const std::string& line) {
    size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r')) --end;
    return line.substr(0, end);
}

// The direction a line "a=<direction>" names; false for any other line.
bool directionLine(const std::string& line, int* direction) {
    if (!startsWith(line, "a=")) return false;
    return SdpDirectionOf(content(line).c_str() + 2, direction);
}

std::vector<std::string> linesOf(const std::string& body) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < body.size()) {
        const size_t end = body.find('\n', at);
        const size_t next = end == std::string::npos ? body.size() : end + 1;
        lines.push_back(body.substr(at, next - at));
        at = next;
    }
    return lines;
}

// The media line with port 0 in place of its port.
std::string withoutPort(const std::string& line) {
    const size_t start = strlen(kAudioMediaLine);
    const size_t end = line.find_first_of(" /\r\n", start);
    if (end == std::string::npos) return line;
    return line.substr(0, start) + "0" + line.substr(end);
}

// The payload type a line "a=rtpmap:N ..." or "a=fmtp:N ..." is about; -1
// for any other line.
int formatOfAttribute(const std::string& line) {
    for (const char* prefix : {"a=rtpmap:", "a=fmtp:"}) {
        if (!startsWith(line, prefix)) continue;
        const size_t start = strlen(prefix);
        const size_t end = line.find_first_of(" \r\n", start);
        long type = 0;
        const std::string number = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        return ParseSdpNumber(number.c_str(), 0, SDP_MAX_PAYLOAD_TYPE, &type) ? static_cast<int>(type) : -1;
    }
    return -1;
}

bool contains(const std::vector<int>& list, int value) {
    for (int v : list)
        if (v == value) return true;
    return false;
}

// The fields of a line, split at its blanks.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    const std::string text = content(line);
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find(' ', at);
        const size_t next = end == std::string::npos ? text.size() : end;
        if (next > at) fields.push_back(text.substr(at, next - at));
        at = next + 1;
    }
    return fields;
}

// The first format of a media line's fields: after "m=audio", the port and
// the transport.
constexpr size_t kFirstFormat = 3;

// The payload type a media line's format field names; -1 when it names none.
int formatOfField(const std::string& field) {
    long type = 0;
    return ParseSdpNumber(field.c_str(), 0, SDP_MAX_PAYLOAD_TYPE, &type) ? static_cast<int>(type) : -1;
}

// Rewrites the audio descriptions of a body one at a time.
class AnswerWriter {
public:
    AnswerWriter(int allowed, bool audioRemoved, const std::vector<int>* offered)
        : allowed_(allowed), removed_(audioRemoved), offered_(offered) {}

    std::string write(const std::vector<std::string>& lines) {
        size_t i = 0;
        for (; i < lines.size() && !startsWith(lines[i], "m="); ++i) {
            directionLine(lines[i], &sessionDirection_);
            out_ += lines[i];
        }
        for (; i < lines.size(); ++i) {
            if (startsWith(lines[i], "m=")) {
                endDescription();
                startDescription(lines[i]);
                continue;
            }
            if (audio_ && contains(dropped_, formatOfAttribute(lines[i]))) continue;
            int direction = SDP_SENDRECV;
            if (audio_ && directionLine(lines[i], &direction)) {
                // The last one counts; the answer's line takes the place of the first.
                own_ = direction;
                if (directionAt_ == std::string::npos) {
                    directionAt_ = out_.size();
                    directionEnd_ = endOf(lines[i]);
                }
                continue;
            }
            out_ += lines[i];
        }
        endDescription();
        return out_;
    }

private:
    void startDescription(const std::string& line) {
        audio_ = startsWith(line, kAudioMediaLine);
        own_ = sessionDirection_;
        directionAt_ = std::string::npos;
        directionEnd_ = endOf(line);
        dropped_.clear();
        const std::string media = audio_ && offered_ != nullptr ? keepOffered(line) : line;
        out_ += audio_ && removed_ ? withoutPort(media) : media;
    }

    // The media line with only the formats the offer has too (dropped_
    // takes the others); as it is when it would keep none.
    std::string keepOffered(const std::string& line) {
        const std::vector<std::string> fields = fieldsOf(line);
        std::string kept;
        std::vector<int> dropped;
        for (size_t f = kFirstFormat; f < fields.size(); ++f) {
            const int type = formatOfField(fields[f]);
            if (type >= 0 && !contains(*offered_, type)) {
                dropped.push_back(type);
                continue;
            }
            kept += " " + fields[f];
        }
        if (kept.empty() || dropped.empty()) return line;
        dropped_ = dropped;
        return fields[0] + " " + fields[1] + " " + fields[2] + kept + endOf(line);
    }

    void endDescription() {
        if (!audio_) return;
        const int answer = directionOf(SdpDirectionSends(own_) && SdpDirectionSends(allowed_),
                                       SdpDirectionReceives(own_) && SdpDirectionReceives(allowed_));
        const std::string line = std::string("a=") + nameOf(answer) + directionEnd_;
        if (directionAt_ != std::string::npos) {
            out_.insert(directionAt_, line);
        } else if (answer != sessionDirection_) {
            if (!out_.empty() && out_.back() != '\n') out_ += directionEnd_;
            out_ += line;
        }
        audio_ = false;
    }

    const int allowed_;
    const bool removed_;
    const std::vector<int>* const offered_;
    // The formats the current audio description no longer names.
    std::vector<int> dropped_;
    int sessionDirection_ = SDP_SENDRECV;
    bool audio_ = false;
    int own_ = SDP_SENDRECV;
    size_t directionAt_ = std::string::npos;
    // How the description's lines end, for the line written.
    const char* directionEnd_ = kLineEnd;
    std::string out_;
};

// Where the origin line starts and where its content ends (before its line
// end); false without one.
bool findOriginLine(const std::string& body, size_t* start, size_t* end) {
    size_t line = 0;
    while (line < body.size() && body.compare(line, strlen(kOriginLine), kOriginLine) != 0) {
        const size_t next = body.find('\n', line);
        if (next == std::string::npos) return false;
        line = next + 1;
    }
    if (line >= body.size()) return false;
    size_t lineEnd = body.find_first_of("\r\n", line);
    if (lineEnd == std::string::npos) lineEnd = body.size();
    *start = line;
    *end = lineEnd;
    return true;
}

// Where the version of the origin line starts and ends in the body; false
// without an origin line of enough fields.
bool findOriginVersion(const std::string& body, size_t* start, size_t* end) {
    size_t line = 0, lineEnd = 0;
    if (!findOriginLine(body, &line, &lineEnd)) return false;
    // Back over the address, the address type and the network type.
    size_t at = lineEnd;
    for (size_t field = 0; field < kFieldsAfterVersion; ++field) {
        const size_t blank = body.rfind(' ', at - 1);
        if (blank == std::string::npos || blank <= line) return false;
        at = blank;
    }
    const size_t blank = body.rfind(' ', at - 1);
    if (blank == std::string::npos || blank <= line) return false;
    *start = blank + 1;
    *end = at;
    return *end > *start;
}

// 0.0.0.0 (the older hold, RFC 2543) or its IPv6 form "::": no place to
// send to.
bool isUnspecified(const char* address) {
    if (address == nullptr) return false;
    in_addr v4{};
    if (inet_pton(AF_INET, address, &v4) == 1) return v4.s_addr == INADDR_ANY;
    in6_addr v6{};
    return inet_pton(AF_INET6, address, &v6) == 1 && IN6_IS_ADDR_UNSPECIFIED(&v6);
}

// The payload types of a body's audio descriptions that keep their port
// and whose direction (their own, else the session's, else sendrecv)
// receives, or sends.
std::vector<int> formatsOfDirection(const std::string& body, bool (*takes)(int direction)) {
    std::vector<int> found;
    int session = SDP_SENDRECV;
    bool inMedia = false;
    std::vector<int> formats;
    int direction = SDP_SENDRECV;
    const auto endDescription = [&] {
        if (takes(direction)) found.insert(found.end(), formats.begin(), formats.end());
        formats.clear();
    };
    for (const std::string& line : linesOf(body)) {
        if (startsWith(line, "m=")) {
            endDescription();
            inMedia = true;
            direction = session;
            if (!startsWith(line, kAudioMediaLine)) continue;
            const std::vector<std::string> fields = fieldsOf(line);
            long port = 0;
            // The port, without a count of ports after it ("5004/2").
            const std::string portText = fields.size() > 1 ? fields[1].substr(0, fields[1].find('/')) : std::string();
            if (fields.size() <= kFirstFormat || !ParseSdpNumber(portText.c_str(), 0, SDP_MAX_PORT, &port) || port == 0)
                continue;
            for (size_t f = kFirstFormat; f < fields.size(); ++f) {
                const int type = formatOfField(fields[f]);
                if (type >= 0) formats.push_back(type);
            }
            continue;
        }
        directionLine(line, inMedia ? &direction : &session);
    }
    endDescription();
    return found;
}

}  // namespace

bool SdpDirectionOf(const char* field, int* direction) {
    if (field == nullptr) return false;
    for (const DirectionName& d : kDirections) {
        if (strcasecmp(field, d.name) == 0) {
            *direction = d.direction;
            return true;
        }
    }
    return false;
}

OfferedAudio ReadOfferedAudio(const sdp_message* sdp, const sdp_media* audio, const char* connectionAddress) {
    OfferedAudio offered;
    if (sdp != nullptr) lastDirection(&sdp->a_attributes, &offered.direction);
    if (audio != nullptr) {
        lastDirection(&audio->a_attributes, &offered.direction);
        long port = 0;
        offered.removed = ParseSdpNumber(audio->m_port, 0, SDP_MAX_PORT, &port) && port == 0;
    }
    offered.noAddress = isUnspecified(connectionAddress);
    return offered;
}

int SdpPeerDirection(const OfferedAudio& audio) {
    if (audio.removed) return SDP_INACTIVE;
    return directionOf(SdpDirectionSends(audio.direction), SdpDirectionReceives(audio.direction) && !audio.noAddress);
}

int SdpMirroredDirection(int peerDirection) {
    return directionOf(SdpDirectionReceives(peerDirection), SdpDirectionSends(peerDirection));
}

std::string SdpAnswerBody(const std::string& body, int allowed, bool audioRemoved, const std::vector<int>* offered) {
    return AnswerWriter(allowed, audioRemoved, offered).write(linesOf(body));
}

std::vector<int> SdpReceivedFormats(const std::string& body) { return formatsOfDirection(body, SdpDirectionReceives); }

std::vector<int> SdpSentFormats(const std::string& body) { return formatsOfDirection(body, SdpDirectionSends); }

std::vector<int> SdpMediaFormats(const sdp_media* audio) {
    std::vector<int> formats;
    if (audio == nullptr) return formats;
    for (int i = 0;; ++i) {
        const char* format = static_cast<const char*>(osip_list_get(&audio->m_payloads, i));
        if (format == nullptr) break;
        long type = 0;
        if (ParseSdpNumber(format, 0, SDP_MAX_PAYLOAD_TYPE, &type)) formats.push_back(static_cast<int>(type));
    }
    return formats;
}

unsigned long SdpOriginVersion(const std::string& body) {
    size_t start = 0, end = 0;
    if (!findOriginVersion(body, &start, &end)) return 0;
    return strtoul(body.substr(start, end - start).c_str(), nullptr, 10);
}

std::string SdpWithOriginOf(const std::string& body, const std::string& from) {
    size_t start = 0, end = 0, fromStart = 0, fromEnd = 0;
    if (!findOriginLine(body, &start, &end) || !findOriginLine(from, &fromStart, &fromEnd)) return body;
    return body.substr(0, start) + from.substr(fromStart, fromEnd - fromStart) + body.substr(end);
}

std::string SdpWithOriginVersion(const std::string& body, unsigned long version) {
    size_t start = 0, end = 0;
    if (!findOriginVersion(body, &start, &end)) return body;
    return body.substr(0, start) + std::to_string(version) + body.substr(end);
}
