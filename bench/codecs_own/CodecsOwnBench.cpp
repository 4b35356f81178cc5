// Speed and quality of our own codecs. G.722 and G.711 run beside spandsp on
// the same 60 s of audio (cases "<codec>/vexa" and "<codec>/spandsp", with
// the SNR of each round trip); VUZU reports its encode+decode throughput in
// times real time ("xRealtime") and its SNR.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "CodecSignal.h"
#include "G711.h"
#include "G711Law.h"
#include "G722.h"
#include "SpandspCodecs.h"
#include "Vuzu.h"
#include "VuzuSpeech.h"

namespace {

constexpr int kSeconds = 60;
constexpr double kPi = 3.14159265358979323846;
// Music-like test audio at `rate`: a few tones with slowly moving levels and
// a little noise, peaking near -6 dBFS. `channels` interleaved; the right
// channel is a shifted copy.
std::vector<double> testAudio(int rate, int channels)
{
    const int n = kSeconds * rate;
    std::vector<double> x((size_t)n * channels);
    uint32_t seed = 7;
    const double freqs[] = {196, 440, 1250, 2900, 5300};
    for (int i = 0; i < n; ++i) {
        const double t = (double)i / rate;
        for (int c = 0; c < channels; ++c) {
            double v = 0;
            for (int k = 0; k < 5; ++k) {
                if (freqs[k] >= rate / 2.4)
                    continue;
                const double env = 0.5 + 0.5 * std::sin(2 * kPi * (0.13 + 0.07 * k) * t + k + c);
                v += 0.1 * env * std::sin(2 * kPi * freqs[k] * t + 0.5 * c);
            }
            seed = seed * 1664525u + 1013904223u;
            v += 0.01 * (((int)(seed >> 16) - 32768) / 32768.0);
            x[(size_t)i * channels + c] = v;
        }
    }
    return x;
}

std::vector<int16_t> to16(const std::vector<double>& x)
{
    std::vector<int16_t> out(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = (int16_t)std::lround(x[i] * 32767);
    return out;
}

std::vector<int> to32(const std::vector<double>& x)
{
    std::vector<int> out(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = (int)std::lround(x[i] * 2147483647.0);
    return out;
}

// SNR of `out` against `ref` (same scale) at the best delay up to maxLag
// samples, and best gain (so a filter's small gain change is not noise).
template <typename A, typename B>
double alignedSnr(const std::vector<A>& ref, const std::vector<B>& out, int channels, int maxLag)
{
    const size_t frames = std::min(ref.size(), out.size()) / channels;
    double best = -1e9;
    for (int lag = 0; lag <= maxLag; ++lag) {
        double rr = 0, ro = 0, oo = 0;
        for (size_t i = 1000; i + lag < frames; i += 7)
            for (int c = 0; c < channels; ++c) {
                const double r = (double)ref[i * channels + c];
                const double o = (double)out[(i + lag) * channels + c];
                rr += r * r;
                ro += r * o;
                oo += o * o;
            }
        const double g = ro / rr;
        const double noise = oo - 2 * g * ro + g * g * rr;
        best = std::max(best, 10 * std::log10(g * g * rr / std::max(noise, 1e-30)));
    }
    return best;
}

// SNR of a -6 dBFS tone (48 kHz, 32-bit) after `path`, which returns the
// decoded samples at `outRate` on the full 32-bit scale: a fit of the tone,
// so the path's delay does not matter.
template <typename Path>
double toneSnr(double freq, double outRate, Path path)
{
    const std::vector<int> in = codectest::tone<int>(freq, 48000, codectest::amplitude(-6, 2147483647.0), 48000);
    const std::vector<int> out = path(in);
    return codectest::fitTone(out, freq, outRate, out.size() / 10, out.size(), 1, 0, 1.0 / 2147483648.0).snrDb;
}

void setRealtime(benchmark::State& state)
{
    state.counters["xRealtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

// --- G.722 at 16 kHz: the coder against spandsp's ------------------------

const std::vector<int16_t>& audio16k()
{
    static const std::vector<int16_t> x = to16(testAudio(16000, 1));
    return x;
}

void g722Vexa(benchmark::State& state)
{
    const std::vector<int16_t>& in = audio16k();
    std::vector<uint8_t> octets(in.size() / 2);
    std::vector<int16_t> out(in.size());
    for (auto _ : state) {
        g722_enc_t enc;
        g722_dec_t dec;
        g722EncoderReset(&enc);
        g722DecoderReset(&dec);
        // Our coder runs at half the 16-bit scale; the decoder's output is
        // brought back the same way.
        for (size_t k = 0; k < octets.size(); ++k)
            octets[k] = g722EncodePair(&enc, in[2 * k] >> 1, in[2 * k + 1] >> 1);
        for (size_t k = 0; k < octets.size(); ++k) {
            int32_t a, b;
            g722DecodeOctet(&dec, octets[k], &a, &b);
            out[2 * k] = (int16_t)(a * 2);
            out[2 * k + 1] = (int16_t)(b * 2);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["SNR"] = alignedSnr(in, out, 1, 64);
    setRealtime(state);
}
BENCHMARK(g722Vexa)->Name("g722/vexa")->Unit(benchmark::kMillisecond);

void g722Spandsp(benchmark::State& state)
{
    const std::vector<int16_t>& in = audio16k();
    std::vector<uint8_t> octets(in.size() / 2);
    std::vector<int16_t> out(in.size());
    for (auto _ : state) {
        spandspG722RoundTrip(in.data(), (int)in.size(), octets.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["SNR"] = alignedSnr(in, out, 1, 64);
    setRealtime(state);
}
BENCHMARK(g722Spandsp)->Name("g722/spandsp")->Unit(benchmark::kMillisecond);

// The whole send and receive path from 48 kHz, decimator included.
void g722From48k(benchmark::State& state)
{
    static const std::vector<int> in = to32(testAudio(48000, 1));
    auto path = [](const std::vector<int>& pcm) {
        std::vector<int> buf(960);
        std::vector<int> out(pcm.size() / 3);
        srcG* g = G722Init();
        g722_dec_t dec;
        G722DecInit(&dec);
        for (size_t at = 0; at + 960 <= pcm.size(); at += 960) {
            std::copy(pcm.begin() + at, pcm.begin() + at + 960, buf.begin());
            const int n = G722Encode(buf.data(), 960, g);
            DoG722Dec(out.data() + at / 3, n, (unsigned char*)buf.data(), &dec);
        }
        G722Exit(g);
        return out;
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(path(in).data());
    state.counters["SNR_1kHz"] = toneSnr(1000, 16000, path);
    setRealtime(state);
}
BENCHMARK(g722From48k)->Name("g722_from48k/vexa")->Unit(benchmark::kMillisecond);

// --- G.711 at 8 kHz: compression and expansion against spandsp's ---------

const std::vector<int16_t>& audio8k()
{
    static const std::vector<int16_t> x = to16(testAudio(8000, 1));
    return x;
}

template <bool Mulaw>
void g711Vexa(benchmark::State& state)
{
    const std::vector<int16_t>& in = audio8k();
    std::vector<uint8_t> octets(in.size());
    std::vector<int> wide(in.size());
    std::vector<int16_t> out(in.size());
    for (auto _ : state) {
        for (size_t k = 0; k < in.size(); ++k)
            octets[k] = Mulaw ? G711MuLawCompress(in[k]) : G711ALawCompress(in[k]);
        DoG711Dec(wide.data(), (int)octets.size(), octets.data(), Mulaw);
        for (size_t k = 0; k < in.size(); ++k)
            out[k] = (int16_t)(wide[k] >> 16);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["SNR"] = alignedSnr(in, out, 1, 0);
    setRealtime(state);
}
BENCHMARK_TEMPLATE(g711Vexa, false)->Name("g711a/vexa")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(g711Vexa, true)->Name("g711u/vexa")->Unit(benchmark::kMillisecond);

template <bool Mulaw>
void g711Spandsp(benchmark::State& state)
{
    const std::vector<int16_t>& in = audio8k();
    std::vector<uint8_t> octets(in.size());
    std::vector<int16_t> out(in.size());
    for (auto _ : state) {
        spandspG711RoundTrip(Mulaw, in.data(), (int)in.size(), octets.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["SNR"] = alignedSnr(in, out, 1, 0);
    setRealtime(state);
}
BENCHMARK_TEMPLATE(g711Spandsp, false)->Name("g711a/spandsp")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(g711Spandsp, true)->Name("g711u/spandsp")->Unit(benchmark::kMillisecond);

template <bool Mulaw>
void g711From48k(benchmark::State& state)
{
    static const std::vector<int> in = to32(testAudio(48000, 1));
    auto path = [](const std::vector<int>& pcm) {
        std::vector<int> buf(960);
        std::vector<int> out(pcm.size() / 6);
        srcG* g = G711Init(0);
        for (size_t at = 0; at + 960 <= pcm.size(); at += 960) {
            std::copy(pcm.begin() + at, pcm.begin() + at + 960, buf.begin());
            const int n = G711Encode(Mulaw, buf.data(), 960, g);
            DoG711Dec(out.data() + at / 6, n, (unsigned char*)buf.data(), Mulaw);
        }
        G711Exit(g);
        return out;
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(path(in).data());
    // 1020 Hz: a 1 kHz tone divides 8 kHz and its error would repeat.
    state.counters["SNR_1020Hz"] = toneSnr(1020, 8000, path);
    setRealtime(state);
}
BENCHMARK_TEMPLATE(g711From48k, false)->Name("g711a_from48k/vexa")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(g711From48k, true)->Name("g711u_from48k/vexa")->Unit(benchmark::kMillisecond);

// --- VUZU: encode+decode throughput at 48 kHz in packets of 480 frames -----

template <int Channels, int Bits>
void vuzu(benchmark::State& state)
{
    static const std::vector<double> x = testAudio(48000, Channels);
    static const std::vector<int> in32 = to32(x);
    static const std::vector<int16_t> in16 = to16(x);
    const int count = 480 * Channels;
    std::vector<int> buf32(count);
    std::vector<short> buf16(count);
    std::vector<int> out(x.size());
    std::vector<short> out16(x.size());
    for (auto _ : state) {
        ulccencoder* e = VUZUEncInit(Channels, Bits);
        ulccdecoder* d = VUZUDecInit(Channels, Bits);
        for (size_t at = 0; at + count <= x.size(); at += count) {
            if (Bits == 24) {
                std::copy(in32.begin() + at, in32.begin() + at + count, buf32.begin());
                const int n = VUZU24Encode(buf32.data(), count, e);
                VUZU24Decode((unsigned char*)buf32.data(), out.data() + at, n, d);
            } else {
                std::copy(in16.begin() + at, in16.begin() + at + count, buf16.begin());
                const int n = VUZUEncode(buf16.data(), count, e);
                VUZUDecode((unsigned char*)buf16.data(), out16.data() + at, n, d);
            }
        }
        VUZUEncExit(e);
        VUZUDecExit(d);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(out16.data());
    }
    // The left channel of a -6 dBFS tone through the same codec.
    state.counters["SNR_1kHz"] = toneSnr(1000, 48000, [](const std::vector<int>& mono) {
        std::vector<int> pcm(mono.size() * Channels);
        for (size_t i = 0; i < mono.size(); ++i)
            for (int c = 0; c < Channels; ++c)
                pcm[i * Channels + c] = Bits == 24 ? mono[i] : (mono[i] + 32768) >> 16;
        ulccencoder* e = VUZUEncInit(Channels, Bits);
        ulccdecoder* d = VUZUDecInit(Channels, Bits);
        std::vector<int> decoded(pcm.size());
        const int count = 480 * Channels;
        for (size_t at = 0; at + count <= pcm.size(); at += count) {
            if (Bits == 24) {
                std::vector<int> buf(pcm.begin() + at, pcm.begin() + at + count);
                const int n = VUZU24Encode(buf.data(), count, e);
                VUZU24Decode((unsigned char*)buf.data(), decoded.data() + at, n, d);
            } else {
                std::vector<short> buf(pcm.begin() + at, pcm.begin() + at + count);
                const int n = VUZUEncode(buf.data(), count, e);
                VUZUDecode((unsigned char*)buf.data(), decoded.data() + at, n, d);
            }
        }
        VUZUEncExit(e);
        VUZUDecExit(d);
        std::vector<int> left(mono.size());
        for (size_t i = 0; i < mono.size(); ++i)
            left[i] = decoded[i * Channels] * (Bits == 24 ? 16 : 65536);
        return left;
    });
    setRealtime(state);
}
BENCHMARK_TEMPLATE(vuzu, 1, 16)->Name("vuzu_mono16/vexa")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(vuzu, 2, 16)->Name("vuzu_stereo16/vexa")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(vuzu, 1, 24)->Name("vuzu_mono24/vexa")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(vuzu, 2, 24)->Name("vuzu_stereo24/vexa")->Unit(benchmark::kMillisecond);

void vuzuSpeech(benchmark::State& state)
{
    static const std::vector<int> in = to32(testAudio(48000, 1));
    auto path = [](const std::vector<int>& pcm) {
        std::vector<int> buf(960);
        std::vector<short> decoded(pcm.size() / 5);
        ulccencoder* e = VUZUSpchEncInitL();
        ulccdecoder* d = VUZUSpchDecInit();
        for (size_t at = 0; at + 960 <= pcm.size(); at += 960) {
            std::copy(pcm.begin() + at, pcm.begin() + at + 960, buf.begin());
            const int n = VUZUSpchEncodeL(buf.data(), 960, e);
            VUZUSpchDecode((unsigned char*)buf.data(), decoded.data() + at / 5, n, d);
        }
        VUZUEncExit(e);
        VUZUDecExit(d);
        std::vector<int> out(decoded.size());
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = decoded[i] * 65536;
        return out;
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(path(in).data());
    state.counters["SNR_1kHz"] = toneSnr(1000, 9600, path);
    setRealtime(state);
}
BENCHMARK(vuzuSpeech)->Name("vuzu_speech/vexa")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
