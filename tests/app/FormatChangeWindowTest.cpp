// A caller who moves the call to another format with a re-INVITE, against
// the main window as a user runs it: a G.722 station that waits for calls
// and answers in the caller's format is chosen and connected, the caller
// (a SIP socket of the test offering G.722, PCMA and PCMU, its media a
// socket that sends a paced tone) rings the console and the call button
// takes the call, which runs in G.722 with the studio hearing the caller.
// The caller then offers PCMA and PCMU only and sends PCMA (at a pitch of
// its own, so the studio is heard to follow the new packets) from the
// moment the 200 comes. The 200 names PCMA alone; the console keeps the
// call up (call button and connection lit, the LED green, the call's time
// running, no message box); the program's stream, read off the wire by
// tshark, is one stream numbered without a break from the call's first
// packet on, G.722 until the re-INVITE went and PCMA only from the 200 on,
// at 50 packets a second, its timestamps running on across the change;
// and the studio hears the caller's new tone. With VEXA_SCREENSHOT_DIR set
// the window is saved once the call runs in PCMA.
#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <string>
#include <vector>

#include "CZuzeLib.h"
#include "ConsoleWindowKit.h"
#include "G722ToneStream.h"
#include "MainWindow.h"
#include "PacketCapture.h"
#include "RtpWire.h"
#include "SipCaller.h"
#include "SipMessageText.h"
#include "TestApplication.h"
#include "WaitUntil.h"
#include "ZuzeWindow.h"
#include "ZuzeWindowForm.h"

namespace {

constexpr double kCallerHz = 1000;  // the caller's tone in G.722
constexpr double kMovedHz = 1500;   // and in PCMA, after the move
constexpr uint32_t kCallerSsrc = 0x5C6D7E8F;
constexpr int kTalkMs = 3000;
// The program's packets a second, judged from a while after the move on.
constexpr int kPacketsPerSecond = 50;
constexpr double kAfterMoveSkipSeconds = 0.5;
// How far the timestamps' step across the change of format may stray from
// the time between the packets either side of it.
constexpr double kTimestampToleranceSeconds = 0.1;
// The offers' versions: the call's and the move's.
constexpr int kCallVersion = 1;
constexpr int kMoveVersion = 2;
// The formats of the caller's first offer and of its move.
const char* const kCallFormats = "9 8 0";
const char* const kCallFormatLines = "a=rtpmap:9 G722/8000\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:0 PCMU/8000\r\n";
const char* const kMoveFormats = "8 0";
const char* const kMoveFormatLines = "a=rtpmap:8 PCMA/8000\r\na=rtpmap:0 PCMU/8000\r\n";

// The first word of an SDP's formats: the format the answer puts first.
std::string firstFormat(const std::string& formats) { return formats.substr(0, formats.find(' ')); }

// The caller's media sends its G.722 tone, and PCMA at its other pitch
// from the packet after the move on.
void moveToPcma(vexatest::G722ToneSender& stream, bool moved) {
    if (moved && stream.payloadType() != vexatest::kPcmaPayloadType) {
        stream.setPayloadType(vexatest::kPcmaPayloadType);
        stream.setHz(kMovedHz);
    }
}

class FormatChangeWindowTest : public CallerWindowTest {
protected:
    FormatChangeWindowTest() : CallerWindowTest(kCallerHz, kCallerSsrc, moveToPcma) {}

    // The caller's offer of those formats at its media socket.
    std::string offer(const char* formats, const char* formatLines, int version) const {
        vexatest::SipCaller::Offer o = mediaOffer("sendrecv", version);
        o.formats = formats;
        o.formatLines = formatLines;
        return vexatest::SipCaller::g722Offer(o);
    }
};

}  // namespace

// The caller moves a G.722 call to PCMA with a re-INVITE: the answer names
// PCMA alone, the window keeps the call up, the program's stream goes on
// in PCMA without a break in its numbering, and the studio follows the
// caller into the new format.
TEST_F(FormatChangeWindowTest, TheCallerMovesTheCallToPcmaAndTheWindowKeepsItUp) {
    ASSERT_TRUE(capture.start("udp dst port " + std::to_string(media.port()))) << capture.log();
    ASSERT_NO_FATAL_FAILURE(waitForCalls());
    // The caller rings the console with G.722, PCMA and PCMU.
    ASSERT_NO_FATAL_FAILURE(ringAndTake(offer(kCallFormats, kCallFormatLines, kCallVersion)));
    const vexatest::SdpAudio first = vexatest::SipSdpAudio(caller.lastAnswer());
    EXPECT_EQ(firstFormat(first.formats), "9") << "the call runs in G.722\n" << caller.lastAnswer();
    expectStudioHears(kCallerHz, "in the G.722 call");
    expectWindowShowsCall();

    // The move.
    const double moveSentAt = epochNow();
    double answeredAt = 0;
    ASSERT_EQ(whileWindowRuns([&] {
                  return caller.reinvite(offer(kMoveFormats, kMoveFormatLines, kMoveVersion), [&] {
                      answeredAt = epochNow();
                      media.setSwitched(true);
                  });
              }),
              200);
    const vexatest::SdpAudio moved = vexatest::SipSdpAudio(caller.lastAnswer());
    EXPECT_EQ(moved.formats, "8") << caller.lastAnswer();
    EXPECT_EQ(moved.direction, "sendrecv") << caller.lastAnswer();
    EXPECT_GT(moved.port, 0) << "the audio stays in the call";
    std::printf("the move answered %.0f ms after the re-INVITE went\n", (answeredAt - moveSentAt) * 1000);
    const QString timeAtMove = ui().connectTime->text();
    vexatest::processFor(kTalkMs);
    EXPECT_EQ(callState(), CALL_CONNECTED) << "moved, not ended";
    expectWindowShowsCall(timeAtMove);
    expectStudioHears(kMovedHz, "after the move to PCMA");
    shot("format-change-moved-to-pcma");

    // The caller hangs up; the station waits on.
    callerHangsUp();

    const std::vector<vexatest::CapturedDatagram> sent = capture.stop();
    std::vector<vexatest::CapturedDatagram> beforeMove, afterAnswer;
    size_t firstPcma = 0;  // the first PCMA datagram, 0 when none came
    for (size_t i = 0; i < sent.size(); ++i) {
        const vexatest::CapturedDatagram& d = sent[i];
        if (d.epoch < moveSentAt) beforeMove.push_back(d);
        if (d.epoch > answeredAt) afterAnswer.push_back(d);
        if (firstPcma == 0 && i > 0 && vexatest::rtpPayloadType(d.payload) == vexatest::kPcmaPayloadType)
            firstPcma = i;
    }
    ASSERT_FALSE(beforeMove.empty()) << "the program's stream before the move";
    ASSERT_FALSE(afterAnswer.empty()) << "the program's stream after the move";
    vexatest::expectOneRtpStream(beforeMove, vexatest::kG722PayloadType);
    vexatest::expectOneRtpStream(afterAnswer, vexatest::kPcmaPayloadType);
    EXPECT_EQ(vexatest::rtpSsrc(afterAnswer.front().payload), vexatest::rtpSsrc(beforeMove.front().payload))
        << "the stream goes on, not a new one";
    const double rate = vexatest::packetRate(afterAnswer, kAfterMoveSkipSeconds);
    std::printf("%zu datagrams to the caller: %zu before the move, %zu after its answer at %.1f a second\n",
                sent.size(), beforeMove.size(), afterAnswer.size(), rate);
    EXPECT_NEAR(rate, kPacketsPerSecond, kPacketsPerSecond / 5) << "PCMA at its pace";
    vexatest::expectUnbrokenNumbering(sent);
    ASSERT_GT(firstPcma, 0u) << "no PCMA to the caller";
    vexatest::StreamSilence change;
    change.resumedAt = firstPcma;
    change.seconds = sent[firstPcma].time - sent[firstPcma - 1].time;
    std::printf("%.0f ms between the last G.722 packet and the first PCMA one\n", change.seconds * 1000);
    vexatest::expectTimestampsSpan(sent, change, vexatest::kTelephonyRtpClock, kTimestampToleranceSeconds);
    press(ui().ConnectButton);
    EXPECT_EQ(callState(), CALL_IDLE);
}
