#include "ControllerStream.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "AudioSystem.h"
#include "CZuzeLib.h"
#include "EngineProbes.h"
#include "LibOption.h"
#include "StationProtocol.h"
#include "VirtualAudioBackend.h"
#include "livelib.h"
#include "shoutlib.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kPollMs = 100;
constexpr int kDeviceChannels = 2;
constexpr int kLowestDeviceRate = 44100;
constexpr int kFallbackDeviceRate = 48000;
const char kDeviceName[] = "Driver";
// A stream ends once the device captured its frames; one that stops
// capturing this long has failed.
constexpr qint64 kCaptureStallMs = 5000;
// How often the capture and the streaming client's state are looked at: a
// broken connection ends the run within this time of the failed send.
constexpr int kLookMs = 50;
constexpr int kWaitStepMs = 1;
constexpr int kDrainTimeoutMs = 5000;

int deviceRateOf(const StationProfile& station) {
    return station.sampleRate < kLowestDeviceRate ? kFallbackDeviceRate : station.sampleRate;
}

void printLine(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The one device of the stream: each device channel plays its own channel
// of --input (a mono file both) once, then silence; silence without one.
VirtualAudioBackend* installDevice(const EngineDriverOptions& options, int rate, int inputChannels) {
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
        source.loop = false;
        for (int ch = 0; ch < kDeviceChannels; ++ch) {
            source.fileChannel = std::min(ch, std::max(inputChannels, 1) - 1);
            d.sources.push_back(source);
        }
    }
    auto backend = std::make_unique<VirtualAudioBackend>(VirtualAudioConfig{false, {d}});
    VirtualAudioBackend* installed = backend.get();
    InstallAudioBackend(std::move(backend));
    return installed;
}

std::unique_ptr<QApplication> makeApplication() {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "vexa-engine";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

// Runs the event loop for `ms` milliseconds (at least one), sleeping while
// nothing is queued.
void waitOnEvents(qint64 ms) {
    QEventLoop wait;
    QTimer::singleShot(static_cast<int>(std::max<qint64>(ms, 1)), &wait, &QEventLoop::quit);
    wait.exec();
}

// A controller text on one line: its line breaks become spaces.
std::string oneLine(const QString& text) {
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line.toStdString();
}

// The console's side of one stream.
class StreamSession {
public:
    StreamSession(const EngineDriverOptions& o, const StationProfile& chosen, VirtualAudioBackend& device)
        : options(o), station(chosen), backend(device) {
        if (options.events) {
            QObject::connect(&lib, &CZuzeLib::UpdateCall, &lib, [](QString text, int code) {
                printLine(QString::number(code) + QLatin1Char('\t') + text);
            });
            QObject::connect(&lib, &CZuzeLib::DrawLED, &lib,
                             [](int state) { printLine(QStringLiteral("led\t") + QString::number(state)); });
        }
        lib.setMessageHook([this](const QString& title, const QString& text) {
            if (options.events) printLine(QStringLiteral("box\t") + title + QLatin1Char('\t') + text);
            boxText = text;
            boxShown = true;
        });
        // Engine options of --option follow the controller's own.
        QObject::connect(&lib, &CZuzeLib::ZuzeActive, &lib, [this](bool on) {
            if (!on || !lib.m_engine) return;
            for (const auto& option : options.options)
                lib.m_engine->setOption(static_cast<LibOption>(option.first), option.second);
        });
        ControlZuzeLib = &lib;
    }
    ~StreamSession() {
        lib.Connect(false);
        lib.AudioOff();
        if (ControlZuzeLib == &lib) ControlZuzeLib = nullptr;
    }

    int Run(int64_t frames, std::string& error) {
        QElapsedTimer clock;
        clock.start();
        const int result = stream(frames, error);
        noteStatus();
        lib.Connect(false);
        if (options.stats) printStats(clock.elapsed());
        return result;
    }

private:
    int stream(int64_t frames, std::string& error) {
        useDevice();
        lib.InitTimer(kPollMs);
        lib.NewProfile(&station);
        const QString refused = lib.Connect(true);
        if (!refused.isEmpty()) {
            error = "cannot stream to " + std::string(station.server) + ": " + oneLine(refused);
            const int login = lib.m_engine ? StreamLoginStatus(*lib.m_engine) : 0;
            if (login > 0) error += " (the server answered " + std::to_string(login) + ")";
            return kExitFailure;
        }
        const QString audio = lib.Mic(true);
        if (!audio.isEmpty()) {
            error = oneLine(audio);
            return kExitFailure;
        }
        QElapsedTimer tick;
        tick.start();
        QElapsedTimer stalled;
        stalled.start();
        int64_t captured = 0;
        while (captured < frames) {
            // Sleeps on the event loop until the next look, at most until
            // the next 100 ms poll.
            waitOnEvents(std::min<qint64>(kLookMs, std::max<qint64>(0, kPollMs - tick.elapsed())));
            if (tick.elapsed() >= kPollMs) {
                tick.restart();
                lib.ConnectionTimer();
            }
            if (boxShown) {
                error = oneLine(boxText);
                return kExitFailure;
            }
            if (broke(error)) return kExitFailure;
            const int64_t now = backend.counters(kDeviceName, true).frames;
            if (now != captured) stalled.restart();
            captured = now;
            if (stalled.elapsed() > kCaptureStallMs) {
                error = "the input device stopped capturing";
                return kExitFailure;
            }
        }
        // The device stops; what it captured is encoded and streamed before
        // the connection closes.
        lib.AudioOff();
        if (lib.m_engine) {
            QElapsedTimer drain;
            drain.start();
            while (EncoderWaitingBlocks(*lib.m_engine) > 0 && drain.elapsed() < kDrainTimeoutMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs));
        }
        return broke(error) ? kExitFailure : 0;
    }

    // A connection that broke while streaming (the client's state then is
    // the failed send's negative code).
    bool broke(std::string& error) {
        if (!lib.m_engine) return false;
        const int status = lib.m_engine->StreamStatus();
        if (status >= SHOUTLIB_STREAMING) return false;
        error = "the stream to " + std::string(station.server) + " broke: the connection was lost (code " +
                std::to_string(status) + ")";
        return true;
    }

    // The streaming client's state and the encoder's losses, read before
    // the connection closes.
    void noteStatus() {
        if (!lib.m_engine) return;
        streamStatus = lib.m_engine->StreamStatus();
        dropped = EncoderDroppedBlocks(*lib.m_engine);
    }

    void useDevice() {
        VexaAudioDevice device;
        device.name = QString::fromLatin1(kDeviceName);
        for (int ch = 0; ch < kDeviceChannels; ++ch)
            device.channels.append(AudioChannel{ch, QString::number(ch + 1)});
        lib.Input = device;
        lib.Output = device;
    }

    void printStats(qint64 elapsedMs) const {
        const initlive& f = lib.m_init;
        std::printf("frames_in=%lld\n", static_cast<long long>(backend.counters(kDeviceName, true).frames));
        std::printf("input_rate=%d\ncodec=%d\nprotocol=%d\n", f.inputRate, f.codec, f.protocol);
        std::printf("network_rate=%d\nchannels=%d\nbitrate=%d\n", f.networkRate, f.channels, f.bitrate);
        std::printf("block_frames=%d\nworker_dropped=%d\n", f.blockFrames, dropped);
        std::printf("stream_status=%d\n", streamStatus);
        std::printf("seconds=%.3f\n", static_cast<double>(elapsedMs) / 1000.0);
        std::fflush(stdout);
    }

    const EngineDriverOptions& options;
    StationProfile station;
    VirtualAudioBackend& backend;
    CZuzeLib lib;
    bool boxShown = false;
    QString boxText;
    int streamStatus = SHOUTLIB_IDLE;
    int dropped = 0;
};

}  // namespace

bool StationStreamsToServer(const StationProfile& station) {
    return station.protocol == PROTOCOL_ICECAST || station.protocol == PROTOCOL_SHOUTCAST;
}

std::string ControllerStreamRefusal(const EngineDriverOptions& o, const StationProfile& station, int inputRate) {
    std::vector<const char*> refused;
    if (o.fast) refused.push_back("--fast");
    if (o.pace != 1.0) refused.push_back("--pace");
    if (o.blockFrames != kDriverDefaultBlockFrames) refused.push_back("--block");
    if (!o.sendTo.empty()) refused.push_back("--send-to");
    if (o.listenPort != 0) refused.push_back("--listen");
    if (!o.outputFile.empty()) refused.push_back("--output");
    if (!o.deviceOutputFile.empty()) refused.push_back("--device-output");
    if (!o.talkback.empty()) refused.push_back("--talkback");
    if (!o.recordFile.empty()) refused.push_back("--record");
    if (!o.playFile.empty()) refused.push_back("--play");
    if (!o.dtmfKeys.empty()) refused.push_back("--dtmf");
    if (o.monoInput != 0) refused.push_back("--mono-input");
    const std::string kind = station.protocol == PROTOCOL_SHOUTCAST ? "a Shoutcast" : "an Icecast";
    if (!refused.empty()) {
        std::string list;
        for (const char* name : refused) list += (list.empty() ? "" : ", ") + std::string(name);
        return list + (refused.size() == 1 ? " does" : " do") + " not apply to " + kind +
               " station: its stream goes to the station's server in real time";
    }
    const int rate = deviceRateOf(station);
    if (inputRate != 0 && inputRate != rate)
        return o.inputFile + " runs at " + std::to_string(inputRate) + " Hz; " + kind + " station of " +
               std::to_string(station.sampleRate) + " Hz takes its input at " + std::to_string(rate) + " Hz";
    return std::string();
}

int RunControllerStream(const EngineDriverOptions& options, const StationProfile& station, int inputChannels,
                        int64_t frames, std::string& error) {
    std::unique_ptr<QApplication> app = makeApplication();
    VirtualAudioBackend* backend = installDevice(options, deviceRateOf(station), inputChannels);
    StreamSession session(options, station, *backend);
    return session.Run(frames, error);
}
