// Reading a peer's SDP and choosing the payload: offers in incoming INVITEs
// and answers to the agent's INVITE.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "AgentRecord.h"
#include "CodecId.h"
#include "SdpParse.h"
#include "eXosip2.h"

using siptest::AgentRecord;

namespace {

std::string peerSdp(const std::string& media, const char* sessionName = "Other codec 2.1") {
    return std::string("v=0\r\no=- 7 0 IN IP4 198.51.100.2\r\ns=") + sessionName +
           "\r\nc=IN IP4 198.51.100.2\r\nt=0 0\r\n" + media;
}

struct Parsed {
    explicit Parsed(const std::string& text) {
        parser_init();
        sdp_message_init(&sdp);
        ok = sdp_message_parse(sdp, text.c_str()) == 0;
    }
    ~Parsed() { sdp_message_free(sdp); }
    sdp_message_t* sdp = nullptr;
    bool ok = false;
};

// Reads an offer the way the event poll does; returns the chosen index.
int readOffer(ZEZOZ& agent, const std::string& text, int* direction = nullptr) {
    Parsed p(text);
    EXPECT_TRUE(p.ok) << text;
    if (!p.ok) return -2;
    agent.SetForeignPeer(sdp_message_s_name_get(p.sdp));
    const int d = agent.ReadPeerOffer(p.sdp, eXosip_get_audio_media(p.sdp));
    if (direction) *direction = d;
    return agent.ChooseOfferedMedia(d);
}

int readAnswer(ZEZOZ& agent, const std::string& text) {
    Parsed p(text);
    EXPECT_TRUE(p.ok) << text;
    if (!p.ok) return -2;
    agent.ReadPeerAnswer(p.sdp, eXosip_get_audio_media(p.sdp));
    return agent.ChooseAnsweredMedia();
}

struct OfferCase {
    const char* title;
    std::string media;
    int index;             // chosen offeredMedia entry, -1 none
    const char* encoding;  // remoteMedia's name
    int codec, rate, channels, bitrate;  // send fields afterwards (the station sends MP2 48000/1/64000)
    int codecMode = 2;
    int pack = 11;
};

const std::vector<OfferCase>& offerCases() {
    static const std::vector<OfferCase> cases = {
        {"payload types 18 and 8 choose 8", "m=audio 4000 RTP/AVP 18 8\r\n", 1, "PCMA", 7, 48000, 1, 64000},
        {"PCMU static", "m=audio 4000 RTP/AVP 0\r\n", 0, "PCMU", 8, 48000, 1, 64000},
        {"G.722 static", "m=audio 4000 RTP/AVP 9 8 0\r\n", 0, "G722", 9, 48000, 1, 64000},
        {"only an unknown dynamic name is refused", "m=audio 4000 RTP/AVP 98\r\na=rtpmap:98 speex/16000\r\n", -1,
         "", 0, 48000, 1, 64000},
        {"a dynamic type without rtpmap is skipped", "m=audio 4000 RTP/AVP 98\r\n", -1, "", 0, 48000, 1, 64000},
        {"known name after an unknown one",
         "m=audio 4000 RTP/AVP 98 97\r\na=rtpmap:98 speex/16000\r\na=rtpmap:97 L24/96000/2\r\n", 1, "L24", 23, 96000,
         2, 4608000},
        {"Opus with cbr=1 and sprop-stereo=1",
         "m=audio 4000 RTP/AVP 111\r\na=rtpmap:111 opus/48000/2\r\na=fmtp:111 cbr=1; sprop-stereo=1; "
         "maxaveragebitrate=96000\r\n",
         0, "opus", 22, 48000, 2, 96000},
        {"Opus without sprop-stereo is one channel", "m=audio 4000 RTP/AVP 111\r\na=rtpmap:111 OPUS/48000/2\r\n", 0,
         "OPUS", 22, 48000, 1, 64000},
        {"L16 static stereo", "m=audio 4000 RTP/AVP 10\r\n", 0, "L16", 10, 44100, 2, 1411200},
        {"L16 with channel order",
         "m=audio 4000 RTP/AVP 97\r\na=rtpmap:97 L16/48000/6\r\na=fmtp:97 bitrate=4608000 "
         "channel-order=SVIP.(L,R,C,LFE,Ls,Rs)\r\n",
         0, "L16", 11, 48000, 6, 4608000},
        {"AAC-LC", "m=audio 4000 RTP/AVP 97\r\na=rtpmap:97 mpeg4-generic/48000/2\r\na=fmtp:97 streamtype=5; "
                   "profile-level-id=41; config=1190; mode=AAC-hbr; constantDuration=1024; bitrate=128000\r\n",
         0, "mpeg4-generic", 25, 48000, 2, 128000},
        {"HE-AAC v2 follows an E configuration",
         "m=audio 4000 RTP/AVP 97\r\na=rtpmap:97 mpeg4-generic/48000/2\r\na=fmtp:97 config=EB098800; "
         "constantDuration=2048; bitrate=48000\r\n",
         0, "mpeg4-generic", 4, 48000, 2, 48000},
        {"HE-AAC", "m=audio 4000 RTP/AVP 97\r\na=rtpmap:97 mpeg4-generic/44100/2\r\na=fmtp:97 config=2B920800\r\n", 0,
         "mpeg4-generic", 3, 44100, 2, 64000},
        {"AAC-LD surround", "m=audio 4000 RTP/AVP 97\r\na=rtpmap:97 mpeg4-generic/48000/6\r\na=fmtp:97 config=B9B500; "
                            "constantDuration=480\r\n",
         0, "mpeg4-generic", 27, 48000, 6, 64000},
        {"MPEG audio with its format line",
         "m=audio 4000 RTP/AVP 14\r\na=rtpmap:14 MPA/90000\r\na=fmtp:14 layer=2; samplerate=44100; bitrate=192000; "
         "mode=joint_stereo\r\n",
         0, "MPA", 0, 44100, 2, 192000},
        {"MPEG audio dual channel",
         "m=audio 4000 RTP/AVP 14\r\na=rtpmap:14 MPA/90000\r\na=fmtp:14 samplerate=48000; mode=dual_channel\r\n", 0,
         "MPA", 31, 48000, 2, 64000},
        {"VUZU24 surround",
         "m=audio 4000 RTP/AVP 100\r\na=rtpmap:100 VUZU24/48000/8\r\na=fmtp:100 bitrate=1536000 "
         "channel-order=SVIP.(L,R,C,LFE,Lss,Rss,Lrs,Rrs)\r\n",
         0, "VUZU24", 14, 48000, 8, 1536000},
        {"VUZU speech without bitrate", "m=audio 4000 RTP/AVP 100\r\na=rtpmap:100 ulccs/32000\r\n", 0, "ulccs", 18,
         32000, 1, 64000},
        {"a hostile bitrate is not taken",
         "m=audio 4000 RTP/AVP 100\r\na=rtpmap:100 VUZU/48000/2\r\na=fmtp:100 bitrate=-5\r\n", 0, "VUZU", 12, 48000,
         2, 64000},
        {"an rtpmap name of 32 characters is emptied",
         "m=audio 4000 RTP/AVP 97 8\r\na=rtpmap:97 L16xxxxxxxxxxxxxxxxxxxxxxxxxxxxx/48000\r\n", 1, "PCMA", 7, 48000,
         1, 64000},
        {"a very long rtpmap name is not copied",
         "m=audio 4000 RTP/AVP 97 8\r\na=rtpmap:97 " + std::string(3000, 'L') + "/48000/2\r\n", 1, "PCMA", 7, 48000,
         1, 64000},
        {"an absurd channel count leaves the payload unnamed",
         "m=audio 4000 RTP/AVP 97 8\r\na=rtpmap:97 L16/48000/200\r\n", 1, "PCMA", 7, 48000, 1, 64000},
        {"a clock rate of 0 leaves the payload unnamed", "m=audio 4000 RTP/AVP 97 8\r\na=rtpmap:97 L24/0/2\r\n", 1,
         "PCMA", 7, 48000, 1, 64000},
        {"formats that are no payload type are skipped", "m=audio 4000 RTP/AVP abc 300 8\r\n", 0, "PCMA", 7, 48000,
         1, 64000},
        {"a tenth payload type is not taken", "m=audio 4000 RTP/AVP 98 98 98 98 98 98 98 98 98 8\r\n", -1, "", 0,
         48000, 1, 64000},
        {"a video payload type of the same number does not rename the audio one",
         "m=audio 4000 RTP/AVP 96\r\na=rtpmap:96 opus/48000/2\r\nm=video 4002 RTP/AVP 96\r\na=rtpmap:96 "
         "H264/90000\r\n",
         0, "opus", 22, 48000, 1, 64000},
        {"clear mode leaves the send side", "m=audio 4000 RTP/AVP 100\r\na=rtpmap:100 clearmode/8000\r\n", 0,
         "clearmode", 0, 48000, 1, 64000},
        {"the station's format is kept when not following the caller", "m=audio 4000 RTP/AVP 18 8\r\n", 1, "PCMA", 0,
         48000, 1, 64000, 0},
        {"the restricted pack takes only G.722", "m=audio 4000 RTP/AVP 8 0 9\r\n", 2, "G722", 9, 48000, 1, 64000, 2,
         23},
        {"the restricted pack refuses anything else", "m=audio 4000 RTP/AVP 8 0\r\n", -1, "", 0, 48000, 1, 64000, 2,
         24},
    };
    return cases;
}

class PeerOffer : public ::testing::TestWithParam<OfferCase> {};

TEST_P(PeerOffer, ChoosesThePayloadAndFollowsTheCaller) {
    const OfferCase& c = GetParam();
    AgentRecord r;
    r.rec.pack = c.pack;
    auto agent = r.makeAgent();
    agent->setOption(4, c.codecMode);
    const int index = readOffer(*agent, peerSdp(c.media));
    EXPECT_EQ(c.index, index);
    if (c.index >= 0) {
        EXPECT_STREQ(c.encoding, agent->remoteMedia.encodingName);
        EXPECT_EQ(agent->offeredMedia[index].payloadType, agent->remoteMedia.payloadType);
    } else {
        EXPECT_EQ(SIPMEDIA_NONE, agent->remoteMedia.payloadType);
    }
    EXPECT_EQ(c.codec, r.rec.codec);
    EXPECT_EQ(c.rate, r.rec.networkRate);
    EXPECT_EQ(c.channels, r.rec.channels);
    EXPECT_EQ(c.bitrate, r.rec.bitrate);
}

std::string caseName(const ::testing::TestParamInfo<OfferCase>& info) {
    std::string name;
    for (const char* p = info.param.title; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, PeerOffer, ::testing::ValuesIn(offerCases()), caseName);

TEST(PeerOfferDetails, OpusConstantBitrateAndChannels) {
    AgentRecord r;
    auto agent = r.makeAgent();
    ASSERT_EQ(0, readOffer(*agent, peerSdp("m=audio 4000 RTP/AVP 111\r\na=rtpmap:111 opus/48000/2\r\n"
                                           "a=fmtp:111 cbr=1; sprop-stereo=1\r\n")));
    EXPECT_EQ(1, r.rec.opusCbr);
    EXPECT_EQ(2, agent->offeredMedia[0].mediaChannels);
    ASSERT_EQ(0, readOffer(*agent, peerSdp("m=audio 4000 RTP/AVP 111\r\na=rtpmap:111 opus/48000/2\r\n"
                                           "a=fmtp:111 cbr=0; sprop-stereo=0\r\n")));
    EXPECT_EQ(0, r.rec.opusCbr);
    EXPECT_EQ(1, agent->offeredMedia[0].mediaChannels);
}

TEST(PeerOfferDetails, AtMostNinePayloadsAndTheEndMark) {
    AgentRecord r;
    auto agent = r.makeAgent();
    std::string formats;
    for (int pt = 100; pt < 120; ++pt) formats += " " + std::to_string(pt);
    readOffer(*agent, peerSdp("m=audio 4000 RTP/AVP" + formats + "\r\n"));
    for (int i = 0; i < 9; ++i) EXPECT_EQ(100 + i, agent->offeredMedia[i].payloadType);
    EXPECT_EQ(SIPMEDIA_NONE, agent->offeredMedia[9].payloadType);
    EXPECT_EQ(-1, agent->findsdpmedia(109));
    EXPECT_EQ(8, agent->findsdpmedia(108));
}

TEST(PeerOfferDetails, DirectionOfTheOffer) {
    AgentRecord r;
    auto agent = r.makeAgent();
    int direction = -1;
    EXPECT_EQ(0, readOffer(*agent, peerSdp("m=audio 4000 RTP/AVP 8\r\na=sendonly\r\n"), &direction));
    EXPECT_EQ(SDP_SENDONLY, direction);
    // The peer only sends: nothing to send back, the payload is not taken.
    EXPECT_EQ(SIPMEDIA_NONE, agent->remoteMedia.payloadType);
    EXPECT_EQ(0, r.rec.codec);

    // The last direction attribute counts.
    EXPECT_EQ(0, readOffer(*agent, peerSdp("m=audio 4000 RTP/AVP 8\r\na=sendonly\r\na=recvonly\r\n"), &direction));
    EXPECT_EQ(SDP_RECVONLY, direction);
    EXPECT_EQ(8, agent->remoteMedia.payloadType);
    EXPECT_EQ(7, r.rec.codec);

    EXPECT_EQ(0, readOffer(*agent, peerSdp("m=audio 4000 RTP/AVP 9\r\n"), &direction));
    EXPECT_EQ(SDP_SENDRECV, direction);
    EXPECT_EQ(9, r.rec.codec);
}

TEST(PeerOfferDetails, ForeignPeerBitFromTheSessionName) {
    AgentRecord r;
    auto agent = r.makeAgent();
    readOffer(*agent, peerSdp("m=audio 4000 RTP/AVP 8\r\n", "Other codec"));
    EXPECT_EQ(RECEIVER_FOREIGN_PEER, r.rec.receiverStatus & RECEIVER_FOREIGN_PEER);
    readOffer(*agent, peerSdp("m=audio 4000 RTP/AVP 8\r\n", "VEXABEACON/Sep 17 2026"));
    EXPECT_EQ(0, r.rec.receiverStatus & RECEIVER_FOREIGN_PEER);
    readOffer(*agent, peerSdp("m=audio 4000 RTP/AVP 8\r\n", "vex"));
    EXPECT_EQ(RECEIVER_FOREIGN_PEER, r.rec.receiverStatus & RECEIVER_FOREIGN_PEER);
    agent->SetForeignPeer("Vexa");
    EXPECT_EQ(0, r.rec.receiverStatus & RECEIVER_FOREIGN_PEER);
    agent->SetForeignPeer("");
    EXPECT_EQ(RECEIVER_FOREIGN_PEER, r.rec.receiverStatus & RECEIVER_FOREIGN_PEER);
    agent->SetForeignPeer(nullptr);
    EXPECT_EQ(RECEIVER_FOREIGN_PEER, r.rec.receiverStatus & RECEIVER_FOREIGN_PEER);
    // The other bits stay.
    r.rec.receiverStatus = RECEIVER_NEW_STREAM | RECEIVER_REGISTERED_IPV6;
    agent->SetForeignPeer("vexa");
    EXPECT_EQ(RECEIVER_NEW_STREAM | RECEIVER_REGISTERED_IPV6, r.rec.receiverStatus);
}

struct JitterCase {
    const char* title;
    std::string attributes;
    int32_t jitterBuffer;
};

TEST(PeerOfferDetails, JitterBufferFromTheLowestProfile) {
    const std::vector<JitterCase> cases = {
        {"fixed", "a=ebuacip:jbdef 0 fixed 160\r\n", 160},
        {"automatic", "a=ebuacip:jbdef 0 auto 40-200\r\n", 40 + (160 << 16)},
        {"profile 1 wins over profile 3",
         "a=ebuacip:jbdef 3 fixed 200\r\na=ebuacip:jbdef 1 auto 100-300\r\n", 100 + (200 << 16)},
        {"proaudio and upper-case kinds", "a=proaudio:jbdef 2 FIXED 80\r\n", 80},
        {"a range given high to low", "a=ebuacip:jbdef 0 auto 300-100\r\n", 300 + (200 << 16)},
        {"a negative profile is ignored", "a=ebuacip:jbdef -1 fixed 50\r\n", 100},
        {"profiles above 31 count as 31", "a=ebuacip:jbdef 4000 fixed 70\r\na=ebuacip:jbdef 31 fixed 90\r\n", 90},
        {"an unknown kind is ignored", "a=ebuacip:jbdef 0 adaptive 70\r\n", 100},
        {"a fixed value beyond 65535 ms is ignored", "a=ebuacip:jbdef 0 fixed 70000\r\n", 100},
        {"a negative value is ignored", "a=ebuacip:jbdef 0 fixed -20\r\n", 100},
        {"an automatic profile needs both ends", "a=ebuacip:jbdef 0 auto 70\r\n", 100},
        {"other ebuacip attributes", "a=ebuacip:jb 0\r\na=ebuacip:plength 0 5\r\n", 100},
        {"no profile keeps the buffer", "", 100},
    };
    for (const JitterCase& c : cases) {
        AgentRecord r;
        r.rec.jitterBuffer = 100;
        auto agent = r.makeAgent();
        readOffer(*agent, peerSdp("m=audio 4000 RTP/AVP 8\r\n" + c.attributes));
        EXPECT_EQ(c.jitterBuffer, r.rec.jitterBuffer) << c.title;
    }
}

TEST(PeerOfferDetails, PacketTimeWithinRange) {
    AgentRecord r;
    auto agent = r.makeAgent();
    readOffer(*agent, peerSdp("m=audio 4000 RTP/AVP 8\r\na=ptime:40\r\n"));
    EXPECT_EQ(40, r.rec.ptime);
    readOffer(*agent, peerSdp("m=audio 4000 RTP/AVP 8\r\na=ptime:100000\r\n"));
    EXPECT_EQ(40, r.rec.ptime);
    readOffer(*agent, peerSdp("m=audio 4000 RTP/AVP 8\r\na=ptime:x\r\n"));
    EXPECT_EQ(40, r.rec.ptime);
}

TEST(PeerOfferDetails, LowDelayAacConfigurationGoesToTheEncoder) {
    AgentRecord r;
    auto agent = r.makeAgent();
    ASSERT_EQ(0, readOffer(*agent, peerSdp("m=audio 4000 RTP/AVP 97\r\na=rtpmap:97 mpeg4-generic/48000/2\r\n"
                                           "a=fmtp:97 config=F8E8500012AB; constantDuration=480\r\n")));
    EXPECT_EQ(28, r.rec.codec);
    EXPECT_EQ(480, r.rec.blockFrames);
    EXPECT_STREQ("F8E8500012AB", r.rec.codecConfigText);
    ASSERT_EQ(0, readOffer(*agent, peerSdp("m=audio 4000 RTP/AVP 97\r\na=rtpmap:97 mpeg4-generic/48000/2\r\n"
                                           "a=fmtp:97 config=F8E8500012ABCD; constantDuration=512\r\n")));
    EXPECT_EQ(30, r.rec.codec);
    EXPECT_EQ(512, r.rec.blockFrames);
}

TEST(PeerOfferDetails, ClearModeOptionLeavesTheSendSide) {
    AgentRecord r;
    auto agent = r.makeAgent();
    agent->setOption(19, 1);
    EXPECT_EQ(1, readOffer(*agent, peerSdp("m=audio 4000 RTP/AVP 18 8\r\n")));
    EXPECT_STREQ("PCMA", agent->remoteMedia.encodingName);
    EXPECT_EQ(0, r.rec.codec);
}

// Answers to the agent's own offer.

// What the answer to the agent's offer decides for the return stream and
// for what is sent: the send codec under the answer's number, another codec
// of the offer that the answer chose instead, or (a payload the offer never
// named) the send codec as offered.
struct AnswerCase {
    const char* title;
    int codec;              // the station's send codec, offered
    std::string answer;     // the peer's media
    int returnCodec;        // what comes back
    int sentCodec;          // what is sent
    int sentPayloadType;    // under this number
    const char* sentEncoding;
};

class PeerAnswerCase : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(PeerAnswerCase, DecidesWhatComesBackAndWhatIsSent) {
    const AnswerCase& c = GetParam();
    AgentRecord r;
    r.rec.codec = c.codec;
    auto agent = r.makeAgent();
    ASSERT_EQ(0, agent->GetSDP(agent->sdpText, true));
    EXPECT_EQ(SIPMEDIA_NONE, agent->sendMedia.payloadType) << "nothing is sent before the answer";
    ASSERT_EQ(0, readAnswer(*agent, peerSdp(c.answer)));
    EXPECT_EQ(c.returnCodec, r.rec.returnCodec);
    EXPECT_EQ(c.sentCodec, r.rec.codec);
    EXPECT_EQ(c.sentPayloadType, agent->sendMedia.payloadType);
    EXPECT_STREQ(c.sentEncoding, agent->sendMedia.encodingName);
}

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.title; }

INSTANTIATE_TEST_SUITE_P(
    Table, PeerAnswerCase,
    ::testing::Values(
        // A G.722 offer (9 8 0) answered with PCMA: PCMA both ways.
        AnswerCase{"G722_answered_with_PCMA", CODEC_G722, "m=audio 4000 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n",
                   CODEC_G711_A, CODEC_G711_A, 8, "PCMA"},
        AnswerCase{"G722_answered_with_PCMU_first", CODEC_G722, "m=audio 4000 RTP/AVP 0 8\r\n", CODEC_G711_U,
                   CODEC_G711_U, 0, "PCMU"},
        AnswerCase{"G722_answered_with_G722", CODEC_G722, "m=audio 4000 RTP/AVP 9 8 0\r\n", CODEC_G722, CODEC_G722,
                   9, "G722"},
        // Opus offered as 96, answered under another number: sent under it.
        AnswerCase{"Opus_renumbered", CODEC_OPUS_AUDIO, "m=audio 4000 RTP/AVP 111\r\na=rtpmap:111 opus/48000/2\r\n",
                   CODEC_OPUS_AUDIO, CODEC_OPUS_AUDIO, 111, "opus"},
        // A payload the offer never named: the send codec as offered.
        AnswerCase{"MP2_answered_with_PCMA_it_never_offered", CODEC_MP2, "m=audio 4000 RTP/AVP 8\r\n", CODEC_G711_A,
                   CODEC_MP2, 14, "MPA"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.title); });

TEST(PeerAnswer, NothingUsable) {
    AgentRecord r;
    auto agent = r.makeAgent();
    EXPECT_EQ(-1, readAnswer(*agent, peerSdp("m=audio 4000 RTP/AVP 18\r\n")));
    EXPECT_EQ(-1, r.rec.returnCodec);
}

TEST(PeerAnswer, AacReturnStreams) {
    struct Case {
        const char* fmtp;
        int channels;
        int codec;
    };
    const Case cases[] = {
        {"config=F8E8500012AB; constantDuration=480", 2, 28},
        {"config=F8E8500012AB; constantDuration=480", 6, 29},
        {"config=F8E8500012ABCD; constantDuration=480", 2, 30},
        {"config=B99500; constantDuration=480", 2, 26},
        {"config=B9B100; constantDuration=512", 6, 27},
        {"config=1190; constantDuration=1024; bitrate=96000", 2, 25},
        {"config=1190; constantDuration=1024; sbr", 2, 3},
        {"config=2B118800", 2, 3},
    };
    for (const Case& c : cases) {
        AgentRecord r;
        auto agent = r.makeAgent();
        const std::string media = "m=audio 4000 RTP/AVP 97\r\na=rtpmap:97 mpeg4-generic/44100/" +
                                  std::to_string(c.channels) + "\r\na=fmtp:97 " + c.fmtp + "\r\n";
        ASSERT_EQ(0, readAnswer(*agent, peerSdp(media))) << c.fmtp;
        EXPECT_EQ(c.codec, r.rec.returnCodec) << c.fmtp;
        EXPECT_EQ(44100, r.rec.returnRate) << c.fmtp;
        EXPECT_EQ(c.channels, r.rec.returnChannels) << c.fmtp;
    }
}

TEST(PeerAnswer, ReadsOnlyRtpmapAndFmtpOfTheFirstDescription) {
    AgentRecord r;
    r.rec.jitterBuffer = 100;
    r.rec.ptime = 0;
    auto agent = r.makeAgent();
    const std::string media =
        "m=audio 4000 RTP/AVP 111\r\na=rtpmap:111 opus/48000/2\r\na=fmtp:111 cbr=1; sprop-stereo=1; "
        "maxaveragebitrate=80000\r\na=ptime:40\r\na=ebuacip:jbdef 0 fixed 300\r\n"
        "m=audio 4002 RTP/AVP 111\r\na=rtpmap:111 L16/48000/2\r\n";
    ASSERT_EQ(0, readAnswer(*agent, peerSdp(media)));
    EXPECT_EQ(22, r.rec.returnCodec);
    EXPECT_EQ(2, r.rec.returnChannels);
    EXPECT_EQ(80000, r.rec.returnBitrate);
    EXPECT_EQ(0, r.rec.opusCbr);
    EXPECT_EQ(0, r.rec.ptime);
    EXPECT_EQ(100, r.rec.jitterBuffer);
}

TEST(ReturnStream, ClearModeCopiesTheSendFormat) {
    struct Case {
        int codec;
        int rate;
    };
    for (const Case& c : {Case{8, 8000}, Case{7, 8000}, Case{9, 16000}, Case{22, 48000}}) {
        AgentRecord r;
        r.rec.codec = c.codec;
        r.rec.networkRate = 48000;
        r.rec.bitrate = 64000;
        r.rec.channels = 1;
        auto agent = r.makeAgent();
        sipmedia local{};
        strcpy(local.encodingName, "clearmode");
        agent->FillNetInputWithCodec(local);
        EXPECT_EQ(c.codec, r.rec.returnCodec);
        EXPECT_EQ(c.rate, r.rec.returnRate);
        EXPECT_EQ(64000, r.rec.returnBitrate);
        EXPECT_EQ(1, r.rec.returnChannels);
    }
}

TEST(ReturnStream, UnknownNamesChangeNothing) {
    AgentRecord r;
    r.rec.returnCodec = CODEC_VUZU;
    r.rec.returnRate = 32000;
    auto agent = r.makeAgent();
    sipmedia m{};
    strcpy(m.encodingName, "speex");
    m.clockRate = 16000;
    agent->FillNetInputWithCodec(m);
    agent->remoteMedia = m;
    agent->FillInitWithCodec();
    EXPECT_EQ(12, r.rec.returnCodec);
    EXPECT_EQ(32000, r.rec.returnRate);
    EXPECT_EQ(0, r.rec.codec);
    EXPECT_EQ(48000, r.rec.networkRate);
}

}  // namespace

namespace {

TEST(PeerSdpText, BodiesEndingInALoneLineBreakAreParsedWithinTheBuffer) {
    const std::string head = "v=0\r\no=- 7 0 IN IP4 198.51.100.2\r\ns=x\r\nt=0 0\r\n";
    for (const char* end : {"m=audio 4000 RTP/AVP\n", "m=audio 4000 RTP/AVP\r", "m=audio 4000 RTP/AVP\r\n"}) {
        const std::string text = head + end;
        sdp_message_t* sdp = SdpParseText(text.c_str());
        ASSERT_NE(nullptr, sdp) << end;
        AgentRecord r;
        auto agent = r.makeAgent();
        EXPECT_EQ(SDP_SENDRECV, agent->ReadPeerOffer(sdp, eXosip_get_audio_media(sdp)));
        EXPECT_EQ(-1, agent->ChooseOfferedMedia(SDP_SENDRECV));
        sdp_message_free(sdp);
    }
    EXPECT_EQ(nullptr, SdpParseText("not sdp"));
    EXPECT_EQ(nullptr, SdpParseText(nullptr));
}

}  // namespace
