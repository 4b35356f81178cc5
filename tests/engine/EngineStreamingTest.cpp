// The engine creates its streaming client for Icecast and Shoutcast
// stations and drives it through connect and disconnect.
#include <gtest/gtest.h>

#include <string>

#include "CodecId.h"
#include "ScriptedServer.h"
#include "livelib.h"
#include "shoutlib.h"
#include "zuze2lib.h"

using shouttest::Script;
using shouttest::ScriptedServer;

namespace {

struct Record {
    std::string server;
    initlive rec{};
    explicit Record(int protocol, const std::string& s = "127.0.0.1:1") : server(s) {
        rec.protocol = protocol;
        rec.codec = CODEC_MP2;
        rec.bitrate = 128000;
        rec.networkRate = 48000;
        rec.channels = 2;
        rec.server = server.c_str();
        rec.user = "source";
        rec.password = "hackme";
        rec.mount = "live";
        rec.description = "Studio";
        rec.streamTitle = "Title";
        rec.inputRate = 48000;
        rec.outputRate = 48000;
    }
};

}  // namespace

TEST(EngineStreaming, ClientExistsOnlyForStreamingProtocols) {
    struct Case {
        int protocol;
        bool client;
    };
    for (const Case& c : {Case{0, true}, Case{2, true}, Case{32, false}, Case{34, false}, Case{42, false}}) {
        SCOPED_TRACE(c.protocol);
        Record r(c.protocol);
        livelib engine;
        ASSERT_EQ(engine.Init(&r.rec), 0);
        EXPECT_EQ(engine.body()->streamClient() != nullptr, c.client);
        EXPECT_EQ(engine.StreamStatus(), SHOUTLIB_IDLE);
        engine.ReInit();
        EXPECT_EQ(engine.body()->streamClient() != nullptr, c.client);
        engine.Exit();
        EXPECT_EQ(engine.body()->streamClient(), nullptr);
    }
}

TEST(EngineStreaming, ConnectStartsAndConnectOffStopsTheStream) {
    ScriptedServer server(Script{{"HTTP/1.0 200 OK\r\n\r\n"}});
    Record r(0, "127.0.0.1:" + std::to_string(server.port()));
    r.rec.call.stream[0].port = 5004;
    r.rec.call.stream[1].port = 5006;
    livelib engine;
    ASSERT_EQ(engine.Init(&r.rec), 0);
    EXPECT_EQ(engine.Connect(), 0);
    EXPECT_EQ(r.rec.call.stream[0].port, -1);
    EXPECT_EQ(r.rec.call.stream[1].port, 0);
    EXPECT_EQ(engine.StreamStatus(), SHOUTLIB_STREAMING);
    EXPECT_TRUE(engine.body()->streamClient()->isConnected());
    EXPECT_EQ(engine.ConnectOff(), 0);
    EXPECT_EQ(engine.StreamStatus(), SHOUTLIB_IDLE);
    // A second Init replaces the client.
    ASSERT_EQ(engine.Init(&r.rec), 0);
    EXPECT_EQ(engine.Connect(), 0);
    EXPECT_EQ(engine.StreamStatus(), SHOUTLIB_STREAMING);
}

TEST(EngineStreaming, ConnectReturnsTheStartResult) {
    Record r(0, "");
    livelib engine;
    ASSERT_EQ(engine.Init(&r.rec), 0);
    EXPECT_EQ(engine.Connect(), SHOUTLIB_SETUP_FAILED);
}
