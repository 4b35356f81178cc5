#include "ControllerStream.h"

#include <QElapsedTimer>
#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "CZuzeLib.h"
#include "CodecCatalogue.h"
#include "ControllerSession.h"
#include "EngineProbes.h"
#include "StationProtocol.h"
#include "VirtualAudioBackend.h"
#include "livelib.h"
#include "shoutlib.h"

namespace {

using namespace driver;

// "an Icecast" or "a Shoutcast", as the messages name the station's kind.
std::string kindOf(const StationProfile& station) {
    return station.protocol == PROTOCOL_SHOUTCAST ? "a Shoutcast" : "an Icecast";
}

// Why Connect refused a station whose codec its server's feed cannot
// carry, with the codecs (station-list names) that such a feed carries;
// empty for a station whose codec it carries.
std::string codecNotCarried(const StationProfile& station) {
    const int codec = static_cast<uint8_t>(station.encoder);
    if (StationProtocolCarriesCodec(station.protocol, codec)) return std::string();
    std::string carried;
    for (int id = 0; id < CODEC_COUNT; ++id) {
        const EncoderCapabilities* caps = GetEncoderCapabilities(id, 0);
        if (!CodecIsOffered(caps) || !StationProtocolCarriesCodec(station.protocol, id)) continue;
        carried += (carried.empty() ? "" : ", ") + std::string(caps->name);
    }
    const EncoderCapabilities* own = GetEncoderCapabilities(codec, 0);
    return std::string(own ? own->name : "no codec") + ": " + kindOf(station) + " stream carries " + carried;
}

// How often the capture and the streaming client's state are looked at: a
// broken connection ends the run within this time of the failed send.
constexpr int kLookMs = 50;

// The console's side of one stream.
class StreamSession {
public:
    StreamSession(const EngineDriverOptions& o, const StationProfile& chosen, VirtualAudioBackend& device)
        : options(o), station(chosen), backend(device) {}
    ~StreamSession() {
        lib.Connect(false);
        lib.AudioOff();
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
        console.SetUp(station);
        const QString refused = lib.Connect(true);
        if (!refused.isEmpty()) {
            error = "cannot stream to " + std::string(station.server) + ": " + OneLine(refused);
            const int login = lib.m_engine ? StreamLoginStatus(*lib.m_engine) : 0;
            if (login > 0) error += " (the server answered " + std::to_string(login) + ")";
            const std::string codec = codecNotCarried(station);
            if (!codec.empty()) error += " (" + codec + ")";
            return kExitFailure;
        }
        const QString audio = lib.Mic(true);
        if (!audio.isEmpty()) {
            error = OneLine(audio);
            return kExitFailure;
        }
        ConnectionPoll poll(lib);
        CaptureWatch capture(backend);
        while (capture.captured() < frames) {
            // Sleeps on the event loop until the next look, at most until
            // the next 100 ms poll.
            WaitOnEvents(std::min<qint64>(kLookMs, poll.UntilDue()));
            poll.Run();
            // The poll also shows a broken stream as a connect error; the
            // run says it in its own words.
            if (broke(error)) return kExitFailure;
            if (console.boxShown()) {
                error = OneLine(console.boxText());
                return kExitFailure;
            }
            if (!capture.Look(error)) return kExitFailure;
        }
        // The device stops; what it captured is encoded and streamed before
        // the connection closes.
        lib.AudioOff();
        WaitForEncoder(lib, 0);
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

    void printStats(qint64 elapsedMs) const {
        PrintSendFormat(lib.m_init, static_cast<long long>(backend.counters(kDeviceName, true).frames), dropped);
        std::printf("stream_status=%d\n", streamStatus);
        std::printf("seconds=%.3f\n", static_cast<double>(elapsedMs) / 1000.0);
        std::fflush(stdout);
    }

    const EngineDriverOptions& options;
    StationProfile station;
    VirtualAudioBackend& backend;
    CZuzeLib lib;
    ControllerConsole console{lib, options};
    int streamStatus = SHOUTLIB_IDLE;
    int dropped = 0;
};

}  // namespace

bool StationStreamsToServer(const StationProfile& station) {
    return StationProtocolFeedsServer(station.protocol);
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
    const std::string kind = kindOf(station);
    if (!refused.empty()) {
        std::string list;
        for (const char* name : refused) list += (list.empty() ? "" : ", ") + std::string(name);
        return list + (refused.size() == 1 ? " does" : " do") + " not apply to " + kind +
               " station: its stream goes to the station's server in real time";
    }
    const int rate = DeviceRateOf(station);
    if (inputRate != 0 && inputRate != rate)
        return o.inputFile + " runs at " + std::to_string(inputRate) + " Hz; " + kind + " station of " +
               std::to_string(station.sampleRate) + " Hz takes its input at " + std::to_string(rate) + " Hz";
    return std::string();
}

int RunControllerStream(const EngineDriverOptions& options, const StationProfile& station, int inputChannels,
                        int64_t frames, std::string& error) {
    std::unique_ptr<QCoreApplication> app = MakeDriverApplication();
    DriverDevice device;
    device.rate = DeviceRateOf(station);
    device.inputChannels = inputChannels;
    VirtualAudioBackend* backend = InstallDriverDevice(options, device);
    StreamSession session(options, station, *backend);
    return session.Run(frames, error);
}
