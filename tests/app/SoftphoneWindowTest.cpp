// Calls with a softphone nobody here wrote, linphonec 5.1, made and taken
// in the main window as a user does: a station chosen, the console's call
// button pressed. The studio plays a tone into the call and linphone
// another; each must hear the other's at its pitch (judged by frequency in
// linphone's recording and in the studio's output), every packet the
// program sends (read off the wire by tshark) carries the payload type the
// call's SDP named, in one stream, and the console shows the call up (call
// button and connection lit, the LED green, the status tags of both
// directions) without a message box.
// A G.722 station offers 9 8 0; linphone with G.722 off (as it ships)
// answers PCMA, which the station then sends, labelled 8. linphone holds
// that call and takes it back: the program's stream stops while held and
// comes back at 50 packets a second, numbered on from the last packet
// before the hold (the number counts the packets sent, so linphone counts
// none lost) while its timestamps jump by the hold's length, and the call
// stays up. linphone calls a station that waits for calls; the call button
// takes the call.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <string>
#include <vector>

#include "CZuzeLib.h"
#include "CodecId.h"
#include "ConsoleWindowKit.h"
#include "HeardTone.h"
#include "LinphonePeer.h"
#include "MainWindow.h"
#include "PacketCapture.h"
#include "RtpWire.h"
#include "StationProfile.h"
#include "StationProtocol.h"
#include "TestApplication.h"
#include "VirtualAudioBackend.h"
#include "WaitUntil.h"
#include "WaveFiles.h"
#include "ZuzeWindow.h"
#include "ZuzeWindowForm.h"

namespace {

constexpr double kStudioHz = 440;  // the studio's tone, sent
constexpr double kStudioLevel = 0.5;
constexpr double kLinphoneHz = 1000;  // linphone's tone
constexpr int kToneFileSeconds = 120;
constexpr int kRate = 48000;
constexpr int kTalkMs = 3000;
constexpr int kCallWithinMs = 30000;  // a call set up on a loaded machine
constexpr int kShownWithinMs = 10000;
// linphone's recording fades at its end.
constexpr size_t kRecordingEndSkip = kRate / 5;
// The program's packets per second; how long linphone holds the call, and
// the least of it the wire must show without a packet (the program reads
// the hold at its next poll after linphone has its answer).
constexpr int kPacketsPerSecond = 50;
constexpr int kHeldMs = 2500;
constexpr double kSilentWhileHeldSeconds = 1.5;
constexpr double kAfterResumeSkipSeconds = 0.5;
// How far the timestamps' jump across the hold may stray from the silence
// on the wire (the send thread's own jitter).
constexpr double kTimestampToleranceSeconds = 0.5;
// The status tags of a mono call both ways: send, duplicates, receive.
const QString kMonoBothWays = QStringLiteral(" \n  \n ");

class SoftphoneWindowTest : public ConsoleWindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(vexatest::haveProgram("linphonec"));
        ASSERT_TRUE(vexatest::haveProgram("tshark"));
        ASSERT_TRUE(
            vexatest::SoxSine(scratch.file("linphone.wav"), kRate, 1, 16, false, kToneFileSeconds, kLinphoneHz));
        ASSERT_NO_FATAL_FAILURE(startOnStudio(kStudioHz, kStudioLevel));
    }

    // linphone with its tone (G.722 off, as it ships), answering calls or
    // not; tshark on what the program sends to its media port.
    void startLinphone(bool answers) {
        vexatest::LinphonePeer::Setup setup;
        setup.answers = answers;
        setup.playFile = scratch.file("linphone.wav");
        ASSERT_TRUE(linphone.start(setup)) << linphone.log();
        ASSERT_TRUE(capture.start("udp dst port " + std::to_string(linphone.rtpPort()))) << capture.log();
    }

    // A SIP station of G.722 (as the station editor makes one: it follows
    // the caller's format when called) to that server.
    void chooseStation(const char* name, const std::string& server) {
        station = consolekit::g722Station(name, QString::fromStdString(server), PROTOCOL_SIP);
        station.answerMode = STATION_ANSWER_SYMMETRIC;
        consolekit::choose(console, &station);
    }

    void press(QToolButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    int callState() const { return ControlZuzeLib->m_callState.load(); }
    bool callUp() const {
        return callState() == CALL_CONNECTED && linphone.count(vexatest::LinphonePeer::kMediaUp) >= 1;
    }

    // The call button calls linphone, which answers.
    void callLinphone() {
        chooseStation("Linphone", linphone.uri().substr(std::string("sip:").size()));
        press(ui().MicButton);
        ASSERT_TRUE(ui().MicButton->isChecked());
        ASSERT_TRUE(vexatest::processUntil([&] { return callUp(); }, kCallWithinMs)) << linphone.log();
    }

    // What the console shows of a call that is up (ConsoleWindowTest),
    // with a mono stream each way in the status tags.
    void expectWindowShowsMonoCall() {
        expectWindowShowsCall();
        EXPECT_TRUE(vexatest::processUntil([&] { return ui().status_label->text() == kMonoBothWays; }, kShownWithinMs))
            << ui().status_label->text().toStdString();
    }

    // The call button hangs up; linphone sees the call end.
    void hangUp() {
        press(ui().MicButton);
        EXPECT_FALSE(ui().MicButton->isChecked());
        EXPECT_TRUE(vexatest::processUntil(
            [&] { return callState() < CALL_CONNECTED && linphone.count(vexatest::LinphonePeer::kEnded) >= 1; },
            kCallWithinMs))
            << linphone.log();
    }

    void expectLinphoneHeard(const std::string& when) {
        vexatest::expectPitch(vexatest::toneNearEnd(linphone.heard(kRate), kRate, kRecordingEndSkip), kStudioHz,
                              "linphone " + when);
    }

    vexatest::ScratchDir scratch{"vexa-softphone-window"};
    vexatest::LinphonePeer linphone;
    vexatest::PacketCapture capture;
    StationProfile station{};
};

}  // namespace

// linphone answers the G.722 station's offer of 9 8 0 with PCMA: the
// station sends PCMA labelled 8, and linphone hears the studio's tone, not
// G.722 frames played as PCMA.
TEST_F(SoftphoneWindowTest, TheCallButtonCallsLinphoneWhichAnswersPcmaAndHearsTheStudio) {
    ASSERT_NO_FATAL_FAILURE(startLinphone(true));
    ASSERT_NO_FATAL_FAILURE(callLinphone());
    vexatest::processFor(kTalkMs);
    expectWindowShowsMonoCall();
    EXPECT_EQ(ui().Station->text(), "Linphone") << "the station called";
    EXPECT_EQ(ControlZuzeLib->m_init.codec, CODEC_G711_A) << "the codec sent, as the console has it";
    EXPECT_EQ(ControlZuzeLib->m_init.returnCodec, CODEC_G711_A) << "the codec received";
    shot("softphone-call-answered-in-pcma");
    expectStudioHears(kLinphoneHz, "in the call");

    ASSERT_NO_FATAL_FAILURE(hangUp());
    EXPECT_TRUE(vexatest::processUntil([&] { return callState() == CALL_IDLE && !ui().ConnectButton->isChecked(); }))
        << "the connection the call made ends with it";
    EXPECT_EQ(ui().Station->text(), "Linphone");
    EXPECT_EQ(ui()._LED->styleSheet(), "QPushButton{image: url(:/LEDGray);}");
    EXPECT_GT(vexatest::expectOneRtpStream(capture.stop(), 8), static_cast<size_t>(kPacketsPerSecond));
    expectLinphoneHeard("in the call");
}

// linphone holds the call and takes it back: the wire shows the program's
// stream silent while held and back at 50 packets a second after, its
// numbers unbroken across the hold and its timestamps ahead by the hold's
// length; the console shows the call up throughout, never an error.
TEST_F(SoftphoneWindowTest, LinphoneHoldsAndResumesTheCallAndTheWindowKeepsItUp) {
    ASSERT_NO_FATAL_FAILURE(startLinphone(true));
    ASSERT_NO_FATAL_FAILURE(callLinphone());
    vexatest::processFor(kTalkMs / 2);
    ASSERT_TRUE(linphone.pause());
    ASSERT_TRUE(vexatest::processUntil([&] { return linphone.count(vexatest::LinphonePeer::kPaused) >= 1; },
                                       kCallWithinMs))
        << linphone.log();
    vexatest::processFor(kHeldMs);
    EXPECT_EQ(callState(), CALL_CONNECTED) << "held, not ended";
    EXPECT_TRUE(ui().MicButton->isChecked());
    EXPECT_TRUE(boxes->texts.isEmpty()) << boxes->texts.join(" | ").toStdString();
    ASSERT_TRUE(linphone.resume());
    ASSERT_TRUE(vexatest::processUntil([&] { return linphone.count(vexatest::LinphonePeer::kMediaUp) >= 2; },
                                       kCallWithinMs))
        << linphone.log();
    vexatest::processFor(kTalkMs);
    EXPECT_EQ(callState(), CALL_CONNECTED);
    expectWindowShowsMonoCall();
    expectStudioHears(kLinphoneHz, "after the resume");

    ASSERT_NO_FATAL_FAILURE(hangUp());
    const std::vector<vexatest::CapturedDatagram> sent = capture.stop();
    vexatest::expectOneRtpStream(sent, 8);
    const vexatest::StreamSilence held = vexatest::longestSilence(sent);
    EXPECT_GT(held.seconds, kSilentWhileHeldSeconds) << "nothing is sent to a peer that holds the call";
    EXPECT_NEAR(vexatest::packetRate(held.after, kAfterResumeSkipSeconds), kPacketsPerSecond, kPacketsPerSecond / 5)
        << "the stream is back";
    vexatest::expectUnbrokenNumbering(sent);
    vexatest::expectTimestampsSpan(sent, held, vexatest::kTelephonyRtpClock, kTimestampToleranceSeconds);
    expectLinphoneHeard("after the resume");
}

// linphone calls a station that waits for calls: the console rings, the
// call button takes the call, each hears the other; hung up, the station
// waits on.
TEST_F(SoftphoneWindowTest, LinphoneCallsAWaitingStationAndTheCallButtonTakesTheCall) {
    ASSERT_NO_FATAL_FAILURE(startLinphone(false));
    chooseStation("Studio Waiting", "waitforcall");
    press(ui().ConnectButton);
    ASSERT_TRUE(ui().ConnectButton->isChecked());
    ASSERT_TRUE(vexatest::processUntil([&] { return ui().Station->text().startsWith("Waiting for calls on "); },
                                       kCallWithinMs))
        << ui().Station->text().toStdString();
    const QString waiting = ui().Station->text();
    const QRegularExpressionMatch shown =
        QRegularExpression(QStringLiteral("^Waiting for calls on (.+:\\d+)$")).match(waiting);
    ASSERT_TRUE(shown.hasMatch()) << waiting.toStdString();

    ASSERT_TRUE(linphone.call("sip:studio@" + shown.captured(1).toStdString()));
    ASSERT_TRUE(vexatest::processUntil([&] { return callState() == CALL_INCOMING_RINGING; }, kCallWithinMs))
        << linphone.log();
    EXPECT_TRUE(vexatest::processUntil([&] { return ui().Station->text() == "Incoming call from: linphone"; }))
        << ui().Station->text().toStdString();
    EXPECT_FALSE(ui().MicButton->isChecked()) << "rings until taken";
    press(ui().MicButton);
    ASSERT_TRUE(vexatest::processUntil([&] { return callUp(); }, kCallWithinMs)) << linphone.log();
    vexatest::processFor(kTalkMs);
    expectWindowShowsMonoCall();
    EXPECT_EQ(ui().Station->text(), "linphone") << "the caller";
    // linphone offers Opus first; the station follows the caller.
    EXPECT_EQ(ControlZuzeLib->m_init.codec, CODEC_OPUS_AUDIO);
    expectStudioHears(kLinphoneHz, "in the call");

    ASSERT_NO_FATAL_FAILURE(hangUp());
    EXPECT_TRUE(ui().ConnectButton->isChecked()) << "still waiting for calls";
    EXPECT_TRUE(vexatest::processUntil([&] { return ui().Station->text() == waiting; }))
        << ui().Station->text().toStdString();
    EXPECT_GT(vexatest::expectOneRtpStream(capture.stop(), 96), static_cast<size_t>(kPacketsPerSecond));
    expectLinphoneHeard("in the call");
    press(ui().ConnectButton);
    EXPECT_EQ(callState(), CALL_IDLE);
}
