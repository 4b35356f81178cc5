// A SIP station's connect against kamailio: the free-port probe, the
// registration it starts, and an anonymous call.
#include <gtest/gtest.h>

#include "AudioSystem.h"
#include "ControllerFixture.h"
#include "KamailioPeer.h"
#include "livelib.h"
#include "StationProtocol.h"
#include "VirtualAudioBackend.h"
#include "VirtualStudio.h"
#include "StudioChannels.h"

using namespace ctltest;

TEST(SipConnect, ProbesAFreePortAndRegisters) {
    vexatest::installStudio();

    ASSERT_TRUE(vexatest::haveProgram("kamailio"));
    vexatest::KamailioPeer kamailio(vexatest::sourceDir() + "/tests/sip/data/kamailio.cfg");
    ASSERT_TRUE(kamailio.start()) << kamailio.log();

    Peer taken;  // the first configured RTP port is in use
    Controller c;
    c.lib.Input = vexatest::studioChannels();
    c.lib.Output = vexatest::studioChannels();
    c.lib.SetSIPDefaults(QString::number(taken.port()), QString(), 0, 0, 0, 0, {}, 3, 20, false);
    // The station's user names its registrar; the server text is the callee.
    StationProfile s = makeStation("dave", PROTOCOL_SIP);
    std::snprintf(s.user, sizeof s.user, "carol@127.0.0.1:%d", kamailio.port());
    std::snprintf(s.password, sizeof s.password, "secret");
    c.choose(s);

    ASSERT_EQ(c.lib.Connect(true), QString());
    EXPECT_EQ(c.lib.m_callState.load(), CALL_SIP_REGISTERING);
    EXPECT_EQ(c.lib.m_localRtpPort, taken.port() + 2);
    EXPECT_EQ(c.lib.m_countdown, 6000);
    EXPECT_TRUE(c.sawCall(QString(), CALLCODE_REGISTERING));
    EXPECT_TRUE(AudioIsOn.load());
    // The SIP events are taken by the poll, which the test does here.
    char display[256], event[256], remote[256];
    const bool registered = waitFor(
        [&] {
            c.lib.m_engine->GetStatus(display, sizeof display, event, sizeof event, remote, sizeof remote);
            return kamailio.contacts().find("carol") != std::string::npos;
        },
        30000);
    EXPECT_TRUE(registered) << kamailio.log();

    EXPECT_EQ(c.lib.Connect(false), QString());
    EXPECT_EQ(c.lib.m_callState.load(), CALL_IDLE);
    EXPECT_TRUE(c.sawCall(QString(), CALLCODE_SOCKETS_CLOSED));
    EXPECT_FALSE(AudioIsOn.load());
    EXPECT_EQ(c.lib.m_engine, nullptr);
}

TEST(SipConnect, AnAnonymousFirstInviteRingsForTheAnswerTimeOut) {
    vexatest::installStudio();
    Peer callee;  // receives the INVITE and never answers
    Controller c;
    c.lib.SetSIPDefaults(QString(), QString(), 0, 0, 0, 0, {}, 3, 45, false);
    const std::string server = "bob@127.0.0.1:" + std::to_string(callee.port());
    c.choose(makeStation(server.c_str(), PROTOCOL_SIP));
    c.lib.m_callButton = true;
    ASSERT_EQ(c.lib.Connect(true), QString());
    EXPECT_EQ(c.lib.m_callState.load(), CALL_OUTGOING_RINGING);
    EXPECT_EQ(c.lib.m_countdown, 45000);
    const std::vector<uint8_t> invite = callee.receive(10000);
    EXPECT_EQ(std::string(invite.begin(), invite.end()).rfind("INVITE ", 0), 0u);
    c.lib.m_callButton = false;
}
