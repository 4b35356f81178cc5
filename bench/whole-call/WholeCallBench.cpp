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
// period was played whole and in time), and "unmatched_ms" the input's
// audio that is not where it belongs: the played file is laid against the
// input at the offset where it starts, and every 10 ms of the input (but
// at the call's ends) must be there, alike in waveform and level. The
// input's noise makes each stretch unlike any other, so audio that was
// dropped or repeated (which moves all that follows), concealed or changed
// counts, where a level or a gap would not show it. A side that fails, or
// a receiver that played no audio, is an error. Goals (goals.txt): each
// side at most the paced peer's CPU, and our played audio whole.
#include <benchmark/benchmark.h>

#include <algorithm>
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
// when every channel is below 0.1 %, which the input's noise (12 %) never
// is for a millisecond.
constexpr double kSoundLevel = 0.01;
constexpr double kSilenceLevel = 0.001;
constexpr int kGapFrames = benchpeer::kRate / 1000;
// The input's noise: its level (standard deviation, a fraction of full
// scale, as much power as the tones) and the frames it is averaged over.
constexpr double kNoiseLevel = 0.12;
constexpr int kNoiseSmoothing = 8;
// The played audio is laid against the input in windows of 10 ms. A
// window matches when it correlates with the input at the call's offset
// by this much or more and its power is within this factor of the input's;
// decoded audio does, concealed, dropped or repeated audio does not.
constexpr int kWindowFrames = benchpeer::kRate / 100;
constexpr double kMatchCorrelation = 0.9;
constexpr double kMatchPower = 2.0;
// The offset is found on this stretch of the input, searched this far
// around where the played audio starts to sound.
constexpr int kAlignAt = benchpeer::kRate / 2;
constexpr int kAlignFrames = benchpeer::kRate / 10;
constexpr int kAlignSearch = benchpeer::kRate / 10;
// Windows this close to the call's ends are not judged: a packet of either
// codec may be missing there.
constexpr int kEdgeFrames = benchpeer::kRate / 20;

enum class Side { Ours, Gst, GstPaced };

// The input: two tones per channel and as much noise, low-passed so that
// both codecs keep its waveform, about -15 dBFS. The noise makes every
// stretch of it unlike any other, so that audio that was dropped, repeated
// or concealed cannot pass for what was sent. Made once, as samples and as
// a 16-bit file.
const std::vector<int32_t>& InputSamples() {
    static const std::vector<int32_t> samples = [] {
        const int frames = static_cast<int>(kCallSeconds * benchpeer::kRate);
        std::vector<int32_t> s(static_cast<size_t>(frames) * benchpeer::kChannels);
        std::mt19937 random(11);
        std::normal_distribution<double> white(0, kNoiseLevel * std::sqrt(static_cast<double>(kNoiseSmoothing)));
        std::vector<double> recent(static_cast<size_t>(kNoiseSmoothing) * benchpeer::kChannels, 0.0);
        std::vector<double> sums(benchpeer::kChannels, 0.0);
        for (int f = 0; f < frames; ++f) {
            const double t = static_cast<double>(f) / benchpeer::kRate;
            for (int c = 0; c < benchpeer::kChannels; ++c) {
                // A moving average of white noise: flat up to a few kHz.
                double& oldest = recent[static_cast<size_t>(f % kNoiseSmoothing) * benchpeer::kChannels + c];
                const double next = white(random);
                sums[c] += next - oldest;
                oldest = next;
                const double v = 0.15 * std::sin(2 * M_PI * (330 + 110 * c) * t) +
                                 0.08 * std::sin(2 * M_PI * 2900 * t) + sums[c] / kNoiseSmoothing;
                s[static_cast<size_t>(f) * benchpeer::kChannels + c] =
                    static_cast<int32_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0)) * 65536;
            }
        }
        return s;
    }();
    return samples;
}

const std::string& InputWav() {
    static const std::string path = [] {
        const std::string dir = vexatest::makeTempDir("vexa-call-input");
        vexatest::WriteWave(dir + "/input.wav", benchpeer::kChannels, 16, InputSamples(), benchpeer::kRate);
        return dir + "/input.wav";
    }();
    return path;
}

// What a played file holds: its level, the time from its first sound to
// its last, the silence within that in runs of kGapFrames or more, and the
// input's audio (but at its ends) that was not played at the call's
// offset: dropped, repeated (which moves the rest), concealed or changed.
struct Played {
    double rms = 0;
    double seconds = 0;
    double gapSeconds = 0;
    double unmatchedSeconds = 0;
};

// Correlation and power ratio of the played frames at `at` with the input's
// at `from`, over `frames` frames of every channel.
struct Likeness {
    double correlation = 0;
    double power = 0;  // played over input
};

Likeness likeness(const std::vector<int32_t>& played, size_t at, const std::vector<int32_t>& input, size_t from,
                  size_t frames) {
    const size_t channels = benchpeer::kChannels;
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i < frames * channels; ++i) {
        const double x = input[from * channels + i] / kFullScale;
        const double y = played[at * channels + i] / kFullScale;
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    Likeness l;
    if (xx > 0 && yy > 0) {
        l.correlation = xy / std::sqrt(xx * yy);
        l.power = yy / xx;
    }
    return l;
}

// The input's audio, in seconds, that the played audio does not hold at
// one offset (found where the played audio starts): the whole call when
// no offset fits.
double unmatchedSeconds(const std::vector<int32_t>& played, size_t firstSound) {
    const std::vector<int32_t>& input = InputSamples();
    const size_t channels = benchpeer::kChannels;
    const size_t inputFrames = input.size() / channels;
    const size_t playedFrames = played.size() / channels;
    const double whole = static_cast<double>(inputFrames - 2 * kEdgeFrames) / benchpeer::kRate;
    // The played frame of input frame 0.
    long best = -1;
    double bestCorrelation = 0;
    const long low = std::max(0L, static_cast<long>(firstSound) - kAlignSearch);
    const long high = static_cast<long>(firstSound) + kAlignSearch;
    for (long offset = low; offset <= high; ++offset) {
        if (static_cast<size_t>(offset + kAlignAt + kAlignFrames) > playedFrames) break;
        const double c = likeness(played, offset + kAlignAt, input, kAlignAt, kAlignFrames).correlation;
        if (c > bestCorrelation) {
            bestCorrelation = c;
            best = offset;
        }
    }
    if (best < 0) return whole;
    size_t unmatched = 0;
    for (size_t from = kEdgeFrames; from + kWindowFrames + kEdgeFrames <= inputFrames; from += kWindowFrames) {
        const size_t at = from + static_cast<size_t>(best);
        if (at + kWindowFrames > playedFrames) {
            unmatched += kWindowFrames;
            continue;
        }
        const Likeness l = likeness(played, at, input, from, kWindowFrames);
        if (l.correlation < kMatchCorrelation || l.power > kMatchPower || l.power < 1 / kMatchPower)
            unmatched += kWindowFrames;
    }
    return static_cast<double>(unmatched) / benchpeer::kRate;
}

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
    p.unmatchedSeconds = unmatchedSeconds(s, first);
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
        state.counters["unmatched_ms"] = call.played.unmatchedSeconds * 1000;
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
