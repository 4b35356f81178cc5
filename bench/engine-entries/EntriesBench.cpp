// The engine's two audio entries at the smallest usual device period, 64
// frames of stereo at 48 kHz (1.33 ms): the p99 time of one ASIOAudioIn and
// of one ASIOAudioOut call while a stream runs end to end, per codec; and
// the latency from capture to play-out against its floor.
//
// One engine captures on a thread paced at the device period and sends
// every datagram straight into the receive path of a second engine, whose
// play-out runs on its own thread at the same pace. The input is a quiet
// tone with one short loud burst, once the stream has settled; the frame
// distance between the burst in the input and in the output is the
// loopback latency. With a single marker no latency can be mistaken for a
// shorter one; a session whose output holds one ahead of the input's is an
// error, one that lost it is run again.
//
// Every case checks the audio its session moved: the burst came through,
// and "moved" is the share of the play-out's periods from its first sound
// on that carried the tone (a path that drops, conceals or stalls plays
// silence or noise in some). Goals (goals.txt): all of it moved, and one
// call's p99 within a share of the device period ("<case>/period64",
// printed as period64/vexa) that a doubled cost would cross.
// "<case>/floor" is the fixed jitter buffer (20 ms) + one packet + one
// device period, printed as floor/vexa for reference (the "over_floor"
// counter shows latency / floor) without a goal: the receive path also
// keeps at least three packets decoded ahead of play-out, which the floor
// leaves out, so a codec with long packets (VUZU, Opus) stays above it by
// that much, and Opus by its encoder's look-ahead too. bench/latency sets
// the latency against a peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "CodecId.h"
#include "livelib.h"
#include "StationProtocol.h"
#include "zuze2lib.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kPeriodFrames = 64;
constexpr double kPeriodSeconds = static_cast<double>(kPeriodFrames) / kRate;
constexpr double kSessionSeconds = 6.0;
constexpr int kFixedJitterMs = 20;
constexpr int kBurstFrames = kPeriodFrames;
constexpr int kBurstAt = kRate;  // after the stream has settled
constexpr double kBurstLevel = 0.5;
constexpr double kDetectLevel = 0.25;
// The tone under the burst: well below the burst's detection level, well
// above what a codec leaves of silence.
constexpr double kToneLevel = 0.05;
constexpr double kToneHz = 440.0;
// A period carries the tone when its level is within this factor of the
// tone's (RMS over the left channel).
constexpr double kToneRms = kToneLevel / M_SQRT2;
constexpr double kToneTolerance = 2.0;
// The periods that a codec's onset, or its spread of the burst either side
// of the burst's period, may reach.
constexpr int kSpreadPeriods = 16;
constexpr int kSessions = 3;  // per latency repetition, when bursts are lost

struct CodecCase {
    int codec;
    int bitrate;
};
constexpr CodecCase kPcm{CODEC_L16, 1536000};
constexpr CodecCase kVuzu{CODEC_VUZU, 640000};
constexpr CodecCase kOpus{CODEC_OPUS_AUDIO, 128000};

// The send callback has no context: it hands datagrams to this engine.
std::atomic<livelib*> receiverEngine{nullptr};

bool deliver(uint8_t* datagram, int length) {
    livelib* to = receiverEngine.load(std::memory_order_acquire);
    if (to) to->ReceiveUDP(datagram, length);
    return true;
}

initlive makeRecord(const CodecCase& c) {
    initlive r{};
    r.codec = c.codec;
    r.bitrate = c.bitrate;
    r.protocol = PROTOCOL_RTP;
    r.channels = kChannels;
    r.networkRate = kRate;
    r.inputRate = kRate;
    r.outputRate = kRate;
    r.inputDeviceChannels = kChannels;
    r.outputDeviceChannels = kChannels;
    r.jitterBuffer = kFixedJitterMs;
    r.decodeAheadMs = 20;
    r.password = "bench";
    r.sendCallback = deliver;
    return r;
}

// One 1 kHz burst of one period over a quiet tone.
void fillInput(int64_t firstFrame, int32_t* block) {
    for (int f = 0; f < kPeriodFrames; ++f) {
        const int64_t n = firstFrame + f;
        const bool burst = n >= kBurstAt && n < kBurstAt + kBurstFrames;
        const double v = burst ? kBurstLevel * std::sin(2 * M_PI * 1000.0 * n / kRate + 0.5)
                               : kToneLevel * std::sin(2 * M_PI * kToneHz * n / kRate);
        for (int c = 0; c < kChannels; ++c) block[kChannels * f + c] = static_cast<int32_t>(v * 2147483647.0);
    }
}

double percentile99(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() * 99 / 100];
}

struct SessionResult {
    double captureP99 = 0;
    double captureMax = 0;
    double playoutP99 = 0;
    double playoutMax = 0;
    double latencyFrames = -1;  // -1: no burst in the output, or one ahead of the input's
    int bursts = 0;             // bursts found in the output
    int packetFrames = 0;
    // The play-out's periods from its first sound on (but the codec's onset
    // and the burst's spread), and those of them that carried the tone.
    int periodsSounding = 0;
    int periodsWithTone = 0;
    double moved() const { return periodsSounding > 0 ? static_cast<double>(periodsWithTone) / periodsSounding : 0; }
};

// The RMS of a block's left channel, as a fraction of full scale.
double leftRms(const std::vector<int32_t>& block) {
    double sum = 0;
    for (int f = 0; f < kPeriodFrames; ++f) {
        const double v = block[static_cast<size_t>(kChannels) * f] / 2147483648.0;
        sum += v * v;
    }
    return std::sqrt(sum / kPeriodFrames);
}

SessionResult runSession(const CodecCase& c) {
    initlive sendRecord = makeRecord(c);
    initlive receiveRecord = makeRecord(c);
    livelib sender;
    livelib receiver;
    receiver.Init(&receiveRecord);
    sender.Init(&sendRecord);
    sender.setOption(OPTION_NO_AUDIO_TIMEOUT, 0);
    receiver.setOption(OPTION_JITTER_BUFFER, kFixedJitterMs);
    receiverEngine.store(&receiver, std::memory_order_release);
    sender.Connect();

    const int periods = static_cast<int>(kSessionSeconds / kPeriodSeconds);
    std::vector<double> inTimes, outTimes;
    inTimes.reserve(periods);
    outTimes.reserve(periods);
    std::vector<int64_t> outputBursts;
    // Whether each played period carried the tone.
    std::vector<bool> toneIn(static_cast<size_t>(periods), false);
    const auto start = Clock::now() + std::chrono::milliseconds(20);
    auto due = [start](int k) {
        return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(k * kPeriodSeconds));
    };

    std::thread capture([&] {
        std::vector<int32_t> block(kPeriodFrames * kChannels);
        for (int k = 0; k < periods; ++k) {
            std::this_thread::sleep_until(due(k));
            fillInput(static_cast<int64_t>(k) * kPeriodFrames, block.data());
            const auto t = Clock::now();
            sender.ASIOAudioIn(block.data(), kPeriodFrames, true);
            inTimes.push_back(std::chrono::duration<double>(Clock::now() - t).count());
        }
    });
    std::thread playout([&] {
        std::vector<int32_t> block(kPeriodFrames * kChannels);
        bool inBurst = false;
        int quiet = 0;
        for (int k = 0; k < periods; ++k) {
            std::this_thread::sleep_until(due(k));
            const auto t = Clock::now();
            receiver.ASIOAudioOut(block.data(), kPeriodFrames);
            outTimes.push_back(std::chrono::duration<double>(Clock::now() - t).count());
            for (int f = 0; f < kPeriodFrames; ++f) {
                const bool loud = std::abs(static_cast<double>(block[kChannels * f])) > kDetectLevel * 2147483647.0;
                if (loud && !inBurst) outputBursts.push_back(static_cast<int64_t>(k) * kPeriodFrames + f);
                quiet = loud ? 0 : quiet + 1;
                inBurst = loud || (inBurst && quiet < kBurstFrames);
            }
            const double rms = leftRms(block);
            toneIn[k] = rms > kToneRms / kToneTolerance && rms < kToneRms * kToneTolerance;
        }
    });
    capture.join();
    playout.join();
    receiverEngine.store(nullptr, std::memory_order_release);
    sender.Exit();
    receiver.Exit();

    SessionResult r;
    r.captureP99 = percentile99(inTimes);
    r.captureMax = inTimes.empty() ? 0 : *std::max_element(inTimes.begin(), inTimes.end());
    r.playoutP99 = percentile99(outTimes);
    r.playoutMax = outTimes.empty() ? 0 : *std::max_element(outTimes.begin(), outTimes.end());
    r.packetFrames = sendRecord.blockFrames;
    r.bursts = static_cast<int>(outputBursts.size());
    // From the first period with the tone on, leaving out the codec's
    // onset and the periods around the burst, where a codec spreads it.
    const int64_t burstPeriod = outputBursts.empty() ? -1 : outputBursts.front() / kPeriodFrames;
    const int64_t first = std::find(toneIn.begin(), toneIn.end(), true) - toneIn.begin();
    for (int64_t k = first + kSpreadPeriods; k < periods; ++k) {
        if (burstPeriod >= 0 && std::abs(k - burstPeriod) <= kSpreadPeriods) continue;
        ++r.periodsSounding;
        if (toneIn[static_cast<size_t>(k)]) ++r.periodsWithTone;
    }
    if (r.bursts > 0 && outputBursts.front() >= kBurstAt) r.latencyFrames = static_cast<double>(outputBursts.front() - kBurstAt);
    return r;
}

// A session whose burst was lost (a dropout on a busy machine) is run
// again, at most kSessions times; the sessions run are counted in
// "lost_bursts". False, with the error said, when no session's burst came
// through, or came ahead of the input's.
bool runCheckedSession(benchmark::State& state, const CodecCase& c, SessionResult& r) {
    r = runSession(c);
    int lost = 0;
    while (r.bursts == 0 && ++lost < kSessions) r = runSession(c);
    state.counters["lost_bursts"] = lost;
    if (r.latencyFrames >= 0) return true;
    state.SkipWithError(r.bursts == 0 ? "no burst in the output" : "a burst in the output ahead of the input's");
    return false;
}

// The p99 time of one capture (playout false) or play-out call, with the
// share of the session's audio that came through.
void EntryP99(benchmark::State& state, CodecCase c, bool playout) {
    for (auto _ : state) {
        SessionResult r;
        if (!runCheckedSession(state, c, r)) break;
        const double p99 = playout ? r.playoutP99 : r.captureP99;
        state.SetIterationTime(p99);
        state.counters["p99_us"] = p99 * 1e6;
        state.counters["max_us"] = (playout ? r.playoutMax : r.captureMax) * 1e6;
        state.counters["moved"] = r.moved();
    }
}

double floorSeconds(int packetFrames) {
    return kFixedJitterMs / 1000.0 + static_cast<double>(packetFrames) / kRate + kPeriodSeconds;
}

void Latency(benchmark::State& state, CodecCase c) {
    for (auto _ : state) {
        SessionResult r;
        if (!runCheckedSession(state, c, r)) break;
        const double latency = r.latencyFrames / kRate;
        state.SetIterationTime(latency);
        state.counters["latency_ms"] = latency * 1000;
        state.counters["floor_ms"] = floorSeconds(r.packetFrames) * 1000;
        state.counters["over_floor"] = latency / floorSeconds(r.packetFrames);
        state.counters["bursts"] = r.bursts;
        state.counters["moved"] = r.moved();
    }
}

// The floor needs the packet length the send path chose for the codec.
void LatencyFloor(benchmark::State& state, CodecCase c) {
    initlive record = makeRecord(c);
    livelib engine;
    engine.Init(&record);
    const double floor = floorSeconds(record.blockFrames);
    engine.Exit();
    for (auto _ : state) state.SetIterationTime(floor);
    state.counters["packet_frames"] = record.blockFrames;
}

void period64(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(kPeriodSeconds);
}

}  // namespace

#define ENTRY_CASE(name, codec, playout)                                                                     \
    BENCHMARK_CAPTURE(EntryP99, name, codec, playout)                                                        \
        ->Name(#name "/vexa")->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);               \
    BENCHMARK(period64)->Name(#name "/period64")->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond)

ENTRY_CASE(capture_p99_pcm, kPcm, false);
ENTRY_CASE(capture_p99_vuzu, kVuzu, false);
ENTRY_CASE(capture_p99_opus, kOpus, false);
ENTRY_CASE(playout_p99_pcm, kPcm, true);
ENTRY_CASE(playout_p99_vuzu, kVuzu, true);
ENTRY_CASE(playout_p99_opus, kOpus, true);

#define LATENCY_CASE(name, codec)                                                                                    \
    BENCHMARK_CAPTURE(Latency, name, codec)->Name(#name "/vexa")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(LatencyFloor, name, codec)->Name(#name "/floor")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)

LATENCY_CASE(loopback_latency_pcm, kPcm);
LATENCY_CASE(loopback_latency_vuzu, kVuzu);
LATENCY_CASE(loopback_latency_opus, kOpus);
