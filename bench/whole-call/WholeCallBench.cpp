// A whole call over loopback in real time: 30 s of music-like stereo 48 kHz
// sent by one process and received and played by another, by our engine
// driver (tools/vexa-engine, a sender and a listener) and by the equivalent
// gst-launch-1.0 pipelines (encoder, RTP payloader and udpsink; udpsrc,
// rtpjitterbuffer, depayloader and decoder), for Opus 128 kbit/s and MP2
// 256 kbit/s. Both receivers run the same jitter buffer (100 ms, our
// station's default), write what they play to a WAVE file, and are up
// 1.5 s longer than the call, as a listener waiting for it. Our listener is
// a receive-only station, so that, like the peer's, it sends nothing back;
// its file is what its output device played.
//
// Our driver captures and plays on devices with a 256-frame period. The
// peer runs twice: "gst_paced" paced like such a device on both sides (its
// raw audio cut into 256-frame buffers, each released at its time: the same
// wake-ups as a device), and "gstreamer" as it comes (the sender reads its
// file as fast as udpsink syncs, the receiver writes as fast as its decoder
// delivers).
//
// Each side's CPU seconds and peak memory come from the operating system's
// accounting of the finished process ("send_cpu_s", "receive_cpu_s",
// "send_peak_mb", "receive_peak_mb"); the time of a case is both sides' CPU
// together. The played file is checked: "played_s" is the time from its
// first to its last sound (the call's 30 s when nothing was lost), "gap_ms"
// the silence within it in runs of 1 ms or more (none when every device
// period was played whole and in time). A side that fails, or a receiver
// that played no audio, is an error. Goals (goals.txt): each side at most
// the paced peer's CPU, and our played audio whole.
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
// A frame sounds when a channel is above 1 % of full scale; it is silent
// when every channel is below 0.1 %, which the input's noise floor (2 %)
// never is for a millisecond.
constexpr double kSoundLevel = 0.01;
constexpr double kSilenceLevel = 0.001;
constexpr int kGapFrames = benchpeer::kRate / 1000;

enum class Side { Ours, Gst, GstPaced };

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

// What a played file holds: its level, the time from its first sound to
// its last, and the silence within that in runs of kGapFrames or more.
struct Played {
    double rms = 0;
    double seconds = 0;
    double gapSeconds = 0;
};

Played examine(const std::string& wav) {
    Played p;
    const std::vector<int32_t> s = vexatest::SoxDecode(wav);
    const size_t channels = benchpeer::kChannels;
    const size_t frames = s.size() / channels;
    if (frames == 0) return p;
    double sum = 0;
    for (int32_t v : s) sum += (v / kFullScale) * (v / kFullScale);
    p.rms = std::sqrt(sum / static_cast<double>(s.size()));
    auto frameAbove = [&](size_t f, double level) {
        for (size_t c = 0; c < channels; ++c)
            if (std::fabs(s[f * channels + c] / kFullScale) >= level) return true;
        return false;
    };
    size_t first = 0, last = frames;
    while (first < frames && !frameAbove(first, kSoundLevel)) ++first;
    while (last > first && !frameAbove(last - 1, kSoundLevel)) --last;
    if (first >= last) return p;
    p.seconds = static_cast<double>(last - first) / benchpeer::kRate;
    size_t run = 0, silent = 0;
    for (size_t f = first; f <= last; ++f) {
        if (f < last && !frameAbove(f, kSilenceLevel)) {
            ++run;
            continue;
        }
        if (run >= static_cast<size_t>(kGapFrames)) silent += run;
        run = 0;
    }
    p.gapSeconds = static_cast<double>(silent) / benchpeer::kRate;
    return p;
}

std::string tail(const std::string& text) { return text.size() > 300 ? text.substr(text.size() - 300) : text; }

struct Call {
    rusage send{};
    rusage receive{};
    Played played;
    std::string error;
};

Call runCall(const StreamFormat& format, Side side) {
    const bool ours = side == Side::Ours;
    const benchpeer::Pacing pacing = side == Side::GstPaced ? benchpeer::Pacing::Device : benchpeer::Pacing::AsItComes;
    Call call;
    const std::string dir = vexatest::makeTempDir("vexa-call");
    const int port = vexatest::freePort(vexatest::Proto::Udp);
    const std::string output = dir + "/played.wav";
    const std::string stations = benchpeer::WriteStation(dir, format);
    std::vector<std::string> receiverArgs =
        ours ? std::vector<std::string>{benchpeer::DriverPath(), "--stations", stations, "--station",
                                        benchpeer::ReceiveOnlyStation(format), "--listen", std::to_string(port),
                                        "--seconds", std::to_string(kListenSeconds), "--device-output", output}
             : benchpeer::GstReceiver(format, port, kJitterMs, output, pacing);
    std::vector<std::string> senderArgs =
        ours ? std::vector<std::string>{benchpeer::DriverPath(), "--stations", stations, "--station", format.name,
                                        "--input", InputWav(), "--send-to", "127.0.0.1:" + std::to_string(port)}
             : benchpeer::GstSender(format, InputWav(), port, pacing);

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
        else if ((call.played = examine(output)).rms <= kPlayedLevel)
            call.error = "the receiver played no audio: " + tail(receiver.log());
    }
    sender.stop(1000);
    receiver.stop(1000);
    if (call.error.empty()) std::filesystem::remove_all(dir);
    return call;
}

void WholeCall(benchmark::State& state, const StreamFormat& (*format)(), Side side) {
    for (auto _ : state) {
        const Call call = runCall(format(), side);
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
        state.counters["played_s"] = call.played.seconds;
        state.counters["gap_ms"] = call.played.gapSeconds * 1000;
    }
}

}  // namespace

#define CALL_SIDE(name, format, peer, side)                                                                  \
    BENCHMARK_CAPTURE(WholeCall, name##_##peer, format, side)                                                 \
        ->Name(#name "/" #peer)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond)
#define CALL_CASE(name, format)                         \
    CALL_SIDE(name, format, vexa, Side::Ours);          \
    CALL_SIDE(name, format, gst_paced, Side::GstPaced); \
    CALL_SIDE(name, format, gstreamer, Side::Gst)

CALL_CASE(call_opus_128k, benchpeer::OpusFormat);
CALL_CASE(call_mp2_256k, benchpeer::Mp2Format);

BENCHMARK_MAIN();
