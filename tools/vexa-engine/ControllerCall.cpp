#include "ControllerCall.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "AudioSystem.h"
#include "CZuzeLib.h"
#include "VirtualAudioBackend.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kPollMs = 100;
constexpr int kRegisterRetries = 3;
constexpr int kDeviceChannels = 2;
constexpr int kLowestDeviceRate = 44100;
constexpr int kFallbackDeviceRate = 48000;
const char kDeviceName[] = "Driver";

// The one device of the session: --input on both input channels (silence
// without it), what the output plays written to --output.
void installDevice(const EngineDriverOptions& options, int rate) {
    VirtualDeviceConfig d;
    d.name = kDeviceName;
    d.inputBuffers = {kDeviceChannels};
    d.outputBuffers = {kDeviceChannels};
    d.defaultInput = d.defaultOutput = true;
    d.rates = {{static_cast<double>(rate), static_cast<double>(rate)}};
    d.rate = rate;
    if (!options.inputFile.empty()) {
        VirtualInputSource source;
        source.kind = VirtualInputSource::Kind::Wav;
        source.path = options.inputFile;
        d.sources.assign(kDeviceChannels, source);
    }
    d.captureWav = options.outputFile;
    InstallAudioBackend(std::make_unique<VirtualAudioBackend>(VirtualAudioConfig{false, {d}}));
}

void printLine(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The console's side of one session.
class Session {
public:
    explicit Session(const EngineDriverOptions& o) : options(o) {
        QObject::connect(&lib, &CZuzeLib::UpdateCall, &lib, [this](QString text, int code) {
            printLine(QString::number(code) + QLatin1Char('\t') + text);
            lastCode = code;
            lastText = text;
        });
        QObject::connect(&lib, &CZuzeLib::DrawLED, &lib,
                         [](int state) { printLine(QStringLiteral("led\t") + QString::number(state)); });
        lib.setMessageHook([this](const QString& title, const QString& text) {
            printLine(QStringLiteral("box\t") + title + QLatin1Char('\t') + text);
            boxShown = true;
        });
        ControlZuzeLib = &lib;
        lib.setReceiveObserver([this](const uint8_t*, int, int result) {
            received.fetch_add(1, std::memory_order_relaxed);
            if (result < 0) refused.fetch_add(1, std::memory_order_relaxed);
        });
    }
    ~Session() {
        lib.setReceiveObserver(nullptr);
        if (options.stats)
            std::printf("datagrams_received=%lld\ndatagrams_refused=%lld\ndatagrams_foreign=%lld\n", received.load(),
                        refused.load(), lib.foreignDatagrams());
        std::fflush(stdout);
        lib.Connect(false);
        lib.AudioOff();
        if (ControlZuzeLib == &lib) ControlZuzeLib = nullptr;
    }

    int Run(const StationProfile& chosen, std::string& error) {
        station = chosen;
        // The called URI replaces the station's server text (without "sip:").
        if (!options.callUri.empty()) {
            std::string target = options.callUri;
            if (target.compare(0, 4, "sip:") == 0) target.erase(0, 4);
            std::snprintf(station.server, sizeof station.server, "%s", target.c_str());
        }
        VexaAudioDevice device;
        device.name = QString::fromLatin1(kDeviceName);
        for (int ch = 0; ch < kDeviceChannels; ++ch)
            device.channels.append(AudioChannel{ch, QString::number(ch + 1)});
        lib.Input = device;
        lib.Output = device;
        const QString rtpPorts = options.rtpPort > 0 ? QString::number(options.rtpPort) : QString();
        const int answerSeconds = static_cast<int>(options.sipTimeout);
        lib.SetSIPDefaults(rtpPorts, QString(), 0, 0, 0, 0, {}, kRegisterRetries, answerSeconds, false);
        lib.InitTimer(kPollMs);
        lib.NewProfile(&station);

        QElapsedTimer clock;
        clock.start();
        const qint64 limitMs = static_cast<qint64>(options.sipTimeout * 1000);
        QString text;
        if (!options.callUri.empty() && !options.sipRegister) {
            // The call button pressed while idle: the call registers first by itself.
            text = lib.Mic(true);
            if (text.isEmpty()) text = lib.Connect(true);
            return finish(text, error) ? waitForCall(clock, limitMs, error) : kExitFailure;
        }
        text = lib.Connect(true);
        if (!finish(text, error)) return kExitFailure;
        if (!pollUntil([this] { return lib.m_callState.load() == CALL_SIP_FREE || registrationFailed(); }, clock,
                       limitMs)) {
            error = "no registration within " + std::to_string(options.sipTimeout) + " s";
            return kExitFailure;
        }
        if (registrationFailed()) {
            error = "registration failed: " + lastText.toStdString();
            return kExitFailure;
        }
        if (!options.callUri.empty()) {
            if (!finish(lib.Mic(true), error)) return kExitFailure;
            return waitForCall(clock, limitMs, error);
        }
        if (options.answer) {
            if (!pollUntil([this] { return lib.m_callState.load() == CALL_INCOMING_RINGING; }, clock, limitMs)) {
                error = "no incoming call within " + std::to_string(options.sipTimeout) + " s";
                return kExitFailure;
            }
            if (!finish(lib.Mic(true), error)) return kExitFailure;
            return waitForCall(clock, limitMs, error);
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
    bool registrationFailed() const {
        return lastCode == CALLCODE_REGISTER_REFUSED || lastCode == CALLCODE_REGISTRATION_LOST ||
               lastCode == CALLCODE_SERVER_UNREACHABLE || lastCode == CALLCODE_SERVER_TIMEOUT;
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
    // A controller answer: empty is success, else the text is the error.
    static bool finish(const QString& text, std::string& error) {
        if (text.isEmpty()) return true;
        error = text.toStdString();
        return false;
    }
    // Runs the event loop and the 100 ms poll until done or limitMs of clock.
    bool pollUntil(const std::function<bool()>& done, const QElapsedTimer& clock, qint64 limitMs) {
        while (clock.elapsed() < limitMs) {
            if (done()) return true;
            QElapsedTimer tick;
            tick.start();
            while (tick.elapsed() < kPollMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            lib.ConnectionTimer();
        }
        return done();
    }
    // The call rings, is answered, talks until the peer hangs up or for
    // --hangup-after seconds, then the call button goes off.
    int waitForCall(const QElapsedTimer& clock, qint64 limitMs, std::string& error) {
        const bool up = pollUntil(
            [this] {
                const int state = lib.m_callState.load();
                return state == CALL_CONNECTED || boxShown || !lib.m_callButton.load() || state == CALL_IDLE ||
                       callRefused();
            },
            clock, limitMs);
        if (!up || lib.m_callState.load() != CALL_CONNECTED) {
            error = up ? "the call ended before it was up" : "no call within " + std::to_string(options.sipTimeout) + " s";
            if (up && !lastText.isEmpty()) error += ": " + lastText.toStdString();
            return kExitFailure;
        }
        QElapsedTimer talk;
        talk.start();
        const qint64 talkMs = options.hangupAfter >= 0 ? static_cast<qint64>(options.hangupAfter * 1000) : INT64_MAX;
        pollUntil([this] { return lib.m_callState.load() != CALL_CONNECTED; }, talk, talkMs);
        if (lib.m_callState.load() == CALL_CONNECTED) lib.Mic(false);
        return 0;
    }

    const EngineDriverOptions& options;
    StationProfile station{};
    CZuzeLib lib;
    std::atomic<long long> received{0};  // datagrams handed to the engine
    std::atomic<long long> refused{0};   // of them, those the engine refused
    int lastCode = -1;
    QString lastText;
    bool boxShown = false;
};

}  // namespace

int RunControllerCall(const EngineDriverOptions& options, const StationProfile& station, std::string& error) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "vexa-engine";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const int rate = station.sampleRate < kLowestDeviceRate ? kFallbackDeviceRate : station.sampleRate;
    installDevice(options, rate);
    Session session(options);
    return session.Run(station, error);
}
