// RFC 2617 digest authentication with MD5 (and MD5-sess), qop "auth" or none,
// computed with libosip2's MD5. Pure functions: no state, no logging.
#pragma once

#include <initializer_list>
#include <string>

#include "SipSecret.h"
#include "eXosip2.h"

namespace sipstack {

// One challenge of a 401 (WWW-Authenticate) or 407 (Proxy-Authenticate).
struct DigestChallenge {
    bool proxy = false;
    std::string realm;
    std::string nonce;
    std::string opaque;
    std::string algorithm;  // "MD5" or "MD5-sess"
    bool stale = false;
    bool qopAuth = false;   // qop offered and "auth" is among the options
};

// What a request answers the challenge with. Its HA1 stands for the
// password and is wiped with the answer.
struct DigestAnswer {
    DigestAnswer() = default;
    DigestAnswer(const DigestAnswer&) = default;
    DigestAnswer& operator=(const DigestAnswer&) = default;
    ~DigestAnswer() { WipeText(ha1); }

    std::string username;
    std::string ha1;  // lower-case hex of MD5(username:realm:password), or the given HA1
    std::string method;
    std::string uri;
    std::string cnonce;
    unsigned nonceCount = 1;
};

// Longest realm, nonce or opaque accepted from a challenge.
constexpr size_t kMaxChallengeValue = 1024;

std::string md5Hex(const std::string& text);
// The MD5 of the parts joined by ':', in hex; the joined text, which may
// hold a secret, is wiped before it is freed.
std::string md5HexJoined(std::initializer_list<const std::string*> parts);
// Reads a challenge header; false for other schemes, unknown algorithms, a qop
// list without "auth", or values that are missing or too long.
bool parseChallenge(const osip_www_authenticate_t* header, bool proxy, DigestChallenge& out);
std::string digestHa1(const std::string& username, const std::string& realm, const std::string& password);
// The request-digest of RFC 2617 section 3.2.2.1.
std::string digestResponse(const DigestChallenge& challenge, const DigestAnswer& answer);
// The value of the Authorization or Proxy-Authorization header.
std::string authorizationValue(const DigestChallenge& challenge, const DigestAnswer& answer);
// A quoted-string with '"' and '\' escaped; false when text holds CR, LF or NUL.
bool quoteString(const std::string& text, std::string& out);
// Removes surrounding quotes and backslash escapes.
std::string unquote(const char* text);

}  // namespace sipstack
