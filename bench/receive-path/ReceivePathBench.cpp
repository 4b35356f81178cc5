// The receive path's cost on its two threads, against the period of a
// 64-frame device block at 48 kHz (1.33 ms), which the play-out entry must
// never come near:
// - ReceiveUDP with all 512 slots full (each datagram replaces the oldest),
//   per datagram;
// - the p99 time of SendAudio (the output side's call, lock wait and hold)
//   while a receive thread stores a live stream, for L16 and Opus.
// "<case>/period64" is the device period; scripts/bench.sh prints
// period64/vexa, which the goal wants at 10 or more.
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
constexpr double kPeriodSeconds = 64.0 / kRate;
constexpr int kOpusBitrate = 96000;
constexpr double kMeasureSeconds = 4.0;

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
        const double v = 0.3 * std::sin(2 * M_PI * 997.0 * (f + offset) / kRate);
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

// Payload type 21: a bitrate byte, then one Opus packet of 20 ms.
std::vector<std::vector<uint8_t>> opusPayloads(int count) {
    auto enc = std::make_unique<OpusEncInst>();
    *enc = OpusEncInst{};
    OpusInit(enc.get(), kRate, kOpusBitrate, 2, 2);
    std::vector<std::vector<uint8_t>> out;
    for (int k = 0; k < count; ++k) {
        std::vector<int32_t> s = tone(kPacketFrames, k * kPacketFrames);
        const int n = OpusEncode(enc.get(), s.data(), kPacketFrames, 2);
        std::vector<uint8_t> p{static_cast<uint8_t>(kOpusBitrate / 4000)};
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(s.data());
        p.insert(p.end(), bytes, bytes + std::max(n, 0));
        out.push_back(p);
    }
    OpusExit(enc.get());
    return out;
}

void period64(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(kPeriodSeconds);
}

// All slots full and no play-out: every datagram evicts the oldest packet.
void ReceiveUdpFullSlots(benchmark::State& state) {
    Receiver r;
    WavBuf* out[WAVBUF_POOL_SIZE];
    uint16_t seq = 0;
    const std::vector<uint8_t> payload = l16Payload(0);
    // Start the stream, then stop taking audio so the slots fill up.
    for (int k = 0; k < 8; ++k) {
        std::vector<uint8_t> d = datagram(seq++, 22, payload);
        r.rx->ReceiveUDP(d.data(), static_cast<int>(d.size()));
    }
    r.rx->SendAudio(out, WAVBUF_POOL_SIZE);
    for (int k = 0; k < RECEIVE_SLOTS + 64; ++k) {
        std::vector<uint8_t> d = datagram(seq++, 22, payload);
        r.rx->ReceiveUDP(d.data(), static_cast<int>(d.size()));
    }
    std::vector<uint8_t> d = datagram(seq, 22, payload);
    for (auto _ : state) {
        d[2] = static_cast<uint8_t>(seq >> 8);
        d[3] = static_cast<uint8_t>(seq);
        ++seq;
        auto start = Clock::now();
        benchmark::DoNotOptimize(r.rx->ReceiveUDP(d.data(), static_cast<int>(d.size())));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["occupied"] = r.rx->packetSlots().Occupied();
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
        auto next = Clock::now();
        const auto end = next + std::chrono::duration<double>(kMeasureSeconds);
        while (Clock::now() < end) {
            next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kPeriodSeconds));
            std::this_thread::sleep_until(next);
            int need = 64;
            while (need > 0 && !playing.empty()) {
                const int left = playing.front()->frames - playedOfFront;
                const int take = std::min(left, need);
                need -= take;
                playedOfFront += take;
                if (playedOfFront >= playing.front()->frames) {
                    WavBufSetReady(playing.front(), 0);
                    playing.erase(playing.begin());
                    playedOfFront = 0;
                }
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
    }
}

void SendAudioL16(benchmark::State& state) {
    std::vector<std::vector<uint8_t>> payloads;
    for (int k = 0; k < 50; ++k) payloads.push_back(l16Payload(k));
    SendAudioP99(state, payloads, 22);
}

void SendAudioOpus(benchmark::State& state) { SendAudioP99(state, opusPayloads(50), 21); }

}  // namespace

BENCHMARK(ReceiveUdpFullSlots)->Name("receive_udp_full_slots/vexa")->UseManualTime();
BENCHMARK(period64)->Name("receive_udp_full_slots/period64")->UseManualTime()->Iterations(1);
BENCHMARK(SendAudioL16)->Name("send_audio_p99_l16/vexa")->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(period64)->Name("send_audio_p99_l16/period64")->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(SendAudioOpus)->Name("send_audio_p99_opus/vexa")->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(period64)->Name("send_audio_p99_opus/period64")->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
