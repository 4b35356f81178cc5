#include "SendEncoders.h"

#include <cstdio>
#include <cstring>

#include "CodecId.h"
#include "G711.h"
#include "G722.h"
#include "PcmRound.h"
#include "RtpPayloadFormat.h"
#include "StationProtocol.h"
#include "VuzuSpeech.h"

namespace {

constexpr int kG711Decimation = 6;
constexpr int kG722Decimation = 3;
constexpr int kSpeechDecimation = 5;
constexpr int kSurroundSix = 6;
constexpr int kSurroundEight = 8;

// A channel group of the surround VUZU-24 stream: first channel, count and
// the encoder slot, in the order their outputs are concatenated.
struct SurroundGroup {
    int first;
    int count;
    int slot;
};
constexpr SurroundGroup kSixGroups[] = {{0, 2, 0}, {2, 1, 1}, {3, 1, 4}, {4, 2, 3}};
constexpr SurroundGroup kEightGroups[] = {{0, 2, 0}, {2, 1, 1}, {3, 1, 4}, {4, 2, 2}, {6, 2, 3}};

void writeHex(const unsigned char* bytes, int count, char* text, int room) {
    if (!text || room <= 0) return;
    text[0] = 0;
    for (int i = 0; i < count && 2 * i + 2 < room; ++i) std::snprintf(text + 2 * i, 3, "%02X", bytes[i]);
}

}  // namespace

SendEncoders::SendEncoders()
    : opus(new OpusEncInst()),
      mp2(new MP2Encoder()),
      pcm16(new int16_t[SEND_BLOCK_SAMPLES]()),
      channelBuffer(new int32_t[SEND_BLOCK_SAMPLES]()),
      work(new uint8_t[SEND_BLOCK_BYTES]()) {}

SendEncoders::~SendEncoders() {
    Close();
    delete opus;
    delete mp2;
    delete[] pcm16;
    delete[] channelBuffer;
    delete[] work;
}

void SendEncoders::Open(const SendCodecPlan& p, const initlive& r, char* configText, int configRoom) {
    Close();
    plan = p;
    channels = r.channels < 1 ? 1 : r.channels;
    blockFrames = p.blockFrames;
    protocol = r.protocol;
    sip = StationProtocolIsSip(r.protocol);
    switch (p.kind) {
        case SEND_ENC_MP2:
            MPegInit(mp2, MP2Write, p.mp2RateIndex, p.mp2BitrateIndex, p.mp2Mode);
            // The encoder keeps one frame back; its first call hands nothing out.
            mp2->outputBuffer = nullptr;
            MPegConvert(mp2);
            break;
        case SEND_ENC_AAC:
            FdkAACEncLibInit(&aac, r.networkRate, p.aacKind, p.aacChannels, r.bitrate, p.aacFrameLength,
                             p.aacTransport);
            if (p.aacConfigText && configText) {
                unsigned char* asc = nullptr;
                int n = FdkAACEncGetASC(&aac, &asc);
                if (n > 0 && asc) writeHex(asc, n, configText, configRoom);
            }
            break;
        case SEND_ENC_G711:
            g7xx = G711Init(p.g711Law);
            break;
        case SEND_ENC_G722:
            g7xx = G722Init();
            break;
        case SEND_ENC_VUZU:
            vuzu[0] = VUZUEncInit(channels, VUZU_BITS_16);
            break;
        case SEND_ENC_VUZU24:
            if (channels <= 2) {
                vuzu[0] = VUZUEncInit(channels, VUZU_BITS_24_SETUP);
            } else {
                for (int c = 0; c < channels && c < SEND_VUZU_MAX_CHANNELS; ++c)
                    vuzu[SEND_VUZU_CHANNEL_SLOT + c] = VUZUEncInit(1, VUZU_BITS_24_SETUP);
            }
            break;
        case SEND_ENC_VUZU24_SURROUND: {
            const SurroundGroup* groups = channels == kSurroundSix ? kSixGroups : kEightGroups;
            int count = channels == kSurroundSix ? 4 : 5;
            for (int g = 0; g < count; ++g) vuzu[groups[g].slot] = VUZUEncInit(groups[g].count, VUZU_BITS_24_SETUP);
            break;
        }
        case SEND_ENC_VUZU_SPEECH:
            vuzu[0] = VUZUSpchEncInit();
            break;
        case SEND_ENC_OPUS:
            OpusInit(opus, r.networkRate, r.bitrate, channels, p.opusFlags);
            break;
        default:
            break;
    }
}

void SendEncoders::Close() {
    switch (plan.kind) {
        case SEND_ENC_MP2:
            mp2->outputBuffer = nullptr;
            MPegExit(mp2);
            break;
        case SEND_ENC_AAC:
            FdkAACEncLibExit(&aac);
            break;
        case SEND_ENC_G711:
            G711Exit(g7xx);
            break;
        case SEND_ENC_G722:
            G722Exit(g7xx);
            break;
        case SEND_ENC_OPUS:
            OpusExit(opus);
            break;
        default:
            break;
    }
    g7xx = nullptr;
    for (ulccencoder*& e : vuzu) {
        VUZUEncExit(e);
        e = nullptr;
    }
    plan = SendCodecPlan();
}

void SendEncoders::gatherChannel(const int32_t* block, int channel, int32_t* out) const {
    for (int f = 0; f < blockFrames; ++f) out[f] = block[static_cast<int64_t>(f) * channels + channel];
}

// Gathers `count` neighbouring channels (kept interleaved); returns samples.
int SendEncoders::gatherGroup(const int32_t* block, int first, int count, int32_t* out) const {
    for (int f = 0; f < blockFrames; ++f)
        for (int c = 0; c < count; ++c) out[f * count + c] = block[static_cast<int64_t>(f) * channels + first + c];
    return blockFrames * count;
}

EncodedBlock SendEncoders::Encode(int32_t* block) {
    EncodedBlock out{0, static_cast<uint32_t>(blockFrames)};
    switch (plan.kind) {
        case SEND_ENC_MP2:
            out.bytes = encodeMp2(block);
            break;
        case SEND_ENC_AAC:
            out.bytes = encodeAac(block);
            out.measure = aacFramesPerUnit();
            break;
        case SEND_ENC_G711:
            out.bytes = encodeMonoG7xx(block);
            out.measure = static_cast<uint32_t>(blockFrames / kG711Decimation);
            break;
        case SEND_ENC_G722:
            out.bytes = encodeMonoG7xx(block);
            out.measure = static_cast<uint32_t>(blockFrames / kG722Decimation);
            break;
        case SEND_ENC_L16:
            out.bytes = PackL16(block, channels * blockFrames, reinterpret_cast<uint8_t*>(block));
            break;
        case SEND_ENC_L24:
            out.bytes = PackL24(block, channels * blockFrames, reinterpret_cast<uint8_t*>(block));
            break;
        case SEND_ENC_VUZU:
            out.bytes = encodeVuzu(block);
            break;
        case SEND_ENC_VUZU24:
            out.bytes = encodeVuzu24(block);
            break;
        case SEND_ENC_VUZU24_SURROUND:
            out.bytes = encodeSurround(block);
            break;
        case SEND_ENC_VUZU_SPEECH:
            out.bytes = encodeSpeech(block);
            out.measure = static_cast<uint32_t>(blockFrames / kSpeechDecimation);
            break;
        case SEND_ENC_OPUS: {
            int n = OpusEncode(opus, block, blockFrames, channels);
            out.bytes = n > 0 ? n : 0;
            break;
        }
        default:
            break;
    }
    return out;
}

int SendEncoders::encodeMp2(int32_t* block) {
    if (!mp2->bMPisinit) return 0;
    int16_t* left = mp2->mpegCVinBuffers[0];
    int16_t* right = mp2->mpegCVinBuffers[1];
    for (int f = 0; f < MP2_FRAME_SAMPLES && f < blockFrames; ++f) {
        DitherTo16(block + static_cast<int64_t>(f) * channels, 1, left + f, dither);
        if (channels == 2) DitherTo16(block + f * 2 + 1, 1, right + f, dither);
    }
    mp2->obp = 0;
    mp2->outputBuffer = reinterpret_cast<uint8_t*>(block);
    mp2->outputCapacity = SEND_BLOCK_BYTES;
    MPegConvert(mp2);
    mp2->outputBuffer = nullptr;
    return mp2->obp;
}

int SendEncoders::encodeAac(int32_t* block) {
    int samples = channels * blockFrames;
    if (plan.aacChannels == 2 && channels == 1) {
        // A stereo-only profile fed with a mono stream: both channels alike.
        DitherTo16(block, blockFrames, pcm16 + blockFrames, dither);
        for (int f = 0; f < blockFrames; ++f) pcm16[2 * f] = pcm16[2 * f + 1] = pcm16[blockFrames + f];
        samples = 2 * blockFrames;
    } else {
        DitherTo16(block, samples, pcm16, dither);
    }
    int n = FdkAACEncLibEnc(&aac, pcm16, samples, work);
    if (n <= 0) return 0;
    uint8_t* out = reinterpret_cast<uint8_t*>(block);
    if (!sip) {
        std::memcpy(out, work, static_cast<size_t>(n));
        return n;
    }
    int o = WriteAacAuHeaderSection(out, n);
    std::memcpy(out + o, work, static_cast<size_t>(n));
    return n + o;
}

// The frames one access unit covers. It is the block length, except where
// the library adds SBR at half the rate (AAC-ELD at higher bitrates): then
// one unit comes out for every two blocks and covers both.
uint32_t SendEncoders::aacFramesPerUnit() const {
    unsigned int frames = aac.fdk_enc_info.frameLength;
    return frames > 0 ? frames : static_cast<uint32_t>(blockFrames);
}

// G.711 and G.722 code one channel: with more, the first is sent.
int SendEncoders::encodeMonoG7xx(int32_t* block) {
    int32_t* samples = block;
    if (channels > 1) {
        gatherChannel(block, 0, channelBuffer);
        samples = channelBuffer;
    }
    int n = plan.kind == SEND_ENC_G711 ? G711Encode(plan.g711Law, samples, blockFrames, g7xx)
                                       : G722Encode(samples, blockFrames, g7xx);
    if (n <= 0) return 0;
    if (samples != block) std::memcpy(block, samples, static_cast<size_t>(n));
    return n;
}

int SendEncoders::encodeVuzu(int32_t* block) {
    int samples = channels * blockFrames;
    for (int i = 0; i < samples; ++i) pcm16[i] = static_cast<int16_t>(PcmRound16(block[i]));
    int n = VUZUEncode(pcm16, samples, vuzu[0]);
    if (n <= 0) return 0;
    std::memcpy(block, pcm16, static_cast<size_t>(n));
    return n;
}

int SendEncoders::encodeVuzu24(int32_t* block) {
    if (channels <= 2) {
        int n = VUZU24Encode(block, channels * blockFrames, vuzu[0]);
        return n > 0 ? n : 0;
    }
    int total = 0;
    for (int c = 0; c < channels && c < SEND_VUZU_MAX_CHANNELS; ++c) {
        gatherChannel(block, c, channelBuffer);
        int n = VUZU24Encode(channelBuffer, blockFrames, vuzu[SEND_VUZU_CHANNEL_SLOT + c]);
        if (n <= 0 || total + n > SEND_BLOCK_BYTES) continue;
        std::memcpy(work + total, channelBuffer, static_cast<size_t>(n));
        total += n;
    }
    std::memcpy(block, work, static_cast<size_t>(total));
    return total;
}

int SendEncoders::encodeSurround(int32_t* block) {
    if (channels != kSurroundSix && channels != kSurroundEight) return 0;
    const SurroundGroup* groups = channels == kSurroundSix ? kSixGroups : kEightGroups;
    int count = channels == kSurroundSix ? 4 : 5;
    int total = 0;
    for (int g = 0; g < count; ++g) {
        int samples = gatherGroup(block, groups[g].first, groups[g].count, channelBuffer);
        int n = VUZU24Encode(channelBuffer, samples, vuzu[groups[g].slot]);
        if (n <= 0 || total + n > SEND_BLOCK_BYTES) continue;
        std::memcpy(work + total, channelBuffer, static_cast<size_t>(n));
        total += n;
    }
    std::memcpy(block, work, static_cast<size_t>(total));
    return total;
}

// The speech variant codes one channel: with more, the first is sent.
int SendEncoders::encodeSpeech(int32_t* block) {
    int32_t* samples = block;
    if (channels > 1) {
        gatherChannel(block, 0, channelBuffer);
        samples = channelBuffer;
    }
    int n = VUZUSpchEncodeL(samples, blockFrames, vuzu[0]);
    if (n <= 0) return 0;
    if (samples != block) std::memcpy(block, samples, static_cast<size_t>(n));
    return n;
}
