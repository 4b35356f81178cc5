// A whole call over loopback in real time: 30 s of music-like stereo 48 kHz
// sent by one process and received and played by another, by our engine
// driver (tools/vexa-engine, a sender and a listener) and by the equivalent
// gst-launch-1.0 pipelines (encoder, RTP payloader and udpsink; udpsrc,
// rtpjitterbuffer, depayloader and decoder), for Opus 128 kbit/s and MP2
// 256 kbit/s. Both receivers run the same jitter buffer (100 ms, our
// station's default), write what they play to a WAVE file, and are up
// 1.5 s longer than the call, as a listener waiting for it. Our listener is
// a receive-only station, so that, like the peer's, it sends nothing back.
//
// Each side's CPU seconds and peak memory come from the operating system's
// accounting of the finished process ("send_cpu_s", "receive_cpu_s",
// "send_peak_mb", "receive_peak_mb"); the time of a case is both sides' CPU
// together. A side that fails, or a receiver that played no audio, is an
// error. Goals (goals.txt): each side at most the peer's CPU.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "PeerProcess.h"
#include "StreamFormats.h"
#include "WaveFiles.h"

namespace {

using benchpeer::StreamFormat;
using Clock = std::chrono::steady_clock;

constexpr double kCallSeconds = 30.0;
constexpr double kListenSeconds = kCallSeconds + 1.5;
constexpr int kJitterMs = 100;
constexpr int kStartTimeoutMs = 10000;
constexpr int kEndTimeoutMs = 30000;
constexpr double kPlayedLevel = 0.01;  // RMS, fraction of full scale: well above silence
constexpr double kFullScale = 2147483648.0;

// Two tones per channel and some noise, about -12 dBFS; made once.
const std::string& InputWav() {
    static const std::string path = [] {
        const std::string dir = vexatest::makeTempDir("vexa-call-input");
        const int frames = static_cast<int>(kCallSeconds * benchpeer::kRate);
        std::vector<int32_t> samples(static_cast<size_t>(frames) * benchpeer::kChannels);
        std::mt19937 random(11);
        std::normal_distribution<double> noise(0, 0.02);
        for (int f = 0; f < frames; ++f) {
            const double t = static_cast<double>(f) / benchpeer::kRate;
            for (int c = 0; c < benchpeer::kChannels; ++c) {
                const double v = 0.15 * std::sin(2 * M_PI * (330 + 110 * c) * t) +
                                 0.08 * std::sin(2 * M_PI * 2900 * t) + noise(random);
                samples[static_cast<size_t>(f) * benchpeer::kChannels + c] = static_cast<int32_t>(v * 2147483647.0);
            }
        }
        vexatest::WriteWave(dir + "/input.wav", benchpeer::kChannels, 16, samples, benchpeer::kRate);
        return dir + "/input.wav";
    }();
    return path;
}

bool playedAudio(const std::string& wav) {
    const std::vector<int32_t> s = vexatest::SoxDecode(wav);
    if (s.empty()) return false;
    double sum = 0;
    for (int32_t v : s) sum += (v / kFullScale) * (v / kFullScale);
    return std::sqrt(sum / static_cast<double>(s.size())) > kPlayedLevel;
}

std::string tail(const std::string& text) { return text.size() > 300 ? text.substr(text.size() - 300) : text; }

struct Call {
    rusage send{};
    rusage receive{};
    std::string error;
};

Call runCall(const StreamFormat& format, bool ours) {
    Call call;
    const std::string dir = vexatest::makeTempDir("vexa-call");
    const int port = vexatest::freePort(vexatest::Proto::Udp);
    const std::string output = dir + "/played.wav";
    const std::string stations = benchpeer::WriteStation(dir, format);
    std::vector<std::string> receiverArgs =
        ours ? std::vector<std::string>{benchpeer::DriverPath(), "--stations", stations, "--station",
                                        benchpeer::ReceiveOnlyStation(format), "--listen", std::to_string(port), "--seconds", std::to_string(kListenSeconds),
                                        "--output", output}
             : benchpeer::GstReceiver(format, port, kJitterMs, output);
    std::vector<std::string> senderArgs =
        ours ? std::vector<std::string>{benchpeer::DriverPath(), "--stations", stations, "--station", format.name,
                                        "--input", InputWav(), "--send-to", "127.0.0.1:" + std::to_string(port)}
             : benchpeer::GstSender(format, InputWav(), port);

    vexatest::PeerProcess receiver, sender;
    const auto listenStart = Clock::now();
    if (!receiver.start(receiverArgs, dir + "/receiver.log") ||
        !receiver.waitUntilHolding(port, vexatest::Proto::Udp, kStartTimeoutMs)) {
        call.error = "the receiver did not start: " + tail(receiver.log());
    } else if (!sender.start(senderArgs, dir + "/sender.log")) {
        call.error = "the sender did not start";
    } else {
        const int sent = sender.wait(static_cast<int>(kCallSeconds * 1000) + kEndTimeoutMs);
        call.send = sender.usage();
        // gst-launch-1.0 listens until told to stop; ours for --seconds.
        if (!ours) {
            std::this_thread::sleep_until(listenStart + std::chrono::duration_cast<Clock::duration>(
                                                            std::chrono::duration<double>(kListenSeconds)));
            receiver.interrupt();
        }
        const int received = receiver.wait(static_cast<int>(kListenSeconds * 1000) + kEndTimeoutMs);
        call.receive = receiver.usage();
        if (sent != 0)
            call.error = "the sender ended with " + std::to_string(sent) + ": " + tail(sender.log());
        else if (received != 0)
            call.error = "the receiver ended with " + std::to_string(received) + ": " + tail(receiver.log());
        else if (!playedAudio(output))
            call.error = "the receiver played no audio: " + tail(receiver.log());
    }
    sender.stop(1000);
    receiver.stop(1000);
    if (call.error.empty()) std::filesystem::remove_all(dir);
    return call;
}

void WholeCall(benchmark::State& state, const StreamFormat& (*format)(), bool ours) {
    for (auto _ : state) {
        const Call call = runCall(format(), ours);
        if (!call.error.empty()) {
            state.SkipWithError(call.error.c_str());
            break;
        }
        const double send = benchpeer::CpuSeconds(call.send);
        const double receive = benchpeer::CpuSeconds(call.receive);
        state.SetIterationTime(send + receive);
        state.counters["send_cpu_s"] = send;
        state.counters["receive_cpu_s"] = receive;
        state.counters["send_peak_mb"] = benchpeer::PeakMegabytes(call.send);
        state.counters["receive_peak_mb"] = benchpeer::PeakMegabytes(call.receive);
    }
}

}  // namespace

#define CALL_CASE(name, format)                                                                               \
    BENCHMARK_CAPTURE(WholeCall, name##_vexa, format, true)                                                  \
        ->Name(#name "/vexa")->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);                    \
    BENCHMARK_CAPTURE(WholeCall, name##_gstreamer, format, false)                                            \
        ->Name(#name "/gstreamer")->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond)

CALL_CASE(call_opus_128k, benchpeer::OpusFormat);
CALL_CASE(call_mp2_256k, benchpeer::Mp2Format);

BENCHMARK_MAIN();
