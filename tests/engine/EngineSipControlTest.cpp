// Connection control of a SIP station through the engine facade, with sipp
// as the far end: Connect places the call, the poll copies the negotiated
// call into the record on an answer, an incoming INVITE and a re-INVITE,
// TakeCall answers, and the SIP operations without an agent.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "CodecId.h"
#include "SIPMessage.h"
#include "SipContextPort.h"
#include "SippPeer.h"
#include "StationProtocol.h"
#include "ZEZOZ.h"
#include "eXosip2.h"
#include "livelib.h"
#include "zuze2lib.h"

namespace {

// A scenario of the SIP agent's suite.
std::string scenario(const std::string& name) { return vexatest::sourceDir() + "/tests/sip/scenarios/" + name; }

struct SipStation {
    std::string server;
    std::string localIPv4 = "127.0.0.1";
    initlive rec{};
    char sipServer[SIP_SHORT_TEXT] = {};
    explicit SipStation(const std::string& destination, int protocol = PROTOCOL_SIP) : server(destination) {
        rec.protocol = protocol;
        rec.codec = CODEC_G722;
        rec.bitrate = 64000;
        rec.networkRate = 16000;
        rec.channels = 1;
        rec.server = server.c_str();
        rec.sipServer = sipServer;
        rec.localIPv4 = localIPv4.c_str();
        rec.inputRate = 48000;
        rec.outputRate = 48000;
        rec.pack = 11;
        rec.localCall.stream[0].port = 5004;
    }
};

int eventOf(int word) { return static_cast<int16_t>(static_cast<uint32_t>(word) & 0xFFFF); }

// Polls the engine until the event comes; the word, or -1.
int pollEngine(livelib& engine, int event, int timeoutMs = 20000) {
    char name[256], text[256], user[256];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        const int word = engine.GetStatus(name, sizeof name, text, sizeof text, user, sizeof user);
        if (word != -1 && eventOf(word) == event) return word;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

TEST(EngineSipControl, ConnectCallsAndTheAnswerReachesTheRecord) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    vexatest::SippPeer callee;
    ASSERT_TRUE(callee.start(scenario("uas_call.xml"), ""));
    SipStation s("studio@127.0.0.1:" + std::to_string(callee.port()));
    livelib engine;
    ASSERT_EQ(0, engine.Init(&s.rec));
    s.rec.call.stream[0].port = 1234;
    ASSERT_EQ(0, engine.Connect());
    EXPECT_EQ(0, s.rec.call.stream[0].port);  // SIP: no call set up yet
    const int answered = pollEngine(engine, EXOSIP_CALL_ANSWERED);
    ASSERT_NE(-1, answered) << callee.log();
    EXPECT_EQ(200, answered >> 16);
    EXPECT_EQ(40000, s.rec.call.stream[0].port);
    EXPECT_STREQ("127.0.0.1", s.rec.call.stream[0].address);
    EXPECT_EQ(0, s.rec.call.stream[1].port);
    EXPECT_EQ(9, s.rec.returnCodec);
    // No incoming INVITE is pending: the record stays as it is.
    EXPECT_EQ(-1, engine.TakeCall());
    EXPECT_EQ(40000, s.rec.call.stream[0].port);
    engine.CallOff();
    EXPECT_EQ(0, callee.wait(20000)) << callee.log();
    EXPECT_EQ(0, engine.ConnectOff());
    EXPECT_FALSE(engine.body()->sipAgent()->initialised);
}

TEST(EngineSipControl, IncomingCallAndReinviteReachTheRecord) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    SipStation s("studio@127.0.0.1");
    livelib engine;
    ASSERT_EQ(0, engine.Init(&s.rec));
    ASSERT_EQ(0, engine.Register());  // no user: the agent only listens
    ZEZOZ* agent = engine.body()->sipAgent();
    ASSERT_NE(nullptr, agent);
    vexatest::SippPeer caller;
    ASSERT_TRUE(caller.start(scenario("uac_call_reinvite.xml"),
                             "127.0.0.1:" + std::to_string(vexatest::SipContextPort(agent->context))));
    ASSERT_NE(-1, pollEngine(engine, EXOSIP_CALL_INVITE)) << caller.log();
    EXPECT_EQ(40000, s.rec.call.stream[0].port);
    s.rec.call.stream[0].port = 1;  // TakeCall copies the record again
    ASSERT_EQ(0, engine.TakeCall());
    EXPECT_EQ(40000, s.rec.call.stream[0].port);
    ASSERT_NE(-1, pollEngine(engine, EXOSIP_CALL_REINVITE)) << caller.log();
    EXPECT_STREQ("127.0.0.2", s.rec.call.stream[0].address);
    EXPECT_EQ(40100, s.rec.call.stream[0].port);
    EXPECT_NE(-1, pollEngine(engine, EXOSIP_CALL_CLOSED)) << caller.log();
    EXPECT_EQ(0, caller.wait(20000)) << caller.log();
    // Nothing pending any more.
    EXPECT_EQ(-1, engine.TakeCall());
    EXPECT_EQ(0, engine.ConnectOff());
}

TEST(EngineSipControl, OperationsWithoutAgent) {
    SipStation s("studio@127.0.0.1", 32);
    livelib engine;
    ASSERT_EQ(0, engine.Init(&s.rec));
    EXPECT_EQ(-1, engine.Register());
    EXPECT_EQ(-1, engine.TakeCall());
    engine.CallOff();
    engine.CallDecline();
    presence* table = reinterpret_cast<presence*>(1);
    EXPECT_EQ(0, engine.getPresence(&table));
    EXPECT_EQ(nullptr, table);
    EXPECT_EQ(nullptr, engine.GetSIPMesssage());
    SIPMessage m{};
    EXPECT_EQ(0, engine.SendSIPMesssage(&m));
    char name[8] = "x", text[8] = "y", user[8] = "z";
    EXPECT_EQ(-1, engine.GetStatus(name, sizeof name, text, sizeof text, user, sizeof user));
    EXPECT_STREQ("", name);
    EXPECT_STREQ("", text);
    EXPECT_STREQ("", user);
}

TEST(EngineSipControl, SipStationWithoutServerCannotSendMessages) {
    SipStation s("");
    livelib engine;
    ASSERT_EQ(0, engine.Init(&s.rec));
    ASSERT_NE(nullptr, engine.body()->sipAgent());
    EXPECT_NE(nullptr, engine.GetSIPMesssage());
    SIPMessage m{};
    EXPECT_EQ(0, engine.SendSIPMesssage(&m));
    EXPECT_EQ(0, engine.ConnectOff());
}

}  // namespace
