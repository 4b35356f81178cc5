// The current station and its queries, the SIP accounts handed to the
// engine, the room service links and a new audio device choice.
#include <gtest/gtest.h>

#include <QSettings>
#include <cstring>

#include "ControllerFixture.h"
#include "StationProtocol.h"

using namespace ctltest;

namespace {

void setRoomService(const char* base) {
    app();
    QSettings settings(QStringLiteral("Quorvan"), QStringLiteral("v4all"));
    if (base)
        settings.setValue(QStringLiteral("Options/RoomServiceAddress"), QString::fromLatin1(base));
    else
        settings.remove(QStringLiteral("Options/RoomServiceAddress"));
    settings.sync();
}

}  // namespace

TEST(CallQueries, LastSipResponseTexts) {
    struct Case {
        int status;
        const char* text;
    } cases[] = {
        {486, "486 Busy Here"}, {499, "499"}, {0, ""}, {-1, ""}, {503, "503 Service Unavailable"},
        {181, "181 Call Is Being Forwarded"}, {481, "481 Call/Transaction Does Not Exist"},
        {701, "701 Party Hangs Up"}, {504, "504 Server Time-out"},
    };
    Controller c;
    for (const Case& k : cases) {
        c.lib.m_lastSipStatus = k.status;
        EXPECT_EQ(c.lib.getLastSIPresponce(), QString::fromLatin1(k.text)) << k.status;
    }
}

TEST(CallQueries, RegistrarOfTheCurrentStation) {
    struct Case {
        int protocol;
        const char* user;
        const char* server;
        const char* defaultServer;
        const char* registrar;
    } cases[] = {
        {PROTOCOL_SIP, "u@H", "callee", "", "H"},
        {PROTOCOL_SIP, "u@H:5070", "callee", "", "H"},
        {PROTOCOL_SIP, "u", "u@H2:5080", "", "H2"},
        {PROTOCOL_SC_SIP, "u", "callee", "", ""},
        {PROTOCOL_SIP, "Default user", "callee", "H3:5060", "H3"},
        {PROTOCOL_SIP, "DEFAULT USER", "callee", "H3", "H3"},
        {PROTOCOL_SIP, "default user", "callee", "", ""},
        {PROTOCOL_RTP, "u@H", "u@H2", "", ""},
    };
    Controller c;
    for (const Case& k : cases) {
        StationProfile s = makeStation(k.server, k.protocol);
        std::snprintf(s.user, sizeof s.user, "%s", k.user);
        c.lib.NewProfile(&s);
        c.lib.m_defaultSipServer = k.defaultServer;
        EXPECT_EQ(c.lib.getCurrentRegSipServer(), QString::fromLatin1(k.registrar)) << k.user << " " << k.server;
    }
}

TEST(CallQueries, NewProfileTakesTheStationAndItsDeviceRates) {
    struct Case {
        int rate;
        int deviceRate;
    } cases[] = {{32000, 48000}, {96000, 96000}, {44100, 44100}, {22050, 48000}};
    Controller c;
    for (const Case& k : cases) {
        StationProfile s = makeStation("10.0.0.1:5004", PROTOCOL_RTP, 9);
        s.sampleRate = k.rate;
        s.channels = 2;
        s.bitrate = 128000;
        c.lib.NewProfile(&s);
        EXPECT_EQ(c.lib.m_init.inputRate, k.deviceRate) << k.rate;
        EXPECT_EQ(c.lib.m_init.outputRate, k.deviceRate) << k.rate;
        EXPECT_EQ(c.lib.m_init.networkRate, k.rate);
        EXPECT_EQ(c.lib.m_init.station, &c.lib.m_station);
        EXPECT_EQ(c.lib.m_init.codec, 9);
        EXPECT_EQ(c.lib.m_init.channels, 2);
        EXPECT_EQ(c.lib.m_init.bitrate, 128000);
        EXPECT_TRUE(c.lib.isCurrentStationProfile(&s));
    }
    StationProfile other = makeStation("10.0.0.1:5004", PROTOCOL_RTP, 9);
    other.bitrate = 64000;
    EXPECT_FALSE(c.lib.isCurrentStationProfile(&other));
    EXPECT_FALSE(c.lib.isCurrentStationProfile(nullptr));
}

TEST(CallQueries, DefaultAccountsReachTheEngineRecordOnlyForDefaultUserStations) {
    Controller c;
    StationProfile own = makeStation("bob@10.0.0.1", PROTOCOL_SIP);
    std::snprintf(own.user, sizeof own.user, "%s", "alice@10.0.0.2");
    c.lib.NewProfile(&own);
    c.lib.SetDefaultUser("carol", "pw", "Carol");
    EXPECT_EQ(c.lib.m_init.displayName, nullptr);
    EXPECT_NE(QByteArray(c.lib.m_init.user ? c.lib.m_init.user : ""), QByteArray("carol"));

    StationProfile byDefault = makeStation("bob@10.0.0.1", PROTOCOL_SIP);
    std::snprintf(byDefault.user, sizeof byDefault.user, "%s", "DEFAULT USER");
    c.lib.NewProfile(&byDefault);
    EXPECT_STREQ(c.lib.m_init.user, "carol");
    EXPECT_STREQ(c.lib.m_init.password, "pw");
    EXPECT_STREQ(c.lib.m_init.displayName, "Carol");
    c.lib.SetDefaultUser("dave", "pw2", "Dave");
    EXPECT_STREQ(c.lib.m_init.user, "dave");

    // The service account is only kept: a default-user station goes on
    // calling with the default SIP account.
    c.lib.SetDefaultVexaUser("service", "spw", "Service");
    EXPECT_STREQ(c.lib.m_init.user, "dave");
    EXPECT_STREQ(c.lib.m_init.password, "pw2");
    EXPECT_EQ(c.lib.m_defaultServiceUser, QByteArray("service"));
}

TEST(CallQueries, CallUserOnlyForAFreeSipStation) {
    Controller c;
    StationProfile s = makeStation("bob@10.0.0.1", PROTOCOL_SIP);
    c.lib.NewProfile(&s);
    c.lib.m_callState = CALL_CONNECTED;
    c.lib.setCallUser("eve@10.0.0.9", true);
    EXPECT_STREQ(c.lib.m_station.server, "bob@10.0.0.1");

    StationProfile rtp = makeStation("10.0.0.1:5004", PROTOCOL_RTP);
    c.lib.NewProfile(&rtp);
    c.lib.m_callState = CALL_SIP_FREE;
    c.lib.setCallUser("eve@10.0.0.9", true);
    EXPECT_STREQ(c.lib.m_station.server, "10.0.0.1:5004");

    c.lib.NewProfile(&s);
    c.lib.m_serverText = QStringLiteral("bob@10.0.0.1");
    c.lib.setCallUser("eve@10.0.0.9", true);
    EXPECT_STREQ(c.lib.m_station.server, "eve@10.0.0.9");
    EXPECT_STREQ(c.lib.m_station.description, "unsetCallUser");
    EXPECT_EQ(c.lib.m_calleeParts, QStringList({"eve", "10.0.0.9"}));
    // A text too long for the field leaves it empty rather than cut.
    c.lib.setCallUser(QString(1100, QLatin1Char('x')), false);
    EXPECT_STREQ(c.lib.m_station.server, "");

    c.lib.unsetCallUser();
    EXPECT_STREQ(c.lib.m_station.description, "");
    EXPECT_STREQ(c.lib.m_station.server, "bob@10.0.0.1");
    EXPECT_EQ(c.lib.m_calleeParts, QStringList({"bob", "10.0.0.1"}));
    c.lib.m_callState = CALL_IDLE;
}

TEST(CallQueries, RoomServiceLinksAreEncoded) {
    setRoomService("https://example.test");
    {
        Controller c;
        StationProfile s = makeStation("x", PROTOCOL_RTP);
        std::snprintf(s.name, sizeof s.name, "%s", "Studio B");
        std::snprintf(s.secureSeed, sizeof s.secureSeed, "%s", "r00m&x=1");
        c.lib.NewProfile(&s);
        EXPECT_EQ(c.lib.getManagerLink(), QStringLiteral("https://example.test/my-room/?c="));
        EXPECT_EQ(c.lib.getMixingConsoleLink(),
                  QStringLiteral("https://example.test/zuze/livecontrol.php?name=Studio%20B&code="));
        EXPECT_EQ(c.lib.getGuestInviteLink(),
                  QStringLiteral("mailto:?SUBJECT=Join 'Studio%20B'&BODY=You have been invited to join "
                                 "'Studio%20B'\n\nClick the link below\n\nhttps://example.test/connect-to/?c=r00m%26x%3D1"));
        std::snprintf(s.hostcode, sizeof s.hostcode, "%s", "h/../c?d#e");
        c.lib.NewProfile(&s);
        EXPECT_EQ(c.lib.getManagerLink(), QStringLiteral("https://example.test/my-room/?c=h%2F..%2Fc%3Fd%23e"));
    }
    setRoomService(nullptr);
    {
        Controller c;
        StationProfile s = makeStation("x", PROTOCOL_RTP);
        std::snprintf(s.hostcode, sizeof s.hostcode, "%s", "abc");
        c.lib.NewProfile(&s);
        EXPECT_EQ(c.lib.getManagerLink(), QString());
        EXPECT_EQ(c.lib.getMixingConsoleLink(), QString());
        EXPECT_EQ(c.lib.getGuestInviteLink(), QString());
    }
}

TEST(CallQueries, GuestNameAndAccessCode) {
    Controller c;
    c.lib.NewGuestName(QStringLiteral("Zoë"));
    c.lib.setAccessCode(QStringLiteral("1234"));
    EXPECT_EQ(c.lib.m_guestName, QStringLiteral("Zoë").toUtf8());
    EXPECT_EQ(c.lib.m_accessCode, QByteArray("1234"));
}

TEST(CallQueries, NewAudioIOWithoutChannelLists) {
    Controller c;
    StationProfile s = makeStation("x", PROTOCOL_RTP);
    s.sampleRate = 32000;
    c.lib.NewProfile(&s);
    VexaAudioDevice none;
    none.name = QStringLiteral("Plain");
    c.lib.NewAudioIO(QStringLiteral("CoreAudio"), none, none, 0, 0, -1);
    EXPECT_EQ(c.lib.m_init.inputDeviceChannels, 2);
    EXPECT_EQ(c.lib.m_init.outputDeviceChannels, 1);
    EXPECT_EQ(c.lib.m_init.inputRate, 48000);
    EXPECT_EQ(c.lib.m_inputBits, 32);
    EXPECT_EQ(c.lib.m_outputBits, 32);
}
