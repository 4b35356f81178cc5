/*
 * Runs the real main window against a virtual studio and a caller of the test's own, and judges it
 * by what its widgets show and what the studio captured. The setup order matters: application, box
 * answerer, studio, settings, then window. Waits go through processUntil, which polls a condition
 * until a deadline while the window's events are handled. Caller steps that block run on another
 * thread, through whileWindowRuns. TearDown takes the controller off air before it destroys the
 * window.
 */
#include "ConsoleWindowKit.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <vector>

#include "AudioSystem.h"
#include "CZuzeLib.h"
#include "CodecId.h"
#include "HeardTone.h"
#include "MainWindow.h"
#include "PeerProcess.h"
#include "TestApplication.h"
#include "ShellApp.h"
#include "StationProtocol.h"
#include "ToneAnalysis.h"
#include "VirtualAudioBackend.h"
#include "VirtualStudio.h"
#include "WaitUntil.h"
#include "ZuzeWindow.h"
#include "ZuzeWindowForm.h"
#include "StudioChannels.h"

namespace {

constexpr int kStudioRate = 48000;
// How long the console may take to show a call's state, and the studio to
// hear a tone that comes to it, on a loaded machine.
constexpr int kShownWithinMs = 10000;
constexpr int kHeardWithinMs = 10000;
const QString kGreenLed = QStringLiteral("LEDGreen");
// The call's time, minutes and seconds.
const QRegularExpression kRunningTime(QStringLiteral("^\\d\\d:\\d\\d$"));
const QString kNoTime = QStringLiteral("00:00");
constexpr int kAnswerPollMs = 20;
constexpr int kBoxPollMs = 10;
// The studio's tone of the caller tests, sent to the caller.
constexpr double kCallStudioHz = 440;
constexpr double kCallStudioLevel = 0.5;
constexpr int kCallWithinMs = 30000;  // a call set up on a loaded machine
const char* const kCallerIp = "127.0.0.1";
const QString kRinging = QStringLiteral("Incoming call from: ");
const QRegularExpression kWaiting(QStringLiteral("^Waiting for calls on (.+):(\\d+)$"));

// The application object ends with the tests, so the widgets the platform
// made for it (the incoming-call notice) are released while it still exists.
class ApplicationEnd : public testing::Environment {
public:
    void TearDown() override { vexatest::deleteTestApplication(); }
};

// The initializer registers the environment before the tests start. Google Test owns the object
// and deletes it, so nothing here may.
const testing::Environment* const environment = testing::AddGlobalTestEnvironment(new ApplicationEnd);

}  // namespace

namespace consolekit {

VirtualAudioBackend* installToneStudio(double frequency, double level, int secondsKept) {
    VirtualDeviceConfig studio = vexatest::studioKeeping(secondsKept);
    if (level > 0) {
        VirtualInputSource tone;
        tone.kind = VirtualInputSource::Kind::Tone;
        tone.frequency = frequency;
        tone.level = level;
        studio.sources = {tone, tone};
    }
    return vexatest::installStudio(studio);
}

std::unique_ptr<MainWindow> startWindow() {
    auto window = std::make_unique<MainWindow>(nullptr);
    window->show();
    if (!vexatest::processUntil([&] { return !window->starting(); })) return nullptr;
    ControlZuzeLib->Input = vexatest::studioChannels();
    ControlZuzeLib->Output = vexatest::studioChannels();
    return window;
}

ZuzeWindow* consoleOf(MainWindow& window) { return window.findChild<ZuzeWindow*>(); }

StationProfile g722Station(const char* name, const QString& server, int protocol) {
    StationProfile s;
    // Fields not set below stay zero, so mount, user and password are empty texts until
    // feedStation fills them in.
    std::memset(&s, 0, sizeof s);
    std::snprintf(s.name, sizeof s.name, "%s", name);
    std::snprintf(s.server, sizeof s.server, "%s", server.toUtf8().constData());
    s.protocol = protocol;
    s.encoder = static_cast<int8_t>(CODEC_G722);
    s.bitrate = 64000;
    s.channels = 1;
    s.sampleRate = 48000;
    s.jitterBuffer = 100;
    return s;
}

StationProfile feedStation(const char* name, const QString& server) {
    StationProfile s = g722Station(name, server, PROTOCOL_ICECAST);
    s.encoder = static_cast<int8_t>(CODEC_MP2);
    s.channels = 2;
    s.bitrate = 128000;
    std::snprintf(s.mount, sizeof s.mount, "/feed");
    std::snprintf(s.user, sizeof s.user, "source");
    std::snprintf(s.password, sizeof s.password, "srcpass");
    return s;
}

void choose(ZuzeWindow* console, StationProfile* station) {
    ControlZuzeLib->NewProfile(station);
    console->NewProfile(station, 0);
}

// Call this before the dialog opens: a modal dialog holds its caller in an event loop of its own,
// and the timer fires inside that loop. Until a file dialog is the active modal widget, a tick
// does nothing.
void answerNextFileDialog(QObject* owner, const QString& path) {
    auto* answer = new QTimer(owner);
    QObject::connect(answer, &QTimer::timeout, [answer, path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        if (QFileInfo(path).isDir()) dialog->setDirectory(path);
        dialog->selectFile(path);
        // accept is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
        answer->deleteLater();
    });
    answer->start(kAnswerPollMs);
}

double studioOutputTone(VirtualAudioBackend* studio, double frequency) {
    int channels = 0;
    const std::vector<int32_t> out = studio->capturedOutput("Studio", &channels);
    const int frames = channels > 0 ? static_cast<int>(out.size()) / channels : 0;
    // Half a second is 24000 frames. Of four seconds in stereo (192000 frames) the analysis starts
    // at sample (192000 - 24000) * 2 = 336000; a capture of 10000 frames is used whole, and an
    // empty one gives 0.
    const int count = std::min(frames, kStudioRate / 2);
    if (count <= 0) return 0;
    return vexatest::ToneAmplitude(out.data() + static_cast<size_t>(frames - count) * channels, count, channels,
                                   frequency, kStudioRate);
}

}  // namespace consolekit

BoxAnswerer::BoxAnswerer() {
    QObject::connect(&poll, &QTimer::timeout, [this] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            texts << box->text();
            if (!box->buttons().isEmpty())
                box->buttons().first()->click();
            else
                box->reject();
            // One box per tick: the click can destroy other widgets, so the rest of the list may
            // hold stale pointers. A second box is met at the next tick, 10 ms later.
            return;
        }
    });
    poll.start(kBoxPollMs);
}

// The application comes first because the answerer's timer needs it, and the answerer precedes the
// window so that a box during start-up is answered too. A failed ASSERT leaves only this function,
// so a SetUp that calls it wraps the call in ASSERT_NO_FATAL_FAILURE.
void ConsoleWindowTest::startOnStudio(double frequency, double level) {
    shellApp();
    boxes = std::make_unique<BoxAnswerer>();
    studio = consolekit::installToneStudio(frequency, level, studioSecondsKept);
    freshProgramFiles();
    {
        // The calls' media ports from a free port on, not from 5004 where
        // the calls of tests running beside this one would meet.
        QSettings store("Quorvan", "v4all");
        // The end of this block destroys the QSettings object, which writes the port out before
        // the window starts.
        store.setValue("Options/RTPPort", QString::number(vexatest::freePort(vexatest::Proto::Udp)));
    }
    window = consolekit::startWindow();
    ASSERT_NE(window, nullptr);
    console = consolekit::consoleOf(*window);
    ASSERT_NE(console, nullptr);
}

// Google Test calls this even when SetUp failed, so the pointers may still be null. Recording,
// connection and audio stop while the window exists; console points into the window and is invalid
// after the reset.
void ConsoleWindowTest::TearDown() {
    if (boxes) EXPECT_TRUE(boxes->texts.isEmpty()) << boxes->texts.join(" | ").toStdString();
    if (window && ControlZuzeLib) {
        ControlZuzeLib->Record(false);
        ControlZuzeLib->Connect(false);
        ControlZuzeLib->AudioOff();
    }
    window.reset();
}

ZuzeWindowForm& ConsoleWindowTest::ui() { return *console->form(); }

void ConsoleWindowTest::expectWindowShowsCall(const QString& before) {
    EXPECT_TRUE(ui().MicButton->isChecked());
    EXPECT_TRUE(ui().ConnectButton->isChecked());
    EXPECT_TRUE(vexatest::processUntil([&] { return ui()._LED->styleSheet().contains(kGreenLed); }, kShownWithinMs))
        << ui()._LED->styleSheet().toStdString();
    // A clock that stands still is not enough: with before at "00:07" the wait can end at "00:08".
    // "00:00" has the form of a running time too, so it is ruled out by value.
    EXPECT_TRUE(vexatest::processUntil(
        [&] {
            const QString time = ui().connectTime->text();
            return kRunningTime.match(time).hasMatch() && time != kNoTime && time != before;
        },
        kShownWithinMs))
        << ui().connectTime->text().toStdString() << ", " << before.toStdString() << " before";
    EXPECT_TRUE(boxes->texts.isEmpty()) << boxes->texts.join(" | ").toStdString();
}

void ConsoleWindowTest::expectStudioHears(double hz, const std::string& when) {
    vexatest::HeardTone heard;
    // The wait's result is not used: heard keeps the last measurement, so after a time-out
    // expectPitch judges what the studio heard last.
    vexatest::processUntil(
        [&] {
            int channels = 0;
            const std::vector<int32_t> out = studio->capturedOutput("Studio", &channels);
            heard = vexatest::toneNearEnd(vexatest::firstChannel(out, channels), kStudioRate, 0);
            return vexatest::heardAtPitch(heard, hz);
        },
        kHeardWithinMs);
    vexatest::expectPitch(heard, hz, "the studio " + when);
}

void ConsoleWindowTest::shot(const char* name) {
    if (const char* dir = std::getenv("VEXA_SCREENSHOT_DIR"))
        window->grab().save(QStringLiteral("%1/%2.png").arg(QString::fromLocal8Bit(dir), QLatin1String(name)));
}

void CallerMedia::sendTo(const std::string& ip, int port) {
    pacer_ = std::make_unique<vexatest::StreamPacer>([this, ip, port] {
        // tune_ runs before next(), so a change it makes is already in the packet sent now.
        // switched_ is read again for every packet; an empty tune_ is skipped, as calling it would
        // throw.
        if (tune_) tune_(stream_, switched_.load());
        socket_.sendTo(ip, port, stream_.next());
    });
}

CallerWindowTest::CallerWindowTest(double callerHz, uint32_t callerSsrc, CallerMedia::Tune tune)
    : media(callerHz, callerSsrc, std::move(tune)), caller(kCallerIp) {}

void CallerWindowTest::SetUp() {
    ASSERT_TRUE(vexatest::haveProgram("tshark"));
    ASSERT_NO_FATAL_FAILURE(startOnStudio(kCallStudioHz, kCallStudioLevel));
}

void CallerWindowTest::TearDown() {
    media.stop();
    ConsoleWindowTest::TearDown();
}

int CallerWindowTest::callState() const { return ControlZuzeLib->m_callState.load(); }

void CallerWindowTest::press(QToolButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

double CallerWindowTest::epochNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The step must not touch widgets, since it runs off the GUI thread. After a time-out get() still
// blocks until the step returns, so the step never outlives this call and may capture the test's
// locals by reference.
int CallerWindowTest::whileWindowRuns(const std::function<int()>& step) {
    std::future<int> result = std::async(std::launch::async, step);
    EXPECT_TRUE(vexatest::processUntil(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, kCallWithinMs));
    return result.get();
}

void CallerWindowTest::waitForCalls() {
    station = consolekit::g722Station("Studio Waiting", QStringLiteral("waitforcall"), PROTOCOL_SIP);
    station.answerMode = STATION_ANSWER_SYMMETRIC;
    consolekit::choose(console, &station);
    press(ui().ConnectButton);
    ASSERT_TRUE(ui().ConnectButton->isChecked());
    ASSERT_TRUE(vexatest::processUntil([&] { return kWaiting.match(ui().Station->text()).hasMatch(); },
                                       kCallWithinMs))
        << ui().Station->text().toStdString();
    waiting = ui().Station->text();
    const QRegularExpressionMatch shown = kWaiting.match(waiting);
    host = shown.captured(1).toStdString();
    port = shown.captured(2).toInt();
}

vexatest::SipCaller::Offer CallerWindowTest::mediaOffer(const char* direction, int version) const {
    vexatest::SipCaller::Offer o(kCallerIp, media.port(), "", direction);
    o.version = version;
    return o;
}

// The ring comes in two halves so that the button can be pressed in between: ring returns at 180
// (Ringing), and finishRing waits for the final answer. The state and the button's text can lag
// behind the 180, hence the waits.
void CallerWindowTest::ringAndAnswer(const std::string& offer) {
    ASSERT_EQ(whileWindowRuns([&] { return caller.ring(host, port, offer); }), 180);
    ASSERT_TRUE(vexatest::processUntil([&] { return callState() == CALL_INCOMING_RINGING; }, kCallWithinMs));
    EXPECT_TRUE(vexatest::processUntil([&] { return ui().Station->text().startsWith(kRinging); }))
        << ui().Station->text().toStdString();
    EXPECT_FALSE(ui().MicButton->isChecked()) << "rings until taken";
    press(ui().MicButton);
    ASSERT_EQ(whileWindowRuns([&] { return caller.finishRing(); }), 200) << "taken, not declined";
}

void CallerWindowTest::ringAndTake(const std::string& offer) {
    ASSERT_NO_FATAL_FAILURE(ringAndAnswer(offer));
    media.sendTo(caller.mediaIp(), caller.mediaPort());
    ASSERT_TRUE(vexatest::processUntil([&] { return callState() == CALL_CONNECTED; }, kCallWithinMs));
}

void CallerWindowTest::callerHangsUp() {
    EXPECT_EQ(whileWindowRuns([&] { return caller.bye(); }), 200);
    // All three must hold in the same poll, and waitForCalls must have run to fill waiting. The
    // caller's tone, if started, still flows here, so the station has to return to waiting while
    // packets arrive.
    EXPECT_TRUE(vexatest::processUntil(
        [&] { return callState() == CALL_SIP_FREE && !ui().MicButton->isChecked() && ui().Station->text() == waiting; },
        kCallWithinMs))
        << ui().Station->text().toStdString();
    media.stop();
}
