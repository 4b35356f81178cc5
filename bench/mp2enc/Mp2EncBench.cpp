// Layer II encoding of 60 s of stereo 48 kHz music-like noise at 256 kbit/s:
// our encoder against libtwolame (psychoacoustic model 1) on the same input.
// Both streams are decoded with libmad and scored by segmental SNR.
#include "Mp2Enc.h"

#include <benchmark/benchmark.h>
#include <mad.h>
#include <twolame.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kSeconds = 60;
constexpr int kSamples = kRate * kSeconds;  // per channel
constexpr int kFrame = MP2_FRAME_SAMPLES;
constexpr int kBitrateKbps = 256;
constexpr int kBitrateArg256 = 11;
constexpr int kMaxLag = 3000;
constexpr double kSegmentFloorDb = -10.0;
constexpr double kSegmentCeilingDb = 60.0;

struct Stereo {
    std::vector<int16_t> left;
    std::vector<int16_t> right;
};

// Pink-ish noise with a syllabic envelope, plus decaying harmonic notes that
// change twice a second; the channels share most of the signal.
const Stereo& musicLikeNoise() {
    static const Stereo signal = [] {
        Stereo s;
        s.left.resize(kSamples);
        s.right.resize(kSamples);
        std::mt19937 rng(20240601);
        std::normal_distribution<double> white(0.0, 1.0);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        double pole[3][3] = {};
        const double coeff[3] = {0.995, 0.95, 0.6};
        const double weight[3] = {0.08, 0.25, 0.5};
        std::vector<double> mix(3 * static_cast<size_t>(kSamples));
        double f0 = 220.0;
        double noteStart = 0;
        double peak = 0;
        for (int n = 0; n < kSamples; ++n) {
            const double t = static_cast<double>(n) / kRate;
            if (n % (kRate / 2) == 0) {
                f0 = 110.0 * std::pow(2.0, std::floor(uniform(rng) * 36.0) / 12.0);
                noteStart = t;
            }
            double noise[3];
            for (int c = 0; c < 3; ++c) {  // common, left only, right only
                double w = white(rng);
                double v = 0;
                for (int p = 0; p < 3; ++p) {
                    pole[c][p] = coeff[p] * pole[c][p] + (1.0 - coeff[p]) * w;
                    v += weight[p] * pole[c][p] / (1.0 - coeff[p]) * 0.05;
                }
                noise[c] = v;
            }
            const double envelope = 0.55 + 0.45 * std::sin(2.0 * M_PI * 4.0 * t) * std::sin(2.0 * M_PI * 0.3 * t);
            const double age = t - noteStart;
            double note = 0;
            for (int h = 1; h <= 6; ++h) note += std::sin(2.0 * M_PI * f0 * h * t) / h;
            note *= 0.35 * std::exp(-3.0 * age) * std::min(1.0, age * 200.0);
            mix[3 * n] = envelope * noise[0] + note;
            mix[3 * n + 1] = 0.3 * envelope * noise[1];
            mix[3 * n + 2] = 0.3 * envelope * noise[2];
            peak = std::max(peak, std::fabs(mix[3 * n]) + std::max(std::fabs(mix[3 * n + 1]), std::fabs(mix[3 * n + 2])));
        }
        const double gain = 0.7 * 32767.0 / peak;  // about -3 dBFS peak
        for (int n = 0; n < kSamples; ++n) {
            s.left[n] = static_cast<int16_t>(std::lrint(gain * (mix[3 * n] + mix[3 * n + 1])));
            s.right[n] = static_cast<int16_t>(std::lrint(gain * (mix[3 * n] + mix[3 * n + 2])));
        }
        return s;
    }();
    return signal;
}

void appendFrame(MP2Encoder* e) {
    auto* out = static_cast<std::vector<uint8_t>*>(e->user);
    out->insert(out->end(), e->mpegSendBuf, e->mpegSendBuf + e->mpegSendNRB);
}

std::vector<uint8_t> encodeVexa(const Stereo& in) {
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(kSamples / kFrame + 2) * 768);
    MP2Encoder enc{};
    enc.user = &out;
    if (MPegInit(&enc, appendFrame, MP2_RATE_48000, kBitrateArg256, MP2_TYPE_STEREO) != MP2_OK) return {};
    for (int pos = 0; pos + kFrame <= kSamples; pos += kFrame) {
        std::memcpy(enc.mpegCVinBuffers[0], &in.left[pos], kFrame * sizeof(int16_t));
        std::memcpy(enc.mpegCVinBuffers[1], &in.right[pos], kFrame * sizeof(int16_t));
        MPegConvert(&enc);
    }
    MPegExit(&enc);
    return out;
}

std::vector<uint8_t> encodeTwolame(const Stereo& in) {
    std::vector<uint8_t> out(static_cast<size_t>(kSamples / kFrame + 4) * 800);
    twolame_options* opts = twolame_init();
    twolame_set_num_channels(opts, 2);
    twolame_set_in_samplerate(opts, kRate);
    twolame_set_out_samplerate(opts, kRate);
    twolame_set_bitrate(opts, kBitrateKbps);
    twolame_set_mode(opts, TWOLAME_STEREO);
    twolame_set_psymodel(opts, 1);
    if (twolame_init_params(opts) != 0) {
        twolame_close(&opts);
        return {};
    }
    size_t used = 0;
    for (int pos = 0; pos + kFrame <= kSamples; pos += kFrame) {
        int n = twolame_encode_buffer(opts, &in.left[pos], &in.right[pos], kFrame, out.data() + used,
                                      static_cast<int>(out.size() - used));
        if (n > 0) used += static_cast<size_t>(n);
    }
    int n = twolame_encode_flush(opts, out.data() + used, static_cast<int>(out.size() - used));
    if (n > 0) used += static_cast<size_t>(n);
    twolame_close(&opts);
    out.resize(used);
    return out;
}

// Decodes with libmad into two channels at full scale 32768.
void decode(const std::vector<uint8_t>& stream, std::vector<double>* left, std::vector<double>* right) {
    std::vector<uint8_t> data(stream);
    data.resize(data.size() + MAD_BUFFER_GUARD, 0);
    mad_stream s;
    mad_frame f;
    mad_synth y;
    mad_stream_init(&s);
    mad_frame_init(&f);
    mad_synth_init(&y);
    mad_stream_buffer(&s, data.data(), data.size());
    for (;;) {
        if (mad_frame_decode(&f, &s) != 0) {
            if (s.error == MAD_ERROR_BUFLEN) break;
            if (MAD_RECOVERABLE(s.error)) continue;
            break;
        }
        mad_synth_frame(&y, &f);
        for (unsigned i = 0; i < y.pcm.length; ++i) {
            left->push_back(mad_f_todouble(y.pcm.samples[0][i]) * 32768.0);
            right->push_back(mad_f_todouble(y.pcm.samples[y.pcm.channels > 1 ? 1 : 0][i]) * 32768.0);
        }
    }
    mad_synth_finish(&y);
    mad_frame_finish(&f);
    mad_stream_finish(&s);
}

// Mean over 1152-sample segments of the SNR of both channels, each segment's
// value held within -10 and 60 dB, at the decoder lag that correlates best.
double segmentalSnr(const Stereo& in, const std::vector<uint8_t>& stream) {
    std::vector<double> left;
    std::vector<double> right;
    decode(stream, &left, &right);
    const int probe = kSamples / 2;
    const int probeLength = kRate;
    int lag = 0;
    double best = -1e300;
    for (int l = 0; l <= kMaxLag; ++l) {
        if (static_cast<size_t>(probe + probeLength + l) > left.size()) break;
        double c = 0;
        for (int i = probe; i < probe + probeLength; i += 4) c += in.left[i] * left[i + l];
        if (c > best) {
            best = c;
            lag = l;
        }
    }
    double total = 0;
    int segments = 0;
    for (int start = kFrame; start + kFrame + lag <= static_cast<int>(left.size()) && start + kFrame <= kSamples;
         start += kFrame) {
        double sig = 0;
        double err = 0;
        for (int i = start; i < start + kFrame; ++i) {
            sig += double(in.left[i]) * in.left[i] + double(in.right[i]) * in.right[i];
            double dl = in.left[i] - left[i + lag];
            double dr = in.right[i] - right[i + lag];
            err += dl * dl + dr * dr;
        }
        double snr = 10.0 * std::log10((sig + 1e-9) / (err + 1e-9));
        total += std::min(kSegmentCeilingDb, std::max(kSegmentFloorDb, snr));
        ++segments;
    }
    return segments ? total / segments : 0.0;
}

void encode60s_vexa(benchmark::State& state) {
    const Stereo& in = musicLikeNoise();
    std::vector<uint8_t> stream;
    for (auto _ : state) {
        stream = encodeVexa(in);
        benchmark::DoNotOptimize(stream.data());
    }
    state.counters["segSNR_dB"] = segmentalSnr(in, stream);
    state.counters["bytes"] = static_cast<double>(stream.size());
}

void encode60s_twolame(benchmark::State& state) {
    const Stereo& in = musicLikeNoise();
    std::vector<uint8_t> stream;
    for (auto _ : state) {
        stream = encodeTwolame(in);
        benchmark::DoNotOptimize(stream.data());
    }
    state.counters["segSNR_dB"] = segmentalSnr(in, stream);
    state.counters["bytes"] = static_cast<double>(stream.size());
}

}  // namespace

BENCHMARK(encode60s_vexa)->Name("encode60s/vexa")->Unit(benchmark::kMillisecond);
BENCHMARK(encode60s_twolame)->Name("encode60s/twolame")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
