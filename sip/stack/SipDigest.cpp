#include "SipDigest.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include <osipparser2/osip_md5.h>

namespace sipstack {

namespace {

constexpr const char* kAlgorithmMd5 = "MD5";
constexpr const char* kAlgorithmMd5Sess = "MD5-sess";
constexpr const char* kQopAuth = "auth";

bool isSessAlgorithm(const std::string& algorithm) { return strcasecmp(algorithm.c_str(), kAlgorithmMd5Sess) == 0; }

// True when the comma- or blank-separated qop list holds exactly "auth".
bool qopListHasAuth(const std::string& list) {
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && (list[i] == ',' || list[i] == ' ' || list[i] == '\t')) ++i;
        size_t j = i;
        while (j < list.size() && list[j] != ',' && list[j] != ' ' && list[j] != '\t') ++j;
        if (j > i && strncasecmp(list.c_str() + i, kQopAuth, j - i) == 0 && j - i == std::strlen(kQopAuth))
            return true;
        i = j;
    }
    return false;
}

}  // namespace

std::string md5Hex(const std::string& text) {
    osip_MD5_CTX ctx;
    unsigned char digest[16];
    osip_MD5Init(&ctx);
    osip_MD5Update(&ctx, reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
                   static_cast<unsigned>(text.size()));
    osip_MD5Final(digest, &ctx);
    explicit_bzero(&ctx, sizeof ctx);  // its block buffer holds part of the text
    static const char hex[] = "0123456789abcdef";
    std::string out(32, '0');
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    explicit_bzero(digest, sizeof digest);
    return out;
}

std::string md5HexJoined(std::initializer_list<const std::string*> parts) {
    size_t size = parts.size();
    for (const std::string* p : parts) size += p->size();
    std::string text;
    text.reserve(size);  // one buffer: nothing is left behind by a reallocation
    bool first = true;
    for (const std::string* p : parts) {
        if (!first) text.push_back(':');
        text.append(*p);
        first = false;
    }
    std::string out = md5Hex(text);
    WipeText(text);
    return out;
}

std::string unquote(const char* text) {
    if (text == nullptr) return {};
    std::string s(text);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        out.push_back(s[i]);
    }
    return out;
}

bool quoteString(const std::string& text, std::string& out) {
    out.clear();
    out.push_back('"');
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return true;
}

bool parseChallenge(const osip_www_authenticate_t* header, bool proxy, DigestChallenge& out) {
    if (header == nullptr || header->auth_type == nullptr) return false;
    if (strcasecmp(header->auth_type, "Digest") != 0) return false;
    DigestChallenge c;
    c.proxy = proxy;
    c.realm = unquote(header->realm);
    c.nonce = unquote(header->nonce);
    c.opaque = unquote(header->opaque);
    c.algorithm = header->algorithm != nullptr ? unquote(header->algorithm) : std::string(kAlgorithmMd5);
    if (c.nonce.empty() || c.realm.size() > kMaxChallengeValue || c.nonce.size() > kMaxChallengeValue ||
        c.opaque.size() > kMaxChallengeValue)
        return false;
    if (strcasecmp(c.algorithm.c_str(), kAlgorithmMd5) != 0 && !isSessAlgorithm(c.algorithm)) return false;
    if (header->stale != nullptr) c.stale = strcasecmp(unquote(header->stale).c_str(), "true") == 0;
    if (header->qop_options != nullptr) {
        if (!qopListHasAuth(unquote(header->qop_options))) return false;
        c.qopAuth = true;
    }
    out = c;
    return true;
}

std::string digestHa1(const std::string& username, const std::string& realm, const std::string& password) {
    return md5HexJoined({&username, &realm, &password});
}

std::string digestResponse(const DigestChallenge& challenge, const DigestAnswer& answer) {
    std::string sessionHa1;
    if (isSessAlgorithm(challenge.algorithm))
        sessionHa1 = md5HexJoined({&answer.ha1, &challenge.nonce, &answer.cnonce});
    const std::string& ha1 = isSessAlgorithm(challenge.algorithm) ? sessionHa1 : answer.ha1;
    const std::string ha2 = md5HexJoined({&answer.method, &answer.uri});
    std::string response;
    if (!challenge.qopAuth) {
        response = md5HexJoined({&ha1, &challenge.nonce, &ha2});
    } else {
        char text[16];
        std::snprintf(text, sizeof text, "%08x", answer.nonceCount);
        const std::string nc = text;
        const std::string qop = kQopAuth;
        response = md5HexJoined({&ha1, &challenge.nonce, &nc, &answer.cnonce, &qop, &ha2});
    }
    WipeText(sessionHa1);
    return response;
}

std::string authorizationValue(const DigestChallenge& challenge, const DigestAnswer& answer) {
    std::string user, realm, nonce, uri, opaque, cnonce;
    if (!quoteString(answer.username, user) || !quoteString(challenge.realm, realm) ||
        !quoteString(challenge.nonce, nonce) || !quoteString(answer.uri, uri) ||
        !quoteString(challenge.opaque, opaque) || !quoteString(answer.cnonce, cnonce))
        return {};
    std::string v = "Digest username=" + user + ", realm=" + realm + ", nonce=" + nonce + ", uri=" + uri +
                    ", response=\"" + digestResponse(challenge, answer) + "\", algorithm=" +
                    (isSessAlgorithm(challenge.algorithm) ? kAlgorithmMd5Sess : kAlgorithmMd5);
    if (!challenge.opaque.empty()) v += ", opaque=" + opaque;
    if (challenge.qopAuth || isSessAlgorithm(challenge.algorithm)) v += ", cnonce=" + cnonce;
    if (challenge.qopAuth) {
        char nc[16];
        std::snprintf(nc, sizeof nc, "%08x", answer.nonceCount);
        v += std::string(", qop=") + kQopAuth + ", nc=" + nc;
    }
    return v;
}

}  // namespace sipstack
