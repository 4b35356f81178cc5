// Each case runs the same work through our wrapper and through the bare
// library calls, so the ratio shows what the wrapper costs: sample
// conversion, bounds, per-frame header parse. The ratio is a few per cent,
// less than a busy machine's swing between two runs, so each case runs both
// in one benchmark, pass for pass in turn (the order swapped every
// iteration), and compares their thread CPU times: a change in the machine's
// load falls on both alike. "<case>/vexa" is our time per pass over the
// input; "bare_ms" the library's; "bare_over_vexa" their ratio (above 1: the
// wrapper is faster).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <twolame.h>

#include "AacWrapper.h"
#include "MPDec.h"
#include "OpusWrapper.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kSeconds = 4;
constexpr double kPi = 3.14159265358979323846;
// Music-like stereo input at about -12 dBFS, 16-bit.
const std::vector<int16_t>& input16() {
    static const std::vector<int16_t> pcm = [] {
        std::vector<int16_t> out(static_cast<size_t>(kRate) * kSeconds * kChannels);
        uint32_t noise = 1;
        const double partials[] = {220.0, 331.0, 554.0, 880.0, 1475.0, 3150.0, 6020.0};
        for (size_t i = 0; i < out.size() / kChannels; ++i) {
            const double t = static_cast<double>(i) / kRate;
            for (int c = 0; c < kChannels; ++c) {
                double v = 0;
                for (int k = 0; k < 7; ++k) v += std::sin(2 * kPi * partials[k] * (1 + 0.01 * c) * t + k) / (k + 1);
                noise = noise * 1664525u + 1013904223u;
                v = v * 0.12 + (static_cast<int32_t>(noise >> 8) - (1 << 23)) / double(1 << 23) * 0.01;
                out[i * kChannels + c] = static_cast<int16_t>(std::lround(v * 32767.0));
            }
        }
        return out;
    }();
    return pcm;
}

const std::vector<int32_t>& input32() {
    static const std::vector<int32_t> pcm = [] {
        std::vector<int32_t> out;
        for (int16_t v : input16()) out.push_back(static_cast<int32_t>(static_cast<uint32_t>(v) << 16));
        return out;
    }();
    return pcm;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Runs one pass of ours and one of the bare library per iteration, in
// turns, and reports both.
template <class Vexa, class Bare>
void alternate(benchmark::State& state, Vexa&& vexaPass, Bare&& barePass) {
    double vexa = 0;
    double bare = 0;
    bool vexaFirst = true;
    for (auto _ : state) {
        double ours = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool vexaTurn = (turn == 0) == vexaFirst;
            const double start = threadCpuSeconds();
            if (vexaTurn)
                vexaPass();
            else
                barePass();
            const double spent = threadCpuSeconds() - start;
            if (vexaTurn)
                ours = spent;
            else
                bare += spent;
        }
        vexa += ours;
        state.SetIterationTime(ours);
        vexaFirst = !vexaFirst;
    }
    const double passes = static_cast<double>(state.iterations());
    state.counters["bare_ms"] = 1000 * bare / passes;
    state.counters["bare_over_vexa"] = vexa > 0 ? bare / vexa : 0;
    state.counters["x_realtime"] = vexa > 0 ? kSeconds * passes / vexa : 0;
}

// ---- Opus: 20 ms stereo packets at 128 kbit/s ----
constexpr int kOpusFrames = 960;
constexpr int kOpusBitrate = 128000;
constexpr int kOpusAudio = 2;

std::vector<std::vector<unsigned char>> opusPackets() {
    std::vector<std::vector<unsigned char>> packets;
    int err = 0;
    OpusEncoder* enc = opus_encoder_create(kRate, kChannels, OPUS_APPLICATION_AUDIO, &err);
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(kOpusBitrate));
    const auto& in = input16();
    unsigned char packet[OPUS_MAX_PACKET_BYTES];
    const size_t step = kOpusFrames * kChannels;
    for (size_t pos = 0; pos + step <= in.size(); pos += step) {
        const int n = opus_encode(enc, in.data() + pos, kOpusFrames, packet, sizeof packet);
        packets.emplace_back(packet, packet + (n > 0 ? n : 0));
    }
    opus_encoder_destroy(enc);
    return packets;
}

void opusEncode(benchmark::State& state) {
    auto enc = std::make_unique<OpusEncInst>();
    OpusInit(enc.get(), kRate, kOpusBitrate, kChannels, kOpusAudio);
    const auto& in32 = input32();
    std::vector<int> block(kOpusFrames * kChannels);
    int err = 0;
    OpusEncoder* bare = opus_encoder_create(kRate, kChannels, OPUS_APPLICATION_AUDIO, &err);
    opus_encoder_ctl(bare, OPUS_SET_BITRATE(kOpusBitrate));
    opus_encoder_ctl(bare, OPUS_SET_DTX(0));
    opus_encoder_ctl(bare, OPUS_SET_PACKET_LOSS_PERC(0));
    opus_encoder_ctl(bare, OPUS_SET_VBR(1));
    const auto& in16 = input16();
    unsigned char packet[OPUS_MAX_PACKET_BYTES];
    const size_t step = kOpusFrames * kChannels;
    alternate(
        state,
        [&] {
            for (size_t pos = 0; pos + block.size() <= in32.size(); pos += block.size()) {
                memcpy(block.data(), in32.data() + pos, block.size() * sizeof(int));
                benchmark::DoNotOptimize(OpusEncode(enc.get(), block.data(), kOpusFrames, kChannels));
            }
        },
        [&] {
            for (size_t pos = 0; pos + step <= in16.size(); pos += step)
                benchmark::DoNotOptimize(opus_encode(bare, in16.data() + pos, kOpusFrames, packet, sizeof packet));
        });
    opus_encoder_destroy(bare);
    OpusExit(enc.get());
}

void opusDecode(benchmark::State& state) {
    const auto packets = opusPackets();
    auto dec = std::make_unique<OpusDecInst>();
    OpusDecInit(dec.get(), packets[0].data());
    std::vector<int> out(OPUS_CONVERSION_SAMPLES);
    int err = 0;
    OpusDecoder* bare = opus_decoder_create(kRate, opus_packet_get_nb_channels(packets[0].data()), &err);
    std::vector<int16_t> out16(OPUS_CONVERSION_SAMPLES);
    alternate(
        state,
        [&] {
            for (const auto& p : packets)
                benchmark::DoNotOptimize(
                    OpusDecode(dec.get(), out.data(), static_cast<int>(p.size()), kChannels, p.data()));
        },
        [&] {
            for (const auto& p : packets)
                benchmark::DoNotOptimize(
                    opus_decode(bare, p.data(), static_cast<int>(p.size()), out16.data(), OPUS_MAX_FRAME_SAMPLES, 0));
        });
    opus_decoder_destroy(bare);
    OpusDecExit(dec.get());
}

// ---- AAC-LC stereo 128 kbit/s, ADTS ----
constexpr int kAacFrames = 1024;
constexpr int kAacBitrate = 128000;

HANDLE_AACENCODER bareAacEncoder() {
    HANDLE_AACENCODER h = nullptr;
    aacEncOpen(&h, 0, kChannels);
    aacEncoder_SetParam(h, AACENC_AOT, AOT_MP2_AAC_LC);
    aacEncoder_SetParam(h, AACENC_SAMPLERATE, kRate);
    aacEncoder_SetParam(h, AACENC_CHANNELMODE, MODE_2);
    aacEncoder_SetParam(h, AACENC_CHANNELORDER, 1);
    aacEncoder_SetParam(h, AACENC_BITRATE, kAacBitrate);
    aacEncoder_SetParam(h, AACENC_TRANSMUX, TT_MP4_ADTS);
    aacEncoder_SetParam(h, AACENC_AFTERBURNER, 0);
    aacEncEncode(h, nullptr, nullptr, nullptr, nullptr);
    return h;
}

int bareAacEncode(HANDLE_AACENCODER h, const int16_t* in, int count, unsigned char* out) {
    void* inBufs[1] = {const_cast<int16_t*>(in)};
    INT inIds[1] = {IN_AUDIO_DATA}, inSizes[1] = {count * 2}, inEl[1] = {2};
    void* outBufs[1] = {out};
    INT outIds[1] = {OUT_BITSTREAM_DATA}, outSizes[1] = {count}, outEl[1] = {1};
    AACENC_BufDesc inDesc = {1, inBufs, inIds, inSizes, inEl};
    AACENC_BufDesc outDesc = {1, outBufs, outIds, outSizes, outEl};
    AACENC_InArgs inArgs = {};
    inArgs.numInSamples = count;
    AACENC_OutArgs outArgs = {};
    aacEncEncode(h, &inDesc, &outDesc, &inArgs, &outArgs);
    return outArgs.numOutBytes;
}

void aacEncode(benchmark::State& state) {
    auto enc = std::make_unique<AacEncInst>();
    FdkAACEncLibInit(enc.get(), kRate, AAC_KIND_LC, kChannels, kAacBitrate, 0, AAC_SELECT_ADTS);
    HANDLE_AACENCODER bare = bareAacEncoder();
    const auto& in = input16();
    const size_t step = kAacFrames * kChannels;
    std::vector<unsigned char> out(step);
    // The encoder only reads its input: no copy, as in the bare case.
    short* samples = const_cast<short*>(in.data());
    alternate(
        state,
        [&] {
            for (size_t pos = 0; pos + step <= in.size(); pos += step)
                benchmark::DoNotOptimize(FdkAACEncLibEnc(enc.get(), samples + pos, static_cast<int>(step), out.data()));
        },
        [&] {
            for (size_t pos = 0; pos + step <= in.size(); pos += step)
                benchmark::DoNotOptimize(bareAacEncode(bare, in.data() + pos, static_cast<int>(step), out.data()));
        });
    aacEncClose(&bare);
    FdkAACEncLibExit(enc.get());
}

std::vector<std::vector<unsigned char>> aacUnits() {
    std::vector<std::vector<unsigned char>> units;
    HANDLE_AACENCODER h = bareAacEncoder();
    const auto& in = input16();
    const size_t step = kAacFrames * kChannels;
    std::vector<unsigned char> out(step);
    for (size_t pos = 0; pos + step <= in.size(); pos += step) {
        const int n = bareAacEncode(h, in.data() + pos, static_cast<int>(step), out.data());
        if (n > 0) units.emplace_back(out.begin(), out.begin() + n);
    }
    aacEncClose(&h);
    return units;
}

void aacDecode(benchmark::State& state) {
    const auto units = aacUnits();
    auto dec = std::make_unique<AacDecInst>();
    FdkAACDecLibInit(dec.get(), AAC_DEC_TYPE_ADTS, nullptr);
    std::vector<int> out(AAC_DEC_OUTPUT_SAMPLES);
    HANDLE_AACDECODER bare = aacDecoder_Open(TT_MP4_ADTS, 1);
    std::vector<INT_PCM> out16(AAC_DEC_OUTPUT_SAMPLES);
    alternate(
        state,
        [&] {
            for (const auto& u : units)
                benchmark::DoNotOptimize(
                    FdkAACDecLibDec(dec.get(), out.data(), u.data(), static_cast<int>(u.size()), AAC_DECODE_NORMAL));
        },
        [&] {
            for (const auto& u : units) {
                UCHAR* data = const_cast<UCHAR*>(u.data());
                const UINT size = static_cast<UINT>(u.size());
                UINT valid = size;
                aacDecoder_Fill(bare, &data, &size, &valid);
                benchmark::DoNotOptimize(aacDecoder_DecodeFrame(bare, out16.data(), AAC_DEC_OUTPUT_SAMPLES, 0));
            }
        });
    aacDecoder_Close(bare);
    FdkAACDecLibExit(dec.get());
}

// ---- MPEG-1 Layer II stereo 256 kbit/s ----
const std::vector<unsigned char>& mp2Stream() {
    static const std::vector<unsigned char> stream = [] {
        twolame_options* tl = twolame_init();
        twolame_set_num_channels(tl, kChannels);
        twolame_set_in_samplerate(tl, kRate);
        twolame_set_bitrate(tl, 256);
        twolame_set_mode(tl, TWOLAME_STEREO);
        twolame_init_params(tl);
        const auto& in = input16();
        std::vector<unsigned char> out(in.size() * 2 + 16384);
        int n = twolame_encode_buffer_interleaved(tl, in.data(), static_cast<int>(in.size() / kChannels), out.data(),
                                                  static_cast<int>(out.size()));
        n += twolame_encode_flush(tl, out.data() + n, static_cast<int>(out.size()) - n);
        twolame_close(&tl);
        out.resize(n > 0 ? n : 0);
        return out;
    }();
    return stream;
}

short bareScale(mad_fixed_t x) {
    if (x > 268431359) return 32767;
    if (x < -268439551) return -32768;
    return static_cast<short>((x + 4096) >> 13);
}

void mp2Decode(benchmark::State& state) {
    const auto& s = mp2Stream();
    auto dec = std::make_unique<MPDecInst>();
    short pcm[MPDEC_MAX_OUTPUT_SAMPLES];
    std::vector<unsigned char> guarded = s;
    guarded.resize(guarded.size() + MAD_BUFFER_GUARD, 0);
    alternate(
        state,
        [&] {
            MPDecInit(dec.get(), s.data());
            size_t pos = 0;
            while (pos + MPEG_HEADER_BYTES <= s.size()) {
                memcpy(dec->mpdecinbuf, s.data() + pos, MPEG_HEADER_BYTES);
                const int length = GetMfb(dec.get());
                if (!dec->headerUsable || pos + length > s.size()) break;
                const size_t next = pos + length;
                const int tail = static_cast<int>(std::min<size_t>(MPDEC_TAIL_BYTES, s.size() - next));
                MPDecLoadFrame(dec.get(), s.data() + pos, length, s.data() + next, tail);
                benchmark::DoNotOptimize(DoMPDec(dec.get(), pcm));
                pos = next;
            }
            MPDecExit(dec.get());
        },
        [&] {
            mad_stream stream;
            mad_frame frame;
            mad_synth synth;
            mad_stream_init(&stream);
            mad_frame_init(&frame);
            mad_synth_init(&synth);
            mad_stream_options(&stream, MAD_OPTION_IGNORECRC);
            mad_stream_buffer(&stream, guarded.data(), guarded.size());
            while (mad_frame_decode(&frame, &stream) == 0 || MAD_RECOVERABLE(stream.error)) {
                mad_synth_frame(&synth, &frame);
                for (int i = 0; i < synth.pcm.length; ++i) {
                    pcm[2 * i] = bareScale(synth.pcm.samples[0][i]);
                    pcm[2 * i + 1] = bareScale(synth.pcm.samples[1][i]);
                }
                benchmark::DoNotOptimize(pcm);
            }
            mad_frame_finish(&frame);
            mad_stream_finish(&stream);
        });
}

}  // namespace

BENCHMARK(opusEncode)->Name("opus_encode/vexa")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(opusDecode)->Name("opus_decode/vexa")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(aacEncode)->Name("aac_encode/vexa")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(aacDecode)->Name("aac_decode/vexa")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(mp2Decode)->Name("mp2_decode/vexa")->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
