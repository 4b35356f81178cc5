// What waiting costs. Two idle processes, each for a 30 s window beside
// GStreamer's idle receiver (udpsrc, jitter buffer and Opus decoder waiting
// for a stream that does not come):
// - idle_window: the real program's window (offscreen, in a home of its
//   own, nothing connected), measured from the process's CPU clock (every
//   thread's time, those that end within the window too) over the window
//   after it has settled, as CPU seconds per minute ("cpu_s_per_min");
// - idle_listener: tools/vexa-engine listening on a port for 30 s with no
//   stream (its virtual output device playing the silence in real time),
//   measured as the whole process's CPU seconds ("cpu_s_per_30s"), start
//   included, as the whole-call benchmark measures a receiver.
// The peer runs the same window or the same 30 s. A case's time is its
// CPU seconds. Goals (goals.txt): bounds on our own figures; the peer's are
// near zero, so its ratios are printed only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "IsolatedHome.h"
#include "PeerProcess.h"
#include "StreamFormats.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kWindowSeconds = 30.0;
constexpr double kSecondsPerMinute = 60.0;
// How long a started program gets to build its window and settle.
constexpr int kSettleMs = 5000;
constexpr int kStartTimeoutMs = 10000;
constexpr int kEndTimeoutMs = 30000;
constexpr int kJitterMs = 100;
constexpr double kNanosPerSecond = 1e9;
// Manual times are never zero (the ratio script divides by ours).
constexpr double kSmallestTime = 1e-9;

std::string tail(const std::string& text) { return text.size() > 300 ? text.substr(text.size() - 300) : text; }

// The CPU seconds a process has used so far, the threads that ended
// included (the kernel's clock of the whole process, in nanoseconds);
// negative once the process is gone.
double processCpuSeconds(clockid_t clock) {
    timespec t{};
    if (clock_gettime(clock, &t) != 0) return -1;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / kNanosPerSecond;
}

// The CPU seconds of a process over a window: every thread's, those that
// start or end within it too.
double windowCpuSeconds(pid_t pid, double seconds, bool& ended) {
    clockid_t clock;
    ended = clock_getcpuclockid(pid, &clock) != 0;
    const double first = ended ? -1 : processCpuSeconds(clock);
    if (first < 0) {
        ended = true;
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double last = processCpuSeconds(clock);
    ended = last < 0;
    return ended ? 0 : last - first;
}

// An idle process's CPU over the window after it settled, scaled to a
// minute; an error text when it could not be measured.
double idleWindow(const std::vector<std::string>& argv, bool ours, int port, std::string& error) {
    const std::string dir = vexatest::makeTempDir("vexa-idle");
    // Our program gets a home of its own, so that it neither reads nor
    // writes the user's settings; the peer keeps the benchmark's (GStreamer
    // would rebuild its plugin registry in a new cache, seconds of CPU that
    // are no part of waiting).
    std::optional<vexatest::IsolatedHome> home;
    if (ours) {
        home.emplace("vexa-idle-home");
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    vexatest::PeerProcess process;
    double perMinute = 0;
    if (!process.start(argv, dir + "/process.log")) {
        error = "the process did not start";
    } else if (port > 0 && !process.waitUntilHolding(port, vexatest::Proto::Udp, kStartTimeoutMs)) {
        error = "the process did not listen: " + tail(process.log());
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
        bool ended = false;
        const double cpu = windowCpuSeconds(process.pid(), kWindowSeconds, ended);
        if (ended || !process.running())
            error = "the process ended: " + tail(process.log());
        else
            perMinute = cpu * kSecondsPerMinute / kWindowSeconds;
    }
    process.stop(1000);
    if (ours) unsetenv("QT_QPA_PLATFORM");
    if (error.empty()) std::filesystem::remove_all(dir);
    return perMinute;
}

void IdleWindow(benchmark::State& state, bool ours) {
    for (auto _ : state) {
        const int port = ours ? 0 : vexatest::freePort(vexatest::Proto::Udp);
        const std::vector<std::string> argv =
            ours ? std::vector<std::string>{VEXA_PROGRAM}
                 : benchpeer::GstReceiver(benchpeer::OpusFormat(), port, kJitterMs, "/dev/null", benchpeer::Pacing::Device);
        std::string error;
        const double perMinute = idleWindow(argv, ours, port, error);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(std::max(perMinute, kSmallestTime));
        state.counters["cpu_s_per_min"] = perMinute;
    }
}

// A listener that waits 30 s for a stream: the whole process's CPU.
double idleListener(bool ours, std::string& error) {
    const std::string dir = vexatest::makeTempDir("vexa-idle-listen");
    // Both listeners run as the whole-call benchmark runs them.
    const int port = vexatest::freePort(vexatest::Proto::Udp);
    const benchpeer::StreamFormat& format = benchpeer::OpusFormat();
    const std::string output = dir + "/played.wav";
    const std::vector<std::string> argv =
        ours ? std::vector<std::string>{benchpeer::DriverPath(), "--stations", benchpeer::WriteStation(dir, format),
                                        "--station", benchpeer::ReceiveOnlyStation(format), "--listen",
                                        std::to_string(port), "--seconds", std::to_string(kWindowSeconds),
                                        "--output", output}
             : benchpeer::GstReceiver(format, port, kJitterMs, output, benchpeer::Pacing::Device);
    vexatest::PeerProcess process;
    double cpu = 0;
    const auto start = Clock::now();
    if (!process.start(argv, dir + "/listener.log") ||
        !process.waitUntilHolding(port, vexatest::Proto::Udp, kStartTimeoutMs)) {
        error = "the listener did not start: " + tail(process.log());
    } else {
        // gst-launch-1.0 listens until told to stop; ours for --seconds.
        if (!ours) {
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

void IdleListener(benchmark::State& state, bool ours) {
    for (auto _ : state) {
        std::string error;
        const double cpu = idleListener(ours, error);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(std::max(cpu, kSmallestTime));
        state.counters["cpu_s_per_30s"] = cpu;
    }
}

}  // namespace

#define IDLE_CASE(name, function)                                                                               \
    BENCHMARK_CAPTURE(function, name##_vexa, true)                                                              \
        ->Name(#name "/vexa")->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);                        \
    BENCHMARK_CAPTURE(function, name##_gstreamer, false)                                                        \
        ->Name(#name "/gstreamer")->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond)

IDLE_CASE(idle_window, IdleWindow);
IDLE_CASE(idle_listener, IdleListener);

BENCHMARK_MAIN();
