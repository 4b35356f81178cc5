// Checks of a received message before anything acts on it (RFC 3261 section
// 8.2 and the malformed cases of RFC 4475): the raw start line and header
// block, then the parsed headers every later step relies on. A request that
// fails is answered with the status found (when an answer can be built), a
// response that fails is dropped.
#pragma once

#include <string>

#include "eXosip2.h"

namespace sipstack {

// What the raw text says before parsing.
struct RawMessage {
    size_t headerLength = 0;   // through the empty line
    size_t bodyLength = 0;     // bytes after the empty line
    size_t usedLength = 0;     // header plus Content-Length (extra octets of a datagram dropped)
    bool isRequest = false;
    int status = 0;            // when the raw text alone rejects a request
    const char* reason = nullptr;
    bool drop = false;
    bool escapedNul = false;   // a quoted-string holds an escaped NUL octet (valid, see blankEscapedNuls)
};

struct Verdict {
    int status = 0;            // 0: accept; else answer with this status
    const char* reason = nullptr;
    bool drop = false;         // neither act on it nor answer
    std::string header;        // extra header of the answer (Unsupported, Accept)
    std::string value;
};

// Looks at the raw text of one message (datagram or framed stream message).
RawMessage inspectRaw(const char* data, size_t length);
// libosip2 reads header text as C strings, so a NUL octet, even where the
// grammar allows it (escaped in a quoted-string), would cut a header short:
// each escaped NUL in the header block of text becomes an escaped space.
void blankEscapedNuls(std::string& text, size_t headerLength);
// Checks the parsed message.
Verdict checkParsed(const osip_message_t* m);
// True when a response can be built for the request (Via, From, To, Call-ID, CSeq).
bool answerable(const osip_message_t* m);

// Option tags we support in Require.
constexpr const char* kSupportedExtensions = "timer";

}  // namespace sipstack
