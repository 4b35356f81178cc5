// A caller who holds the call and takes it back with UPDATEs (RFC 3311)
// rather than re-INVITEs, against the main window as a user runs it: a
// station that waits for calls is chosen and connected, the caller (a SIP
// socket of the test with a G.722 offer, its media a socket that sends a
// paced G.722 tone) rings the console and the call button takes the call.
// The UPDATE that holds (sendonly) is answered 200 with SDP saying
// recvonly; the console keeps the call up (call button and connection
// lit, the LED green, the call's time running, no message box) and plays
// the caller's music on hold, while nothing goes to the caller (read off
// the wire by tshark). The UPDATE that takes the call back (sendrecv) is
// answered 200 sendrecv: the program's stream comes back at 50 packets a
// second, numbered on from the last packet before the hold (the number
// counts the packets sent) with its timestamps ahead by the hold's length,
// and the studio hears the caller's tone again. With VEXA_SCREENSHOT_DIR
// set the window is saved while the call is held.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <string>
#include <vector>

#include "CZuzeLib.h"
#include "ConsoleWindowKit.h"
#include "G722ToneStream.h"
#include "HeardTone.h"
#include "MainWindow.h"
#include "PacketCapture.h"
#include "RtpWire.h"
#include "SipCaller.h"
#include "SipMessageText.h"
#include "TestApplication.h"
#include "VirtualAudioBackend.h"
#include "WaitUntil.h"
#include "ZuzeWindow.h"
#include "ZuzeWindowForm.h"

namespace {

constexpr double kCallerHz = 1000;     // the caller's tone
constexpr double kHoldMusicHz = 2000;  // what the caller sends while it holds the call
constexpr uint32_t kCallerSsrc = 0x4A5B6C7D;
constexpr int kTalkMs = 3000;
// How long the caller holds the call. The program stops its stream at the
// poll after the hold's answer; on a loaded machine that may take this
// long, and from then until the resume's UPDATE went nothing may go out.
constexpr int kHeldMs = 3000;
constexpr double kHoldTakesEffectSeconds = 1.0;
// The least of the hold the wire must show without a packet.
constexpr double kSilentWhileHeldSeconds = kHeldMs / 1000.0 - kHoldTakesEffectSeconds;
// The program's packets a second, judged from a while after the resume on.
constexpr int kPacketsPerSecond = 50;
constexpr double kAfterResumeSkipSeconds = 0.5;
// How far the timestamps' jump across the hold may stray from the silence
// on the wire.
constexpr double kTimestampToleranceSeconds = 0.5;
// The offers' versions: the call's, the hold's and the resume's.
constexpr int kCallVersion = 1;
constexpr int kHoldVersion = 2;
constexpr int kResumeVersion = 3;

// The caller's media sends its tone, and its music on hold instead while
// it holds the call.
void playOnHold(vexatest::G722ToneSender& stream, bool holding) { stream.setHz(holding ? kHoldMusicHz : kCallerHz); }

class HoldByUpdateWindowTest : public CallerWindowTest {
protected:
    HoldByUpdateWindowTest() : CallerWindowTest(kCallerHz, kCallerSsrc, playOnHold) {}

    // The caller's offer at its media socket, with the direction given.
    std::string offer(const char* direction, int version) const {
        return vexatest::SipCaller::g722Offer(mediaOffer(direction, version));
    }

    // The caller's UPDATE with the offer while the window runs; the
    // answer's status. The caller's media holds the call (or takes it
    // back) the moment the answer comes, as a phone that switches at the
    // answer does.
    int update(const std::string& offer, bool hold) {
        return whileWindowRuns([&] { return caller.update(offer, [&] { media.setSwitched(hold); }); });
    }
};

}  // namespace

TEST_F(HoldByUpdateWindowTest, TheCallerHoldsAndResumesWithUpdatesAndTheWindowKeepsTheCallUp) {
    ASSERT_TRUE(capture.start("udp dst port " + std::to_string(media.port()))) << capture.log();
    ASSERT_NO_FATAL_FAILURE(waitForCalls());
    // The caller rings the console; the call button takes the call.
    ASSERT_NO_FATAL_FAILURE(ringAndTake(offer("sendrecv", kCallVersion)));
    expectStudioHears(kCallerHz, "in the call");
    expectWindowShowsCall();

    // The hold.
    ASSERT_EQ(update(offer("sendonly", kHoldVersion), true), 200);
    const double heldAt = epochNow();
    const vexatest::SdpAudio held = vexatest::SipSdpAudio(caller.lastAnswer());
    EXPECT_EQ(held.direction, "recvonly") << caller.lastAnswer();
    EXPECT_GT(held.port, 0) << "the audio stays in the call";
    QElapsedTimer holding;
    holding.start();
    const QString timeAtHold = ui().connectTime->text();
    expectWindowShowsCall(timeAtHold);
    EXPECT_EQ(callState(), CALL_CONNECTED) << "held, not ended";
    shot("hold-by-update-held");
    vexatest::processFor(std::max<int>(0, kHeldMs - static_cast<int>(holding.elapsed())));
    expectStudioHears(kHoldMusicHz, "while the caller holds the call");
    EXPECT_EQ(callState(), CALL_CONNECTED);
    EXPECT_TRUE(ui().MicButton->isChecked());
    EXPECT_TRUE(ui().ConnectButton->isChecked());

    // The resume.
    const double resumeSentAt = epochNow();
    ASSERT_EQ(update(offer("sendrecv", kResumeVersion), false), 200);
    const vexatest::SdpAudio resumed = vexatest::SipSdpAudio(caller.lastAnswer());
    EXPECT_EQ(resumed.direction, "sendrecv") << caller.lastAnswer();
    const QString timeAtResume = ui().connectTime->text();
    vexatest::processFor(kTalkMs);
    EXPECT_EQ(callState(), CALL_CONNECTED);
    expectWindowShowsCall(timeAtResume);
    expectStudioHears(kCallerHz, "after the resume");

    // The caller hangs up; the station waits on.
    callerHangsUp();

    const std::vector<vexatest::CapturedDatagram> sent = capture.stop();
    vexatest::expectOneRtpStream(sent, vexatest::kG722PayloadType);
    std::vector<vexatest::CapturedDatagram> whileHeld, afterResume;
    for (const vexatest::CapturedDatagram& d : sent) {
        if (d.epoch > heldAt + kHoldTakesEffectSeconds && d.epoch < resumeSentAt) whileHeld.push_back(d);
        if (d.epoch > resumeSentAt) afterResume.push_back(d);
    }
    EXPECT_TRUE(whileHeld.empty()) << whileHeld.size() << " datagrams to the caller while it held the call";
    EXPECT_NEAR(vexatest::packetRate(afterResume, kAfterResumeSkipSeconds), kPacketsPerSecond,
                kPacketsPerSecond / 5)
        << "the stream is back";
    vexatest::expectUnbrokenNumbering(sent);
    const vexatest::StreamSilence silence = vexatest::longestSilence(sent);
    EXPECT_GT(silence.seconds, kSilentWhileHeldSeconds) << "the hold, on the wire";
    vexatest::expectTimestampsSpan(sent, silence, vexatest::kTelephonyRtpClock, kTimestampToleranceSeconds);
    press(ui().ConnectButton);
    EXPECT_EQ(callState(), CALL_IDLE);
}
