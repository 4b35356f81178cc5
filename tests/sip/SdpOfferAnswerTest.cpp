// The parts of the SDP around the codec description: answers, separate send
// and return lines, extra media, clear mode, duplicate streams, the
// jitter-buffer lines, the station's own lines and bodies that do not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <osipparser2/osip_parser.h>
#include <osipparser2/sdp_message.h>

#include "AgentRecord.h"
#include "CodecId.h"
#include "station/StationProtocol.h"

using siptest::AgentRecord;

namespace {

const std::string kSession =
    "v=0\r\no=alice 1 0 IN IP4 192.0.2.1\r\ns=Vexa/1.0\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n";

struct Fixture {
    Fixture() {
        r.user = "alice";
    }
    ZEZOZ& agent() {
        if (!a) {
            a = r.makeAgent();
            strcpy(a->localAddress, "192.0.2.1");
        }
        return *a;
    }
    std::string sdp(bool offer, int expectedResult = 0) {
        char body[SIP_LONG_TEXT];
        EXPECT_EQ(expectedResult, agent().GetSDP(body, offer));
        return siptest::withSessionIdOne(body);
    }
    AgentRecord r;
    std::unique_ptr<ZEZOZ> a;
};

const std::string kG722Answer = "m=audio 5004 RTP/AVP 9\r\na=rtpmap:9 G722/8000\r\na=sendrecv\r\n";

TEST(SdpAnswer, G722AnsweredWithThePeersPayloadType) {
    Fixture f;
    f.r.rec.codec = CODEC_G722;
    f.agent().remoteMedia.payloadType = 9;
    const std::string body = f.sdp(false);
    EXPECT_EQ(kSession + kG722Answer, body);
    EXPECT_EQ(0, siptest::parseSdp(body));
    EXPECT_EQ(9, f.agent().localMedia.payloadType);
    EXPECT_EQ(9, f.r.rec.returnCodec);
    EXPECT_EQ(16000, f.r.rec.returnRate);
}

TEST(SdpAnswer, DynamicPayloadTypeOfThePeerIsKept) {
    Fixture f;
    f.r.rec.codec = CODEC_OPUS_AUDIO;
    f.r.rec.channels = 2;
    f.r.rec.bitrate = 96000;
    f.r.rec.blockFrames = 960;
    f.agent().remoteMedia.payloadType = 111;
    EXPECT_EQ(kSession +
                  "m=audio 5004 RTP/AVP 111\r\na=rtpmap:111 OPUS/48000/2\r\na=fmtp:111 cbr=0; useinbandfec=0; stereo=1; "
                  "sprop-stereo=1; maxaveragebitrate=96000\r\na=ptime:20\r\na=sendrecv\r\n",
              f.sdp(false));
}

TEST(SdpOffer, SeparateSendAndReturnLinesUnlessOneTwoWayLine) {
    Fixture f;
    f.r.rec.codec = CODEC_G722;
    f.r.rec.returnRate = 48000;
    f.r.rec.returnCodec = CODEC_L16;
    f.r.rec.returnBitrate = 1536000;
    f.r.rec.returnChannels = 2;
    f.agent().setOption(4, 0);
    const std::string body = f.sdp(true);
    EXPECT_EQ(kSession +
                  "m=audio 5004 RTP/AVP 9 8 0\r\na=rtpmap:9 G722/8000\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:0 "
                  "PCMU/8000\r\na=sendonly\r\n"
                  "m=audio 5004 RTP/AVP 97\r\na=rtpmap:97 L16/48000/2\r\na=recvonly\r\n",
              body);
    EXPECT_EQ(0, siptest::parseSdp(body));
    // The return stream follows the last line written.
    EXPECT_EQ(10, f.r.rec.returnCodec);
}

// The direction lines of each media description (the text from one "m="
// line to the next); the part before the first "m=" comes first.
std::vector<std::vector<std::string>> directionsPerMedia(const std::string& body) {
    std::vector<std::vector<std::string>> sections(1);
    size_t pos = 0;
    while (pos < body.size()) {
        size_t end = body.find("\r\n", pos);
        if (end == std::string::npos) end = body.size();
        const std::string line = body.substr(pos, end - pos);
        if (line.rfind("m=", 0) == 0) sections.emplace_back();
        if (line == "a=sendrecv" || line == "a=sendonly" || line == "a=recvonly" || line == "a=inactive")
            sections.back().push_back(line);
        pos = end + 2;
    }
    return sections;
}

TEST(SdpOffer, OneDirectionLinePerMediaDescription) {
    constexpr int kNoCodec = -1;
    constexpr int kSeparateLines = 0;
    struct Case {
        const char* title;
        int codec;
        int returnCodec;
        std::vector<std::vector<std::string>> expected;  // session part first
    };
    const std::vector<Case> cases = {
        {"send and return codec", CODEC_G722, CODEC_L16, {{}, {"a=sendonly"}, {"a=recvonly"}}},
        // Without a return description the peer answers in the send codec.
        {"no return codec", CODEC_G722, kNoCodec, {{}, {"a=sendrecv"}}},
        {"return codec without a description", CODEC_G711_A, 9999, {{}, {"a=sendrecv"}}},
        // Without a description the send direction stays at session level,
        // where the return description's own line overrides it.
        {"no send codec", kNoCodec, CODEC_G711_U, {{"a=sendonly"}, {"a=recvonly"}}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.r.rec.codec = c.codec;
        f.r.rec.returnCodec = c.returnCodec;
        f.r.rec.returnRate = 48000;
        f.r.rec.returnChannels = 2;
        f.agent().setOption(4, kSeparateLines);
        const std::string body = f.sdp(true);
        EXPECT_EQ(c.expected, directionsPerMedia(body)) << c.title << "\n" << body;
        EXPECT_EQ(0, siptest::parseSdp(body)) << c.title;
    }
}

TEST(SdpOffer, ExtraMediaFollowTheAudioAndAreSendOnly) {
    Fixture f;
    f.r.rec.codec = CODEC_G711_A;
    f.r.extraMediaText = "m=video 5006 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n";
    const std::string body = f.sdp(true);
    EXPECT_EQ(kSession + "m=audio 5004 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=sendrecv\r\n" + f.r.extraMediaText +
                  "a=sendonly\r\n",
              body);
    EXPECT_EQ(0, siptest::parseSdp(body));
}

TEST(SdpOffer, ClearModeWritesOnlyTheClearmodeLines) {
    Fixture f;
    f.r.rec.codec = CODEC_AAC_LC;
    f.agent().setOption(19, 1);
    const std::string offer = f.sdp(true);
    // An offer names a dynamic payload type; there is no direction line.
    EXPECT_EQ(kSession + "m=audio 5004 RTP/AVP 97\r\na=rtpmap:97 clearmode/8000\r\n", offer);
    EXPECT_EQ(0, siptest::parseSdp(offer));
    EXPECT_EQ(SIPMEDIA_NONE, f.agent().localMedia.payloadType);

    f.agent().remoteMedia.payloadType = 102;
    EXPECT_EQ(kSession + "m=audio 5004 RTP/AVP 102\r\na=rtpmap:102 clearmode/8000\r\n", f.sdp(false));
}

TEST(SdpOffer, DuplicateStreamsOnProtocol44FormOneGroup) {
    Fixture f;
    f.r.rec.protocol = PROTOCOL_SC_SIP;
    f.r.rec.codec = CODEC_G711_A;
    ZEZOZ& a = f.agent();
    a.localStreams.stream[0].port = 5004;
    a.localStreams.stream[1].port = 5008;
    strcpy(a.localStreams.stream[1].address, "198.51.100.7");
    a.localStreams.stream[2].port = 5012;
    const std::string body = f.sdp(true);
    EXPECT_EQ(kSession +
                  "a=group:DUP 1 2 3\r\n"
                  "m=audio 5004 RTP/AVP 8\r\nc=IN IP4 192.0.2.1\r\na=rtpmap:8 PCMA/8000\r\na=sendrecv\r\na=mid:1\r\n"
                  "m=audio 5008 RTP/AVP 8\r\nc=IN IP4 198.51.100.7\r\na=rtpmap:8 PCMA/8000\r\na=sendrecv\r\na=mid:2\r\n"
                  "m=audio 5012 RTP/AVP 8\r\nc=IN IP4 192.0.2.1\r\na=rtpmap:8 PCMA/8000\r\na=sendrecv\r\na=mid:3\r\n",
              body);
    // The connection lines belong to their descriptions.
    sdp_message_t* m = nullptr;
    parser_init();
    sdp_message_init(&m);
    ASSERT_EQ(0, sdp_message_parse(m, body.c_str()));
    EXPECT_STREQ("198.51.100.7", sdp_message_c_addr_get(m, 1, 0));
    EXPECT_STREQ("5012", sdp_message_m_port_get(m, 2));
    sdp_message_free(m);
}

TEST(SdpOffer, SevenStreamsAtMost) {
    Fixture f;
    f.r.rec.protocol = PROTOCOL_SC_SIP;
    f.r.rec.codec = CODEC_G711_U;
    for (int i = 0; i < SIPCALL_STREAMS; ++i) f.agent().localStreams.stream[i].port = 6000 + 2 * i;
    const std::string body = f.sdp(true);
    EXPECT_NE(std::string::npos, body.find("a=group:DUP 1 2 3 4 5 6 7\r\n"));
    EXPECT_NE(std::string::npos, body.find("a=mid:7\r\n"));
    EXPECT_EQ(std::string::npos, body.find("a=mid:8"));
    EXPECT_EQ(0, siptest::parseSdp(body));
}

TEST(SdpOffer, NoGroupOnOtherSipProtocols) {
    Fixture f;
    f.r.rec.codec = CODEC_G711_A;
    f.agent().localStreams.stream[1].port = 5008;
    EXPECT_EQ(kSession + "m=audio 5004 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=sendrecv\r\n", f.sdp(true));
}

TEST(SdpAnswer, DuplicatesForTheStreamsBothSidesHave) {
    Fixture f;
    f.r.rec.codec = CODEC_G711_A;
    ZEZOZ& a = f.agent();
    for (int i = 0; i < 3; ++i) a.localStreams.stream[i].port = 5004 + 4 * i;
    a.negotiatedCall.stream[0].port = 7000;
    a.negotiatedCall.stream[1].port = 7004;
    a.remoteMedia.payloadType = 8;
    const std::string body = f.sdp(false);
    EXPECT_EQ(kSession +
                  "a=group:DUP 1 2\r\n"
                  "m=audio 5004 RTP/AVP 8\r\nc=IN IP4 192.0.2.1\r\na=rtpmap:8 PCMA/8000\r\na=sendrecv\r\na=mid:1\r\n"
                  "m=audio 5008 RTP/AVP 8\r\nc=IN IP4 192.0.2.1\r\na=rtpmap:8 PCMA/8000\r\na=sendrecv\r\na=mid:2\r\n",
              body);
    EXPECT_EQ(0, siptest::parseSdp(body));
    EXPECT_EQ(0, a.localStreams.stream[2].port);
}

TEST(SdpOffer, JitterBufferLinesFixedAndAutomatic) {
    Fixture f;
    f.r.rec.codec = CODEC_G711_A;
    f.r.rec.sdpJitterLines = 1;
    f.r.rec.jitterBuffer = 100;
    const std::string media = "m=audio 5004 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=sendrecv\r\n";
    std::string body = f.sdp(true);
    EXPECT_EQ(kSession + media + "a=ebuacip:jb 0\r\na=ebuacip:jbdef 0 fixed 100\r\n", body);
    EXPECT_EQ(0, siptest::parseSdp(body));

    f.r.rec.jitterBuffer = 100 + (200 << 16);
    body = f.sdp(true);
    EXPECT_EQ(kSession + media + "a=ebuacip:jb 0\r\na=ebuacip:jbdef 0 auto 100-300\r\n", body);

    // Answers and offers without the setting carry none.
    f.a->remoteMedia.payloadType = 8;
    EXPECT_EQ(kSession + media, f.sdp(false));
    f.r.rec.sdpJitterLines = 0;
    EXPECT_EQ(kSession + media, f.sdp(true));
}

TEST(SdpOffer, StationLinesOnlyAttributesAndBandwidth) {
    Fixture f;
    f.r.rec.codec = CODEC_G711_A;
    f.r.rec.sdpJitterLines = 1;
    f.r.sdpAttributes =
        "a=ebuacip:jb 0\n"
        "a=ebuacip:jbdef 0 fixed 60\r\n"
        "c=IN IP4 203.0.113.66\n"
        "m=video 9 RTP/AVP 31\n"
        "b=AS:256\n"
        "a=split\rc=IN IP4 203.0.113.67\n"
        "a=\n"
        "a=unterminated";
    const std::string body = f.sdp(true);
    EXPECT_EQ(kSession +
                  "m=audio 5004 RTP/AVP 8\r\nb=AS:256\r\na=rtpmap:8 PCMA/8000\r\na=sendrecv\r\n"
                  "a=ebuacip:jb 0\r\na=ebuacip:jbdef 0 fixed 60\r\n",
              body);
    EXPECT_EQ(0, siptest::parseSdp(body));
}

TEST(SdpOffer, StationLinesWithNothingUsableLeaveTheJitterLines) {
    Fixture f;
    f.r.rec.codec = CODEC_G711_A;
    f.r.rec.sdpJitterLines = 1;
    f.r.sdpAttributes = "c=IN IP4 203.0.113.66\n";
    EXPECT_EQ(kSession +
                  "m=audio 5004 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=sendrecv\r\n"
                  "a=ebuacip:jb 0\r\na=ebuacip:jbdef 0 fixed 100\r\n",
              f.sdp(true));
}

TEST(SdpOffer, ABodyThatDoesNotFitIsNotWritten) {
    Fixture f;
    f.r.rec.codec = CODEC_G711_A;
    f.r.extraMediaText = std::string(SIP_LONG_TEXT, 'x');
    EXPECT_EQ("", f.sdp(true, -1));

    Fixture g;
    g.r.rec.codec = CODEC_G711_A;
    std::string lines;
    while (lines.size() < SIP_LONG_TEXT) lines += "a=ebuacip:padding-padding-padding\n";
    g.r.sdpAttributes = lines;
    EXPECT_EQ("", g.sdp(true, -1));

    // What fits is written whole, up to the last byte of the buffer (the
    // session id is a clock reading: leave room for one more digit).
    Fixture h;
    h.r.rec.codec = CODEC_G711_A;
    char plain[SIP_LONG_TEXT];
    ASSERT_EQ(0, h.agent().GetSDP(plain, true));
    const size_t room = SIP_LONG_TEXT - 1 - strlen(plain) - 1;
    h.r.sdpAttributes = "a=" + std::string(room - 4, 'y') + "\n";
    h.r.apply();
    char body[SIP_LONG_TEXT];
    ASSERT_EQ(0, h.agent().GetSDP(body, true));
    EXPECT_GE(strlen(body), static_cast<size_t>(SIP_LONG_TEXT - 2));
    EXPECT_EQ(0, siptest::parseSdp(body));
}

TEST(SdpOffer, SessionPartWithoutUserOrName) {
    Fixture f;
    f.r.user = std::string(130, 'u');
    f.r.userAgent = std::string(300, 'v');  // too long: no name at all
    f.r.rec.codec = CODEC_G711_A;
    const std::string body = f.sdp(true);
    EXPECT_EQ(0u, body.find("v=0\r\no=- 1 0 IN IP4 192.0.2.1\r\ns= \r\n")) << body;
    EXPECT_EQ(0, siptest::parseSdp(body));

    Fixture g;
    g.r.user = "";
    g.r.rec.codec = CODEC_G711_A;
    EXPECT_EQ(0u, g.sdp(true).find("v=0\r\no=- 1 0 IN IP4"));
}

TEST(SdpOffer, IPv6Address) {
    Fixture f;
    f.r.rec.codec = CODEC_G711_A;
    strcpy(f.agent().localAddress, "2001:db8::5");
    const std::string body = f.sdp(true);
    EXPECT_EQ(0u, body.find("v=0\r\no=alice 1 0 IN IP6 2001:db8::5\r\ns=Vexa/1.0\r\nc=IN IP6 2001:db8::5\r\n"));
    EXPECT_EQ(0, siptest::parseSdp(body));
}

}  // namespace
