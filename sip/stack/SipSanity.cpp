#include "SipSanity.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>
#include <vector>

#include "SipMessageFactory.h"
#include "SipStatus.h"

namespace sipstack {

namespace {

constexpr long kMaxCseq = 0x7fffffffL;
constexpr long kMaxMaxForwards = 255;

struct HeaderAlias {
    const char* full;
    const char* compact;
};
// Headers that may appear only once.
const HeaderAlias kSingleHeaders[] = {{"call-id", "i"},         {"cseq", nullptr},        {"from", "f"},
                                      {"to", "t"},              {"max-forwards", nullptr}, {"content-length", "l"},
                                      {"content-type", "c"}};

bool nameIs(const std::string& name, const HeaderAlias& a) {
    return strcasecmp(name.c_str(), a.full) == 0 || (a.compact != nullptr && strcasecmp(name.c_str(), a.compact) == 0);
}

bool isTokenChar(unsigned char c) { return std::isalnum(c) || std::strchr("-.!%*_+`'~", c) != nullptr; }

// The request line: Method SP Request-URI SP SIP-Version, nothing more.
void checkRequestLine(const std::string& line, RawMessage& raw) {
    const size_t a = line.find(' ');
    const size_t b = a == std::string::npos ? std::string::npos : line.find(' ', a + 1);
    if (a == std::string::npos || a == 0 || b == std::string::npos || b == a + 1 ||
        line.find(' ', b + 1) != std::string::npos || b + 1 >= line.size()) {
        raw.status = kStatusBadRequest;
        raw.reason = "Malformed Request-Line";
        return;
    }
    for (size_t i = 0; i < a; ++i)
        if (!isTokenChar(static_cast<unsigned char>(line[i]))) {
            raw.status = kStatusBadRequest;
            raw.reason = "Malformed Method";
            return;
        }
    const std::string uri = line.substr(a + 1, b - a - 1);
    if (uri.find_first_of("<>\t") != std::string::npos) {
        raw.status = kStatusBadRequest;
        raw.reason = "Malformed Request-URI";
        return;
    }
    const std::string version = line.substr(b + 1);
    if (strcasecmp(version.c_str(), "SIP/2.0") != 0) {
        raw.status = kStatusVersionNotSupported;
        raw.reason = "Version Not Supported";
    }
}

void checkStatusLine(const std::string& line, RawMessage& raw) {
    // SIP/2.0 SP 3DIGIT SP Reason-Phrase
    if (line.size() < 12 || strncasecmp(line.c_str(), "SIP/2.0 ", 8) != 0 || !std::isdigit((unsigned char)line[8]) ||
        !std::isdigit((unsigned char)line[9]) || !std::isdigit((unsigned char)line[10]) || line[11] != ' ') {
        raw.drop = true;
        return;
    }
    const int code = (line[8] - '0') * 100 + (line[9] - '0') * 10 + (line[10] - '0');
    if (code < 100 || code > 699) raw.drop = true;
}

// libosip2 reads header text as C strings: a NUL octet would cut it short.
bool hasNul(const std::string& line) { return line.find('\0') != std::string::npos; }

// Calls f(position) for each NUL octet of a header line that is escaped in
// a quoted-string (quoted-pair, RFC 3261 section 25.1); false when the line
// holds a NUL anywhere else.
template <typename F>
bool forEachEscapedNul(const std::string& line, F f) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '\\' && i + 1 < line.size()) {
            if (line[i + 1] == '\0') f(i + 1);
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == '\0') {
            return false;
        }
    }
    return true;
}

bool schemeSupported(const char* scheme) {
    return scheme != nullptr && (strcasecmp(scheme, "sip") == 0 || strcasecmp(scheme, "sips") == 0);
}

bool tagValid(const osip_list_t* params) {
    osip_generic_param_t* tag = nullptr;
    osip_uri_param_get_byname(const_cast<osip_list_t*>(params), const_cast<char*>("tag"), &tag);
    return tag == nullptr || (tag->gvalue != nullptr && tag->gvalue[0] != '\0');
}

// Tokens of Require that we do not support, comma separated; empty when none.
std::string unsupportedRequired(const osip_message_t* m) {
    std::string out;
    for (int i = 0; !osip_list_eol(&m->headers, i); ++i) {
        auto* h = static_cast<osip_header_t*>(osip_list_get(&m->headers, i));
        if (h == nullptr || h->hname == nullptr || h->hvalue == nullptr || strcasecmp(h->hname, "require") != 0) continue;
        std::string v = h->hvalue;
        size_t a = 0;
        while (a <= v.size()) {
            size_t end = v.find(',', a);
            if (end == std::string::npos) end = v.size();
            size_t x = a, y = end;
            while (x < y && std::isspace(static_cast<unsigned char>(v[x]))) ++x;
            while (y > x && std::isspace(static_cast<unsigned char>(v[y - 1]))) --y;
            const std::string tag = v.substr(x, y - x);
            if (!tag.empty() && strcasecmp(tag.c_str(), kSupportedExtensions) != 0) {
                if (!out.empty()) out += ", ";
                out += tag;
            }
            a = end + 1;
        }
    }
    return out;
}

// The sent-by port of a Via, where it gives one: a port number, nothing
// else (an answer could not be sent where it names).
bool viaPortValid(const osip_via_t* via) {
    if (via->port == nullptr) return true;
    const long port = parseNumber(via->port);
    return port > 0 && port <= kMaxPort;
}

Verdict reject(int status, const char* reason) {
    Verdict v;
    v.status = status;
    v.reason = reason;
    return v;
}

}  // namespace

RawMessage inspectRaw(const char* data, size_t length) {
    RawMessage raw;
    const std::string text(data, length);
    size_t end = text.find("\r\n\r\n");
    size_t separator = 4;
    if (end == std::string::npos) {
        end = text.find("\n\n");
        separator = 2;
    }
    if (end == std::string::npos) {
        raw.drop = true;
        return raw;
    }
    raw.headerLength = end + separator;
    raw.bodyLength = length - raw.headerLength;
    raw.usedLength = length;
    const size_t firstEnd = text.find_first_of("\r\n");
    const std::string first = text.substr(0, firstEnd);
    raw.isRequest = strncasecmp(first.c_str(), "SIP/", 4) != 0;
    if (raw.isRequest) checkRequestLine(first, raw);
    else checkStatusLine(first, raw);
    if (raw.drop) return raw;

    std::vector<int> counts(sizeof kSingleHeaders / sizeof kSingleHeaders[0], 0);
    long contentLength = -1;
    size_t pos = firstEnd;
    while (pos < end) {
        while (pos < end && (text[pos] == '\r' || text[pos] == '\n')) ++pos;
        if (pos >= end) break;
        size_t eol = text.find_first_of("\r\n", pos);
        if (eol == std::string::npos || eol > end) eol = end;
        const std::string line = text.substr(pos, eol - pos);
        pos = eol;
        if (line[0] == ' ' || line[0] == '\t') continue;  // folded continuation
        if (hasNul(line)) {
            if (forEachEscapedNul(line, [](size_t) {})) {
                raw.escapedNul = true;
            } else {
                raw.status = kStatusBadRequest;
                raw.reason = "NUL In Header";
                continue;
            }
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) {
            raw.status = kStatusBadRequest;
            raw.reason = "Malformed Header";
            continue;
        }
        size_t nameEnd = colon;
        while (nameEnd > 0 && (line[nameEnd - 1] == ' ' || line[nameEnd - 1] == '\t')) --nameEnd;
        const std::string name = line.substr(0, nameEnd);
        for (size_t i = 0; i < counts.size(); ++i)
            if (nameIs(name, kSingleHeaders[i])) ++counts[i];
        if (nameIs(name, kSingleHeaders[5])) {
            contentLength = parseNumber(line.substr(colon + 1));
            if (contentLength < 0) {
                raw.status = kStatusBadRequest;
                raw.reason = "Bad Content-Length";
            }
        }
    }
    for (size_t i = 0; i < counts.size(); ++i)
        if (counts[i] > 1) {
            raw.status = kStatusBadRequest;
            raw.reason = "Duplicate Header";
        }
    if (contentLength >= 0) {
        if (static_cast<size_t>(contentLength) > raw.bodyLength) {
            raw.status = kStatusBadRequest;
            raw.reason = "Content-Length Larger Than Body";
        } else {
            raw.usedLength = raw.headerLength + static_cast<size_t>(contentLength);
        }
    }
    if (!raw.isRequest && raw.status != 0) raw.drop = true;
    return raw;
}

void blankEscapedNuls(std::string& text, size_t headerLength) {
    size_t pos = 0;
    while (pos < headerLength && pos < text.size()) {
        size_t eol = text.find_first_of("\r\n", pos);
        if (eol == std::string::npos || eol > headerLength) eol = std::min(headerLength, text.size());
        const std::string line = text.substr(pos, eol - pos);
        forEachEscapedNul(line, [&](size_t at) { text[pos + at] = ' '; });
        pos = eol + 1;
    }
}

bool answerable(const osip_message_t* m) {
    if (m == nullptr || m->from == nullptr || m->to == nullptr || m->call_id == nullptr || m->call_id->number == nullptr ||
        m->cseq == nullptr || m->cseq->number == nullptr || m->cseq->method == nullptr)
        return false;
    osip_via_t* via = nullptr;
    osip_message_get_via(m, 0, &via);
    return via != nullptr && via->host != nullptr && via->protocol != nullptr && via->version != nullptr;
}

Verdict checkParsed(const osip_message_t* m) {
    Verdict v;
    if (m == nullptr) {
        v.drop = true;
        return v;
    }
    const bool request = MSG_IS_REQUEST(m);
    if (!answerable(m) || m->from->url == nullptr || m->to->url == nullptr || cseqNumber(m) < 0 ||
        cseqNumber(m) > kMaxCseq || !tagValid(&m->from->gen_params) || !tagValid(&m->to->gen_params)) {
        if (request && answerable(m)) return reject(kStatusBadRequest, "Malformed Mandatory Header");
        v.drop = true;
        return v;
    }
    osip_via_t* via = nullptr;
    osip_message_get_via(m, 0, &via);
    osip_generic_param_t* branch = nullptr;
    osip_via_param_get_byname(via, const_cast<char*>("branch"), &branch);
    if ((branch != nullptr && (branch->gvalue == nullptr || branch->gvalue[0] == '\0')) || !viaPortValid(via)) {
        if (request) return reject(kStatusBadRequest, "Malformed Via");
        v.drop = true;
        return v;
    }
    if (!request) {
        if (m->status_code < 100 || m->status_code > 699) v.drop = true;
        return v;
    }
    if (m->sip_method == nullptr || m->req_uri == nullptr || m->req_uri->scheme == nullptr)
        return reject(kStatusBadRequest, "Malformed Request-Line");
    if (std::strcmp(m->sip_method, m->cseq->method) != 0) return reject(kStatusBadRequest, "CSeq Method Mismatch");
    if (!schemeSupported(m->req_uri->scheme)) return reject(kStatusUnsupportedUriScheme, "Unsupported URI Scheme");
    if (m->req_uri->host == nullptr || m->req_uri->host[0] == '\0') return reject(kStatusBadRequest, "Malformed Request-URI");
    if (!osip_list_eol(&m->req_uri->url_headers, 0)) return reject(kStatusBadRequest, "Headers Not Allowed In Request-URI");
    const std::string maxForwards = headerValue(m, "max-forwards");
    if (!maxForwards.empty() && (parseNumber(maxForwards) < 0 || parseNumber(maxForwards) > kMaxMaxForwards))
        return reject(kStatusBadRequest, "Bad Max-Forwards");
    const std::string expires = headerValue(m, "expires");
    if (!expires.empty() && parseNumber(expires) < 0) return reject(kStatusBadRequest, "Bad Expires");
    const bool ackOrCancel = MSG_IS_ACK(m) || MSG_IS_CANCEL(m);
    if (!ackOrCancel) {
        const std::string unsupported = unsupportedRequired(m);
        if (!unsupported.empty()) {
            v = reject(kStatusBadExtension, "Bad Extension");
            v.header = "Unsupported";
            v.value = unsupported;
            return v;
        }
    }
    if ((MSG_IS_INVITE(m) || MSG_IS_UPDATE(m)) && !osip_list_eol(&m->bodies, 0)) {
        const osip_content_type_t* ct = m->content_type;
        const bool sdp = ct != nullptr && ct->type != nullptr && ct->subtype != nullptr &&
                         strcasecmp(ct->type, "application") == 0 && strcasecmp(ct->subtype, "sdp") == 0;
        const bool multipart = ct != nullptr && ct->type != nullptr && strcasecmp(ct->type, "multipart") == 0;
        if (!sdp && !(multipart && !sdpBody(m).empty())) {
            v = reject(kStatusUnsupportedMediaType, "Unsupported Media Type");
            v.header = "Accept";
            v.value = "application/sdp";
            return v;
        }
    }
    return v;
}

}  // namespace sipstack
