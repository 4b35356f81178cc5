// Reading station links and building their stations, without the phone
// books: the spellings after the scheme, the URL parts, the query items and
// the checks against the known servers.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CodecId.h"
#include "LinkStation.h"
#include "PhonebookFixture.h"
#include "StationLink.h"

namespace {

StationLink parsed(const std::string& text) {
    StationLink link;
    EXPECT_EQ(ParseStationLink(text, &link), StationLinkParse::Parsed) << text;
    return link;
}

std::string itemOr(const StationLink& link, const char* key, const std::string& fallback = "<none>") {
    const std::string* value = link.item(key);
    return value ? *value : fallback;
}

}  // namespace

TEST(StationLinkText, SpellingsAfterTheSchemeAreOneLink) {
    const struct {
        const char* text;
        const char* normalised;
    } cases[] = {
        {"vexa:host:5062?Protocol=34", "vexa://host:5062?Protocol=34"},
        {"vexa:/host:5062?Protocol=34", "vexa://host:5062?Protocol=34"},
        {"vexa://host:5062?Protocol=34", "vexa://host:5062?Protocol=34"},
        {"VEXA:host", "VEXA://host"},
        {"vexaatlas:?Name=T", "vexaatlas://?Name=T"},
        {"vexa", "//vexa"},
        // Every ":/" is widened once there is no "://" anywhere.
        {"vexa:/h?Name=a:/b", "vexa://h?Name=a://b"},
    };
    for (const auto& c : cases) EXPECT_EQ(NormaliseStationLink(c.text), c.normalised) << c.text;
}

TEST(StationLinkText, ReadsTheUrlParts) {
    StationLink link = parsed("VEXA://Al%69ce:p%40ss:w@Studio.Example:5062/path?Protocol=34&Name=A+B%20C&x=1#frag");
    EXPECT_EQ(link.scheme, "vexa");
    EXPECT_EQ(link.user, "Alice");
    EXPECT_EQ(link.password, "p@ss:w");
    EXPECT_EQ(link.host, "studio.example");
    EXPECT_EQ(link.port, 5062);
    EXPECT_EQ(itemOr(link, "Protocol"), "34");
    EXPECT_EQ(itemOr(link, "Name"), "A+B C") << "\"+\" is not a blank in a query item";

    link = parsed("vexaatlas:?Name=&Name=second&connect=1&Flag");
    EXPECT_EQ(link.scheme, "vexaatlas");
    EXPECT_EQ(link.host, "");
    EXPECT_EQ(link.port, -1);
    EXPECT_EQ(itemOr(link, "Name"), "<none>") << "the first item counts, and an empty value is none";
    EXPECT_EQ(itemOr(link, "name"), "<none>") << "keys are case-sensitive";
    EXPECT_EQ(itemOr(link, "Flag"), "<none>");
    EXPECT_TRUE(LinkAsksToConnect(link));

    link = parsed("vexa://[2001:DB8::1]:5070?Protocol=34");
    EXPECT_EQ(link.host, "[2001:db8::1]");
    EXPECT_EQ(link.port, 5070);
}

TEST(StationLinkText, RefusesWhatNoLinkHolds) {
    const struct {
        const char* text;
        StationLinkParse result;
    } cases[] = {
        {"sip:alice@example.org", StationLinkParse::NotALink},
        {"vex://host", StationLinkParse::NotALink},
        {"", StationLinkParse::NotALink},
        {"vexa://host:99999?Protocol=34", StationLinkParse::BadPort},
        {"vexa://host:50a?Protocol=34", StationLinkParse::BadPort},
        {"vexa://ho st?Protocol=34", StationLinkParse::BadHost},
        {"vexa://[::1?Protocol=34", StationLinkParse::BadHost},
        {"vexa://[::1]x?Protocol=34", StationLinkParse::BadHost},
        {"vexa://h%0a?Protocol=34", StationLinkParse::BadHost},
        {"vexa://host?Protocol=34&Username=bob%0D%0AVia:%20x", StationLinkParse::ControlText},
        {"vexa://a%00b:pw@host?Protocol=34", StationLinkParse::ControlText},
    };
    for (const auto& c : cases) {
        StationLink link;
        EXPECT_EQ(ParseStationLink(c.text, &link), c.result) << c.text;
    }
}

TEST(StationLinkText, IntegersAreWholeDecimalNumbersInThe32BitRange) {
    const struct {
        const char* text;
        int value;
    } cases[] = {{"34", 34}, {" 44 ", 44}, {"-7", -7}, {"+5", 5}, {"2147483647", 2147483647},
                 {"2147483648", 0}, {"34x", 0}, {"0x22", 0}, {"", 0}, {"-", 0}, {"1 2", 0}};
    for (const auto& c : cases) EXPECT_EQ(LinkInteger(c.text), c.value) << c.text;
}

TEST(StationLinkText, ServerHostsAreComparedWithoutUserPortOrCase) {
    const struct {
        const char* server;
        const char* host;
    } cases[] = {{"127.0.0.1:5062", "127.0.0.1"}, {"studio@SIP.Example:5060", "sip.example"},
                 {"x@", ""},                      {"a@@b", ""},
                 {"[::1]:5062", "[::1]"},          {"waitforcall", "waitforcall"}};
    for (const auto& c : cases) EXPECT_EQ(StationServerHost(c.server), c.host) << c.server;

    StationProfile known = pbtest::station("known", "Studio.Example:5070", 34);
    const StationProfile* list[] = {&known};
    EXPECT_EQ(FindKnownServer("studio.example:5062", list, 1), 0);
    EXPECT_EQ(FindKnownServer("bob@STUDIO.example", list, 1), 0);
    EXPECT_EQ(FindKnownServer("studio", list, 1), -1) << "a part of the host is not the host";
    EXPECT_EQ(FindKnownServer("x@", list, 1), -1);
    EXPECT_EQ(FindKnownServer("", list, 1), -1);
    EXPECT_EQ(FindKnownServer("studio.example", nullptr, 0), -1);
}

TEST(StationLinkText, BuildsTheStationFromTheKnownServerAndTheItems) {
    StationProfile known = pbtest::station("Studio", "127.0.0.1:5062", 34);
    known.bitrate = 64000;
    known.jitterBuffer = 0x00C80050;
    std::strcpy(known.secureSeed, "S");
    const StationProfile* list[] = {&known};

    StationProfile s;
    ASSERT_EQ(BuildLinkStation(parsed("vexa://127.0.0.1:5062?Protocol=39"), list, 1, &s), LinkStationResult::Built);
    EXPECT_STREQ(s.name, "127.0.0.1:5062");
    EXPECT_STREQ(s.server, "127.0.0.1:5062");
    EXPECT_EQ(s.protocol, 39);
    EXPECT_EQ(s.encoder, CODEC_G722);
    EXPECT_EQ(s.bitrate, 64000);
    EXPECT_EQ(s.jitterBuffer, 0x00C80050u);
    EXPECT_STREQ(s.secureSeed, "S");
    EXPECT_EQ(s.answerMode, 255);
    EXPECT_EQ(s.locked, 0);
    EXPECT_STREQ(s.user, "");

    const struct {
        const char* query;
        int encoder;
        int channels;
        int rate;
    } codecs[] = {
        {"&Codec=opus%20AUDIO", CODEC_OPUS_AUDIO, 1, 48000},
        {"&Codec=12&Channels=2", CODEC_VUZU, 2, 48000},
        {"&Codec=aac&Channels=stereo", CODEC_MP2, 1, 48000},  // no offered codec of that name, not a number
        {"&Codec=200&Samplerate=32000", static_cast<int8_t>(CODEC_NONE), 1, 48000},
        {"&Samplerate=44100", CODEC_G722, 1, 44100},
    };
    for (const auto& c : codecs) {
        ASSERT_EQ(BuildLinkStation(parsed(std::string("vexa://127.0.0.1?Protocol=44") + c.query), list, 1, &s),
                  LinkStationResult::Built)
            << c.query;
        EXPECT_EQ(s.encoder, static_cast<int8_t>(c.encoder)) << c.query;
        EXPECT_EQ(s.channels, c.channels) << c.query;
        EXPECT_EQ(s.sampleRate, c.rate) << c.query;
    }

    ASSERT_EQ(BuildLinkStation(parsed("vexa://u:p@127.0.0.1?Protocol=34&Host=studio@127.0.0.1:5099&Bitrate=x&"
                                      "Jitterbuffer=300&Seed=pincode_1&Password=q"),
                               list, 1, &s),
              LinkStationResult::Built);
    EXPECT_STREQ(s.server, "studio@127.0.0.1:5099");
    EXPECT_STREQ(s.user, "u@127.0.0.1");
    EXPECT_STREQ(s.password, "q");
    EXPECT_EQ(s.bitrate, 0);
    EXPECT_EQ(s.jitterBuffer, 300u);
    EXPECT_STREQ(s.secureSeed, "pincode_1");
}

TEST(StationLinkText, RefusesStationsThatCannotBeMade) {
    StationProfile known = pbtest::station("Studio", "127.0.0.1:5062", 34);
    const StationProfile* list[] = {&known};
    const std::string longHost(200, 'h');
    // With "@127.0.0.1" these make 256 bytes, one more than the User field holds.
    const std::string user256(256 - std::strlen("@127.0.0.1"), 'u');
    const struct {
        std::string text;
        LinkStationResult result;
    } cases[] = {
        {"vexaatlas://127.0.0.1?Protocol=34", LinkStationResult::NotStationScheme},
        {"vexafoo://127.0.0.1?Protocol=34", LinkStationResult::NotStationScheme},
        {"vexa://?Protocol=34", LinkStationResult::NoServer},
        {"vexa://" + longHost + "?Protocol=34", LinkStationResult::NoServer},
        {"vexa://127.0.0.1", LinkStationResult::BadProtocol},
        {"vexa://127.0.0.1?Protocol=32", LinkStationResult::BadProtocol},
        {"vexa://127.0.0.1?Protocol=sip", LinkStationResult::BadProtocol},
        {"vexa://127.0.0.2?Protocol=34", LinkStationResult::UnknownServer},
        {"vexa://127.0.0.1?Protocol=34&Host=0.0.1", LinkStationResult::UnknownServer},
        {"vexa://127.0.0.1?Protocol=34&Host=x@", LinkStationResult::UnknownServer},
        {"vexa://127.0.0.1?Protocol=34&Host=a@@b", LinkStationResult::UnknownServer},
        {"vexa://" + user256 + "@127.0.0.1?Protocol=34", LinkStationResult::UserTooLong},
        {"vexa://" + user256.substr(1) + "@127.0.0.1?Protocol=34", LinkStationResult::Built},
        // The user item replaces the URL's user, so that one is not checked.
        {"vexa://" + user256 + "@127.0.0.1?Protocol=34&Username=bob", LinkStationResult::Built},
    };
    for (const auto& c : cases) {
        StationProfile s;
        EXPECT_EQ(BuildLinkStation(parsed(c.text), list, 1, &s), c.result) << c.text.substr(0, 60);
    }
    StationProfile s;
    EXPECT_EQ(BuildLinkStation(parsed("vexa://127.0.0.1?Protocol=34"), nullptr, 0, &s),
              LinkStationResult::UnknownServer)
        << "without a known book every server is unknown";
}
