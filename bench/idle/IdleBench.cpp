// What waiting costs, on the virtual audio device, as the tests run:
// - idle_window: the real program's window (offscreen, in a home of its
//   own, nothing connected) once its start-up has settled: from when the
//   threads Qt pools for start-up work have ended (they end 30 s after
//   their last job), a 30 s window of the process's CPU clock (every
//   thread's time, those that end within the window too), as CPU seconds
//   per minute ("cpu_s_per_min"), and how often its threads were scheduled
//   ("wakeups_per_s"). The start-up's own cost is printed beside it:
//   "startup_cpu_s" from the start until it settled, "settle_s" how long
//   that took. No peer: a program that does nothing reads zero, and a
//   ratio to zero says nothing, so the goals bound our own figures.
// - idle_listener: tools/vexa-engine listening on a port for 30 s with no
//   stream, its devices capturing and playing silence in real time in
//   256-frame periods, as the whole-call benchmark runs it (but keeping no
//   file of what it played, as its peer keeps none): the whole process's
//   CPU seconds ("cpu_s_per_30s"), start included. Its peer "gst_device"
//   is a gst-launch-1.0 pipeline that waits the same way: a live silent
//   source into a sink synced to the clock, in buffers of the same period,
//   beside a udpsrc on the port into a fakesink; "bare_loop" is a process
//   that only wakes once per period for the 30 s (this program, run with
//   --bare-loop), the floor any device-paced listener stands on.
// A case's time is its CPU seconds. Goals (goals.txt).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "IsolatedHome.h"
#include "PeerProcess.h"
#include "StreamFormats.h"
#include "ThreadSwitches.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kWindowSeconds = 30.0;
constexpr double kSecondsPerMinute = 60.0;
constexpr double kNanosPerSecond = 1e9;
constexpr int kStartTimeoutMs = 10000;
constexpr int kEndTimeoutMs = 30000;
// A started program has settled once no pooled thread is left, but not
// before this; one that has not settled by the limit is an error.
constexpr int kShortestSettleMs = 5000;
constexpr int kSettleLimitMs = 120000;
constexpr int kSettleLookMs = 200;
// Linux's name of the threads of Qt's thread pools (15 characters at most).
constexpr const char* kPooledThreadName = "Thread (pooled)";
// The bare loop's command-line switch.
constexpr const char* kBareLoopSwitch = "--bare-loop";
// Manual times are never zero (the ratio script divides by ours).
constexpr double kSmallestTime = 1e-9;

std::string tail(const std::string& text) { return text.size() > 300 ? text.substr(text.size() - 300) : text; }

// The CPU seconds a process has used so far, the threads that ended
// included (the kernel's clock of the whole process); negative once the
// process is gone.
double processCpuSeconds(pid_t pid) {
    clockid_t clock;
    timespec t{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) return -1;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / kNanosPerSecond;
}

// The threads of a process: how many are Qt pool threads, and how often
// all of them were scheduled so far.
struct Threads {
    int pooled = 0;
    long long switches = 0;
};

Threads readThreads(pid_t pid) {
    Threads t;
    for (const vexatest::ThreadSwitches& thread : vexatest::ProcessThreadSwitches(pid)) {
        if (thread.name == kPooledThreadName) ++t.pooled;
        t.switches += thread.switches;
    }
    return t;
}

struct IdleWindowFigures {
    double perMinute = 0;
    double wakeupsPerSecond = 0;
    double startupCpu = 0;
    double settleSeconds = 0;
};

// The program's window once settled; an error text when it could not be
// measured.
IdleWindowFigures idleWindow(std::string& error) {
    IdleWindowFigures f;
    const std::string dir = vexatest::makeTempDir("vexa-idle");
    // A home of its own, so that it neither reads nor writes the user's
    // settings; the virtual audio device, as the tests run it.
    vexatest::IsolatedHome home("vexa-idle-home");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("VEXA_AUDIO_BACKEND", "virtual", 1);
    vexatest::PeerProcess process;
    const auto start = Clock::now();
    const bool started = process.start({VEXA_PROGRAM}, dir + "/process.log");
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("VEXA_AUDIO_BACKEND");
    if (!started) {
        error = "the program did not start";
        return f;
    }
    int pooled = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kSettleLookMs));
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        pooled = readThreads(process.pid()).pooled;
        if (!process.running()) break;
        if (pooled == 0 && waited >= kShortestSettleMs) break;
        if (waited > kSettleLimitMs) {
            error = "start-up did not settle in " + std::to_string(kSettleLimitMs / 1000) + " s: " +
                    std::to_string(pooled) + " pooled threads still run";
            break;
        }
    }
    f.settleSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double before = processCpuSeconds(process.pid());
    const Threads first = readThreads(process.pid());
    if (error.empty() && before >= 0) {
        f.startupCpu = before;
        std::this_thread::sleep_for(std::chrono::duration<double>(kWindowSeconds));
        const double after = processCpuSeconds(process.pid());
        const Threads last = readThreads(process.pid());
        if (after >= 0 && process.running()) {
            f.perMinute = (after - before) * kSecondsPerMinute / kWindowSeconds;
            f.wakeupsPerSecond = static_cast<double>(last.switches - first.switches) / kWindowSeconds;
        }
    }
    if (error.empty() && !process.running()) error = "the program ended: " + tail(process.log());
    process.stop(1000);
    if (error.empty()) std::filesystem::remove_all(dir);
    return f;
}

void IdleWindow(benchmark::State& state) {
    for (auto _ : state) {
        std::string error;
        const IdleWindowFigures f = idleWindow(error);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(std::max(f.perMinute, kSmallestTime));
        state.counters["cpu_s_per_min"] = f.perMinute;
        state.counters["wakeups_per_s"] = f.wakeupsPerSecond;
        state.counters["startup_cpu_s"] = f.startupCpu;
        state.counters["settle_s"] = f.settleSeconds;
    }
}

enum class Listener { Ours, GstDevice, BareLoop };

// The device period of the listeners, as gst-launch-1.0 pipeline text: a
// live silent source into a sink synced to the clock.
std::string gstDeviceBranch() {
    return "audiotestsrc is-live=true wave=silence samplesperbuffer=" + std::to_string(benchpeer::kDevicePeriodFrames) +
           " ! audio/x-raw,rate=" + std::to_string(benchpeer::kRate) + ",channels=" +
           std::to_string(benchpeer::kChannels) + " ! fakesink sync=true";
}

std::vector<std::string> listenerArgv(Listener who, const std::string& dir, int port) {
    const benchpeer::StreamFormat& format = benchpeer::OpusFormat();
    switch (who) {
        case Listener::Ours:
            return {benchpeer::DriverPath(), "--stations", benchpeer::WriteStation(dir, format), "--station",
                    benchpeer::ReceiveOnlyStation(format), "--listen", std::to_string(port), "--seconds",
                    std::to_string(kWindowSeconds)};
        case Listener::GstDevice: {
            std::vector<std::string> argv{"gst-launch-1.0", "-q"};
            std::istringstream words(gstDeviceBranch() + " udpsrc port=" + std::to_string(port) + " caps=" +
                                     format.gstRtpCaps + " ! fakesink async=false");
            for (std::string w; words >> w;) argv.push_back(w);
            return argv;
        }
        case Listener::BareLoop:
            break;
    }
    // The bare loop is this program.
    return {std::filesystem::read_symlink("/proc/self/exe").string(), kBareLoopSwitch, std::to_string(kWindowSeconds)};
}

// A listener that waits 30 s for a stream: the whole process's CPU.
double idleListener(Listener who, std::string& error) {
    const std::string dir = vexatest::makeTempDir("vexa-idle-listen");
    const int port = vexatest::freePort(vexatest::Proto::Udp);
    const std::vector<std::string> argv = listenerArgv(who, dir, port);
    vexatest::PeerProcess process;
    double cpu = 0;
    const auto start = Clock::now();
    if (!process.start(argv, dir + "/listener.log") ||
        (who != Listener::BareLoop && !process.waitUntilHolding(port, vexatest::Proto::Udp, kStartTimeoutMs))) {
        error = "the listener did not start: " + tail(process.log());
    } else {
        // gst-launch-1.0 listens until told to stop; the others for their seconds.
        if (who == Listener::GstDevice) {
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(kWindowSeconds)));
            process.interrupt();
        }
        const int ended = process.wait(static_cast<int>(kWindowSeconds * 1000) + kEndTimeoutMs);
        cpu = benchpeer::CpuSeconds(process.usage());
        if (ended != 0) error = "the listener ended with " + std::to_string(ended) + ": " + tail(process.log());
    }
    process.stop(1000);
    if (error.empty()) std::filesystem::remove_all(dir);
    return cpu;
}

void IdleListener(benchmark::State& state, Listener who) {
    for (auto _ : state) {
        std::string error;
        const double cpu = idleListener(who, error);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(std::max(cpu, kSmallestTime));
        state.counters["cpu_s_per_30s"] = cpu;
    }
}

// The bare loop: sleeps to the end of each device period for the given
// seconds, doing nothing else.
int bareLoop(double seconds) {
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(benchpeer::kDevicePeriodFrames) / benchpeer::kRate));
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (auto next = start + period; next <= end; next += period) std::this_thread::sleep_until(next);
    return 0;
}

}  // namespace

BENCHMARK(IdleWindow)->Name("idle_window/vexa")->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

#define LISTENER_SIDE(peer, who)                                                                              \
    BENCHMARK_CAPTURE(IdleListener, peer, who)                                                                \
        ->Name("idle_listener/" #peer)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond)

LISTENER_SIDE(vexa, Listener::Ours);
LISTENER_SIDE(gst_device, Listener::GstDevice);
LISTENER_SIDE(bare_loop, Listener::BareLoop);

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kBareLoopSwitch) == 0) return bareLoop(std::atof(argv[2]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
