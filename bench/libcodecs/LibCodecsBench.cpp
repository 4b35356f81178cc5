// Each case runs the same work through our wrapper ("<case>/vexa") and
// through the bare library calls ("<case>/<library>"), so the ratio shows
// what the wrapper costs: sample conversion, bounds, per-frame header parse.
#include <benchmark/benchmark.h>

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

void countRealtime(benchmark::State& state) {
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}

// ---- Opus: 20 ms stereo packets at 128 kbit/s ----
constexpr int kOpusFrames = 960;
constexpr int kOpusBitrate = 128000;
constexpr int kOpusAudio = 2;

void opusEncodeVexa(benchmark::State& state) {
    auto enc = std::make_unique<OpusEncInst>();
    OpusInit(enc.get(), kRate, kOpusBitrate, kChannels, kOpusAudio);
    const auto& in = input32();
    std::vector<int> block(kOpusFrames * kChannels);
    for (auto _ : state) {
        for (size_t pos = 0; pos + block.size() <= in.size(); pos += block.size()) {
            memcpy(block.data(), in.data() + pos, block.size() * sizeof(int));
            benchmark::DoNotOptimize(OpusEncode(enc.get(), block.data(), kOpusFrames, kChannels));
        }
    }
    OpusExit(enc.get());
    countRealtime(state);
}

void opusEncodeBare(benchmark::State& state) {
    int err = 0;
    OpusEncoder* enc = opus_encoder_create(kRate, kChannels, OPUS_APPLICATION_AUDIO, &err);
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(kOpusBitrate));
    opus_encoder_ctl(enc, OPUS_SET_DTX(0));
    opus_encoder_ctl(enc, OPUS_SET_PACKET_LOSS_PERC(0));
    opus_encoder_ctl(enc, OPUS_SET_VBR(1));
    const auto& in = input16();
    unsigned char packet[OPUS_MAX_PACKET_BYTES];
    const size_t step = kOpusFrames * kChannels;
    for (auto _ : state) {
        for (size_t pos = 0; pos + step <= in.size(); pos += step)
            benchmark::DoNotOptimize(opus_encode(enc, in.data() + pos, kOpusFrames, packet, sizeof packet));
    }
    opus_encoder_destroy(enc);
    countRealtime(state);
}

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

void opusDecodeVexa(benchmark::State& state) {
    const auto packets = opusPackets();
    auto dec = std::make_unique<OpusDecInst>();
    OpusDecInit(dec.get(), packets[0].data());
    std::vector<int> out(OPUS_CONVERSION_SAMPLES);
    for (auto _ : state) {
        for (const auto& p : packets)
            benchmark::DoNotOptimize(OpusDecode(dec.get(), out.data(), static_cast<int>(p.size()), kChannels, p.data()));
    }
    OpusDecExit(dec.get());
    countRealtime(state);
}

void opusDecodeBare(benchmark::State& state) {
    const auto packets = opusPackets();
    int err = 0;
    OpusDecoder* dec = opus_decoder_create(kRate, opus_packet_get_nb_channels(packets[0].data()), &err);
    std::vector<int16_t> out(OPUS_CONVERSION_SAMPLES);
    for (auto _ : state) {
        for (const auto& p : packets)
            benchmark::DoNotOptimize(
                opus_decode(dec, p.data(), static_cast<int>(p.size()), out.data(), OPUS_MAX_FRAME_SAMPLES, 0));
    }
    opus_decoder_destroy(dec);
    countRealtime(state);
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

void aacEncodeVexa(benchmark::State& state) {
    auto enc = std::make_unique<AacEncInst>();
    FdkAACEncLibInit(enc.get(), kRate, AAC_KIND_LC, kChannels, kAacBitrate, 0, AAC_SELECT_ADTS);
    const auto& in = input16();
    const size_t step = kAacFrames * kChannels;
    std::vector<unsigned char> out(step);
    // The encoder only reads its input: no copy, as in the bare case.
    short* samples = const_cast<short*>(in.data());
    for (auto _ : state) {
        for (size_t pos = 0; pos + step <= in.size(); pos += step)
            benchmark::DoNotOptimize(FdkAACEncLibEnc(enc.get(), samples + pos, static_cast<int>(step), out.data()));
    }
    FdkAACEncLibExit(enc.get());
    countRealtime(state);
}

void aacEncodeBare(benchmark::State& state) {
    HANDLE_AACENCODER h = bareAacEncoder();
    const auto& in = input16();
    const size_t step = kAacFrames * kChannels;
    std::vector<unsigned char> out(step);
    for (auto _ : state) {
        for (size_t pos = 0; pos + step <= in.size(); pos += step)
            benchmark::DoNotOptimize(bareAacEncode(h, in.data() + pos, static_cast<int>(step), out.data()));
    }
    aacEncClose(&h);
    countRealtime(state);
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

void aacDecodeVexa(benchmark::State& state) {
    const auto units = aacUnits();
    auto dec = std::make_unique<AacDecInst>();
    FdkAACDecLibInit(dec.get(), AAC_DEC_TYPE_ADTS, nullptr);
    std::vector<int> out(AAC_DEC_OUTPUT_SAMPLES);
    for (auto _ : state) {
        for (const auto& u : units)
            benchmark::DoNotOptimize(
                FdkAACDecLibDec(dec.get(), out.data(), u.data(), static_cast<int>(u.size()), AAC_DECODE_NORMAL));
    }
    FdkAACDecLibExit(dec.get());
    countRealtime(state);
}

void aacDecodeBare(benchmark::State& state) {
    const auto units = aacUnits();
    HANDLE_AACDECODER h = aacDecoder_Open(TT_MP4_ADTS, 1);
    std::vector<INT_PCM> out(AAC_DEC_OUTPUT_SAMPLES);
    for (auto _ : state) {
        for (const auto& u : units) {
            UCHAR* data = const_cast<UCHAR*>(u.data());
            const UINT size = static_cast<UINT>(u.size());
            UINT valid = size;
            aacDecoder_Fill(h, &data, &size, &valid);
            benchmark::DoNotOptimize(aacDecoder_DecodeFrame(h, out.data(), AAC_DEC_OUTPUT_SAMPLES, 0));
        }
    }
    aacDecoder_Close(h);
    countRealtime(state);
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

void mp2DecodeVexa(benchmark::State& state) {
    const auto& s = mp2Stream();
    auto dec = std::make_unique<MPDecInst>();
    short pcm[MPDEC_MAX_OUTPUT_SAMPLES];
    for (auto _ : state) {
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
    }
    countRealtime(state);
}

short bareScale(mad_fixed_t x) {
    if (x > 268431359) return 32767;
    if (x < -268439551) return -32768;
    return static_cast<short>((x + 4096) >> 13);
}

void mp2DecodeBare(benchmark::State& state) {
    std::vector<unsigned char> s = mp2Stream();
    s.resize(s.size() + MAD_BUFFER_GUARD, 0);
    short pcm[MPDEC_MAX_OUTPUT_SAMPLES];
    for (auto _ : state) {
        mad_stream stream;
        mad_frame frame;
        mad_synth synth;
        mad_stream_init(&stream);
        mad_frame_init(&frame);
        mad_synth_init(&synth);
        mad_stream_options(&stream, MAD_OPTION_IGNORECRC);
        mad_stream_buffer(&stream, s.data(), s.size());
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
    }
    countRealtime(state);
}

}  // namespace

BENCHMARK(opusEncodeVexa)->Name("opus_encode/vexa")->Unit(benchmark::kMillisecond);
BENCHMARK(opusEncodeBare)->Name("opus_encode/opus")->Unit(benchmark::kMillisecond);
BENCHMARK(opusDecodeVexa)->Name("opus_decode/vexa")->Unit(benchmark::kMillisecond);
BENCHMARK(opusDecodeBare)->Name("opus_decode/opus")->Unit(benchmark::kMillisecond);
BENCHMARK(aacEncodeVexa)->Name("aac_encode/vexa")->Unit(benchmark::kMillisecond);
BENCHMARK(aacEncodeBare)->Name("aac_encode/fdk")->Unit(benchmark::kMillisecond);
BENCHMARK(aacDecodeVexa)->Name("aac_decode/vexa")->Unit(benchmark::kMillisecond);
BENCHMARK(aacDecodeBare)->Name("aac_decode/fdk")->Unit(benchmark::kMillisecond);
BENCHMARK(mp2DecodeVexa)->Name("mp2_decode/vexa")->Unit(benchmark::kMillisecond);
BENCHMARK(mp2DecodeBare)->Name("mp2_decode/libmad")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
