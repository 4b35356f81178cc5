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

}  // namespace
