// The whole send path per codec: capture frames in, gathered into encoder
// blocks as the engine's block feed does, encoded, packetised and handed to
// the send callback, all on the calling thread (what the encoder worker or
// the input thread runs). CPU time per second of audio; stereo 48 kHz, mono
// for the codecs the catalogue offers in mono only.
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "CodecId.h"
#include "livelib.h"
#include "livemic.h"
#include "StationProtocol.h"
#include "zuze2lib.h"

namespace {

constexpr int kRate = 48000;
constexpr int kSeconds = 10;
constexpr int kEncodeRoom = 16384;  // samples of the block handed to the encoder

std::atomic<long long> datagrams{0};
std::atomic<long long> bytes{0};

bool countDatagram(uint8_t*, int length) {
    datagrams.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add(length, std::memory_order_relaxed);
    return true;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Music-like test signal: two tones and some noise, about -10 dBFS.
std::vector<int32_t> makeSignal(int channels) {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 0.02);
    std::vector<int32_t> out(static_cast<size_t>(kRate) * kSeconds * channels);
    for (int f = 0; f < kRate * kSeconds; ++f) {
        double t = static_cast<double>(f) / kRate;
        for (int c = 0; c < channels; ++c) {
            double v = 0.2 * std::sin(2 * M_PI * (440 + 110 * c) * t) + 0.1 * std::sin(2 * M_PI * 3100 * t) + noise(random);
            out[static_cast<size_t>(f) * channels + c] = static_cast<int32_t>(v * 2147483647.0);
        }
    }
    return out;
}

void SendPath(benchmark::State& state, int codec, int channels, int bitrate) {
    initlive record{};
    record.codec = codec;
    record.protocol = PROTOCOL_RTP;
    record.networkRate = kRate;
    record.channels = channels;
    record.bitrate = bitrate;
    record.inputRate = kRate;
    record.outputRate = kRate;
    record.outputDeviceChannels = 2;
    record.inputDeviceChannels = channels;
    record.password = "bench";
    record.sendCallback = countDatagram;
    livelib engine;
    engine.Init(&record);
    livemic* sender = engine.body()->sendPath();
    size_t blockSamples = static_cast<size_t>(record.blockFrames) * channels;
    std::vector<int32_t> signal = makeSignal(channels);
    std::vector<int32_t> block(kEncodeRoom);
    double cpu = 0;
    double audio = 0;
    datagrams = 0;
    bytes = 0;
    for (auto _ : state) {
        double start = threadCpuSeconds();
        for (size_t s = 0; s + blockSamples <= signal.size(); s += blockSamples) {
            std::memcpy(block.data(), signal.data() + s, blockSamples * sizeof(int32_t));
            livemic::EncodeBlock(sender, block.data());
        }
        cpu += threadCpuSeconds() - start;
        audio += kSeconds;
    }
    state.counters["cpu_ms_per_audio_s"] = 1000 * cpu / audio;
    state.counters["kbit_per_s"] = 8.0 * bytes.load() / audio / 1000;
    state.counters["datagrams_per_s"] = datagrams.load() / audio;
    engine.Exit();
}

}  // namespace

BENCHMARK_CAPTURE(SendPath, L16/vexa, CODEC_L16, 2, 1536000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(SendPath, L24/vexa, CODEC_L24, 2, 2304000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(SendPath, VUZU/vexa, CODEC_VUZU, 2, 640000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(SendPath, VUZU-24/vexa, CODEC_VUZU24, 2, 768000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(SendPath, VUZU-s-mono/vexa, CODEC_VUZU_SPEECH, 1, 51200)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(SendPath, G711-A-mono/vexa, CODEC_G711_A, 1, 64000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(SendPath, G711-u-mono/vexa, CODEC_G711_U, 1, 64000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(SendPath, G722-mono/vexa, CODEC_G722, 1, 64000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(SendPath, MP2/vexa, CODEC_MP2, 2, 256000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(SendPath, MP2-DM/vexa, CODEC_MP2_DUAL_MONO, 2, 256000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(SendPath, AAC-LC/vexa, CODEC_AAC_LC, 2, 128000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(SendPath, AAC-HE/vexa, CODEC_AAC_HE, 2, 64000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(SendPath, AAC-HEv2/vexa, CODEC_AAC_HEV2, 2, 32000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(SendPath, AAC-LD/vexa, CODEC_AAC_LD, 2, 128000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(SendPath, AAC-ELD/vexa, CODEC_AAC_ELD, 2, 96000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(SendPath, AAC-ELDv2/vexa, CODEC_AAC_ELDV2, 2, 64000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(SendPath, Opus-low-delay-mono/vexa, CODEC_OPUS_LOW_DELAY, 1, 64000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(SendPath, Opus-voice-mono/vexa, CODEC_OPUS_VOICE, 1, 32000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(SendPath, Opus-audio/vexa, CODEC_OPUS_AUDIO, 2, 128000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(SendPath, Keep-Alive/vexa, CODEC_KEEP_ALIVE, 2, 64000)->Unit(benchmark::kMillisecond)->Iterations(2);
