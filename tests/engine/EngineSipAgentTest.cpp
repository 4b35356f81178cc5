// The engine creates its SIP agent for the SIP protocols, hands it the SIP
// options (those given before the agent exists too) and lets it rebuild its
// call data on a restart.
#include <gtest/gtest.h>

#include <string>

#include "CodecId.h"
#include "StationProfile.h"
#include "StationProtocol.h"
#include "ZEZOZ.h"
#include "livelib.h"
#include "zuze2lib.h"

namespace {

struct Record {
    std::string server = "studio@192.0.2.10";
    initlive rec{};
    char sipServer[SIP_SHORT_TEXT] = {};
    explicit Record(int protocol) {
        rec.protocol = protocol;
        rec.codec = CODEC_G711_A;
        rec.bitrate = 64000;
        rec.networkRate = 8000;
        rec.channels = 1;
        rec.server = server.c_str();
        rec.sipServer = sipServer;
        rec.inputRate = 48000;
        rec.outputRate = 48000;
        rec.pack = 11;
    }
};

TEST(EngineSipAgent, AgentExistsOnlyForSipProtocols) {
    struct Case {
        int protocol;
        bool agent;
    };
    for (const Case& c : {Case{34, true}, Case{39, true}, Case{44, true}, Case{32, false}, Case{0, false},
                          Case{42, false}}) {
        SCOPED_TRACE(c.protocol);
        Record r(c.protocol);
        livelib engine;
        ASSERT_EQ(0, engine.Init(&r.rec));
        EXPECT_EQ(c.agent, engine.body()->sipAgent() != nullptr);
        engine.ReInit();
        EXPECT_EQ(c.agent, engine.body()->sipAgent() != nullptr);
        engine.Exit();
        EXPECT_EQ(nullptr, engine.body()->sipAgent());
    }
}

TEST(EngineSipAgent, OptionsGivenBeforeTheAgentReachIt) {
    Record r(34);
    livelib engine;
    engine.setOption(OPTION_SIP_TRANSPORT, 1);
    engine.setOption(OPTION_SIP_IPV6, 1);
    engine.setOption(OPTION_SIP_DSCP, 46);
    engine.setOption(OPTION_SIP_NAPTR_SRV, 2);
    engine.setOption(OPTION_SIP_SESSION_TIMER, 90);
    engine.setOption(OPTION_SIP_DNS_CACHE, 0);
    engine.setOption(OPTION_SIP_REINVITE, 0);
    engine.setOption(OPTION_SIP_CLEAR_MODE, 1);
    engine.setOption(OPTION_ANSWER_FORMAT, 1);  // not kept: Init computes it
    ASSERT_EQ(0, engine.Init(&r.rec));
    ZEZOZ* a = engine.body()->sipAgent();
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(SIP_PROTO_TCP, a->ipProtocol);
    EXPECT_EQ(1, a->preferIPv6);
    EXPECT_EQ(46, a->dscp);
    EXPECT_EQ(2, a->useNaptrSrv);
    EXPECT_EQ(90, a->sessionTimer);
    EXPECT_EQ(0, a->dnsCache);
    EXPECT_EQ(0, a->acceptReinvite);
    EXPECT_EQ(1, a->clearmodeOption);
    EXPECT_EQ(2, a->codecMode);  // no station: answer in the caller's format
}

TEST(EngineSipAgent, AnswerFormatFollowsTheStation) {
    for (int answerMode : {0, 1}) {
        Record r(34);
        StationProfile station{};
        station.protocol = PROTOCOL_SIP;
        station.encoder = CODEC_G711_A;
        station.sampleRate = 8000;
        station.channels = 1;
        station.answerMode = static_cast<uint8_t>(answerMode);
        snprintf(station.server, sizeof station.server, "studio@192.0.2.10");
        snprintf(station.user, sizeof station.user, "Default user");
        r.rec.station = &station;
        livelib engine;
        ASSERT_EQ(0, engine.Init(&r.rec));
        ASSERT_NE(nullptr, engine.body()->sipAgent());
        EXPECT_EQ(answerMode == 0 ? 0 : 2, engine.body()->sipAgent()->codecMode);
    }
}

TEST(EngineSipAgent, OptionsReachARunningAgent) {
    Record r(34);
    livelib engine;
    ASSERT_EQ(0, engine.Init(&r.rec));
    ZEZOZ* a = engine.body()->sipAgent();
    ASSERT_NE(nullptr, a);
    engine.setOption(OPTION_ANSWER_FORMAT, 0);
    engine.setOption(OPTION_SIP_USE_PEER, 1);
    engine.setOption(OPTION_SIP_TRANSPORT, 1);
    engine.setOption(OPTION_NO_AUDIO_TIMEOUT, 5);
    EXPECT_EQ(0, a->codecMode);
    EXPECT_TRUE(a->followPeer);
    EXPECT_EQ(SIP_PROTO_TCP, a->ipProtocol);
    // Option 4 and 22 are not kept by the engine.
    EXPECT_EQ(0, engine.body()->storedOption(OPTION_ANSWER_FORMAT));
    EXPECT_EQ(0, engine.body()->storedOption(OPTION_SIP_USE_PEER));
    EXPECT_EQ(1, engine.body()->storedOption(OPTION_SIP_TRANSPORT));
}

TEST(EngineSipAgent, RestartsRebuildTheCallData) {
    Record r(34);
    livelib engine;
    ASSERT_EQ(0, engine.Init(&r.rec));
    ZEZOZ* a = engine.body()->sipAgent();
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(0, engine.ReInit());
    EXPECT_STREQ("sip:studio@192.0.2.10", a->destinationUri);
    r.server = "other@192.0.2.11";
    r.rec.server = r.server.c_str();
    EXPECT_EQ(0, engine.RestartEncoder());
    EXPECT_STREQ("sip:other@192.0.2.11", a->destinationUri);
    r.rec.server = "";
    EXPECT_EQ(1, engine.ReInit());
    EXPECT_EQ(1, engine.RestartEncoder());
}

TEST(EngineSipAgent, InitReplacesTheAgent) {
    Record r(34);
    livelib engine;
    ASSERT_EQ(0, engine.Init(&r.rec));
    engine.body()->sipAgent()->setOption(OPTION_SIP_USE_PEER, 1);
    ASSERT_EQ(0, engine.Init(&r.rec));
    ASSERT_NE(nullptr, engine.body()->sipAgent());
    EXPECT_FALSE(engine.body()->sipAgent()->followPeer);
}

}  // namespace
