// Capture-to-play-out latency over loopback, ours against GStreamer, for
// L16, Opus 128 kbit/s and MP2 256 kbit/s, stereo 48 kHz. The input is
// silent but for one short 1 kHz burst, fed in real time in 64-frame
// capture blocks; the latency is the time from the block that carries the
// burst being due at the capture device to the moment the burst is due to
// be played. Both sides are timed the same way, on their own schedule
// rather than by when a thread happened to run: a frame is due when its
// place in the stream says, so a busy machine's late wake-ups move neither
// side's figure.
//
// Ours: one tools/vexa-engine process with a fixed jitter buffer of 20 ms
// sends the input to its own listening port and writes what its play-out
// entry returns, block by block in real time, to a WAVE file; its device
// captures and plays on one clock, so frame n of either file is due n /
// 48000 s after the start. Our receive path keeps packets decoded ahead of
// play-out (at least three), on top of its jitter buffer.
//
// GStreamer: an appsrc (live, each block stamped with the time it is due)
// feeds the sending pipeline (encoder, payloader, udpsink); the receiving
// pipeline (udpsrc, rtpjitterbuffer, depayloader, decoder) ends in an
// appsink that syncs to the clock. Both pipelines run on the system clock;
// a buffer is due to be played at its running time plus the latency the
// sink was given, which is when the sink hands it on. Its rtpjitterbuffer
// latency is all it buffers, so "gstreamer" gets the same total buffering
// as ours: our jitter buffer plus our decode-ahead (L16 20 + 16 ms, Opus
// 20 + 60 ms, MP2 20 + 72 ms); "gst_jitter_only" gets our jitter buffer
// alone, printed for reference.
//
// Our floor ("floor_ms", and "over_floor" = latency / floor) is what the
// design holds the audio for, which no run can undercut: the codec's delay,
// and the packets the receive path holds when play starts (the decode-ahead,
// and the jitter buffer's packets but one) beside the one being filled,
// less one capture block: the device hands a block over in the period its
// frames are due in and plays that period after it, so a packet that the
// block completes may play from the same period on. Goals (goals.txt): no
// later than the peer at the same buffering, and within 10 % of the floor;
// a run below the floor is an error.
//
// A single burst cannot be matched to the wrong one: a run whose output
// holds one ahead of the input's is an error; one that lost it is run again.
#include <benchmark/benchmark.h>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/base/gstbasesink.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "PeerProcess.h"
#include "StreamFormats.h"
#include "WaveFiles.h"

namespace {

using benchpeer::kChannels;
using benchpeer::kRate;
using benchpeer::StreamFormat;
using Clock = std::chrono::steady_clock;

constexpr int kJitterMs = 20;
constexpr int kBlockFrames = 64;
constexpr double kInputSeconds = 4.0;
constexpr int kBurstAt = 2 * kRate;  // a block boundary, after the stream has settled
constexpr int kBurstFrames = kBlockFrames;
constexpr double kBurstLevel = 0.5;
constexpr double kDetectLevel = 0.1;
constexpr double kAfterInputSeconds = 1.5;  // the receiver keeps playing this long
constexpr int kDriverTimeoutMs = 60000;
constexpr int kPullTimeoutMs = 100;
constexpr int kLatencyOption = 16;  // the engine's jitter-buffer option: fixed ms
constexpr int kSessions = 3;        // per repetition, when bursts are lost
constexpr int kLeadInMs = 100;      // from the pipelines' start to the first block

enum class Side { Ours, SameBuffering, JitterOnly };

// The rtpjitterbuffer latency of a peer side, in ms.
int peerBufferMs(const StreamFormat& format, Side side) {
    if (side == Side::JitterOnly) return kJitterMs;
    return kJitterMs + static_cast<int>(std::lround(benchpeer::DecodeAheadMs(format.packetFrames)));
}

// Our floor in seconds: the codec's delay and the packets held when play
// starts beside the one being filled, less the capture block that completes
// that one. Play starts once the decode-ahead is decoded; the first of
// those packets is decoded when the jitter buffer's packets are in, so all
// but one of them are still held then (none beyond the decode-ahead at
// 20 ms for Opus and MP2, whose packets are 20 ms and longer; two more for
// L16). The first sample of the stream is so played no sooner than that
// many packets after it was captured, but for the block that the device
// hands over, and may play, in one period.
double floorSeconds(const StreamFormat& format) {
    const int held = benchpeer::DecodeAheadPackets(format.packetFrames) +
                     std::max(0, benchpeer::LatencyPackets(format.packetFrames, kJitterMs) - 1);
    return static_cast<double>((1 + held) * format.packetFrames + format.codecDelayFrames - kBlockFrames) / kRate;
}

std::vector<int16_t> inputBlock(int64_t firstFrame) {
    std::vector<int16_t> b(static_cast<size_t>(kBlockFrames) * kChannels);
    for (int f = 0; f < kBlockFrames; ++f) {
        const int64_t n = firstFrame + f;
        const bool burst = n >= kBurstAt && n < kBurstAt + kBurstFrames;
        const double v = burst ? kBurstLevel * std::sin(2 * M_PI * 1000.0 * n / kRate + 0.5) : 0.0;
        for (int c = 0; c < kChannels; ++c) b[static_cast<size_t>(f) * kChannels + c] = static_cast<int16_t>(v * 32767);
    }
    return b;
}

const std::string& InputWav() {
    static const std::string path = [] {
        const std::string dir = vexatest::makeTempDir("vexa-latency-input");
        std::vector<int32_t> samples;
        for (int64_t f = 0; f < static_cast<int64_t>(kInputSeconds * kRate); f += kBlockFrames)
            for (int16_t v : inputBlock(f)) samples.push_back(static_cast<int32_t>(v) << 16);
        vexatest::WriteWave(dir + "/burst.wav", kChannels, 16, samples, kRate);
        return dir + "/burst.wav";
    }();
    return path;
}

struct Measured {
    double latency = 0;  // seconds
    double floor = 0;    // seconds, ours only
    bool lostBurst = false;  // the output held no burst (error says so too)
    std::string error;
};

// The first frame of the left channel above the detection level, or -1.
int64_t firstLoudFrame(const std::vector<int32_t>& interleaved, int channels, double fullScale) {
    for (size_t i = 0; i < interleaved.size(); i += static_cast<size_t>(channels))
        if (std::abs(static_cast<double>(interleaved[i])) > kDetectLevel * fullScale)
            return static_cast<int64_t>(i / static_cast<size_t>(channels));
    return -1;
}

long long statValue(const std::string& log, const std::string& key) {
    const std::string needle = key + "=";
    const size_t at = log.find(needle);
    return at == std::string::npos ? -1 : std::atoll(log.c_str() + at + needle.size());
}

Measured measureOurs(const StreamFormat& format) {
    Measured m;
    const std::string dir = vexatest::makeTempDir("vexa-latency");
    const int port = vexatest::freePort(vexatest::Proto::Udp);
    const std::string output = dir + "/played.wav";
    vexatest::PeerProcess driver;
    const bool started = driver.start(
        {benchpeer::DriverPath(), "--stations", benchpeer::WriteStation(dir, format), "--station", format.name,
         "--input", InputWav(), "--send-to", "127.0.0.1:" + std::to_string(port), "--listen", std::to_string(port),
         "--output", output, "--block", std::to_string(kBlockFrames), "--option",
         std::to_string(kLatencyOption) + "=" + std::to_string(kJitterMs), "--stats"},
        dir + "/driver.log");
    const int code = started ? driver.wait(kDriverTimeoutMs) : -1;
    const std::string log = driver.log();
    driver.stop(1000);
    const int64_t at = firstLoudFrame(vexatest::SoxDecode(output), kChannels, 2147483648.0);
    if (code != 0) {
        m.error = "the driver ended with " + std::to_string(code) + ": " + log.substr(0, 300);
    } else if (at < 0) {
        m.error = "no burst in our output";
        m.lostBurst = true;
    } else if (at < kBurstAt) {
        m.error = "a burst in our output ahead of the input's";
    } else {
        const long long packetFrames = statValue(log, "block_frames");
        if (packetFrames != format.packetFrames) {
            m.error = "our packets hold " + std::to_string(packetFrames) + " frames; the peer and the floor are set for " +
                      std::to_string(format.packetFrames);
            return m;
        }
        m.latency = static_cast<double>(at - kBurstAt) / kRate;
        m.floor = floorSeconds(format);
        // Frames are counted exactly: a run below the floor means the floor
        // no longer describes the receive path.
        if (m.latency < m.floor) {
            m.error = "our latency " + std::to_string(m.latency * 1000) + " ms is below the floor of " +
                      std::to_string(m.floor * 1000) + " ms";
            return m;
        }
        std::filesystem::remove_all(dir);
    }
    return m;
}

// Runs a GStreamer pipeline description; null (with the parse error) when
// it does not parse.
GstElement* launch(const std::string& description, std::string& error) {
    GError* e = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &e);
    if (e) {
        error = e->message;
        g_error_free(e);
        if (pipeline) gst_object_unref(pipeline);
        return nullptr;
    }
    return pipeline;
}

std::string busError(GstElement* pipeline) {
    GstBus* bus = gst_element_get_bus(pipeline);
    std::string text;
    while (GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        GError* e = nullptr;
        gst_message_parse_error(msg, &e, nullptr);
        if (text.empty() && e) text = e->message;
        if (e) g_error_free(e);
        gst_message_unref(msg);
    }
    gst_object_unref(bus);
    return text;
}

// The time a frame is due, n frames after the clock time `start` (ns).
GstClockTime dueAt(GstClockTime start, int64_t frames) {
    return start + gst_util_uint64_scale_int(static_cast<guint64>(frames), GST_SECOND, kRate);
}

void sleepUntilClock(GstClockTime when) {
    // The system clock is the monotonic clock, as the steady clock is.
    std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(when)));
}

Measured measureGstreamer(const StreamFormat& format, Side side) {
    Measured m;
    const int port = vexatest::freePort(vexatest::Proto::Udp);
    const std::string raw = "audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved";
    GstElement* receiver = launch("udpsrc port=" + std::to_string(port) + " caps=\"" + format.gstRtpCaps +
                                      "\" ! rtpjitterbuffer latency=" + std::to_string(peerBufferMs(format, side)) + " ! " +
                                      format.gstDecode + " ! audioconvert ! audioresample ! " + raw +
                                      " ! appsink name=sink sync=true",
                                  m.error);
    GstElement* sender = receiver ? launch("appsrc name=src is-live=true format=time do-timestamp=false caps=" + raw +
                                               " ! " + format.gstEncode + " ! udpsink host=127.0.0.1 port=" +
                                               std::to_string(port) + " sync=false",
                                           m.error)
                                  : nullptr;
    if (!sender) {
        if (receiver) gst_object_unref(receiver);
        m.error = "a pipeline does not parse: " + m.error;
        return m;
    }
    // One clock for both, the monotonic system clock, so that their times
    // compare.
    GstClock* clock = gst_system_clock_obtain();
    g_object_set(clock, "clock-type", GST_CLOCK_TYPE_MONOTONIC, nullptr);
    gst_pipeline_use_clock(GST_PIPELINE(receiver), clock);
    gst_pipeline_use_clock(GST_PIPELINE(sender), clock);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(receiver), "sink");
    GstElement* src = gst_bin_get_by_name(GST_BIN(sender), "src");
    gst_element_set_state(receiver, GST_STATE_PLAYING);
    gst_element_set_state(sender, GST_STATE_PLAYING);
    // Live pipelines reach PLAYING without preroll; their base times are set then.
    gst_element_get_state(receiver, nullptr, nullptr, GST_SECOND);
    gst_element_get_state(sender, nullptr, nullptr, GST_SECOND);
    const GstClockTime receiverBase = gst_element_get_base_time(receiver);
    const GstClockTime senderBase = gst_element_get_base_time(sender);
    const GstClockTime start = gst_clock_get_time(clock) + kLeadInMs * GST_MSECOND;

    std::atomic<bool> stop{false};
    // When the burst is due to be played (clock time), 0 while none came.
    std::atomic<GstClockTime> playedAt{0};
    std::thread player([&] {
        while (!stop.load()) {
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kPullTimeoutMs * GST_MSECOND);
            if (!sample) continue;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (playedAt.load() == 0 && buffer && GST_BUFFER_PTS_IS_VALID(buffer) &&
                gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                const int16_t* s = reinterpret_cast<const int16_t*>(map.data);
                std::vector<int32_t> v(s, s + map.size / sizeof(int16_t));
                const int64_t at = firstLoudFrame(v, kChannels, 32768.0);
                if (at >= 0) {
                    // The sink plays a buffer at its running time plus the
                    // latency it was given.
                    const GstClockTime running = gst_segment_to_running_time(
                        gst_sample_get_segment(sample), GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
                    const GstClockTime latency = gst_base_sink_get_latency(GST_BASE_SINK(sink));
                    if (GST_CLOCK_TIME_IS_VALID(running) && GST_CLOCK_TIME_IS_VALID(latency))
                        playedAt = dueAt(receiverBase + running + latency, at);
                }
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
    });
    // The capture device: one block per period, in real time, each stamped
    // with the time it is due whenever it is pushed.
    const int blocks = static_cast<int>(kInputSeconds * kRate) / kBlockFrames;
    for (int k = 0; k < blocks; ++k) {
        const GstClockTime due = dueAt(start, static_cast<int64_t>(k) * kBlockFrames);
        sleepUntilClock(due);
        std::vector<int16_t> block = inputBlock(static_cast<int64_t>(k) * kBlockFrames);
        GstBuffer* b = gst_buffer_new_allocate(nullptr, block.size() * sizeof(int16_t), nullptr);
        gst_buffer_fill(b, 0, block.data(), block.size() * sizeof(int16_t));
        GST_BUFFER_PTS(b) = due - senderBase;
        GST_BUFFER_DURATION(b) = dueAt(0, kBlockFrames);
        gst_app_src_push_buffer(GST_APP_SRC(src), b);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kAfterInputSeconds));
    stop = true;
    player.join();
    const std::string failure = busError(receiver) + busError(sender);
    gst_element_set_state(sender, GST_STATE_NULL);
    gst_element_set_state(receiver, GST_STATE_NULL);
    gst_object_unref(src);
    gst_object_unref(sink);
    gst_object_unref(sender);
    gst_object_unref(receiver);
    gst_object_unref(clock);

    const GstClockTime inputAt = dueAt(start, kBurstAt);
    if (!failure.empty())
        m.error = "GStreamer: " + failure;
    else if (playedAt == 0) {
        m.error = "no burst in GStreamer's output";
        m.lostBurst = true;
    } else if (playedAt < inputAt)
        m.error = "a burst in GStreamer's output ahead of the input's";
    else
        m.latency = static_cast<double>(playedAt - inputAt) / GST_SECOND;
    return m;
}

// A session whose burst was lost (a dropout on a busy machine) is run
// again, at most kSessions times, and counted in "lost_bursts"; a side that
// fails otherwise, or loses every burst, is an error.
void Latency(benchmark::State& state, const StreamFormat& (*format)(), Side side) {
    const bool ours = side == Side::Ours;
    for (auto _ : state) {
        Measured m;
        int lost = 0;
        for (int session = 0; session < kSessions; ++session) {
            m = ours ? measureOurs(format()) : measureGstreamer(format(), side);
            if (!m.lostBurst) break;
            ++lost;
        }
        if (!m.error.empty()) {
            state.SkipWithError(m.error.c_str());
            break;
        }
        state.SetIterationTime(m.latency);
        state.counters["latency_ms"] = m.latency * 1000;
        state.counters["lost_bursts"] = lost;
        if (ours) {
            state.counters["floor_ms"] = m.floor * 1000;
            state.counters["over_floor"] = m.latency / m.floor;
        } else {
            state.counters["buffer_ms"] = peerBufferMs(format(), side);
        }
    }
}

}  // namespace

#define LATENCY_SIDE(name, format, peer, side)                                                               \
    BENCHMARK_CAPTURE(Latency, name##_##peer, format, side)                                                  \
        ->Name(#name "/" #peer)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)
#define LATENCY_CASE(name, format)                                \
    LATENCY_SIDE(name, format, vexa, Side::Ours);                 \
    LATENCY_SIDE(name, format, gstreamer, Side::SameBuffering);   \
    LATENCY_SIDE(name, format, gst_jitter_only, Side::JitterOnly)

LATENCY_CASE(latency_l16, benchpeer::L16Format);
LATENCY_CASE(latency_opus, benchpeer::OpusFormat);
LATENCY_CASE(latency_mp2, benchpeer::Mp2Format);

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
