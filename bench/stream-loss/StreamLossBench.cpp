// How long after a streaming server is lost the source client reports it,
// for our client against ffmpeg as an Icecast source, on the same events:
//   killed          icecast2 ends at once (SIGKILL);
//   source_timeout  a relay in front of icecast2 stops handing it the
//                   stream, and icecast2 ends the source at its source
//                   time-out; timed from icecast2's close of the connection;
//   lost_path       the link to a relay in a network namespace of its own,
//                   in front of icecast2, goes down: nothing comes back;
//   stalled         the relay stops reading: a server that takes no more;
//   stopped         icecast2 is stopped (SIGSTOP) and its system goes on
//                   taking the stream.
// "<case>/vexa" is the controller with the program's own settings, polled
// every 100 ms as the window polls it, feeding MP2 at 128 kbit/s from the
// studio's tone (with the microphone off, on the feed's silence, for
// source_timeout, on air for the rest); its figure is the time from the
// event until the controller shows the lost connection's message.
// "<case>/ffmpeg" is ffmpeg sending a tone as MP3 at 128 kbit/s in real
// time (-re); its figure is the time until it ends or logs an error.
// Each side is watched for at most its case's cap after the event; a side
// that has not noticed by then is reported "not within" the cap (counter
// "not_within_s"; see scripts/bench_ratios.py), never as a time. ffmpeg has
// no time-out of its own on its connection and blocks in its write for as
// long as the system keeps the connection (a quarter of an hour on a lost
// path, for ever on a server that reads nothing), and a stopped icecast2's
// system takes the stream for as long as its receive buffer grows: those
// sides run once, since a repetition would only wait out the cap again.
// Goals (goals.txt): the issue's figures on our side.
#include <benchmark/benchmark.h>

#include <QString>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "EventOutcome.h"
#include "IcecastPeer.h"
#include "LostPathRelay.h"
#include "PeerProcess.h"
#include "ProgramConsole.h"
#include "SourceRelay.h"
#include "TestApplication.h"
#include "livelib.h"
#include "shoutlib.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kToneHz = 1000;
constexpr double kToneLevel = 0.5;
constexpr char kMount[] = "/feed";
constexpr char kSourcePassword[] = "srcpass";
// What each side streams before the event.
constexpr int kOnAirMs = 2000;
// Logging in, or ffmpeg starting and its mount listed.
constexpr int kStartMs = 30000;
// icecast2's source time-out where it is the event: short, since only the
// time after its close is measured.
constexpr int kSourceTimeoutSeconds = 3;
// Everywhere else it never comes within a case: a relay that stops reading
// would otherwise end the source at the server's time-out, and the close
// would be measured instead of the stall.
constexpr int kNoSourceTimeoutSeconds = 600;
// How often ffmpeg's state is looked at.
constexpr int kLookMs = 10;
// The caps, each above its case's goal.
constexpr int kClosedCapMs = 10000;
constexpr int kLostPathCapMs = 30000;
constexpr int kStalledCapMs = 45000;
constexpr int kStoppedCapMs = 60000;
// The text of the lost connection's message ends with the connection's code.
const QString kLostText = QStringLiteral("Error nr:-14");

enum class Event { Killed, SourceTimeout, LostPath, Stalled, Stopped };

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

using Outcome = benchsupport::EventOutcome;

// icecast2 and what stands between it and the source for an event: nothing,
// a relay on loopback, or a relay across a link that can go down.
class Scene {
public:
    explicit Scene(Event e) : event(e) {
        shouttest::IcecastOptions options;
        options.sourcePassword = kSourcePassword;
        options.burstSize = 0;
        options.sourceTimeoutSeconds = e == Event::SourceTimeout ? kSourceTimeoutSeconds : kNoSourceTimeoutSeconds;
        icecast = std::make_unique<shouttest::IcecastPeer>(options);
        if (!icecast->start()) {
            error = "icecast2 did not start: " + icecast->log();
            return;
        }
        if (event == Event::LostPath) {
            far = std::make_unique<ctltest::LostPathRelay>(icecast->port());
            if (!far->ok()) error = "no relay across a link (ip netns needs root)";
        } else if (event == Event::SourceTimeout || event == Event::Stalled) {
            near = std::make_unique<shouttest::SourceRelay>(icecast->port(), shouttest::SourceRelay::Mode::Forward);
            if (!near->listening()) error = "no relay";
        }
    }
    ~Scene() {
        near.reset();
        far.reset();
        icecast.reset();
    }

    std::string host() const { return far ? far->host() : "127.0.0.1"; }
    int port() const { return far ? far->port() : near ? near->port() : icecast->port(); }
    bool mounted() const { return icecast->statusJson().find(kMount) != std::string::npos; }
    // The cap of the event, counted from its reference time.
    int capMs() const {
        switch (event) {
            case Event::Killed:
            case Event::SourceTimeout: return kClosedCapMs;
            case Event::LostPath: return kLostPathCapMs;
            case Event::Stalled: return kStalledCapMs;
            case Event::Stopped: return kStoppedCapMs;
        }
        return kClosedCapMs;
    }
    // How long to watch a side after the event at most.
    int watchMs() const { return capMs() + (event == Event::SourceTimeout ? 2 * kSourceTimeoutSeconds * 1000 : 0); }

    // Makes the event happen; when it happened.
    Clock::time_point trigger() {
        const Clock::time_point at = Clock::now();
        switch (event) {
            case Event::Killed: icecast->kill(); break;
            case Event::SourceTimeout: near->stopForwarding(); break;
            case Event::LostPath:
                if (!far->cutPath()) error = "the link did not go down";
                break;
            case Event::Stalled: near->stopReading(); break;
            case Event::Stopped: icecast->freeze(); break;
        }
        return at;
    }
    // What a side's time counts from: the event, or for a source time-out
    // icecast2's close of the connection (the epoch while it has not closed).
    Clock::time_point reference(Clock::time_point triggered) const {
        return event == Event::SourceTimeout ? near->serverClosedAt() : triggered;
    }
    // The time from the reference to `noticed`, or the cap when the side did
    // not notice within it.
    Outcome outcome(Clock::time_point triggered, Clock::time_point noticed) const {
        Outcome o;
        o.error = error;
        const Clock::time_point from = reference(triggered);
        if (from == Clock::time_point{}) {
            if (noticed != Clock::time_point{}) o.error = "noticed before icecast2 ended the source";
            else o.error = "icecast2 did not end the source: " + icecast->log();
            return o;
        }
        o.seconds = noticed == Clock::time_point{} ? capMs() / 1000.0 : secondsBetween(from, noticed);
        if (o.seconds >= capMs() / 1000.0) {
            o.seconds = capMs() / 1000.0;
            o.capped = true;
        }
        return o;
    }

    std::string error;

private:
    Event event;
    std::unique_ptr<shouttest::IcecastPeer> icecast;
    std::unique_ptr<shouttest::SourceRelay> near;
    std::unique_ptr<ctltest::LostPathRelay> far;
};

// Our side: the station connected through the controller, polled as the
// window polls it, until it shows the lost connection.
Outcome runVexa(Event event) {
    Scene scene(event);
    if (!scene.error.empty()) return Outcome::failed(scene.error);
    ctltest::ProgramConsole program(ctltest::toneStudio(kToneHz, kToneLevel));
    Clock::time_point shownAt{};
    QString shown;
    program.lib().setMessageHook([&](const QString&, const QString& text) {
        if (shownAt != Clock::time_point{}) return;
        shownAt = Clock::now();
        shown = text;
    });
    StationProfile station = ctltest::streamStation(PROTOCOL_ICECAST, scene.port(), scene.host());
    program.lib().NewProfile(&station);
    if (!program.lib().Connect(true).isEmpty()) return Outcome::failed("the station did not connect");
    // The feed's silence with the microphone off keeps the source up past
    // the server's time-out until the relay withholds it.
    const bool onAir = event != Event::SourceTimeout;
    if (onAir && !program.lib().Mic(true).isEmpty()) return Outcome::failed("the microphone did not go on air");
    CZuzeLib& lib = program.lib();
    if (!program.console->pollUntil(
            [&] { return lib.m_engine && lib.m_engine->StreamStatus() == SHOUTLIB_STREAMING; }, kStartMs))
        return Outcome::failed("the station did not stream");
    program.console->pollUntil([] { return false; }, kOnAirMs);
    if (shownAt != Clock::time_point{} || !scene.mounted())
        return Outcome::failed("the feed did not run: " + shown.toStdString());

    const Clock::time_point triggered = scene.trigger();
    program.console->pollUntil([&] { return shownAt != Clock::time_point{}; }, scene.watchMs());
    Outcome o = scene.outcome(triggered, shownAt);
    if (o.error.empty() && !o.capped && !shown.endsWith(kLostText))
        o.error = "another message: " + shown.toStdString();
    return o;
}

// The peer: ffmpeg as an Icecast source, until it ends or logs an error.
Outcome runFfmpeg(Event event) {
    Scene scene(event);
    if (!scene.error.empty()) return Outcome::failed(scene.error);
    const std::string dir = vexatest::makeTempDir("vexa-bench-loss");
    const std::string logFile = dir + "/ffmpeg.log";
    vexatest::PeerProcess ffmpeg;
    const std::string url = "icecast://source:" + std::string(kSourcePassword) + "@" + scene.host() + ":" +
                            std::to_string(scene.port()) + kMount;
    Outcome o;
    if (!ffmpeg.start({"ffmpeg", "-nostdin", "-nostats", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                       "sine=frequency=" + std::to_string(static_cast<int>(kToneHz)) + ":sample_rate=48000", "-ac",
                       "2", "-c:a", "libmp3lame", "-b:a", "128k", "-content_type", "audio/mpeg", "-f", "mp3", url},
                      logFile)) {
        o.error = "ffmpeg did not start";
    } else {
        const Clock::time_point start = Clock::now();
        while (ffmpeg.running() && !scene.mounted() && Clock::now() - start < std::chrono::milliseconds(kStartMs))
            std::this_thread::sleep_for(std::chrono::milliseconds(kLookMs * 10));
        std::this_thread::sleep_for(std::chrono::milliseconds(kOnAirMs));
        if (!ffmpeg.running() || !scene.mounted() || !ffmpeg.log().empty()) {
            o.error = "ffmpeg's feed did not run: " + ffmpeg.log();
        } else {
            const Clock::time_point triggered = scene.trigger();
            const Clock::time_point end = triggered + std::chrono::milliseconds(scene.watchMs());
            Clock::time_point noticed{};
            while (Clock::now() < end) {
                if (!ffmpeg.running() || !ffmpeg.log().empty()) {
                    noticed = Clock::now();
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(kLookMs));
            }
            o = scene.outcome(triggered, noticed);
        }
    }
    ffmpeg.stop(1000);
    vexatest::runCommand("rm -rf '" + dir + "'");
    return o;
}

struct Case {
    const char* name;
    Event event;
    // Sides that wait out their cap by their nature run once.
    bool oursRunsOnce;
    bool peerRunsOnce;
};

const Case kCases[] = {
    {"killed", Event::Killed, false, false},
    {"source_timeout", Event::SourceTimeout, false, false},
    {"lost_path", Event::LostPath, false, true},
    {"stalled", Event::Stalled, false, true},
    {"stopped", Event::Stopped, true, true},
};

void registerSide(const std::string& name, bool once, std::function<Outcome()> run) {
    benchmark::internal::Benchmark* b =
        benchmark::RegisterBenchmark(name.c_str(), [run](benchmark::State& state) { benchsupport::MeasureEvent(state, run); });
    b->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    if (once) b->Repetitions(1);
}

}  // namespace

int main(int argc, char** argv) {
    // The controller's application without a display, on the virtual studio.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("VEXA_AUDIO_BACKEND", "virtual", 0);
    for (const Case& c : kCases) {
        const Event event = c.event;
        registerSide(std::string(c.name) + "/vexa", c.oursRunsOnce, [event] { return runVexa(event); });
        registerSide(std::string(c.name) + "/ffmpeg", c.peerRunsOnce, [event] { return runFfmpeg(event); });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The platform's objects go while the application still exists.
    vexatest::deleteTestApplication();
    return 0;
}
