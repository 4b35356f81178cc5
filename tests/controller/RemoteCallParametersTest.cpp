// Remote call parameters in JSON text: the text-message entry and the
// parameter change with its reports to the console.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cstring>
#include <string>

#include "CodecId.h"
#include "ControllerFixture.h"
#include "StationProtocol.h"

using namespace ctltest;

namespace {

QString message(Controller& c, const std::string& text) {
    std::string copy = text;
    return c.lib.TextMessageFromRemote(copy.data());
}

void parameters(Controller& c, const std::string& text) {
    std::string copy = text;
    c.lib.SetCallParametersFromRemote(copy.data());
}

std::vector<int> codes(Controller& c) {
    std::lock_guard<std::mutex> g(c.lock);
    std::vector<int> out;
    for (const auto& call : c.calls) out.push_back(call.second);
    return out;
}

}  // namespace

TEST(RemoteCallParameters, TextMessageResults) {
    struct Case {
        const char* text;
        const char* result;
    } cases[] = {
        {"hello", "::hello::"},
        {R"({"M":"hi","U":"guest1","N":"Guest One"})", "guest1::hi::\"Guest One\""},
        {R"("M":"hi","U":"guest1")", "guest1::hi::"},
        {R"({"U":"guest1"})", ""},
        {R"({"M":)", ""},
        {"{}", "::{}::"},
        {R"({"M":"x"} trailing:)", ""},
        {R"({"M":12,"U":"g"})", "g::12::"},
    };
    Controller c;
    for (const Case& k : cases) EXPECT_EQ(message(c, k.text), QString::fromUtf8(k.result)) << k.text;
}

TEST(RemoteCallParameters, ProtocolAndUser) {
    struct Case {
        const char* p;
        int protocol;
    } cases[] = {{"SIP", PROTOCOL_SIP}, {"srt", PROTOCOL_RTP}, {"sc-rtp", PROTOCOL_SC_RTP}, {"Sc-Sip", PROTOCOL_SC_SIP},
                 {"rtp", PROTOCOL_RTP}};
    for (const Case& k : cases) {
        Controller c;
        StationProfile s = makeStation("10.0.0.1:5004", PROTOCOL_RTP, CODEC_G722);
        std::snprintf(s.user, sizeof s.user, "%s", "someone");
        c.lib.NewProfile(&s);
        parameters(c, std::string(R"("D":"bob@10.0.0.7","P":")") + k.p + "\"");
        EXPECT_EQ(c.lib.m_station.protocol, k.protocol) << k.p;
        EXPECT_STREQ(c.lib.m_station.server, "bob@10.0.0.7");
        EXPECT_STREQ(c.lib.m_station.name, "bob@10.0.0.7");
        EXPECT_STREQ(c.lib.m_station.user, StationProtocolIsSip(k.protocol) ? "Default user" : "someone") << k.p;
    }
}

TEST(RemoteCallParameters, WithoutDestinationNothingChanges) {
    Controller c;
    StationProfile s = makeStation("10.0.0.1:5004", PROTOCOL_RTP, CODEC_G722);
    c.lib.NewProfile(&s);
    parameters(c, R"({"P":"sip","A":"MP2","S":"32000"})");
    parameters(c, "not json at all");
    EXPECT_EQ(std::memcmp(&s, &c.lib.m_station, sizeof s), 0);
    EXPECT_TRUE(codes(c).empty());
}

TEST(RemoteCallParameters, CodecRateChannelsAndBitrate) {
    Controller c;
    StationProfile s = makeStation("10.0.0.1:5004", PROTOCOL_RTP, CODEC_G722);
    c.lib.NewProfile(&s);
    parameters(c, R"("D":"10.0.0.2:5004","A":"Linear 16 bit","S":"44100","M":"4-ch")");
    EXPECT_EQ(c.lib.m_station.encoder, CODEC_L16);
    EXPECT_EQ(c.lib.m_init.codec, CODEC_L16);
    EXPECT_EQ(c.lib.m_station.sampleRate, 44100);
    EXPECT_EQ(c.lib.m_init.networkRate, 44100);
    EXPECT_EQ(c.lib.m_station.channels, 4);
    EXPECT_EQ(c.lib.m_init.channels, 4);
    // No codec of the catalogue offers six channels: "5.1" keeps the count.
    parameters(c, R"("D":"10.0.0.3:5004","M":"5.1","S":"22050")");
    EXPECT_EQ(c.lib.m_station.channels, 4);
    EXPECT_EQ(c.lib.m_station.sampleRate, 44100);
    // An unknown name and a codec that is not offered change nothing.
    parameters(c, R"("D":"10.0.0.4:5004","A":"g722")");
    parameters(c, R"("D":"10.0.0.4:5004","A":"Follow caller")");
    EXPECT_EQ(c.lib.m_station.encoder, CODEC_L16);

    parameters(c, R"("D":"10.0.0.5:5004","A":"MP2","S":"48000","M":"Stereo","B":"256000")");
    EXPECT_EQ(c.lib.m_station.encoder, CODEC_MP2);
    EXPECT_EQ(c.lib.m_station.channels, 2);
    EXPECT_EQ(c.lib.m_station.bitrate, 256000);
    EXPECT_EQ(c.lib.m_init.bitrate, 256000);
    parameters(c, R"("D":"10.0.0.5:5004","B":"12345")");
    EXPECT_EQ(c.lib.m_station.bitrate, 256000);
}

TEST(RemoteCallParameters, FollowCallerKeptOnlyForWaitingStations) {
    Controller c;
    StationProfile s = makeStation("10.0.0.1:5004", PROTOCOL_RTP, CODEC_FOLLOW_CALLER);
    c.lib.NewProfile(&s);
    parameters(c, R"("D":"0.0.0.0:5004")");
    EXPECT_EQ(c.lib.m_station.encoder, CODEC_FOLLOW_CALLER);
    EXPECT_EQ(codes(c), std::vector<int>({CALLCODE_REMOTE_DISCONNECT}));

    parameters(c, R"("D":"10.0.0.9:5004")");
    EXPECT_EQ(c.lib.m_station.encoder, CODEC_G722);
    EXPECT_EQ(c.lib.m_station.channels, 1);
    EXPECT_EQ(c.lib.m_station.sampleRate, 48000);
    EXPECT_EQ(c.lib.m_station.bitrate, 64000);
    EXPECT_EQ(c.lib.m_init.codec, CODEC_G722);
    EXPECT_EQ(c.lib.m_init.networkRate, 48000);
    EXPECT_EQ(c.lib.m_init.bitrate, 64000);
    EXPECT_EQ(c.lib.m_init.channels, 1);
}

TEST(RemoteCallParameters, ConsoleCodesInOrderAndApart) {
    // The record outlives the controller, which reports until it is gone.
    std::vector<qint64> times;
    QElapsedTimer clock;
    clock.start();
    Controller c;
    StationProfile s = makeStation("10.0.0.1:5004", PROTOCOL_RTP, CODEC_G722);
    c.lib.NewProfile(&s);
    QObject::connect(&c.lib, &CZuzeLib::UpdateCall, &c.lib, [&](QString, int) { times.push_back(clock.elapsed()); },
                     Qt::DirectConnection);
    c.lib.m_callState = CALL_CONNECTED;
    c.lib.m_callButton = true;
    parameters(c, R"("D":"10.0.0.2:5004","P":"sip")");
    c.lib.m_callButton = false;
    c.lib.m_callState = CALL_IDLE;
    EXPECT_EQ(codes(c), std::vector<int>({CALLCODE_SRT_LOST, CALLCODE_INVITE_FAILED, CALLCODE_REMOTE_DISCONNECT,
                                          CALLCODE_COMPAT_WAITING}));
    ASSERT_GE(times.size(), 4u);
    for (size_t i = 1; i < 4; ++i) EXPECT_GE(times[i] - times[i - 1], 100) << i;
}

TEST(RemoteCallParameters, ConnectedToTheSameDestinationChangesNothing) {
    Controller c;
    StationProfile s = makeStation("10.0.0.1:5004", PROTOCOL_RTP, CODEC_G722);
    c.lib.NewProfile(&s);
    c.lib.m_callState = CALL_CONNECTED;
    parameters(c, R"("D":"10.0.0.1:5004","A":"MP2")");
    c.lib.m_callState = CALL_IDLE;
    EXPECT_EQ(c.lib.m_station.encoder, CODEC_G722);
    EXPECT_TRUE(codes(c).empty());
}
