// The receive path's cost on its two threads:
// - ReceiveUDP with all 512 slots full (each datagram replaces the oldest),
//   per datagram, against "free_slots", the same datagrams into a store
//   that a play-out keeps nearly empty; every datagram must be stored, and
//   the full store must hold the newest packets;
// - the p99 time of SendAudio (the output side's call, lock wait and hold)
//   while a receive thread stores a live stream of a tone, for L16 and
//   Opus, against the period of a 64-frame device block at 48 kHz
//   (1.33 ms), which the play-out entry must never come near; "moved" is
//   the share of the played periods, from the first sound on, that carried
//   the tone whole.
// "<case>/period64" is the device period; scripts/bench.sh prints
// period64/vexa. Goals (goals.txt).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "OpusWrapper.h"
#include "liveudp.h"
#include "StationProtocol.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
constexpr int kPacketFrames = 960;
constexpr int kOpusBitrate = 96000;
constexpr double kMeasureSeconds = 4.0;
constexpr int kPeriodFrames = 64;
constexpr double kPeriodSeconds = static_cast<double>(kPeriodFrames) / kRate;
constexpr double kToneLevel = 0.3;
// Packets that start a stream before the store is measured.
constexpr int kStartPackets = 8;
constexpr double kFullScale = 2147483648.0;
// A played period carries the tone when its level (RMS over the left
// channel) is within this factor of the tone's.
constexpr double kToneRms = kToneLevel / M_SQRT2;
constexpr double kToneTolerance = 2.0;

struct Receiver {
    initlive record{};
    std::unique_ptr<liveudp> rx;
    Receiver() {
        record.protocol = PROTOCOL_RTP;
        record.outputRate = kRate;
        record.outputDeviceChannels = 2;
        record.jitterBuffer = 60;
        record.decodeAheadMs = 20;
        rx = std::make_unique<liveudp>(&record);
    }
};

std::vector<uint8_t> datagram(uint16_t seq, int payloadType, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> d(12);
    d[0] = 0x80;
    d[1] = static_cast<uint8_t>(payloadType);
    d[2] = static_cast<uint8_t>(seq >> 8);
    d[3] = static_cast<uint8_t>(seq);
    const uint32_t ts = static_cast<uint32_t>(seq) * kPacketFrames;
    for (int i = 0; i < 4; ++i) d[4 + i] = static_cast<uint8_t>(ts >> (24 - 8 * i));
    d[8] = 0x11;
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

std::vector<int32_t> tone(int frames, int offset) {
    std::vector<int32_t> s(static_cast<size_t>(frames) * 2);
    for (int f = 0; f < frames; ++f) {
        const double v = kToneLevel * std::sin(2 * M_PI * 997.0 * (f + offset) / kRate);
        s[2 * f] = s[2 * f + 1] = static_cast<int32_t>(v * 2147483647.0);
    }
    return s;
}

// Payload type 22, L16 stereo 48 kHz.
std::vector<uint8_t> l16Payload(int packet) {
    std::vector<int32_t> s = tone(kPacketFrames, packet * kPacketFrames);
    std::vector<uint8_t> p{0xC9};
    for (int32_t v : s) {
        p.push_back(static_cast<uint8_t>(v >> 24));
        p.push_back(static_cast<uint8_t>(v >> 16));
    }
    return p;
}

// Payload type 21: a bitrate byte, then one Opus packet of 20 ms. The
// tone repeats after `count` packets, and so do the packets: they are the
// second round of an encoder's, so that the last leads into the first as
// it does into the next (an encoder's very first packet does not follow
// its last, and plays as a loud click there).
std::vector<std::vector<uint8_t>> opusPayloads(int count) {
    auto enc = std::make_unique<OpusEncInst>();
    *enc = OpusEncInst{};
    OpusInit(enc.get(), kRate, kOpusBitrate, 2, 2);
    std::vector<std::vector<uint8_t>> out;
    for (int k = 0; k < 2 * count; ++k) {
        // OpusEncode writes the packet over the samples it took.
        std::vector<int32_t> s = tone(kPacketFrames, k * kPacketFrames);
        const int n = OpusEncode(enc.get(), s.data(), kPacketFrames, 2);
        std::vector<uint8_t> p{static_cast<uint8_t>(kOpusBitrate / 4000)};
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(s.data());
        p.insert(p.end(), bytes, bytes + std::max(n, 0));
        if (k >= count) out.push_back(p);
    }
    OpusExit(enc.get());
    return out;
}

void period64(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(kPeriodSeconds);
}

// Stores datagrams of one L16 stream, one per iteration, each timed; with
// `full` the play-out never takes a packet, so that once all slots are full
// every datagram evicts the oldest; otherwise the oldest packet is taken
// out (untimed) after each, as a play-out keeps the store nearly empty.
// Checks what moved: every datagram was stored, and a full store holds
// the newest packets, an emptied one the last.
void ReceiveUdp(benchmark::State& state, bool full) {
    Receiver r;
    WavBuf* out[WAVBUF_POOL_SIZE];
    std::vector<uint8_t> taken(SLOT_BYTES);
    uint16_t seq = 0;
    const std::vector<uint8_t> payload = l16Payload(0);
    // Start the stream, then stop taking audio so the slots fill up.
    for (int k = 0; k < kStartPackets; ++k) {
        std::vector<uint8_t> d = datagram(seq++, 22, payload);
        r.rx->ReceiveUDP(d.data(), static_cast<int>(d.size()));
    }
    r.rx->SendAudio(out, WAVBUF_POOL_SIZE);
    for (int k = 0; full && k < RECEIVE_SLOTS + 64; ++k) {
        std::vector<uint8_t> d = datagram(seq++, 22, payload);
        r.rx->ReceiveUDP(d.data(), static_cast<int>(d.size()));
    }
    std::vector<uint8_t> d = datagram(seq, 22, payload);
    long long refused = 0;
    for (auto _ : state) {
        d[2] = static_cast<uint8_t>(seq >> 8);
        d[3] = static_cast<uint8_t>(seq);
        ++seq;
        auto start = Clock::now();
        const int result = r.rx->ReceiveUDP(d.data(), static_cast<int>(d.size()));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (result != UDP_RESULT_STORED) ++refused;
        if (!full) {
            std::lock_guard<std::mutex> lock(r.rx->slotLock());
            r.rx->RecMsg(taken.data());
        }
    }
    // A slot's state is its packet's sequence number plus 1.
    const PacketSlots& slots = r.rx->packetSlots();
    auto holds = [&](int back) { return slots.Holds(static_cast<uint16_t>(seq - back) + 1); };
    if (refused > 0)
        state.SkipWithError("a datagram was not stored");
    else if (full && (!holds(1) || !holds(RECEIVE_SLOTS) || holds(RECEIVE_SLOTS + 1)))
        state.SkipWithError("the full store does not hold the newest packets");
    else if (!full && (!holds(1) || slots.Occupied() > kStartPackets))
        state.SkipWithError("the store kept packets that were taken");
    state.counters["occupied"] = slots.Occupied();
}

// The output side every 64 frames: release what was played, call
// SendAudio and time it; a receive thread stores a packet every 20 ms.
void SendAudioP99(benchmark::State& state, const std::vector<std::vector<uint8_t>>& payloads, int payloadType) {
    for (auto _ : state) {
        Receiver r;
        std::atomic<bool> stop{false};
        std::thread receiver([&] {
            auto next = Clock::now();
            for (uint16_t seq = 0; !stop.load(); ++seq) {
                std::vector<uint8_t> d = datagram(seq, payloadType, payloads[seq % payloads.size()]);
                r.rx->ReceiveUDP(d.data(), static_cast<int>(d.size()));
                next += std::chrono::milliseconds(20);
                std::this_thread::sleep_until(next);
            }
        });
        std::vector<double> calls;
        std::vector<WavBuf*> playing;
        WavBuf* out[WAVBUF_POOL_SIZE];
        int playedOfFront = 0;
        int sounding = 0;  // periods from the first sound on
        int withTone = 0;
        auto next = Clock::now();
        const auto end = next + std::chrono::duration<double>(kMeasureSeconds);
        while (Clock::now() < end) {
            next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kPeriodSeconds));
            std::this_thread::sleep_until(next);
            int need = kPeriodFrames;
            double sum = 0;
            while (need > 0 && !playing.empty()) {
                const WavBuf* front = playing.front();
                const int left = front->frames - playedOfFront;
                const int take = std::min(left, need);
                for (int f = playedOfFront; f < playedOfFront + take; ++f) {
                    const double v = front->data[static_cast<size_t>(f) * front->channels] / kFullScale;
                    sum += v * v;
                }
                need -= take;
                playedOfFront += take;
                if (playedOfFront >= playing.front()->frames) {
                    WavBufSetReady(playing.front(), 0);
                    playing.erase(playing.begin());
                    playedOfFront = 0;
                }
            }
            // The period played the tone when it was whole and at the
            // tone's level; from the first sound on, every period should.
            const double rms = std::sqrt(sum / kPeriodFrames);
            const bool tone = need == 0 && rms > kToneRms / kToneTolerance && rms < kToneRms * kToneTolerance;
            if (sounding > 0 || tone) {
                ++sounding;
                if (tone) ++withTone;
            }
            auto start = Clock::now();
            const int n = r.rx->SendAudio(out, WAVBUF_POOL_SIZE);
            calls.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            playing.insert(playing.end(), out, out + n);
        }
        stop = true;
        receiver.join();
        std::sort(calls.begin(), calls.end());
        const double p99 = calls[calls.size() * 99 / 100];
        state.SetIterationTime(p99);
        state.counters["p99_us"] = p99 * 1e6;
        state.counters["max_us"] = calls.back() * 1e6;
        state.counters["calls"] = static_cast<double>(calls.size());
        state.counters["moved"] = sounding > 0 ? static_cast<double>(withTone) / sounding : 0;
    }
}

void SendAudioL16(benchmark::State& state) {
    std::vector<std::vector<uint8_t>> payloads;
    for (int k = 0; k < 50; ++k) payloads.push_back(l16Payload(k));
    SendAudioP99(state, payloads, 22);
}

void SendAudioOpus(benchmark::State& state) { SendAudioP99(state, opusPayloads(50), 21); }

}  // namespace

BENCHMARK_CAPTURE(ReceiveUdp, full, true)->Name("receive_udp_full_slots/vexa")->UseManualTime();
BENCHMARK_CAPTURE(ReceiveUdp, free, false)->Name("receive_udp_full_slots/free_slots")->UseManualTime();
BENCHMARK(period64)->Name("receive_udp_full_slots/period64")->UseManualTime()->Iterations(1);
BENCHMARK(SendAudioL16)->Name("send_audio_p99_l16/vexa")->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(period64)->Name("send_audio_p99_l16/period64")->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(SendAudioOpus)->Name("send_audio_p99_opus/vexa")->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(period64)->Name("send_audio_p99_opus/period64")->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
