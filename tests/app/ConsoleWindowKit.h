// What the tests of the console inside the real main window share: the
// window started with the controller on the virtual studio, a station of
// G.722, answers to the file dialogs and message boxes, the level of a
// tone in the studio's output, and a caller of the test's own who rings a
// station that waits for calls. GUI thread; the application of the shell
// tests (shellApp) must exist.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "G722ToneStream.h"
#include "PacketCapture.h"
#include "SipCaller.h"
#include "StationProfile.h"
#include "StreamPacer.h"
#include "UdpPeer.h"

class MainWindow;
class QObject;
class QToolButton;
class VirtualAudioBackend;
class ZuzeWindow;
class ZuzeWindowForm;

namespace consolekit {

// How much of its output the studio keeps unless a test asks for more.
constexpr int kStudioSecondsKept = 4;

// Installs the virtual studio ("Studio", two channels each way) with a tone
// of frequency Hz at level (fraction of full scale) on both inputs; level 0
// gives silence. It keeps the last secondsKept of its output. Returns it
// (the audio system owns it).
VirtualAudioBackend* installToneStudio(double frequency, double level, int secondsKept = kStudioSecondsKept);

// A fresh start of the main window: built, shown, through its start-up;
// the controller then records and plays through the studio. Null when the
// start-up did not complete.
std::unique_ptr<MainWindow> startWindow();
// The window's console.
ZuzeWindow* consoleOf(MainWindow& window);

// A station of protocol with that server: G.722, mono, 48 kHz, 64 kbit/s.
StationProfile g722Station(const char* name, const QString& server, int protocol);
// An Icecast station with that server feeding the mount "/feed" (user
// "source", password "srcpass"): MP2, stereo, 48 kHz, 128 kbit/s.
StationProfile feedStation(const char* name, const QString& server);
// The station as the phone books hand it on: controller, then console.
void choose(ZuzeWindow* console, StationProfile* station);

// Answers the next file dialog (a modal dialog of Qt's own) with path, a
// file or a folder; owner keeps the answer alive.
void answerNextFileDialog(QObject* owner, const QString& path);

// The amplitude (fraction of full scale) of a tone in the studio's output
// over the last half second.
double studioOutputTone(VirtualAudioBackend* studio, double frequency);

}  // namespace consolekit

// Answers every message box that opens with its first button (or closes
// it), keeping the texts, for as long as it lives.
struct BoxAnswerer {
    QStringList texts;
    QTimer poll;
    BoxAnswerer();
};

// A test of the console in the main window on a fresh settings store: the
// studio with a tone on its inputs, the window started, every message box
// answered; at the end no box may have opened and nothing stays on air.
class ConsoleWindowTest : public ::testing::Test {
protected:
    // The studio's input tone (level 0: silence); for SetUp.
    void startOnStudio(double frequency, double level);
    void TearDown() override;
    ZuzeWindowForm& ui();

    // What the console shows of a call that is up: the call and connect
    // buttons lit, the LED green, the call's time running (on from
    // `before`), and never a message box.
    void expectWindowShowsCall(const QString& before = QStringLiteral("00:00"));
    // The studio hears the tone (judged by its frequency) within a while
    // from now: from the first moment it is heard, not after a fixed time.
    void expectStudioHears(double hz, const std::string& when);
    // The window saved as NAME.png where VEXA_SCREENSHOT_DIR says.
    void shot(const char* name);

    // How much of its output the studio keeps; a test that judges all of
    // it sets more before SetUp.
    int studioSecondsKept = consolekit::kStudioSecondsKept;
    std::unique_ptr<BoxAnswerer> boxes;
    VirtualAudioBackend* studio = nullptr;  // owned by the audio system
    std::unique_ptr<MainWindow> window;
    ZuzeWindow* console = nullptr;
};

// The media of a caller of the test's own (or of a stranger who sends to
// the program's media port): a socket on a loopback address (127.0.0.1
// unless told) that sends a G.722 tone to the program every 20 ms from
// the moment it is told where, its first packet numbered firstSequence.
// Before each packet `tune` may change the stream (its pitch, its format),
// told whether the caller has switched (setSwitched: a hold, a move to
// another format), which it takes from the next packet on. What the
// program sends back comes to socket().
class CallerMedia {
public:
    using Tune = std::function<void(vexatest::G722ToneSender& stream, bool switched)>;
    CallerMedia(double hz, uint32_t ssrc, Tune tune, const char* ip = "127.0.0.1", uint16_t firstSequence = 0)
        : socket_(ip, 0), stream_(hz, ssrc, firstSequence), tune_(std::move(tune)) {}
    int port() const { return socket_.port(); }
    const vexatest::UdpPeer& socket() const { return socket_; }
    void sendTo(const std::string& ip, int port);
    void setSwitched(bool on) { switched_ = on; }
    void stop() { pacer_.reset(); }

private:
    vexatest::UdpPeer socket_;
    vexatest::G722ToneSender stream_;
    Tune tune_;
    std::atomic<bool> switched_{false};
    std::unique_ptr<vexatest::StreamPacer> pacer_;  // stops before the stream and socket go
};

// A test of a call from a caller of the test's own to a station that waits
// for calls in the window: the studio's tone (440 Hz at half scale) on its
// inputs; the caller a SIP socket on the loopback interface, its media
// (CallerMedia) sending its tone; tshark (capture) for what the program
// sends the caller. Each step of the caller that waits for the program's
// answer runs while the window handles its events.
class CallerWindowTest : public ConsoleWindowTest {
protected:
    CallerWindowTest(double callerHz, uint32_t callerSsrc, CallerMedia::Tune tune);
    void SetUp() override;
    void TearDown() override;

    int callState() const;
    void press(QToolButton* button);
    // Now on the system clock, as the kernel stamps the packets it passes.
    static double epochNow();

    // Runs a step of the caller, which waits for the program's answer, on
    // a thread of its own while the window handles its events (its poll
    // among them); the step's result.
    int whileWindowRuns(const std::function<int()>& step);
    // A G.722 station that waits for calls and answers in the caller's
    // format, as the station editor makes one, chosen and connected: the
    // station button shows where it waits, which goes to host and port.
    void waitForCalls();
    // The caller's offer of G.722 at its media socket with that media
    // direction and version, for the test to name other formats.
    vexatest::SipCaller::Offer mediaOffer(const char* direction, int version) const;
    // The caller rings the console with the offer and the call button
    // takes the call: answered 200 and acknowledged, the caller's media
    // not yet sent.
    void ringAndAnswer(const std::string& offer);
    // The same, and the caller's tone goes in; the call is up.
    void ringAndTake(const std::string& offer);
    // The caller hangs up; the station waits on, and the caller's media
    // stop.
    void callerHangsUp();

    StationProfile station{};
    QString waiting;  // the station button's text while it waits
    std::string host;
    int port = 0;
    CallerMedia media;
    vexatest::SipCaller caller;
    vexatest::PacketCapture capture;  // what the program sends the caller
};
