// Calls from baresip to the program, waited for and taken from the main
// window: the console's connect button, with the microphone off, registers
// the station's account with kamailio (or, without an account, makes the
// program listen for a direct call); baresip's INVITE rings on the console
// (the incoming-call codes, the station button's text, the call notice with
// its ring); the microphone button takes the call (the notice goes), and
// the audio reaches baresip and comes back at the level sent; a file chosen
// goes into the call from the press of Play on (judged by when the
// program's packets went out); hanging up keeps the station waiting for
// the next call until the connect button is released. A station whose
// destination is "autoanswer" takes the call by itself, and neither a flood
// of callers who give up (their answers neither) nor a storm of OPTIONS
// from a scanner delays the peer's hang-up.
// The station editor offers the waiting to SIP stations.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "BaresipPeer.h"
#include "CZuzeLib.h"
#include "CallUpdateCodes.h"
#include "ConsoleWindowKit.h"
#include "KamailioPeer.h"
#include "MainWindow.h"
#include "OptionsStorm.h"
#include "PacketCapture.h"
#include "RtpAudio.h"
#include "SecondCallers.h"
#include "SipCaller.h"
#include "ShellApp.h"
#include "SipAgentAddress.h"
#include "StationProfile.h"
#include "StationProtocol.h"
#include "ToneAnalysis.h"
#include "WaitUntil.h"
#include "WaveFiles.h"
#include "ZuzeWindow.h"
#include "ZuzeWindowForm.h"
#include "addstation.h"
#include "callwarning.h"
#include "xplatform.h"

namespace {

constexpr int kRate = 48000;
constexpr double kInputHz = 1000.0;     // what the studio sends
constexpr double kInputLevel = 0.25;    // -12 dBFS
constexpr double kCallerHz = 440.0;     // what baresip sends
constexpr double kFileHz = 2500.0;      // the file played into the call
constexpr double kFileLevel = 0.5;
constexpr double kLevelToleranceDb = 3.0;
constexpr double kAbsent = 0.02;        // a tone below this is not there (-34 dBFS)
constexpr int kCallTimeoutMs = 30000;
// "At once" as it holds on a loaded machine; the faults took seconds to minutes.
constexpr long long kAtOnceMs = 2000;

std::string kamailioConfig() { return vexatest::sourceDir() + "/tests/sip/data/kamailio.cfg"; }

double dB(double amplitude) { return 20.0 * std::log10(std::max(amplitude, 1e-9)); }

// Now on the system clock, as the kernel stamps the packets it passes.
double epochNow() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

// The loudest half second of a tone in audio at 16 kHz (baresip's dumps,
// decoded G.722) whose windows start between two times in seconds
// (negative ones count from its end), in quarter-second steps: a gap in
// the stream of a loaded machine lowers one measure, never all.
double loudestTone(const std::vector<int32_t>& samples, double frequency, double from, double to) {
    static_assert(vexatest::BaresipPeer::kDumpRate == vexatest::kG722Rate, "one rate");
    const int rate = vexatest::kG722Rate;
    const int count = rate / 2;
    const int total = static_cast<int>(samples.size());
    auto at = [&](double seconds) { return static_cast<int>(seconds * rate) + (seconds < 0 ? total : 0); };
    double loudest = -1;
    for (int start = at(from); start >= 0 && start + count <= std::min(total, at(to) + count); start += rate / 4)
        loudest = std::max(loudest, vexatest::ToneAmplitude(samples.data() + start, count, 1, frequency, rate));
    return loudest;
}

// The far end's media socket on 127.0.0.1: once told where, it sends a
// G.722 packet (silence) every 20 ms, and it notes when each datagram of
// the program's return stream arrives; on a thread of its own.
class MediaPeer {
public:
    using Clock = std::chrono::steady_clock;
    MediaPeer() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in me{};
        me.sin_family = AF_INET;
        me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&me), sizeof me);
        socklen_t len = sizeof me;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&me), &len);
        port_ = ntohs(me.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~MediaPeer() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    MediaPeer(const MediaPeer&) = delete;
    MediaPeer& operator=(const MediaPeer&) = delete;
    int port() const { return port_; }
    void sendTo(const std::string& ip, int port) {
        std::lock_guard<std::mutex> g(lock_);
        inet_pton(AF_INET, ip.c_str(), &to_.sin_addr);
        to_.sin_family = AF_INET;
        to_.sin_port = htons(static_cast<uint16_t>(port));
    }
    std::vector<Clock::time_point> arrivals() {
        std::lock_guard<std::mutex> g(lock_);
        return arrivals_;
    }

private:
    static constexpr int kPacketMs = 20;
    static constexpr size_t kHeader = 12;
    static constexpr size_t kG722Bytes = 160;
    void run() {
        uint8_t packet[kHeader + kG722Bytes] = {0x80, 9};
        uint16_t sequence = 0;
        uint32_t timestamp = 0;
        Clock::time_point next = Clock::now();
        while (!stop_.load()) {
            pollfd p{fd_, POLLIN, 0};
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
            if (poll(&p, 1, static_cast<int>(std::max<long long>(wait, 0))) == 1) {
                uint8_t buf[2048];
                if (recv(fd_, buf, sizeof buf, 0) > 0) {
                    std::lock_guard<std::mutex> g(lock_);
                    arrivals_.push_back(Clock::now());
                }
                continue;
            }
            next += std::chrono::milliseconds(kPacketMs);
            std::lock_guard<std::mutex> g(lock_);
            if (to_.sin_port == 0) continue;
            packet[2] = static_cast<uint8_t>(sequence >> 8);
            packet[3] = static_cast<uint8_t>(sequence++);
            for (int i = 0; i < 4; ++i) packet[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
            timestamp += 2 * kG722Bytes;
            packet[8] = 0x5E;  // the SSRC
            std::fill(packet + kHeader, packet + sizeof packet, 0xFF);
            sendto(fd_, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::mutex lock_;
    sockaddr_in to_{};
    std::vector<Clock::time_point> arrivals_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class IncomingCallsTest : public ConsoleWindowTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startOnStudio(kInputHz, kInputLevel));
        QObject::connect(ControlZuzeLib, &CZuzeLib::UpdateCall, ControlZuzeLib,
                         [this](QString text, int code) {
                             std::lock_guard<std::mutex> g(lock);
                             calls.emplace_back(text, code);
                         },
                         Qt::DirectConnection);
    }

    // A SIP station of G.722 that waits for calls (or answers them itself).
    void chooseWaitingStation(const char* server, const std::string& user) {
        station = consolekit::g722Station("Studio Waiting", server, PROTOCOL_SIP);
        std::snprintf(station.user, sizeof station.user, "%s", user.c_str());
        std::snprintf(station.password, sizeof station.password, "%s", user.empty() ? "" : "secret");
        consolekit::choose(console, &station);
    }

    bool saw(int code) {
        std::lock_guard<std::mutex> g(lock);
        for (const auto& c : calls)
            if (c.second == code) return true;
        return false;
    }
    int callState() const { return ControlZuzeLib->m_callState.load(); }

    // Where the program takes calls without a registrar: its SIP agent's address.
    static std::string programSipAddress() { return SipAgentAddress(ControlZuzeLib->m_engine); }

    double outputTone(double frequency) const { return consolekit::studioOutputTone(studio, frequency); }

    // The visible incoming-call notice, or null.
    static callwarning* callNotice() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* notice = qobject_cast<callwarning*>(w); notice && notice->isVisible()) return notice;
        return nullptr;
    }

    // A resource of the program copied into a file of the test's folder.
    std::string copiedResource(const QString& resource) {
        const std::string path = scratch.file("resource.wav");
        QFile(QString::fromStdString(path)).remove();
        EXPECT_TRUE(QFile::copy(resource, QString::fromStdString(path))) << resource.toStdString();
        return path;
    }

    // baresip dials uri; what the program sends it is captured from before
    // the call on.
    void dial(vexatest::BaresipPeer& caller, const std::string& uri) {
        ASSERT_TRUE(toCaller.start(caller.mediaFilter())) << toCaller.log();
        ASSERT_TRUE(caller.startDialling(uri)) << caller.log();
    }

    // Connect with the microphone off: the station waits.
    void waitForCalls() {
        ASSERT_TRUE(ui().ConnectButton->isVisible());
        ASSERT_FALSE(ui().MicButton->isChecked());
        ui().ConnectButton->click();
        ASSERT_TRUE(ui().ConnectButton->isChecked());
        ASSERT_TRUE(vexatest::processUntil([&] { return callState() == CALL_SIP_FREE && saw(CALLCODE_CONNECTING); },
                                           kCallTimeoutMs));
        EXPECT_FALSE(ui().MicButton->isChecked());
    }

    // baresip calls (dialled by dial); the console rings and the microphone
    // button takes the call; the audio goes both ways at level, a chosen
    // file plays into the call from the press of Play on; the program hangs
    // up and waits on.
    void ringTakeTalkAndHangUp(vexatest::BaresipPeer& caller) {
        ASSERT_TRUE(vexatest::processUntil([&] { return callState() == CALL_INCOMING_RINGING; }, kCallTimeoutMs))
            << caller.log();
        ASSERT_TRUE(vexatest::processUntil([&] { return saw(CALLCODE_INCOMING) && saw(CALLCODE_INCOMING_PROMPT); }));
        EXPECT_FALSE(saw(CALLCODE_SENDER_ADOPTED)) << "not answered by itself";
        EXPECT_TRUE(vexatest::processUntil(
            [&] { return ui().Station->text().startsWith("Incoming call from: ") || ui().Station->text().contains("bob"); }))
            << ui().Station->text().toStdString();
        EXPECT_FALSE(ui().MicButton->isChecked());
        // The call notice is up and the ring it plays is there.
        EXPECT_TRUE(vexatest::processUntil([&] { return callNotice() != nullptr; })) << "the call notice";
        EXPECT_EQ(platform.ringSource, "qrc:/files/ringtone.wav");
        EXPECT_FALSE(vexatest::SoxDecode(copiedResource(":/files/ringtone.wav")).empty()) << "a ring to play";

        ui().MicButton->click();
        ASSERT_TRUE(vexatest::processUntil([&] { return callState() == CALL_CONNECTED && saw(CALLCODE_STREAM_UP); },
                                           kCallTimeoutMs))
            << caller.log();
        EXPECT_TRUE(saw(CALLCODE_CALL_ON));
        EXPECT_TRUE(ui().MicButton->isChecked());
        EXPECT_TRUE(ui().ConnectButton->isChecked());
        EXPECT_TRUE(vexatest::processUntil([&] { return callNotice() == nullptr; })) << "the notice goes";

        // baresip's tone comes out of the studio.
        ASSERT_TRUE(vexatest::processUntil([&] { return outputTone(kCallerHz) > kAbsent; }, 10000))
            << outputTone(kCallerHz);
        // The loudest half second of two: a gap in the output of a loaded
        // machine lowers one measure, never all of them.
        double heard = 0;
        QElapsedTimer listened;
        listened.start();
        while (listened.elapsed() < 2000) {
            vexatest::processFor(100);
            heard = std::max(heard, outputTone(kCallerHz));
        }

        // A file played into the call.
        const QString file = QString::fromStdString(
            scratch.wave("Jingle.wav", 2, 16, vexatest::SineSamples(kRate * 8, 2, kRate, kFileHz, kFileLevel), kRate));
        consolekit::answerNextFileDialog(window.get(), file);
        ui().PlayFile->click();
        ASSERT_TRUE(vexatest::processUntil([&] { return ControlZuzeLib->m_playFile == file; }));
        vexatest::processFor(1000);  // chosen, it waits for Play
        const double playPressed = epochNow();
        ui().PlayButton->click();
        ASSERT_TRUE(ui().PlayButton->isChecked());
        vexatest::processFor(2500);

        // The program hangs up and stays connected, waiting.
        ui().MicButton->click();
        EXPECT_TRUE(vexatest::processUntil([&] { return callState() == CALL_SIP_FREE; }, 10000));
        ui().PlayButton->click();
        EXPECT_FALSE(ui().PlayButton->isChecked());
        EXPECT_TRUE(ui().ConnectButton->isChecked()) << "still waiting for calls";
        EXPECT_TRUE(vexatest::processUntil(
            [&] { return caller.log().find("terminated") != std::string::npos; }, 10000))
            << caller.log();
        caller.stop();

        const std::string sent = caller.sentDump();
        const std::string received = caller.receivedDump();
        ASSERT_FALSE(sent.empty()) << caller.log();
        ASSERT_FALSE(received.empty()) << caller.log();
        const std::vector<int32_t> fromCaller = vexatest::SoxDecode(sent);
        const double callerLevel = loudestTone(fromCaller, kCallerHz, 1.0, 2.0);
        EXPECT_NEAR(dB(heard), dB(callerLevel), kLevelToleranceDb) << "baresip's tone at the level it sent";
        EXPECT_GT(vexatest::SoxDecode(received).size(), 3u * vexatest::BaresipPeer::kDumpRate)
            << "baresip decoded three seconds at least";

        // The program's stream by when each packet went out, the clock the
        // press of Play was read on: the studio's tone at its level before
        // it and no file, the file at its level after it. (baresip's dump
        // leaves out whatever never came, which moves what came later
        // forward in it.)
        const std::vector<vexatest::CapturedDatagram> captured = toCaller.stop();
        std::vector<vexatest::RtpPacket> beforePlay, afterPlay;
        for (vexatest::RtpPacket& p : vexatest::RtpPacketsOfType(captured, vexatest::kG722PayloadType))
            (p.epoch < playPressed ? beforePlay : afterPlay).push_back(std::move(p));
        const std::vector<int32_t> untilPlay = vexatest::DecodeG722(beforePlay);
        const std::vector<int32_t> fromPlay = vexatest::DecodeG722(afterPlay);
        std::ostringstream counts;
        counts.precision(15);
        counts << captured.size() << " datagrams, " << beforePlay.size() << " packets before Play (at " << playPressed
               << "), " << afterPlay.size() << " after it; the first at "
               << (captured.empty() ? 0.0 : captured.front().epoch) << ", the last at "
               << (captured.empty() ? 0.0 : captured.back().epoch) << "\n" << toCaller.log();
        ASSERT_GT(untilPlay.size(), 3u * vexatest::kG722Rate / 2)
            << "a second and a half before Play at least; " << counts.str();
        ASSERT_GT(fromPlay.size(), 3u * vexatest::kG722Rate / 2)
            << "a second and a half after it at least; " << counts.str();
        EXPECT_NEAR(dB(loudestTone(untilPlay, kInputHz, 0.5, -0.5)), dB(kInputLevel), kLevelToleranceDb)
            << "the studio's tone at its level";
        EXPECT_LT(loudestTone(untilPlay, kFileHz, 0.5, -0.5), kAbsent) << "no file before it played";
        EXPECT_NEAR(dB(loudestTone(fromPlay, kFileHz, 0.5, -0.5)), dB(kFileLevel), kLevelToleranceDb)
            << "the file in the call";
    }

    // Runs a caller's step on a thread of its own while the window handles
    // its events (its poll among them); the step's result.
    int whileWindowRuns(const std::function<int()>& step) {
        std::future<int> result = std::async(std::launch::async, step);
        EXPECT_TRUE(vexatest::processUntil(
            [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, kCallTimeoutMs));
        return result.get();
    }
    // The caller calls the program's SIP address (its media at mediaPort;
    // the address goes to host and port) and the window rings, its call
    // notice up.
    void ring(vexatest::SipCaller& caller, int mediaPort) {
        const std::string address = programSipAddress();
        host = address.substr(0, address.rfind(':'));
        port = std::stoi(address.substr(address.rfind(':') + 1));
        ASSERT_EQ(whileWindowRuns([&] {
                      return caller.ring(host, port, vexatest::SipCaller::g722Offer("127.0.0.1", mediaPort));
                  }),
                  180);
        ASSERT_TRUE(vexatest::processUntil([&] { return callState() == CALL_INCOMING_RINGING && callNotice() != nullptr; }));
    }
    // The microphone button takes the ringing call: the caller has the 200
    // and the call is on air.
    void take(vexatest::SipCaller& caller) {
        ui().MicButton->click();
        ASSERT_EQ(whileWindowRuns([&] { return caller.finishRing(); }), 200) << "taken, not declined";
        ASSERT_TRUE(vexatest::processUntil([&] { return callState() == CALL_CONNECTED && ui().MicButton->isChecked(); },
                                           kCallTimeoutMs));
    }
    void ringAndTake(vexatest::SipCaller& caller, int mediaPort) {
        ASSERT_NO_FATAL_FAILURE(ring(caller, mediaPort));
        ASSERT_NO_FATAL_FAILURE(take(caller));
    }

    // An "autoanswer" station waits for calls; the caller calls it and the
    // program takes the call by itself, with the media peer's stream both
    // ways. The program's SIP address goes to host and port, the station
    // button's waiting text to waiting.
    void takeCallByItself(vexatest::SipCaller& caller, MediaPeer& media) {
        chooseWaitingStation("autoanswer", "");
        ASSERT_NO_FATAL_FAILURE(waitForCalls());
        ASSERT_TRUE(vexatest::processUntil([&] { return ui().Station->text().startsWith("Waiting for calls on "); }));
        waiting = ui().Station->text();
        const std::string address = programSipAddress();
        host = address.substr(0, address.rfind(':'));
        port = std::stoi(address.substr(address.rfind(':') + 1));
        std::future<int> answered = std::async(std::launch::async, [&] {
            return caller.call(host, port, vexatest::SipCaller::g722Offer("127.0.0.1", media.port()));
        });
        ASSERT_TRUE(vexatest::processUntil(
            [&] { return answered.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, kCallTimeoutMs));
        ASSERT_EQ(answered.get(), 200);
        media.sendTo(caller.mediaIp(), caller.mediaPort());
        ASSERT_TRUE(vexatest::processUntil(
            [&] { return callState() == CALL_CONNECTED && ui().MicButton->isChecked(); }, kCallTimeoutMs));
        ASSERT_TRUE(vexatest::processUntil([&] { return !media.arrivals().empty(); }, 10000)) << "the return stream";
    }

    // The caller's BYE ends the call at once: the console shows the station
    // waiting again, the call button is released and the return stream to
    // the peer stops.
    void hangUpShowsAtOnce(vexatest::SipCaller& caller, MediaPeer& media) {
        using Clock = std::chrono::steady_clock;
        EXPECT_EQ(caller.bye(), 200);
        const Clock::time_point bye = caller.byeSent();
        ASSERT_TRUE(vexatest::processUntil(
            [&] { return !ui().MicButton->isChecked() && ui().Station->text() == waiting && callState() == CALL_SIP_FREE; },
            60000))
            << ui().Station->text().toStdString();
        const long long shownMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - bye).count();
        EXPECT_LE(shownMs, kAtOnceMs) << "the window showed the hang-up " << shownMs << " ms after the BYE";
        EXPECT_TRUE(ui().ConnectButton->isChecked()) << "still waiting for calls";
        vexatest::processFor(1000);
        long long lastMs = 0;
        for (Clock::time_point t : media.arrivals())
            if (t > bye)
                lastMs = std::max<long long>(lastMs, std::chrono::duration_cast<std::chrono::milliseconds>(t - bye).count());
        EXPECT_LE(lastMs, kAtOnceMs) << "the return stream stops with the call";
    }

    vexatest::ScratchDir scratch{"vexa-incoming"};
    vexatest::PacketCapture toCaller;  // what the program sends baresip
    StationProfile station{};
    std::mutex lock;
    std::vector<std::pair<QString, int>> calls;
    std::string host;  // the program's SIP address once it takes calls by itself
    int port = 0;
    QString waiting;   // the station button's text while it waits
};

TEST_F(IncomingCallsTest, WithARegistrarTheCallRingsAndIsTakenWithTheMicrophone) {
    ASSERT_TRUE(vexatest::haveProgram("kamailio"));
    ASSERT_TRUE(vexatest::haveProgram("baresip"));
    vexatest::KamailioPeer kamailio(kamailioConfig());
    ASSERT_TRUE(kamailio.start()) << kamailio.log();
    const std::string registrar = "127.0.0.1:" + std::to_string(kamailio.port());
    chooseWaitingStation("waitforcall", "alice@" + registrar);

    ASSERT_NO_FATAL_FAILURE(waitForCalls());
    EXPECT_TRUE(saw(CALLCODE_REGISTERING));
    EXPECT_TRUE(kamailio.waitForContact("alice", true)) << kamailio.contacts();
    EXPECT_FALSE(saw(CALLCODE_WAITING_FOR_CALLS)) << "callers find a registered station through its registrar";

    vexatest::BaresipPeer caller(kCallerHz);
    ASSERT_NO_FATAL_FAILURE(dial(caller, "sip:alice@" + registrar));
    ASSERT_NO_FATAL_FAILURE(ringTakeTalkAndHangUp(caller));

    // Still registered; releasing the connect button unregisters.
    EXPECT_TRUE(kamailio.waitForContact("alice", true)) << kamailio.contacts();
    ui().ConnectButton->click();
    EXPECT_FALSE(ui().ConnectButton->isChecked());
    EXPECT_EQ(callState(), CALL_IDLE);
    EXPECT_TRUE(kamailio.waitForContact("alice", false)) << kamailio.contacts();
}

// Without an account the station listens on the SIP port (the next free
// one when another program holds it) and the station button says where:
// baresip dials just that, no registrar in between.
TEST_F(IncomingCallsTest, WithoutARegistrarTheProgramListensWhereItSaysAndTakesTheDirectCall) {
    ASSERT_TRUE(vexatest::haveProgram("baresip"));
    chooseWaitingStation("waitforcall", "");
    ASSERT_NO_FATAL_FAILURE(waitForCalls());
    EXPECT_FALSE(saw(CALLCODE_REGISTERING));
    EXPECT_TRUE(vexatest::processUntil([&] { return ui().Station->text().startsWith("Waiting for calls on "); }))
        << ui().Station->text().toStdString();
    const QString waiting = ui().Station->text();
    if (const char* shot = std::getenv("VEXA_SCREENSHOT_DIR"))
        window->grab().save(QStringLiteral("%1/waiting-for-calls.png").arg(QString::fromLocal8Bit(shot)));
    const QRegularExpressionMatch shown =
        QRegularExpression(QStringLiteral("^Waiting for calls on (.+):(\\d+)$")).match(waiting);
    ASSERT_TRUE(shown.hasMatch()) << waiting.toStdString();
    const std::string address = shown.captured(1).toStdString() + ":" + shown.captured(2).toStdString();
    EXPECT_EQ(address, programSipAddress()) << "where the program listens";
    const int port = shown.captured(2).toInt();
    EXPECT_GE(port, 5060);
    EXPECT_LT(port, 5060 + 100) << "the SIP port or one of the next";

    vexatest::BaresipPeer caller(kCallerHz);
    ASSERT_NO_FATAL_FAILURE(dial(caller, "sip:alice@" + address));
    ASSERT_NO_FATAL_FAILURE(ringTakeTalkAndHangUp(caller));
    EXPECT_EQ(ui().Station->text(), waiting) << "waiting again after the call";
    ui().ConnectButton->click();
    EXPECT_EQ(callState(), CALL_IDLE);
    EXPECT_TRUE(programSipAddress().empty()) << "no longer listening";
    EXPECT_EQ(ui().Station->text(), "Studio Waiting");
}

TEST_F(IncomingCallsTest, AnAutoAnswerStationTakesTheCallByItself) {
    ASSERT_TRUE(vexatest::haveProgram("baresip"));
    chooseWaitingStation("autoanswer", "");
    ASSERT_NO_FATAL_FAILURE(waitForCalls());
    const std::string address = programSipAddress();
    ASSERT_FALSE(address.empty());

    vexatest::BaresipPeer caller(kCallerHz);
    ASSERT_TRUE(caller.startDialling("sip:alice@" + address)) << caller.log();
    ASSERT_TRUE(vexatest::processUntil([&] { return callState() == CALL_CONNECTED && saw(CALLCODE_STREAM_UP); },
                                       kCallTimeoutMs))
        << caller.log();
    EXPECT_TRUE(saw(CALLCODE_SENDER_ADOPTED));
    EXPECT_FALSE(saw(CALLCODE_INCOMING)) << "no ringing";
    EXPECT_TRUE(ui().MicButton->isChecked());
    EXPECT_TRUE(vexatest::processUntil([&] { return outputTone(kCallerHz) > kAbsent; }, 10000));
    ui().ConnectButton->click();
    EXPECT_FALSE(ui().MicButton->isChecked()) << "nothing stays on air without the connection";
    EXPECT_EQ(callState(), CALL_IDLE);
}

TEST_F(IncomingCallsTest, AStationLinksConnectWaitsWithoutTheMicrophone) {
    // What the "Connect" of an added station link does (the call prompt).
    chooseWaitingStation("waitforcall", "");
    console->AutoConnectOnStart();
    EXPECT_TRUE(ui().ConnectButton->isChecked());
    EXPECT_FALSE(ui().MicButton->isChecked());
    EXPECT_TRUE(vexatest::processUntil([&] { return callState() == CALL_SIP_FREE; }));
    EXPECT_FALSE(programSipAddress().empty()) << "listening";
    ui().ConnectButton->click();
    EXPECT_EQ(callState(), CALL_IDLE);
}

TEST_F(IncomingCallsTest, StationEditorOffersWaitingForCallsToSipStations) {
    window->AddStation();
    addstation* editor = window->stationEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(vexatest::processUntil([&] { return editor->isVisible(); }));
    auto* protocol = editor->findChild<QComboBox*>("Protocol");
    auto* wait = editor->findChild<QCheckBox*>("checkUseDialPad");
    auto* server = editor->findChild<QLineEdit*>("Server");
    ASSERT_TRUE(protocol && wait && server);
    EXPECT_EQ(wait->text(), "Wait for call");
    protocol->setCurrentIndex(protocol->findData(PROTOCOL_RTP));
    EXPECT_FALSE(wait->isVisible()) << "only SIP stations wait for calls";
    protocol->setCurrentIndex(protocol->findData(PROTOCOL_SIP));
    EXPECT_TRUE(wait->isVisible());
    server->setText("bob@example.test");
    wait->click();
    EXPECT_EQ(server->text(), "waitforcall");
    wait->click();
    EXPECT_NE(server->text(), "waitforcall");
    server->setText("WaitForCall");
    EXPECT_TRUE(wait->isChecked()) << "the choice follows the destination";
    editor->findChild<QLineEdit*>("Name")->setText("Studio Waiting");
    StationProfile stored{};
    QObject::connect(editor, &addstation::AddLocalStation, editor,
                     [&](StationProfile s, int, int) { stored = s; });
    editor->findChild<QPushButton*>("OK")->click();
    EXPECT_STREQ(stored.server, "WaitForCall");
    EXPECT_EQ(stored.protocol, PROTOCOL_SIP);
}

// The station takes a call by itself; fifty callers then INVITE and CANCEL
// within a second (they all have their answers at once), and the peer's
// BYE ends the call at once: the console shows the station waiting again,
// the call button is released and the return stream to the peer stops.
TEST_F(IncomingCallsTest, AfterAFloodOfCallersWhoGiveUpThePeersHangUpShowsAtOnce) {
    ASSERT_TRUE(vexatest::haveProgram("python3"));
    MediaPeer media;
    vexatest::SipCaller caller;
    ASSERT_NO_FATAL_FAILURE(takeCallByItself(caller, media));

    // Fifty who INVITE 20 ms apart and CANCEL at once or 10 or 20 ms later.
    std::vector<int> delays;
    for (int i = 0; i < 50; ++i) delays.push_back((i % 3) * 10);
    vexatest::SecondCallers callers;
    ASSERT_TRUE(callers.start(host, port, delays, 20));
    int exitCode = -1;
    vexatest::processUntil(
        [&] {
            exitCode = callers.wait(10);
            return exitCode != -1;
        },
        60000);
    EXPECT_EQ(exitCode, 0) << callers.report();
    for (double ms : callers.answerTimesMs()) {
        EXPECT_GE(ms, 0) << "an answer that never came\n" << callers.report();
        EXPECT_LE(ms, kAtOnceMs) << callers.report();
    }
    EXPECT_EQ(callState(), CALL_CONNECTED) << "the callers ended nothing";
    EXPECT_TRUE(ui().MicButton->isChecked());

    hangUpShowsAtOnce(caller, media);
}

// The station takes a call by itself; a storm of 600 OPTIONS at 500 a
// second (what a SIP scanner sends to any public address) comes from
// another address, and the peer's BYE after it ends the call at once: the
// console shows the station waiting again, the call button is released and
// the return stream to the peer stops.
TEST_F(IncomingCallsTest, AfterAnOptionsStormThePeersHangUpShowsAtOnce) {
    MediaPeer media;
    vexatest::SipCaller caller;
    ASSERT_NO_FATAL_FAILURE(takeCallByItself(caller, media));

    // A loaded machine's UDP drops some of a burst (a socket's buffer runs
    // full while its reader waits for the processor), and a scanner sends
    // nothing twice: the storm goes on until the program answered 600, so
    // that whatever such requests could fill is full when the peer hangs up.
    constexpr int kStormAnswers = 600;
    constexpr int kQuietMs = 1000;
    constexpr int kMostRounds = 5;  // each round loses a share at most
    int answered = 0;
    for (int round = 0; round < kMostRounds && answered < kStormAnswers; ++round) {
        vexatest::OptionsStorm scanner(host, port, {kStormAnswers - answered, 500, 1, "127.0.0.3"});
        ASSERT_TRUE(scanner.ok());
        ASSERT_TRUE(vexatest::processUntil([&] { return scanner.settled(kQuietMs); }, 60000));
        answered += scanner.answers();
    }
    ASSERT_GE(answered, kStormAnswers);
    EXPECT_EQ(callState(), CALL_CONNECTED) << "the storm ended nothing";
    EXPECT_TRUE(ui().MicButton->isChecked());

    hangUpShowsAtOnce(caller, media);
}

// A caller who hangs up just as the microphone button takes the call: its
// CANCEL reaches the program before the click, with the click or just
// after it. The call ends as one whose caller gave up (or, when the 200
// went first, as one the caller hung up): no message box, the button off,
// the station waiting again; the next caller rings and is taken.
TEST_F(IncomingCallsTest, ACallerWhoHangsUpAsTheCallIsTakenLeavesNoErrorAndTheNextIsTaken) {
    chooseWaitingStation("waitforcall", "");
    ASSERT_NO_FATAL_FAILURE(waitForCalls());
    ASSERT_TRUE(vexatest::processUntil([&] { return ui().Station->text().startsWith("Waiting for calls on "); }));
    const QString waiting = ui().Station->text();
    MediaPeer media;

    // From the click to the CANCEL: before it, with it, while the button
    // shows that it is busy (events are handled then, a poll among them),
    // and while the call is taken after that.
    const int offsetsMs[] = {-10, 0, 60, 150, 200, 250, 400};
    for (int offsetMs : offsetsMs) {
        SCOPED_TRACE("CANCEL " + std::to_string(offsetMs) + " ms after the click");
        vexatest::SipCaller caller;
        ASSERT_NO_FATAL_FAILURE(ring(caller, media.port()));
        std::future<void> cancelled = caller.cancelIn(offsetMs);
        ui().MicButton->click();
        cancelled.get();
        const int answer = whileWindowRuns([&] { return caller.finishRing(); });
        EXPECT_TRUE(answer == 487 || answer == 200) << answer;
        if (answer == 200) {
            EXPECT_EQ(whileWindowRuns([&] { return caller.bye(); }), 200);
        }
        EXPECT_TRUE(vexatest::processUntil(
            [&] {
                return callState() == CALL_SIP_FREE && !ui().MicButton->isChecked() && ui().Station->text() == waiting &&
                       callNotice() == nullptr;
            },
            kCallTimeoutMs))
            << ui().Station->text().toStdString();
        EXPECT_TRUE(ui().ConnectButton->isChecked()) << "still waiting for calls";
        EXPECT_TRUE(boxes->texts.isEmpty()) << boxes->texts.join(" | ").toStdString();
    }
    if (const char* shot = std::getenv("VEXA_SCREENSHOT_DIR"))
        window->grab().save(QStringLiteral("%1/caller-gave-up-at-the-take.png").arg(QString::fromLocal8Bit(shot)));

    vexatest::SipCaller next;
    ASSERT_NO_FATAL_FAILURE(ringAndTake(next, media.port()));
    ui().MicButton->click();
    EXPECT_TRUE(vexatest::processUntil([&] { return callState() == CALL_SIP_FREE; }, kCallTimeoutMs));
}

// The peer of a call on air hangs up and another caller, from another
// address, calls at once: the window's poll reads both. The window's
// release of the call button belongs to the ended call; the new caller
// rings on (no 603) and the microphone button takes the call.
TEST_F(IncomingCallsTest, ANewCallerInThePollOfTheLastCallsByeRingsAndIsTaken) {
    chooseWaitingStation("waitforcall", "");
    ASSERT_NO_FATAL_FAILURE(waitForCalls());
    MediaPeer media;
    vexatest::SipCaller first;
    ASSERT_NO_FATAL_FAILURE(ringAndTake(first, media.port()));

    // The BYE (answered by the SIP layer) and the INVITE both come between
    // two of the window's polls.
    vexatest::SipCaller next("127.0.0.2");
    MediaPeer nextMedia;
    ASSERT_EQ(first.bye(), 200);
    std::future<int> rang = std::async(std::launch::async, [&] {
        return next.ring(host, port, vexatest::SipCaller::g722Offer("127.0.0.2", nextMedia.port()));
    });
    // The layer has taken the INVITE (its 100 Trying came) before the
    // window's next poll.
    ASSERT_TRUE(vexatest::waitUntil([&] { return next.answeredAtAll(); }, kCallTimeoutMs));
    ASSERT_TRUE(vexatest::processUntil(
        [&] { return rang.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, kCallTimeoutMs));
    ASSERT_EQ(rang.get(), 180);
    ASSERT_TRUE(vexatest::processUntil(
        [&] { return !ui().MicButton->isChecked() && callState() == CALL_INCOMING_RINGING && callNotice() != nullptr; },
        kCallTimeoutMs))
        << ui().Station->text().toStdString();
    vexatest::processFor(1000);
    EXPECT_EQ(callState(), CALL_INCOMING_RINGING) << "the new caller rings on";
    EXPECT_NE(callNotice(), nullptr);

    ASSERT_NO_FATAL_FAILURE(take(next));
    ui().MicButton->click();
    EXPECT_TRUE(vexatest::processUntil([&] { return callState() == CALL_SIP_FREE; }, kCallTimeoutMs));
}

}  // namespace
