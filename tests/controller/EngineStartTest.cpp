// Engine start, restart and stop through the controller: the ticker period,
// the busy gate and the signals at both edges, and many rebuilds while
// audio runs.
#include <gtest/gtest.h>

#include "AudioSystem.h"
#include "CodecId.h"
#include "ControllerFixture.h"
#include "StationProtocol.h"
#include "VirtualAudioBackend.h"
#include "VirtualStudio.h"
#include "livelib.h"

using namespace ctltest;

namespace {
// Fills in only the name and two channels, numbered 0 and 1 and labelled "1" and "2"; all other
// fields keep their defaults. The name must match an installed virtual device, as "Studio" does in
// the rebuild test.
VexaAudioDevice record(const char* name) {
    VexaAudioDevice d;
    d.name = QString::fromLatin1(name);
    d.channels.append(AudioChannel{0, QStringLiteral("1")});
    d.channels.append(AudioChannel{1, QStringLiteral("2")});
    return d;
}

// Small buffers of 64 frames make the virtual device call back often, so more callbacks fall into
// each engine rebuild. The test installs it before it builds its Controller.
void useStudio() {
    VirtualDeviceConfig d = vexatest::studioDevice();
    d.frameSize = 64;
    vexatest::installStudio(d);
}
}  // namespace

TEST(EngineStart, TickerFollowsTheCodecAndEdgesAreSignalled) {
    std::vector<bool> active, meter;  // outlive the controller, whose hang-up reports too
    Controller c;
    // A direct connection runs the lambda inside the emit, so the vectors are already filled when
    // Startlivelib or Stoplivelib returns and no event loop has to run.
    QObject::connect(&c.lib, &CZuzeLib::ZuzeActive, &c.lib, [&](bool on) { active.push_back(on); },
                     Qt::DirectConnection);
    QObject::connect(&c.lib, &CZuzeLib::StartLevelMeter, &c.lib, [&](bool on) { meter.push_back(on); },
                     Qt::DirectConnection);
    ASSERT_NE(c.lib.m_workerPending, nullptr);
    EXPECT_EQ(c.lib.m_workerPending->objectName(), QStringLiteral("workerPending"));
    // The period before any engine exists; the stop further down must bring it back to this value.
    EXPECT_EQ(c.lib.m_workerPending->interval(), 10);

    c.choose(makeStation("127.0.0.1:5004", PROTOCOL_RTP, CODEC_VUZU));
    c.lib.Startlivelib(CZuzeLib::ENGINE_START);
    ASSERT_NE(c.lib.m_engine, nullptr);
    // This codec needs the fast ticker of 1 ms, while the MP2 start below stays at 10 ms.
    EXPECT_EQ(c.lib.m_workerPending->interval(), 1);
    EXPECT_EQ(c.lib.m_init.levelTc2Ms, 300);
    EXPECT_EQ(c.lib.m_init.decodeAheadMs, 20);
    EXPECT_EQ(c.lib.m_init.pack, 11);
    EXPECT_FALSE(c.lib.m_busy.isBusy());
    c.lib.Stoplivelib();
    EXPECT_EQ(c.lib.m_engine, nullptr);
    EXPECT_EQ(c.lib.m_workerPending->interval(), 10);

    c.choose(makeStation("127.0.0.1:5004", PROTOCOL_RTP, CODEC_MP2));
    c.lib.Startlivelib(CZuzeLib::ENGINE_START);
    EXPECT_EQ(c.lib.m_workerPending->interval(), 10);
    // One entry per edge: the first start gives true, the stop false, the second start true. A
    // doubled or missing signal would change the length of the list. The controller's own hang-up
    // comes only after this check.
    EXPECT_EQ(active, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(meter, (std::vector<bool>{true, false, true}));

    // A decoder restart of a "follow caller" station asks for codec 32 again.
    StationProfile follow = makeStation("127.0.0.1:5004", PROTOCOL_RTP, CODEC_FOLLOW_CALLER);
    // The station is written directly instead of through choose, while the engine of the MP2 start
    // still runs. The codec is set to MP2 so that the check sees the restart replace it with the
    // station's value.
    c.lib.m_station = follow;
    c.lib.m_init.codec = CODEC_MP2;
    c.lib.Startlivelib(CZuzeLib::ENGINE_RESTART_RECEIVE);
    EXPECT_EQ(c.lib.m_init.codec, CODEC_FOLLOW_CALLER);

    // An in-place restart of a streaming station only restores the gain.
    c.lib.m_inputMuted = true;
    // With the engine still running, protocol and receive status are set by hand to look like a
    // streaming station in mid-flow. ENGINE_START then has to clear the mute and put the status
    // back to RECEIVE_RESET.
    c.lib.m_init.protocol = PROTOCOL_ICECAST;
    c.lib.m_init.receiveStatus = RECEIVE_FLOWING;
    c.lib.Startlivelib(CZuzeLib::ENGINE_START);
    EXPECT_FALSE(c.lib.m_inputMuted);
    EXPECT_EQ(c.lib.m_init.receiveStatus, RECEIVE_RESET);
}

TEST(EngineStart, ManyRebuildsWhileAudioRuns) {
    useStudio();
    Controller c;
    c.lib.Input = record("Studio");
    c.lib.Output = record("Studio");
    c.choose(makeStation("127.0.0.1:5004", PROTOCOL_RTP, CODEC_G722));
    c.lib.Startlivelib(CZuzeLib::ENGINE_START);
    ASSERT_EQ(c.lib.AudioOn(), AUDIO_ON_OK);
    // The call state is set by hand and no peer is dialled, so the rebuilds happen as if in the
    // middle of a call.
    c.lib.m_callButton = true;
    c.lib.m_callState = CALL_CONNECTED;
    // Each of the four ways to rebuild gets 250 rounds, always in the same order: restart sending,
    // restart receiving, start over a running engine, then a full stop and start.
    for (int i = 0; i < 1000; ++i) {
        switch (i % 4) {
            case 0:
                c.lib.Startlivelib(CZuzeLib::ENGINE_RESTART_SEND);
                break;
            case 1:
                c.lib.Startlivelib(CZuzeLib::ENGINE_RESTART_RECEIVE);
                break;
            case 2:
                c.lib.Startlivelib(CZuzeLib::ENGINE_START);
                break;
            default:
                c.lib.Stoplivelib();
                c.lib.Startlivelib(CZuzeLib::ENGINE_START);
                break;
        }
        // Whatever the round did, an engine must exist afterwards, since the next round restarts
        // it and the audio goes on running.
        ASSERT_NE(c.lib.m_engine, nullptr);
    }
    // The made-up call is taken back before the audio stops, so AudioOff does not run with the
    // state still at connected.
    c.lib.m_callState = CALL_IDLE;
    c.lib.AudioOff();
}

TEST(EngineStart, GuestNameFromTheDeviceNameWithoutAnAccount) {
    Controller c;
    c.choose(makeStation("studio@127.0.0.1", PROTOCOL_SIP));
    // The name must be empty at first, otherwise the check below could not tell that the start
    // filled it in.
    ASSERT_TRUE(c.lib.m_guestName.isEmpty());
    c.lib.Startlivelib(CZuzeLib::ENGINE_START);
    ASSERT_NE(c.lib.m_engine, nullptr);
    EXPECT_EQ(c.lib.m_guestName, controllerplatform::GetDeviceName().toUtf8());
    // Comparing C strings with EXPECT_EQ compares addresses, so the init block has to point into
    // m_guestName's own buffer. Changing m_guestName while an engine uses that pointer would leave
    // it dangling.
    EXPECT_EQ(c.lib.m_init.deviceName, c.lib.m_guestName.constData());
    // The engine goes before m_guestName is cleared, because clearing releases the buffer that
    // deviceName points into.
    c.lib.Stoplivelib();

    // With an account nothing is filled in.
    c.lib.m_guestName.clear();
    c.lib.m_defaultSipUser = "alice";
    c.lib.m_defaultSipPassword = "secret";
    c.lib.Startlivelib(CZuzeLib::ENGINE_START);
    EXPECT_TRUE(c.lib.m_guestName.isEmpty());
    EXPECT_EQ(c.lib.m_init.deviceName, nullptr);
}
