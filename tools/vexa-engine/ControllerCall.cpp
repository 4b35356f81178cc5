#include "ControllerCall.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "CZuzeLib.h"
#include "ControllerKeys.h"
#include "ControllerMedia.h"
#include "ControllerSession.h"
#include "ControllerStream.h"
#include "SipStatus.h"
#include "StationProtocol.h"
#include "VirtualAudioBackend.h"
#include "VirtualWavFiles.h"
#include "ZEZOZ.h"
#include "EngineProbes.h"
#include "livelib.h"

namespace {

using namespace driver;

constexpr int kRegisterRetries = 3;
constexpr int kPayloadTypes = 128;
constexpr uint8_t kPayloadTypeMask = 0x7F;
constexpr int kRtpHeaderBytes = 12;

int payloadTypeOf(const uint8_t* datagram, int length) {
    return length >= kRtpHeaderBytes ? datagram[1] & kPayloadTypeMask : -1;
}

// Datagrams counted by RTP payload type, from any thread.
struct TypeCounts {
    std::atomic<long long> byType[kPayloadTypes] = {};
    std::atomic<long long> other{0};
    std::atomic<long long> all{0};
    std::atomic<long long> bytes{0};
    void add(const uint8_t* datagram, int length) {
        all.fetch_add(1, std::memory_order_relaxed);
        bytes.fetch_add(length, std::memory_order_relaxed);
        const int type = payloadTypeOf(datagram, length);
        if (type >= 0)
            byType[type].fetch_add(1, std::memory_order_relaxed);
        else
            other.fetch_add(1, std::memory_order_relaxed);
    }
    void print(const char* name) const {
        for (int type = 0; type < kPayloadTypes; ++type) {
            const long long n = byType[type].load();
            if (n > 0) std::printf("%s_pt%d=%lld\n", name, type, n);
        }
    }
};

// A UDP port no socket holds at the moment; 0 when none could be had.
int freeUdpPort() {
    QUdpSocket probe;
    if (!probe.bind(QHostAddress(QHostAddress::AnyIPv4), 0, QAbstractSocket::DontShareAddress)) return 0;
    return probe.localPort();
}

// The console's side of one session.
class Session {
public:
    explicit Session(const EngineDriverOptions& o) : options(o) {
        QObject::connect(&lib, &CZuzeLib::UpdateCall, &lib, [this](QString text, int code) { onUpdate(text, code); });
        if (!options.localIp.empty()) lib.setLocalAddress(QString::fromStdString(options.localIp));
        lib.setReceiveObserver([this](const uint8_t* data, int size, int result) {
            received.add(data, size);
            const int index = result - kFirstResult;
            if (index >= 0 && index < kResultKinds) results[index].fetch_add(1, std::memory_order_relaxed);
        });
        lib.setSendObserver([this](const uint8_t* data, int size) { sent.add(data, size); });
    }
    ~Session() {
        lib.Connect(false);
        lib.AudioOff();
        if (options.stats && !sending) printStats();
        std::fflush(stdout);
    }

    // A station sending to --send-to: the station's server is the peer,
    // Connect does what it does for the station's kind (binds the RTP
    // sockets, the video ones of an AV kind, one per source address of an
    // sc- kind, joins a multicast receiver's group, or leaves the transport
    // to the engine), the call button switches the audio on. Ends once the
    // device captured `frames` input frames.
    int RunSend(const StationProfile& chosen, int deviceRate, int64_t frames, VirtualAudioBackend& backend,
                std::string& error) {
        sending = true;
        station = chosen;
        std::snprintf(station.server, sizeof station.server, "%s", options.sendTo.c_str());
        // --dtmf and --talkback: the device runs at one rate both ways.
        keys = std::make_unique<ControllerKeys>(options, deviceRate, deviceRate);
        keys->Attach(lib);
        // --output: what the play-out entry returns, as many frames as the
        // device captures (both run at the device's rate).
        if (!playOut.Open(options.outputFile, deviceRate, frames, error)) return kExitFailure;
        if (playOut.isOpen() || keys->hasTalkback())
            lib.setPlayOutObserver([this](const int32_t* played, int count, int channels, int) {
                // Called while the engine is held: it is the running one.
                keys->AfterPlay(lib.m_engine, count);
                playOut.Write(played, count, channels);
            });
        TakeInputAsItIs(lib, options);
        media = std::make_unique<ControllerMedia>(lib, options);
        if (!media->Prepare(error)) return kExitFailure;
        console.SetUp(station);
        QElapsedTimer clock;
        clock.start();
        if (!Finish(lib.Connect(true), error) || !Finish(lib.Mic(true), error) || !media->Start(error))
            return kExitFailure;
        if (options.fast || options.pace != 1.0) {
            if (!stepSend(deviceRate, options.blockFrames, frames, backend, error)) return kExitFailure;
        } else if (!waitForCapture(deviceRate, frames, backend, error)) {
            return kExitFailure;
        }
        return endSend(clock, backend, error);
    }

    // Real time: the device's clock captures; the session waits until it
    // captured `frames` frames.
    bool waitForCapture(int deviceRate, int64_t frames, VirtualAudioBackend& backend, std::string& error) {
        ConnectionPoll poll(lib);
        CaptureWatch capture(backend);
        while (capture.captured() < frames) {
            // Sleeps on the event loop until the device is due to have
            // captured the rest, at most until the next 100 ms poll: a send
            // wakes about ten times a second, not at every look.
            const int64_t dueMs = (frames - capture.captured()) * 1000 / deviceRate + 1;
            WaitOnEvents(std::min<int64_t>(dueMs, poll.UntilDue()));
            poll.Run();
            if (console.BoxShown(error) || media->Failed(error) || !capture.Look(error)) return false;
        }
        return true;
    }

    // Faster or slower than real time: the session runs the device's
    // periods itself, input then output as the device's clock does. With
    // --fast (or a pace above real time) the encoder sets the pace when it
    // falls behind, as its ring of blocks would overflow; with --pace the
    // periods are due at that many times real time.
    bool stepSend(int deviceRate, int blockFrames, int64_t frames, VirtualAudioBackend& backend,
                  std::string& error) {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        // A recording or a playback goes at most kFastMediaPace times real
        // time: the record and play threads keep up with that.
        double pace = options.pace;
        if (media->active() && (options.fast || pace > kFastMediaPace)) pace = kFastMediaPace;
        const bool paced = !options.fast || media->active();
        ConnectionPoll poll(lib);
        QElapsedTimer stalled;
        stalled.start();
        int64_t captured = 0;
        while (captured < frames) {
            poll.Run(true);
            if (console.BoxShown(error) || media->Failed(error)) return false;
            if (options.fast || pace > 1.0) WaitForEncoder(lib, kFastQueueLimit);
            if (paced) std::this_thread::sleep_until(start + PacedDuration(captured, deviceRate, pace));
            // The last period is as short as the frames left.
            const int periodFrames = static_cast<int>(std::min<int64_t>(frames - captured, blockFrames));
            if (backend.step(kDeviceName, true, 1, periodFrames) == 0) {
                // The device is not (or no longer) started.
                if (stalled.elapsed() > kCaptureStallMs) {
                    error = "the input device stopped capturing";
                    return false;
                }
                WaitOnEvents(kWaitStepMs);
                continue;
            }
            backend.step(kDeviceName, false, 1, periodFrames);
            stalled.restart();
            captured = backend.counters(kDeviceName, true).frames;
        }
        return true;
    }

    // The session's end: the device stops, what it captured is encoded and
    // sent, the stream ends; --stats prints what went out.
    int endSend(const QElapsedTimer& clock, VirtualAudioBackend& backend, std::string& error) {
        // The device stops; what it captured is encoded and sent before the
        // stream ends.
        lib.AudioOff();
        WaitForEncoder(lib, 0);
        const int dropped = lib.m_engine ? EncoderDroppedBlocks(*lib.m_engine) : 0;
        const initlive sentFormat = lib.m_init;
        if (!media->Finish(error)) return kExitFailure;
        lib.Connect(false);
        playOut.Close();
        if (options.stats) {
            PrintSendStats(sent.all.load(), sent.bytes.load(), sentFormat,
                           static_cast<long long>(backend.counters(kDeviceName, true).frames), dropped,
                           clock.elapsed());
        }
        std::fflush(stdout);
        return 0;
    }

    int Run(const StationProfile& chosen, std::string& error) {
        station = chosen;
        // The called URI replaces the station's server text (without "sip:").
        if (!options.callUri.empty()) {
            std::string target = options.callUri;
            if (target.compare(0, 4, "sip:") == 0) target.erase(0, 4);
            std::snprintf(station.server, sizeof station.server, "%s", target.c_str());
        }
        // Without --rtp-port a free port: two sessions on one machine would
        // otherwise both take the first free one of the controller's default
        // (it binds only once the call is up).
        const int rtpPort = options.rtpPort > 0 ? options.rtpPort : freeUdpPort();
        const QString rtpPorts = rtpPort > 0 ? QString::number(rtpPort) : QString();
        const int answerSeconds = static_cast<int>(options.sipTimeout);
        lib.SetSIPDefaults(rtpPorts, QString(), 0, 0, 0, 0, {}, kRegisterRetries, answerSeconds, false);
        console.SetUp(station);

        QElapsedTimer clock;
        clock.start();
        const qint64 limitMs = static_cast<qint64>(options.sipTimeout * 1000);
        QString text;
        if (!options.callUri.empty() && !options.sipRegister) {
            // The call button pressed while idle: the call registers first by itself.
            text = lib.Mic(true);
            if (text.isEmpty()) text = lib.Connect(true);
            if (!started(text, error)) return kExitFailure;
            return waitForCall(clock, limitMs, error);
        }
        text = lib.Connect(true);
        if (!started(text, error)) return kExitFailure;
        if (!pollUntil([this] { return lib.m_callState.load() == CALL_SIP_FREE || registrationFailed(); }, clock,
                       limitMs)) {
            error = "no registration within " + seconds(options.sipTimeout);
            return kExitFailure;
        }
        if (registrationFailed()) {
            error = registrationFailure();
            return kExitFailure;
        }
        if (!options.callUri.empty()) {
            if (!Finish(lib.Mic(true), error)) return kExitFailure;
            return waitForCall(clock, limitMs, error);
        }
        if (options.answer) {
            for (;;) {
                if (!pollUntil([this] { return lib.m_callState.load() == CALL_INCOMING_RINGING; }, clock, limitMs)) {
                    error = "no incoming call within " + seconds(options.sipTimeout);
                    return kExitFailure;
                }
                const QString taken = lib.Mic(true);
                // A caller who hung up as the call was taken: the console
                // releases the call button and waits for the next caller.
                if (taken == QLatin1String(kSilentOffText)) {
                    lib.Mic(false);
                    continue;
                }
                if (!Finish(taken, error)) return kExitFailure;
                return waitForCall(clock, limitMs, error);
            }
        }
        // Registered only: stays so for --hangup-after seconds.
        if (options.hangupAfter > 0) {
            QElapsedTimer held;
            held.start();
            pollUntil([] { return false; }, held, static_cast<qint64>(options.hangupAfter * 1000));
        }
        return 0;
    }

private:
    static std::string seconds(double s) {
        char text[32];
        std::snprintf(text, sizeof text, "%g s", s);
        return text;
    }
    ZEZOZ* agent() const { return lib.m_engine ? SipAgentOf(*lib.m_engine) : nullptr; }

    void onEngineStarted() {
        if (ZEZOZ* a = agent()) a->listenPort = options.sipPort;
    }

    void onUpdate(const QString& text, int code) {
        if (options.events) PrintLine(QString::number(code) + QLatin1Char('\t') + text);
        lastCode = code;
        lastText = text;
        if (code == CALLCODE_REGISTER_REFUSED || code == CALLCODE_REGISTRATION_LOST ||
            code == CALLCODE_SERVER_UNREACHABLE || code == CALLCODE_SERVER_TIMEOUT) {
            if (failureCode < 0 && code == CALLCODE_REGISTER_REFUSED &&
                lib.m_lastSipStatus >= sipstack::kStatusBadRequest)
                refusalStatus = lib.m_lastSipStatus;
            failureCode = code;
            failureText = text;
        }
        // Only a SIP station registers (a plain RTP station may carry a User too).
        if (code == CALLCODE_CONNECTING && !registered && StationProtocolIsSip(station.protocol) && lib.m_init.user &&
            lib.m_init.user[0]) {
            registered = true;
            std::printf("registered=1\n");
        }
        if (code == CALLCODE_STREAM_UP && !callUp && !sending) {
            callUp = true;
            printCall();
        }
        std::fflush(stdout);
        printListening();
    }

    // Where a caller reaches the agent, printed once it listens and takes
    // calls (a registering station ignores them until it is registered).
    void printListening() {
        ZEZOZ* a = agent();
        if (!a || listeningPrinted || lib.m_callState.load() == CALL_SIP_REGISTERING) return;
        char address[256];
        const int port = a->CallableAddress(address, sizeof address);
        if (port <= 0) return;
        listeningPrinted = true;
        const std::string host = address;
        const bool v6 = host.find(':') != std::string::npos;
        std::printf("sip_address=sip:%s%s%s:%d%s\n", v6 ? "[" : "", host.c_str(), v6 ? "]" : "", port,
                    a->ipProtocol == SIP_PROTO_TCP ? ";transport=tcp" : "");
        std::fflush(stdout);
    }

    void printCall() {
        const ZEZOZ* a = agent();
        const sipstream& peer = lib.m_init.call.stream[0];
        std::printf("call_up=1\n");
        std::printf("peer_address=%s\n", peer.address);
        std::printf("peer_port=%d\n", peer.port);
        std::printf("send_codec=%d\n", lib.m_init.codec);
        std::printf("send_rate=%d\n", lib.m_init.networkRate);
        std::printf("return_codec=%d\n", lib.m_init.returnCodec);
        // What goes out: the payload the call's SDP named for the send codec.
        std::printf("payload_type=%d\n", a ? a->sendMedia.payloadType : -1);
        std::printf("encoding=%s\n", a ? a->sendMedia.encodingName : "");
    }

    // What the receive path decoded, read while the call's engine runs.
    void noteReceivedFormat() {
        if (lib.m_engine) ReceivedFormat(*lib.m_engine, &rxCodec, &rxChannels);
        const int buffer = lib.receiveBufferBytes();
        if (buffer >= 0) receiveBuffer = buffer;
    }

    void printStats() const {
        std::printf("datagrams_received=%lld\ndatagrams_refused=%lld\ndatagrams_foreign=%lld\n",
                    received.all.load(), results[0].load(), lib.foreignDatagrams());
        std::printf("receive_buffer=%d\n", receiveBuffer);
        for (int i = 0; i < kResultKinds; ++i)
            if (results[i].load()) std::printf("rx_result_%d=%lld\n", i + kFirstResult, results[i].load());
        sent.print("rtp_sent");
        received.print("rtp_received");
        std::printf("rtp_received_other=%lld\n", received.other.load());
        if (rxCodec >= 0) std::printf("rx_codec=%d\nrx_channels=%d\n", rxCodec, rxChannels);
    }

    bool registrationFailed() const { return failureCode >= 0; }
    // A registrar that answered with a final refusal (a wrong password's
    // repeated 401 ends in the controller's time-out) is named with it.
    std::string registrationFailure() const {
        if (refusalStatus > 0) return "registration refused with status " + std::to_string(refusalStatus);
        return "registration failed (code " + std::to_string(failureCode) + "): " + failureText.toStdString();
    }
    void noteSipStatus() {
        const int status = lib.m_lastSipStatus;
        if (failureCode < 0 && status >= sipstack::kStatusBadRequest && lib.m_callState.load() == CALL_SIP_REGISTERING)
            refusalStatus = status;
    }
    // The codes with which a call that rings or is placed ends unanswered.
    bool callRefused() const {
        switch (lastCode) {
        case CALLCODE_ENDED:
        case CALLCODE_NOT_ANSWERED:
        case CALLCODE_UNAVAILABLE:
        case CALLCODE_DECLINED:
        case CALLCODE_BUSY:
        case CALLCODE_NOT_ACCEPTABLE:
        case CALLCODE_NOT_FOUND:
        case CALLCODE_FORBIDDEN:
        case CALLCODE_BAD_REQUEST:
        case CALLCODE_SERVER_ERROR:
        case CALLCODE_INVITE_FAILED:
            return true;
        default:
            return false;
        }
    }
    // The answer of the first Connect: a SIP agent that could not take its
    // port is named as such.
    bool started(const QString& text, std::string& error) {
        printListening();
        if (text.isEmpty()) return true;
        error = text.toStdString();
        const ZEZOZ* a = agent();
        if (options.sipPort > 0 && lastCode == CALLCODE_REGISTERING && a && !a->initialised)
            error = "the SIP agent could not listen on port " + std::to_string(options.sipPort) +
                    " (is it in use?): " + error;
        return false;
    }
    // Runs the event loop and the 100 ms poll until done or limitMs of clock.
    bool pollUntil(const std::function<bool()>& done, const QElapsedTimer& clock, qint64 limitMs) {
        while (clock.elapsed() < limitMs) {
            if (done()) return true;
            WaitOnEvents(kPollMs);
            lib.ConnectionTimer();
            noteSipStatus();
            printListening();
            if (lib.m_callState.load() == CALL_CONNECTED) noteReceivedFormat();
        }
        return done();
    }
    // The call rings, is answered, talks until the peer hangs up or for
    // --hangup-after seconds, then the call button goes off.
    int waitForCall(const QElapsedTimer& clock, qint64 limitMs, std::string& error) {
        const bool up = pollUntil(
            [this] {
                const int state = lib.m_callState.load();
                return callUp || state == CALL_CONNECTED || console.boxShown() || !lib.m_callButton.load() ||
                       state == CALL_IDLE || callRefused();
            },
            clock, limitMs);
        if (!up || !(callUp || lib.m_callState.load() == CALL_CONNECTED)) {
            if (console.BoxShown(error)) return kExitFailure;
            if (!up) {
                error = "no call within " + seconds(options.sipTimeout);
            } else {
                error = "the call ended before it was up";
                if (!lastText.isEmpty()) error += ": " + lastText.toStdString();
            }
            return kExitFailure;
        }
        QElapsedTimer talk;
        talk.start();
        const qint64 talkMs = options.hangupAfter >= 0 ? static_cast<qint64>(options.hangupAfter * 1000) : INT64_MAX;
        // A call that came up and ended within one poll is no longer
        // connected either: its end was reported with that poll.
        pollUntil([this] { return lib.m_callState.load() != CALL_CONNECTED; }, talk, talkMs);
        if (lib.m_callState.load() == CALL_CONNECTED) {
            noteReceivedFormat();
            lib.Mic(false);
            std::printf("call_ended=hangup\n");
        } else {
            std::printf("call_ended=peer\n");
        }
        std::fflush(stdout);
        return 0;
    }

    const EngineDriverOptions& options;
    StationProfile station{};
    // The observers' counters outlive the controller that calls them.
    TypeCounts received;  // datagrams handed to the engine
    TypeCounts sent;      // datagrams handed to a socket
    std::atomic<long long> results[kResultKinds] = {};
    PlayOutFile playOut;  // a send's --output
    std::unique_ptr<ControllerKeys> keys;  // a send's --dtmf and --talkback
    CZuzeLib lib;
    // Update lines are printed by onUpdate; the engine's SIP port is set
    // once it starts.
    ControllerConsole console{lib, options, false, [this] { onEngineStarted(); }};
    // A send's recording and playback (after the console: it goes first).
    std::unique_ptr<ControllerMedia> media;
    int lastCode = -1;
    QString lastText;
    int failureCode = -1;  // the code of a failed registration
    QString failureText;
    int refusalStatus = 0;  // the last final refusal of a REGISTER
    bool registered = false;
    bool callUp = false;
    bool listeningPrinted = false;
    bool sending = false;  // a plain RTP send, not a SIP session
    int rxCodec = -1;
    int rxChannels = 0;
    int receiveBuffer = -1;  // the media socket's, as the kernel granted it
};

}  // namespace

int RunControllerCall(const EngineDriverOptions& options, const StationProfile& station, std::string& error) {
    std::unique_ptr<QCoreApplication> app = MakeDriverApplication();
    // The input plays looped on both channels.
    DriverDevice device;
    device.rate = DeviceRateOf(station);
    device.loopInput = true;
    device.captureWav = options.outputFile.empty() ? options.deviceOutputFile : options.outputFile;
    InstallDriverDevice(options, device);
    Session session(options);
    return session.Run(station, error);
}

bool ControllerSendsRtp(const EngineDriverOptions& o, const StationProfile& station) {
    return !StationProtocolIsSip(station.protocol) && !StationStreamsToServer(station) && !o.sendTo.empty() &&
           o.listenPort == 0 &&
           (o.playFile.empty() || o.seconds >= 0 || !o.inputFile.empty());
}

int RunControllerSend(const EngineDriverOptions& options, const StationProfile& station, int inputChannels,
                      int inputRate, int64_t frames, std::string& error) {
    // A device output that cannot be written fails before anything is sent.
    if (!DeviceOutputWritable(options.deviceOutputFile, error)) return kExitFailure;
    std::unique_ptr<QCoreApplication> app = MakeDriverApplication();
    // The device runs at the input's rate, as a device the file was made on
    // would; the engine converts to the station's rate.
    const int rate = inputRate > 0 ? inputRate : DeviceRateOf(station);
    // Each device channel plays its own channel of the input once (looped
    // when its channels are unknown).
    DriverDevice device = RunDevice(options, rate, inputChannels);
    device.loopInput = inputChannels == 0;
    VirtualAudioBackend* backend = InstallDriverDevice(options, device);
    Session session(options);
    return session.RunSend(station, rate, frames, *backend, error);
}
