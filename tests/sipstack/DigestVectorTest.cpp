// Digest responses against vectors computed outside this code base (Python's
// hashlib over the RFC 2617 formulas), for repeated uses of one nonce and for
// a realm, user, password and URI full of characters that need care: quotes,
// a backslash, a comma, colons, percent escapes and UTF-8.
//
// The vectors were made with:
//   h = lambda s: hashlib.md5(s.encode('utf-8')).hexdigest()
//   ha1 = h(f'{user}:{realm}:{pw}')          # MD5-sess: ha1 = h(f'{ha1}:{nonce}:{cnonce}')
//   r = h(f'{ha1}:{nonce}:{nc:08x}:{cnonce}:auth:' + h(f'{method}:{uri}'))
#include <gtest/gtest.h>
#include <osipparser2/headers/osip_authorization.h>

#include <cstdlib>
#include <string>

#include "SipDigest.h"

using namespace sipstack;

namespace {

const std::string kUser = "alice.o'neil";
const std::string kRealm =
    "Vexa \"Studio\" \\ S\xc3\xbc"
    "d, 2";
const std::string kPassword = "pa:ss w\xc3\xb6rd";
const std::string kUri = "sip:+49%2030-1234@bc.example;user=phone;transport=tcp?subject=a%20b";
const std::string kNonce = "6629fae4-9393/a053+9745=0978507c4ef1";
const std::string kCnonce = "0a4f113b";

struct Vector {
    const char* method;
    unsigned nc;
    const char* algorithm;
    const char* ncText;    // as it must appear in the header
    const char* response;  // computed by hashlib
};

const Vector kVectors[] = {
    {"REGISTER", 1, "MD5", "00000001", "902e606c17ec4442d91d1064e7d5d6e3"},
    {"REGISTER", 9, "MD5", "00000009", "b3618f4f5db6ee53ecb45ab87921e529"},
    {"INVITE", 10, "MD5", "0000000a", "faa75c4aa1d6eb9f5d1c56f44d2956a2"},
    {"INVITE", 16, "MD5", "00000010", "a96067bc7f5efced12b41cd39e6a221d"},
    {"MESSAGE", 255, "MD5", "000000ff", "ab9d158e2ede7f389525269d3a2af5a0"},
    {"REGISTER", 16, "MD5-sess", "00000010", "15bb2e889a86e581b37c5f29544b9515"},
    {"BYE", 10, "MD5-sess", "0000000a", "0744463bc280b1790756819eb41e468c"},
};

DigestChallenge challengeFor(const Vector& v) {
    DigestChallenge c;
    c.realm = kRealm;
    c.nonce = kNonce;
    c.algorithm = v.algorithm;
    c.qopAuth = true;
    return c;
}

DigestAnswer answerFor(const Vector& v) {
    DigestAnswer a;
    a.username = kUser;
    a.ha1 = digestHa1(kUser, kRealm, kPassword);
    a.method = v.method;
    a.uri = kUri;
    a.cnonce = kCnonce;
    a.nonceCount = v.nc;
    return a;
}

std::string field(const char* value) { return value != nullptr ? unquote(value) : std::string(); }

}  // namespace

TEST(SipDigestVectors, Ha1MatchesTheOutsideComputation) {
    EXPECT_EQ("db978026e8a1f8292db76c2747374be4", digestHa1(kUser, kRealm, kPassword));
}

TEST(SipDigestVectors, ResponsesMatchForEveryNonceCount) {
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(std::string(v.method) + " nc=" + std::to_string(v.nc) + " " + v.algorithm);
        EXPECT_EQ(v.response, digestResponse(challengeFor(v), answerFor(v)));
    }
}

// The header a server reads back must carry the same nonce count, the same
// response and the realm and URI exactly as challenged once unquoted.
TEST(SipDigestVectors, HeaderReadsBackAsTheServerSeesIt) {
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(std::string(v.method) + " nc=" + std::to_string(v.nc) + " " + v.algorithm);
        const std::string value = authorizationValue(challengeFor(v), answerFor(v));
        ASSERT_FALSE(value.empty());
        osip_authorization_t* h = nullptr;
        ASSERT_EQ(0, osip_authorization_init(&h));
        ASSERT_EQ(0, osip_authorization_parse(h, value.c_str())) << value;
        EXPECT_EQ(kUser, field(h->username));
        EXPECT_EQ(kRealm, field(h->realm));
        EXPECT_EQ(kNonce, field(h->nonce));
        EXPECT_EQ(kUri, field(h->uri));
        EXPECT_EQ(kCnonce, field(h->cnonce));
        EXPECT_EQ(v.ncText, field(h->nonce_count));
        EXPECT_EQ("auth", field(h->message_qop));
        EXPECT_EQ(v.response, field(h->response));
        EXPECT_EQ(v.algorithm, field(h->algorithm));
        osip_authorization_free(h);
    }
}
