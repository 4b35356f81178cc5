// The answer to a re-INVITE written from the agent's SDP bodies of every
// shape GetSDP makes (one two-way line, a send line and a return line, a
// clear-mode line without direction, extra video lines) and the origin
// version: only the audio descriptions' directions and ports change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SdpDirection.h"

namespace {

const std::string kSession = "v=0\r\no=- 42 0 IN IP4 192.0.2.1\r\ns=Vexa\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n";

struct BodyCase {
    const char* name;
    std::string body;
    int allowed;
    bool removed;
    std::string answer;
};

TEST(SdpAnswerBody, OnlyTheAudioDirectionsAndPortsChange) {
    const std::string oneLine = "m=audio 5004 RTP/AVP 9\r\na=rtpmap:9 G722/8000\r\na=sendrecv\r\na=ebuacip:jb 0\r\n";
    const std::string twoLines =
        "m=audio 5004 RTP/AVP 9\r\na=rtpmap:9 G722/8000\r\na=sendonly\r\n"
        "m=audio 5004 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=recvonly\r\n";
    const std::string clearmode = "m=audio 5004 RTP/AVP 97\r\na=rtpmap:97 clearmode/8000\r\n";
    const std::string video = "m=video 5006 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=sendonly\r\n";
    const BodyCase cases[] = {
        {"two-way, allowed both ways", kSession + oneLine, SDP_SENDRECV, false, kSession + oneLine},
        {"two-way, held", kSession + oneLine, SDP_RECVONLY, false,
         kSession + "m=audio 5004 RTP/AVP 9\r\na=rtpmap:9 G722/8000\r\na=recvonly\r\na=ebuacip:jb 0\r\n"},
        {"two-way, removed", kSession + oneLine, SDP_INACTIVE, true,
         kSession + "m=audio 0 RTP/AVP 9\r\na=rtpmap:9 G722/8000\r\na=inactive\r\na=ebuacip:jb 0\r\n"},
        {"send and return lines, held", kSession + twoLines, SDP_RECVONLY, false,
         kSession + "m=audio 5004 RTP/AVP 9\r\na=rtpmap:9 G722/8000\r\na=inactive\r\n"
                    "m=audio 5004 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=recvonly\r\n"},
        {"send and return lines, peer only receives", kSession + twoLines, SDP_SENDONLY, false,
         kSession + "m=audio 5004 RTP/AVP 9\r\na=rtpmap:9 G722/8000\r\na=sendonly\r\n"
                    "m=audio 5004 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=inactive\r\n"},
        {"send and return lines, removed", kSession + twoLines, SDP_INACTIVE, true,
         kSession + "m=audio 0 RTP/AVP 9\r\na=rtpmap:9 G722/8000\r\na=inactive\r\n"
                    "m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=inactive\r\n"},
        {"without a direction line, two-way", kSession + clearmode + video, SDP_SENDRECV, false,
         kSession + clearmode + video},
        {"without a direction line, held: one is added to the audio", kSession + clearmode + video, SDP_RECVONLY, false,
         kSession + clearmode + "a=recvonly\r\n" + video},
        {"a port count", kSession + "m=audio 5004/2 RTP/AVP 9\r\na=sendrecv\r\n", SDP_INACTIVE, true,
         kSession + "m=audio 0/2 RTP/AVP 9\r\na=inactive\r\n"},
        {"a direction for the session", kSession + "a=sendonly\r\nm=audio 5004 RTP/AVP 9\r\n", SDP_RECVONLY, false,
         kSession + "a=sendonly\r\nm=audio 5004 RTP/AVP 9\r\na=inactive\r\n"},
        {"the last of several lines counts, written where the first was",
         kSession + "m=audio 5004 RTP/AVP 9\r\na=inactive\r\na=ptime:20\r\na=sendrecv\r\n", SDP_SENDONLY, false,
         kSession + "m=audio 5004 RTP/AVP 9\r\na=sendonly\r\na=ptime:20\r\n"},
        {"line feeds only", "v=0\no=- 1 0 IN IP4 192.0.2.1\ns=x\nt=0 0\nm=audio 5004 RTP/AVP 9\na=sendrecv\n",
         SDP_RECVONLY, false, "v=0\no=- 1 0 IN IP4 192.0.2.1\ns=x\nt=0 0\nm=audio 5004 RTP/AVP 9\na=recvonly\n"},
        {"line feeds only, a line added", "v=0\ns=x\nm=audio 5004 RTP/AVP 9\n", SDP_INACTIVE, false,
         "v=0\ns=x\nm=audio 5004 RTP/AVP 9\na=inactive\n"},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.answer, SdpAnswerBody(c.body, c.allowed, c.removed));
    }
}

// The answer names no format the offer lacks: our offer listed G.722,
// PCMA and PCMU, the peer answered PCMA, and its re-INVITE offers only
// PCMA, PCMU and telephone events. Each audio description keeps what the
// offer has too, with its rtpmap and fmtp lines; one that would keep none
// stays as it is.
TEST(SdpAnswerBody, OnlyFormatsTheOfferHasToo) {
    const std::string threeFormats =
        "m=audio 5004 RTP/AVP 9 8 0\r\na=rtpmap:9 G722/8000\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:0 PCMU/8000\r\n"
        "a=sendrecv\r\n";
    const std::string opus =
        "m=audio 5004 RTP/AVP 96\r\na=rtpmap:96 OPUS/48000/2\r\na=fmtp:96 cbr=0; useinbandfec=0\r\na=sendrecv\r\n";
    const std::string withFmtp =
        "m=audio 5004 RTP/AVP 97 9\r\na=rtpmap:97 mpeg4-generic/48000/2\r\na=fmtp:97 streamtype=5\r\n"
        "a=rtpmap:9 G722/8000\r\na=sendrecv\r\n";
    const std::string video = "m=video 5006 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=sendonly\r\n";
    struct Case {
        const char* name;
        std::string body;
        std::vector<int> offered;
        int allowed;
        std::string answer;
    };
    const Case cases[] = {
        {"PCMA and PCMU kept, held", kSession + threeFormats, {8, 0, 101}, SDP_RECVONLY,
         kSession + "m=audio 5004 RTP/AVP 8 0\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:0 PCMU/8000\r\na=recvonly\r\n"},
        {"every format offered", kSession + threeFormats, {0, 8, 9}, SDP_SENDRECV, kSession + threeFormats},
        {"none offered: as it is", kSession + opus, {8, 0}, SDP_SENDRECV, kSession + opus},
        {"an fmtp line goes with its format", kSession + withFmtp, {9}, SDP_SENDRECV,
         kSession + "m=audio 5004 RTP/AVP 9\r\na=rtpmap:9 G722/8000\r\na=sendrecv\r\n"},
        {"only audio descriptions change", kSession + threeFormats + video, {8}, SDP_SENDRECV,
         kSession + "m=audio 5004 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=sendrecv\r\n" + video},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.answer, SdpAnswerBody(c.body, c.allowed, false, &c.offered));
    }
}

TEST(SdpAnswerBody, MirroredDirectionsOfEveryOffer) {
    struct Case {
        OfferedAudio offer;
        int peer;
        int answer;
    };
    const Case cases[] = {
        {{SDP_SENDRECV, false, false}, SDP_SENDRECV, SDP_SENDRECV},
        {{SDP_SENDONLY, false, false}, SDP_SENDONLY, SDP_RECVONLY},
        {{SDP_RECVONLY, false, false}, SDP_RECVONLY, SDP_SENDONLY},
        {{SDP_INACTIVE, false, false}, SDP_INACTIVE, SDP_INACTIVE},
        {{SDP_SENDRECV, false, true}, SDP_SENDONLY, SDP_RECVONLY},
        {{SDP_RECVONLY, false, true}, SDP_INACTIVE, SDP_INACTIVE},
        {{SDP_SENDRECV, true, false}, SDP_INACTIVE, SDP_INACTIVE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.peer, SdpPeerDirection(c.offer));
        EXPECT_EQ(c.answer, SdpMirroredDirection(SdpPeerDirection(c.offer)));
    }
}

TEST(SdpOriginVersion, ReadAndReplacedCountedFromTheLineEnd) {
    EXPECT_EQ(0u, SdpOriginVersion(kSession));
    EXPECT_EQ(kSession.substr(0, 12) + "12" + kSession.substr(13), SdpWithOriginVersion(kSession, 12));
    // A user name with a blank in it.
    const std::string odd = "v=0\r\no=studio b 7 3 IN IP6 ::1\r\ns=x\r\n";
    EXPECT_EQ(3u, SdpOriginVersion(odd));
    EXPECT_EQ("v=0\r\no=studio b 7 4 IN IP6 ::1\r\ns=x\r\n", SdpWithOriginVersion(odd, 4));
    // Without an origin line nothing changes.
    EXPECT_EQ(0u, SdpOriginVersion("v=0\r\ns=x\r\n"));
    EXPECT_EQ("v=0\r\ns=x\r\n", SdpWithOriginVersion("v=0\r\ns=x\r\n", 5));
    EXPECT_EQ("v=0\r\no=- 1\r\n", SdpWithOriginVersion("v=0\r\no=- 1\r\n", 5));
}

// The formats a body's writer receives and sends, description by
// description: an audio description counts by its own direction (the last
// direction line of it), else the session's, else sendrecv; one with port
// 0 is left out; a port with a count of ports counts by its port; other
// media are ignored, and their direction lines never carry over to the
// audio that follows. Formats come in the body's order.
TEST(SdpReceivedFormats, FormatsOfTheAudioThatReceivesOrSends) {
    const std::string video = "m=video 5006 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=sendonly\r\n";
    struct Case {
        const char* name;
        std::string body;
        std::vector<int> received;
        std::vector<int> sent;
    };
    const Case cases[] = {
        {"one two-way description", kSession + "m=audio 5004 RTP/AVP 9 8 0\r\na=sendrecv\r\n", {9, 8, 0}, {9, 8, 0}},
        {"no direction anywhere: sendrecv", kSession + "m=audio 5004 RTP/AVP 8 0\r\n", {8, 0}, {8, 0}},
        {"a send line and a return line",
         kSession + "m=audio 5004 RTP/AVP 9\r\na=rtpmap:9 G722/8000\r\na=sendonly\r\n"
                    "m=audio 5004 RTP/AVP 8 0\r\na=rtpmap:8 PCMA/8000\r\na=recvonly\r\n",
         {8, 0}, {9}},
        {"the session's direction for a description without its own",
         kSession + "a=recvonly\r\nm=audio 5004 RTP/AVP 9\r\nm=audio 5008 RTP/AVP 8\r\na=sendrecv\r\n", {9, 8}, {8}},
        {"a description's own direction before the session's",
         kSession + "a=inactive\r\nm=audio 5004 RTP/AVP 0\r\na=sendonly\r\n", {}, {0}},
        {"the last direction line of a description counts",
         kSession + "m=audio 5004 RTP/AVP 9\r\na=sendonly\r\na=ptime:20\r\na=recvonly\r\n", {9}, {}},
        {"a direction in capitals", kSession + "m=audio 5004 RTP/AVP 9\r\na=SENDONLY\r\n", {}, {9}},
        {"inactive", kSession + "m=audio 5004 RTP/AVP 9\r\na=inactive\r\n", {}, {}},
        {"port 0 left out", kSession + "m=audio 0 RTP/AVP 9\r\na=sendrecv\r\nm=audio 5008 RTP/AVP 8\r\n", {8}, {8}},
        {"a port with a count", kSession + "m=audio 5004/2 RTP/AVP 96 97\r\na=rtpmap:96 L24/48000/2\r\n", {96, 97},
         {96, 97}},
        {"port 0 with a count left out", kSession + "m=audio 0/2 RTP/AVP 96\r\nm=audio 5004 RTP/AVP 0\r\n", {0}, {0}},
        {"video ignored, its direction not carried over", kSession + video + "m=audio 5004 RTP/AVP 97 9\r\n", {97, 9},
         {97, 9}},
        {"video after the audio ignored",
         kSession + "m=audio 5004 RTP/AVP 9\r\na=recvonly\r\nm=video 5006 RTP/AVP 96\r\na=sendrecv\r\n", {9}, {}},
        {"several receiving descriptions in the body's order",
         kSession + "m=audio 5004 RTP/AVP 0\r\na=recvonly\r\nm=audio 5008 RTP/AVP 9 8\r\n", {0, 9, 8}, {9, 8}},
        {"line feeds only", "v=0\no=- 1 0 IN IP4 192.0.2.1\ns=x\nt=0 0\nm=audio 5004 RTP/AVP 8\na=recvonly\n", {8}, {}},
        {"no audio", kSession + video, {}, {}},
        {"no body", "", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.received, SdpReceivedFormats(c.body));
        EXPECT_EQ(c.sent, SdpSentFormats(c.body));
    }
}

// A new SDP of a session that goes on keeps the session's origin: the
// origin line of `from` takes the place of the body's own, whole, and
// every other line, its line ends included, stays as it was. A body or a
// `from` without an origin line leaves the body as it is.
TEST(SdpWithOriginOf, TheOriginLineReplacedWhole) {
    const std::string media = "m=audio 5004 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=sendrecv\r\n";
    const std::string body = "v=0\r\no=- 999 0 IN IP4 192.0.2.7\r\ns=Vexa\r\nc=IN IP4 192.0.2.7\r\nt=0 0\r\n" + media;
    const std::string session = "v=0\r\no=studio b 42 7 IN IP6 2001:db8::1\r\ns=Old\r\nt=0 0\r\n";
    struct Case {
        const char* name;
        std::string body;
        std::string from;
        std::string result;
    };
    const Case cases[] = {
        {"replaced", body, session,
         "v=0\r\no=studio b 42 7 IN IP6 2001:db8::1\r\ns=Vexa\r\nc=IN IP4 192.0.2.7\r\nt=0 0\r\n" + media},
        {"the body's line ends kept", "v=0\no=- 1 0 IN IP4 192.0.2.7\ns=x\nm=audio 5004 RTP/AVP 8\n", session,
         "v=0\no=studio b 42 7 IN IP6 2001:db8::1\ns=x\nm=audio 5004 RTP/AVP 8\n"},
        {"an origin line without a line end in either", "v=0\r\no=- 1 0 IN IP4 192.0.2.7",
         "v=0\no=- 42 8 IN IP4 192.0.2.1", "v=0\r\no=- 42 8 IN IP4 192.0.2.1"},
        {"a longer origin line in the body", "o=a-very-long-user-name 12345678901 99 IN IP4 192.0.2.7\r\ns=x\r\n",
         "o=- 1 2 IN IP4 192.0.2.1\r\n", "o=- 1 2 IN IP4 192.0.2.1\r\ns=x\r\n"},
        {"the body without an origin line", "v=0\r\ns=x\r\n" + media, session, "v=0\r\ns=x\r\n" + media},
        {"from without an origin line", body, "v=0\r\ns=Old\r\n", body},
        {"from empty", body, "", body},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, SdpWithOriginOf(c.body, c.from));
    }
}

}  // namespace
