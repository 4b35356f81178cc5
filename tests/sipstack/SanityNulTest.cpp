// NUL octets in a header block: valid only escaped inside a quoted-string,
// where they are blanked before parsing; anywhere else the request is bad.
#include <gtest/gtest.h>

#include <string>

#include "SipSanity.h"

using namespace sipstack;

namespace {

std::string request(const std::string& toLine) {
    return "OPTIONS sip:a@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bKnul\r\n" + toLine +
           "\r\nFrom: <sip:b@127.0.0.1>;tag=1\r\nCall-ID: nul@127.0.0.1\r\nCSeq: 1 OPTIONS\r\n"
           "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
}

// A literal with the NUL octets it holds.
template <size_t N>
std::string literal(const char (&text)[N]) {
    return std::string(text, N - 1);
}

}  // namespace

TEST(SipSanityNul, OnlyEscapedNulsInQuotedStringsPass) {
    struct Case {
        const char* what;
        std::string to;
        bool valid;
    };
    const Case cases[] = {
        {"escaped in a display name", literal("To: \"a\\\0b\" <sip:a@127.0.0.1>"), true},
        {"bare in a display name", literal("To: \"a\0b\" <sip:a@127.0.0.1>"), false},
        {"escaped outside quotes", literal("To: a\\\0b <sip:a@127.0.0.1>"), false},
        {"bare in a URI", literal("To: <sip:a\0@127.0.0.1>"), false},
        {"after an escaped quote", literal("To: \"a\\\"\" \\\0 <sip:a@127.0.0.1>"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(std::string::npos, c.to.find('\0'));
        const std::string text = request(c.to);
        const RawMessage raw = inspectRaw(text.data(), text.size());
        EXPECT_FALSE(raw.drop);
        if (c.valid) {
            EXPECT_EQ(0, raw.status);
            EXPECT_TRUE(raw.escapedNul);
            std::string blanked = text;
            blankEscapedNuls(blanked, raw.headerLength);
            EXPECT_EQ(text.size(), blanked.size());
            EXPECT_EQ(std::string::npos, blanked.find('\0'));
            EXPECT_NE(std::string::npos, blanked.find("To: \"a\\ b\" <sip:a@127.0.0.1>"));
        } else {
            EXPECT_EQ(400, raw.status);
        }
    }
}
