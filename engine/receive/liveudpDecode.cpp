// Payload decoding by codec, concealment of a missing packet, and the
// following of the received AAC format. Every decoder writes at most
// `room` samples: what does not fit into the destination is not decoded.
#include <cstring>

#include "CodecId.h"
#include "TraceL.h"
#include "ZEZOZ.h"
#include "liveudp.h"

namespace {

// Turns one received payload into interleaved 32-bit samples, counted in frames (samples per
// channel). AllDoMPDec is the way in: a negative length goes to conceal, any other to decodeByKind
// under decoderMutex, which picks the decoder from decoderKind and passes AAC on to decodeAac. The
// delivered block is kept in lastBlock, from which conceal builds a replacement and crossfade
// blends back into real audio. AAC decoding also rewrites rxCodec, rxRate and rxChannels from what
// the decoder reports, so the channel count can change during a call. openAac has to prepare the
// AAC decoder beforehand.
constexpr int kMpegHeaderBytes = 4;
constexpr int kL16Bytes = 2;
constexpr int kL24Bytes = 3;
constexpr int kVuzuShift16 = 16;
constexpr int kVuzu24Shift = 4;
constexpr int kVuzuMono24Bytes = VUZU_MONO24_BYTES;
// Each unit size is the sum of the bytesPerUnit column in decodeVuzuSurround: 45 + 23 + 23 + 45 =
// 136 for six channels, and one more stereo part gives 181 for eight. Change the table and these
// together.
constexpr int kSurround6Unit = 136;
constexpr int kSurround8Unit = 181;
constexpr int kStereoPartBytes = 45;
constexpr int kMonoPartBytes = 23;
constexpr int kAuHeaderBits = 4;
constexpr int kAuSizeHigh = 32;
constexpr int kAuSizeShift = 3;
constexpr int kAuHeaderBytes = 2;
constexpr int kNoAuHeaderBelow = 16;
constexpr int kAotEld = 39;
constexpr int kAotLd = 23;
constexpr int kSurroundChannels = 3;
constexpr int64_t kBitrateStepHigh = 16000;
constexpr int64_t kBitrateStepMid = 8000;
constexpr int64_t kBitrateStepLow = 4000;
constexpr int64_t kBitrateHigh = 96000;
constexpr int64_t kBitrateMid = 32000;
constexpr int kMinBitrateWindow = 4;
constexpr int kKbpsRound = 500;
constexpr int kBitsPerKbit = 1000;

// Puts a 16-bit sample at the top of the 32-bit word. The shift is done unsigned so that negative
// values are well defined: -1 becomes 0xFFFF0000, which is -65536.
int32_t widen16(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) << kVuzuShift16); }

// 16-bit samples written over the start of a 32-bit block, widened in place
// from the last one back (a value is read before its bytes are reused).
void widenShortsInPlace(int32_t* block, int count) {
    const int16_t* shorts = reinterpret_cast<const int16_t*>(block);
    // Writing block[i] covers shorts[2i] and shorts[2i + 1], both already read on the way down.
    // Going upwards, the first write would destroy shorts[1].
    for (int i = count - 1; i >= 0; --i) block[i] = widen16(shorts[i]);
}

void shiftLeft(int32_t* block, int count, int shift) {
    for (int i = 0; i < count; ++i) block[i] = static_cast<int32_t>(static_cast<uint32_t>(block[i]) << shift);
}

int minInt(int a, int b) { return a < b ? a : b; }

// Relies on the numeric order of the codec ids: an id placed inside either range is sent to
// decodeAac.
bool isAacKind(int kind) {
    return (kind >= CODEC_AAC_HE && kind <= CODEC_AAC_HEV2) || (kind >= CODEC_AAC_LC && kind <= CODEC_AAC_ELDV2);
}

}  // namespace

// room counts samples over all channels while the result counts frames, so a stereo call with room
// 960 returns at most 480. Room is clamped first to between 0 and RECEIVE_BLOCK_SAMPLES.
int liveudp::AllDoMPDec(int32_t* output, int length, const uint8_t* data, int room) {
    if (room > RECEIVE_BLOCK_SAMPLES) room = RECEIVE_BLOCK_SAMPLES;
    if (room < 0) room = 0;
    if (length < 0) return conceal(output, room);
    TraceL(TRACE_DEBUG, "Decoding %d bytes, with decoder:%d", length, decoderKind);
    int frames;
    {
        // The lock covers the decoder call alone; the fade and the copy into lastBlock come after
        // its release.
        std::lock_guard<std::mutex> lock(decoderMutex);
        frames = decodeByKind(output, length, data, room);
    }
    // Read after decoding, because followAacFormat may just have changed rxChannels.
    const int c = rxChannels > 0 ? rxChannels : 1;
    if (frames < 0) frames = 0;
    if (frames > room / c) frames = room / c;
    // The first decoded block after a loss is blended with the concealed one. With more than two
    // channels there is no fade, but the flag is still cleared so that later blocks are left
    // alone.
    if (concealPending) {
        if (c <= 2) crossfade(output, frames);
        TraceL(TRACE_DEBUG, "crossfaded interpolated %d samples with decode samples", frames);
        concealPending = 0;
    } else {
        TraceL(TRACE_DEBUG, "decoded %d samples", frames);
    }
    // Comes after the crossfade, so a following loss repeats the block as it was delivered, not as
    // it was decoded.
    keepLastBlock(output, frames);
    return frames;
}

// A missing packet: the last block played backwards (a second loss in a row
// plays it forwards again).
int liveudp::conceal(int32_t* output, int room) {
    SetError(RECEIVE_DECODE_GAP);
    concealPending = 1;
    const int c = rxChannels > 0 ? rxChannels : 1;
    int frames = lastBlockFrames;
    // With less room than the last block needs, the part nearest its end is used, and that shorter
    // block becomes the new lastBlock. With no block kept yet the result is 0 frames.
    if (frames > room / c) frames = room / c;
    if (frames > RECEIVE_BLOCK_SAMPLES / c) frames = RECEIVE_BLOCK_SAMPLES / c;
    if (frames < 0) frames = 0;
    if (c <= 2) {
        // Frames are reversed but channels stay in place: with 3 stereo frames, output frame 0
        // takes left and right of frame 2, so the sound continues from the sample just heard.
        const int last = lastBlockFrames;
        for (int f = 0; f < frames; ++f)
            for (int ch = 0; ch < c; ++ch) output[f * c + ch] = lastBlock[(last - 1 - f) * c + ch];
    }
    keepLastBlock(output, frames);
    TraceL(TRACE_DEBUG, "interpolated %d samples", frames);
    return frames;
}

// Fades each channel from the concealed block, taken from its end
// backwards, into the newly decoded one over the whole block.
void liveudp::crossfade(int32_t* output, int frames) {
    const int c = rxChannels > 0 ? rxChannels : 1;
    const int64_t f = frames;
    for (int i = 0; i < frames; ++i) {
        const int p = frames - 1 - i;
        for (int ch = 0; ch < c; ++ch) {
            // Positions beyond the concealed block count as silence, which covers a decoded block
            // longer than the concealed one.
            const int64_t previous = p < lastBlockFrames ? lastBlock[p * c + ch] : 0;
            const int64_t current = output[i * c + ch];
            // The weights move linearly. With 4 frames, frame 0 is all concealed audio and frame 3
            // is 3/4 new and 1/4 concealed. The products need 64 bits, since a full-scale sample
            // times a frame index overflows 32.
            output[i * c + ch] = static_cast<int32_t>(current * i / f + previous * (f - i) / f);
        }
    }
}

void liveudp::keepLastBlock(const int32_t* output, int frames) {
    const int c = rxChannels > 0 ? rxChannels : 1;
    if (frames < 0) frames = 0;
    if (frames > RECEIVE_BLOCK_SAMPLES / c) frames = RECEIVE_BLOCK_SAMPLES / c;
    // memcpy must not be given overlapping ranges, hence the test for a caller that decoded
    // straight into lastBlock. The limit above keeps frames times channels within
    // RECEIVE_BLOCK_SAMPLES.
    if (output != lastBlock) std::memcpy(lastBlock, output, sizeof(int32_t) * static_cast<size_t>(frames) * c);
    lastBlockFrames = frames;
}

int liveudp::decodeByKind(int32_t* output, int n, const uint8_t* data, int room) {
    const int kind = decoderKind;
    const int c = rxChannels > 0 ? rxChannels : 1;
    if (kind == CODEC_MP2 || kind == CODEC_MP2_DUAL_MONO) TraceL(TRACE_DEBUG, "Decoding %d bytes of mp2", n);
    // Leaves before the status update at the end, because the AAC path decides for itself when to
    // set RECEIVER_NEW_STREAM.
    if (isAacKind(kind)) return decodeAac(output, n, data, room);
    // The codecs below carry the system's one-byte payload header except
    // on the SIP transports.
    const bool header = !isSip();
    const uint8_t* body = data;
    int bytes = n;
    int frames = 0;
    switch (kind) {
        case CODEC_MP2:
        case CODEC_MP2_DUAL_MONO:
            frames = decodeMpeg(output, n, data, room);
            break;
        case CODEC_G711_A:
        case CODEC_G711_U:
            // One byte gives one sample, so room limits the bytes directly. The last argument
            // selects the law, 0 standing for CODEC_G711_A.
            frames = DoG711Dec(output, minInt(n, room), const_cast<uint8_t*>(data), kind - CODEC_G711_A);
            break;
        case CODEC_G722:
            // G.722 yields two samples per byte, so half of room is the most bytes that may be
            // decoded.
            frames = DoG722Dec(output, minInt(n, room / 2), const_cast<uint8_t*>(data), &decoders.g722);
            break;
        case CODEC_L16:
        case CODEC_L16_SURR: {
            // Here the payload type tells whether the one-byte header is present, not the
            // transport as for the codecs below.
            if (streamPayloadType == RTP_PT_OWN && bytes > 0) {
                ++body;
                --bytes;
            }
            // Only whole frames are taken: 7 bytes of stereo L16 make one frame of 4 bytes and the
            // other 3 are dropped.
            frames = minInt(bytes / (kL16Bytes * c), room / c);
            for (int i = 0; i < frames * c; ++i) {
                const uint8_t* s = body + kL16Bytes * i;
                // Samples arrive high byte first: 0x12 0x34 becomes 0x12340000.
                output[i] = static_cast<int32_t>(static_cast<uint32_t>(s[0]) << 24 | static_cast<uint32_t>(s[1]) << 16);
            }
            break;
        }
        case CODEC_L24:
        case CODEC_L24_SURR: {
            if (header && bytes > 0) {
                ++body;
                --bytes;
            }
            frames = minInt(bytes / (kL24Bytes * c), room / c);
            for (int i = 0; i < frames * c; ++i) {
                const uint8_t* s = body + kL24Bytes * i;
                // The three bytes fill the word from the top, so 0x12 0x34 0x56 becomes 0x12345600
                // and has the same scale as the other codecs.
                output[i] = static_cast<int32_t>(static_cast<uint32_t>(s[0]) << 24 | static_cast<uint32_t>(s[1]) << 16 |
                                                 static_cast<uint32_t>(s[2]) << 8);
            }
            break;
        }
        case CODEC_VUZU: {
            if (header && bytes > 0) {
                ++body;
                --bytes;
            }
            ulccdecoder* v = decoders.vuzu[0];
            if (!v) return 0;
            const int blockBytes = v->channels == 2 ? VUZU_STEREO16_BYTES : VUZU_MONO16_BYTES;
            const int vc = v->channels == 2 ? 2 : 1;
            // room is turned into whole blocks first and then into bytes, so the decoder is not
            // given a block that would not fit. The layout follows the decoder's own channel count
            // rather than rxChannels.
            bytes = minInt(bytes, room / (VUZU_BLOCK_SAMPLES * vc) * blockBytes);
            frames = VUZUDecode(const_cast<uint8_t*>(body), output, bytes, v);
            shiftLeft(output, frames * vc, kVuzuShift16);
            break;
        }
        case CODEC_VUZU_SPEECH: {
            if (header && bytes > 0) {
                ++body;
                --bytes;
            }
            ulccdecoder* v = decoders.vuzu[0];
            if (!v) return 0;
            bytes = minInt(bytes, room / VUZU_SPEECH_BLOCK_SAMPLES * VUZU_SPEECH_BLOCK_BYTES);
            // The decoder writes 16-bit samples into the first half of the space they will need;
            // widenShortsInPlace then spreads them out.
            frames = VUZUSpchDecode(const_cast<uint8_t*>(body), reinterpret_cast<short*>(output), bytes, v);
            widenShortsInPlace(output, frames);
            break;
        }
        case CODEC_VUZU24:
            frames = decodeVuzu24(output, n, data, room);
            break;
        case CODEC_VUZU24_SURR:
            frames = decodeVuzuSurround(output, n, data, room);
            break;
        case CODEC_OPUS_LOW_DELAY:
        case CODEC_OPUS_VOICE:
        case CODEC_OPUS_AUDIO: {
            TraceL(TRACE_DEBUG, "Decoding opus, %d bytes,%d channels", n, c);
            // An Opus packet is decoded whole into the scratch block and cut to room afterwards. A
            // negative result skips the copy and is turned into 0 by AllDoMPDec.
            int got = OpusDecode(&decoders.opus, decoders.scratch, n, c, data);
            frames = minInt(got, room / c);
            if (frames > 0) std::memcpy(output, decoders.scratch, sizeof(int32_t) * static_cast<size_t>(frames) * c);
            break;
        }
        default:
            return 0;
    }
    // The atomic OR sets this one bit without losing a simultaneous change to the other bits of
    // receiverStatus.
    __atomic_or_fetch(&engine->receiverStatus, RECEIVER_NEW_STREAM, __ATOMIC_RELAXED);
    return frames;
}

// MPEG audio: frame by frame, each stepped by the length its own header
// gives (padding slot included). The decoder is handed each frame followed
// by the next frame's header, or the packet's first header after the last.
int liveudp::decodeMpeg(int32_t* output, int n, const uint8_t* data, int room) {
    int at = 0;
    // An MPEG frame starts with the sync byte 0xFF, so a leading 0 means the four-byte RTP audio
    // header precedes the first frame.
    if (n > kMpegHeaderBytes && data[0] == 0) at = kMpegHeaderBytes;
    const uint8_t* firstHeader = data + at;
    MPDecInst& mpeg = decoders.mpeg;
    const int outChannels = mpeg.outChannels > 0 ? mpeg.outChannels : 1;
    int frames = 0;
    while (at + kMpegHeaderBytes <= n) {
        if (AudioFrameKindAt(data + at, n - at) != AUDIO_FRAME_MPEG) break;
        const int length = AudioFrameLengthAt(data + at, n - at);
        // A frame cut off by the end of the packet is left out; the frames decoded before it are
        // still returned.
        if (length <= 0 || at + length > n) break;
        // Tests for the largest possible frame before decoding, since the real sample count is
        // known only afterwards.
        if ((frames + MPEG_MAX_SAMPLES_PER_FRAME) * outChannels > room) break;
        const bool last = at + length >= n;
        const uint8_t* next = last ? firstHeader : data + at + length;
        const int nextLength = last ? kMpegHeaderBytes : n - at - length;
        if (MPDecLoadFrame(&mpeg, data + at, length, next, nextLength) != 0) break;
        const int got = DoMPDec(&mpeg, decoders.pcm16);
        for (int i = 0; i < got * outChannels; ++i) output[frames * outChannels + i] = widen16(decoders.pcm16[i]);
        frames += got;
        at += length;
    }
    return frames;
}

int liveudp::decodeVuzu24(int32_t* output, int n, const uint8_t* data, int room) {
    const int c = rxChannels > 0 ? rxChannels : 1;
    const bool header = !isSip();
    const uint8_t* body = header && n > 0 ? data + 1 : data;
    const int bytes = header && n > 0 ? n - 1 : n;
    if (c <= 2) {
        ulccdecoder* v = decoders.vuzu[0];
        if (!v) return 0;
        const int blockBytes = c == 2 ? VUZU_STEREO24_BYTES : VUZU_MONO24_BYTES;
        const int used = minInt(bytes, room / (VUZU_BLOCK_SAMPLES * c) * blockBytes);
        const int frames = VUZU24Decode(const_cast<uint8_t*>(body), output, used, v);
        shiftLeft(output, frames * c, kVuzu24Shift);
        return frames;
    }
    // One mono decoder per channel, each on its equal part of the payload.
    const int part = n / c;
    // The sizes come from n with the header byte still counted. This works because more than two
    // channels share the payload and the division drops the extra byte: 3 channels of 46 bytes
    // give n = 139, and 139 / 3 is 46 again.
    int partBytes = n / (c * kVuzuMono24Bytes) * kVuzuMono24Bytes;
    partBytes = minInt(partBytes, room / (VUZU_BLOCK_SAMPLES * c) * kVuzuMono24Bytes);
    int frames = 0;
    for (int k = 0; k < c && VUZU_CHANNEL_DECODERS + k < VUZU_DECODER_SLOTS; ++k) {
        ulccdecoder* v = decoders.vuzu[VUZU_CHANNEL_DECODERS + k];
        if (!v || k * part + partBytes > bytes) break;
        frames = VUZU24Decode(const_cast<uint8_t*>(body + k * part), decoders.scratch, partBytes, v);
        for (int f = 0; f < frames; ++f)
            output[f * c + k] = static_cast<int32_t>(static_cast<uint32_t>(decoders.scratch[f]) << kVuzu24Shift);
    }
    return frames;
}

// Surround VUZU-24: stereo and mono parts of fixed share per unit.
int liveudp::decodeVuzuSurround(int32_t* output, int n, const uint8_t* data, int room) {
    const int c = rxChannels;
    if (c != 6 && c != 8) return lastBlockFrames;
    const bool header = !isSip();
    const uint8_t* body = header && n > 0 ? data + 1 : data;
    const int bytes = header && n > 0 ? n - 1 : n;
    const int unit = c == 6 ? kSurround6Unit : kSurround8Unit;
    // For example 410 bytes with six channels hold 3 units (408 bytes). The parts are then 135,
    // 69, 69 and 135 bytes long, starting at 0, 135, 204 and 273.
    int u = bytes / unit;
    // Every part decodes 32 frames per block of u units; keep within room.
    const int maxUnits = room / (VUZU_BLOCK_SAMPLES * c);
    if (u > maxUnits) u = maxUnits;
    struct Part {
        int decoder, bytesPerUnit, firstChannel, channels;
    };
    // Rows stand in payload order, which is not the order of the decoder slots. Each decoder
    // carries state from packet to packet, so a row must keep its slot; together the rows cover
    // every output channel once.
    const Part six[] = {{0, kStereoPartBytes, 0, 2}, {1, kMonoPartBytes, 2, 1}, {4, kMonoPartBytes, 3, 1},
                        {3, kStereoPartBytes, 4, 2}};
    const Part eight[] = {{0, kStereoPartBytes, 0, 2}, {1, kMonoPartBytes, 2, 1}, {4, kMonoPartBytes, 3, 1},
                          {2, kStereoPartBytes, 4, 2}, {3, kStereoPartBytes, 6, 2}};
    const Part* parts = c == 6 ? six : eight;
    const int count = c == 6 ? 4 : 5;
    int at = 0;
    int frames = 0;
    for (int p = 0; p < count; ++p) {
        const Part& part = parts[p];
        ulccdecoder* v = decoders.vuzu[part.decoder];
        const int partBytes = part.bytesPerUnit * u;
        if (!v || at + partBytes > bytes) break;
        frames = VUZU24Decode(const_cast<uint8_t*>(body + at), decoders.scratch, partBytes, v);
        for (int f = 0; f < frames; ++f)
            for (int ch = 0; ch < part.channels; ++ch)
                output[f * c + part.firstChannel + ch] = static_cast<int32_t>(
                    static_cast<uint32_t>(decoders.scratch[f * part.channels + ch]) << kVuzu24Shift);
        at += partBytes;
    }
    return frames;
}

// One access unit (or ADTS or LOAS frame) into the scratch block, then as
// much of it as fits after the frames already written.
int liveudp::decodeAacUnit(int32_t* output, int written, const uint8_t* unit, int size, int room) {
    // Error codes pass through unchanged, because decodeAac tells them apart in its trace.
    const int got = FdkAACDecLibDec(&decoders.aac, decoders.scratch, unit, size, AAC_DECODE_NORMAL);
    if (got <= 0) return got;
    int channels = 0;
    // The decoder's own channel count is used because rxChannels may still describe the format
    // before this unit.
    FdkAACDecGetInfo(&decoders.aac, &channels, nullptr, nullptr, nullptr, nullptr);
    if (channels <= 0) channels = rxChannels > 0 ? rxChannels : 1;
    int frames = got;
    // With room 2048, stereo, 960 frames written and 960 more decoded, 1024 - 960 = 64 are kept.
    // The unit has been through the decoder in full, so its state stays in step even when nothing
    // fits.
    if ((written + frames) * channels > room) frames = room / channels - written;
    if (frames <= 0) return 0;
    std::memcpy(output + static_cast<size_t>(written) * channels, decoders.scratch,
                sizeof(int32_t) * static_cast<size_t>(frames) * channels);
    return frames;
}

// A sequence of ADTS or LOAS frames, each decoded on its own and placed
// after the frames before it.
int liveudp::decodeAacFrames(int32_t* output, int n, const uint8_t* data, int room, bool adts) {
    int at = 0;
    int frames = 0;
    while (at < n) {
        const int length = AudioFrameLengthAt(data + at, n - at);
        const AudioFrameKind kind = AudioFrameKindAt(data + at, n - at);
        if (kind != (adts ? AUDIO_FRAME_ADTS : AUDIO_FRAME_LOAS)) break;
        if (length <= 0 || length > n - at) break;
        const int got = decodeAacUnit(output, frames, data + at, length, room);
        TraceL(TRACE_DEBUG, "Decoded %d samples of aac-lc/ld/eld", got);
        // A frame that fails to decode adds nothing, yet the position still moves on, so the
        // following frames get their turn.
        if (got > 0) frames += got;
        at += length;
    }
    return frames;
}

int liveudp::decodeAacSip(int32_t* output, int n, const uint8_t* data, int room) {
    __atomic_or_fetch(&engine->receiverStatus, RECEIVER_NEW_STREAM, __ATOMIC_RELAXED);
    if (n < kAuHeaderBytes) return 0;
    // Fallback for a payload that does not fit the AU header layout: the packet is decoded as a
    // single access unit from its first byte.
    const auto whole = [&] {
        if (n == kAuHeaderBytes) return 0;
        TraceL(TRACE_DEBUG, "Decoding raw without AU");
        return decodeAacUnit(output, 0, data, n, room);
    };
    // The second byte is the low part of the header length in bits, at 16 bits per access unit.
    // Below 16 there is no complete header; 32 means two units.
    if (data[1] < kNoAuHeaderBelow) return whole();
    const int count = data[1] >> kAuHeaderBits;
    const int headers = kAuHeaderBytes + kAuHeaderBytes * count;
    if (headers > n) return whole();
    int sum = 0;
    for (int k = 0; k < count; ++k)
        sum += data[2 + 2 * k] * kAuSizeHigh + (data[3 + 2 * k] >> kAuSizeShift);
    // The sizes must fill the packet exactly, which also keeps the loop below inside it. Each is a
    // 13-bit value: bytes 0x01 0x90 give 32 + 18 = 50. Two such units after 6 header bytes make n
    // = 106; any other n is decoded as a whole.
    if (sum != n - headers) return whole();
    int at = headers;
    int frames = 0;
    for (int k = 0; k < count; ++k) {
        const int size = data[2 + 2 * k] * kAuSizeHigh + (data[3 + 2 * k] >> kAuSizeShift);
        const int got = decodeAacUnit(output, frames, data + at, size, room);
        if (got > 0) {
            frames += got;
            followAacFormat();
        }
        at += size;
    }
    return frames;
}

int liveudp::decodeAac(int32_t* output, int n, const uint8_t* data, int room) {
    int frames;
    if (isSip()) {
        frames = decodeAacSip(output, n, data, room);
    } else {
        const AudioFrameKind kind = AudioFrameKindAt(data, n);
        if (kind == AUDIO_FRAME_ADTS || kind == AUDIO_FRAME_LOAS)
            frames = decodeAacFrames(output, n, data, room, kind == AUDIO_FRAME_ADTS);
        else
            frames = decodeAacUnit(output, 0, data, n, room);
    }
    TraceL(TRACE_DEBUG, "Decoded %d bytes of aac-lc/ld/eld to %d samples", n, frames);
    int bitrate = 0;
    const int error = FdkAACDecGetInfo(&decoders.aac, nullptr, nullptr, nullptr, nullptr, &bitrate);
    // Updated for each packet, including those that yield no frames.
    engine->returnBitrate = static_cast<int32_t>(MeasureAACBitrate(bitrate));
    if (frames <= 0) {
        if (frames == -3) TraceL(TRACE_DEBUG, "FDK can not decode,err=%X", error);
        else if (frames == -2) TraceL(TRACE_DEBUG, "FDK not enough bits");
        else if (frames == -1) TraceL(TRACE_DEBUG, "FDK can not fill");
        else TraceL(TRACE_DEBUG, "FDK nothing decoded");
        return 0;
    }
    // RECEIVER_NEW_STREAM is held back until the count of successful packets exceeds packetRate.
    // Starting from 0 with packetRate 50, the 52nd one sets it. On SIP decodeAacSip has set it
    // already.
    if (aacDecodes <= packetRate)
        ++aacDecodes;
    else
        __atomic_or_fetch(&engine->receiverStatus, RECEIVER_NEW_STREAM, __ATOMIC_RELAXED);
    followAacFormat();
    return frames;
}

// The format the decoder reports after a decoded frame: object type, the
// rate after SBR and the channels after parametric stereo, which the frame
// headers do not tell reliably.
void liveudp::followAacFormat() {
    int channels = 0, rate = 0, aot = 0, flags = 0, bitrate = 0;
    FdkAACDecGetInfo(&decoders.aac, &channels, &rate, &aot, &flags, &bitrate);
    const bool ps = (flags & AAC_INFO_FLAG_PS) != 0;
    // Parametric stereo with a known rate overrides the object type further down. Object types
    // other than ELD and LD leave rxCodec as it was.
    if (rate == 0 || !ps) {
        if (aot == kAotEld) {
            rxCodec = channels < kSurroundChannels ? CODEC_AAC_ELD : CODEC_AAC_ELD_SURR;
            if (rate != 0 && (flags & AAC_INFO_FLAG_MPS)) {
                TraceL(TRACE_DEBUG, "switch to AAC_ELDV2");
                rxCodec = CODEC_AAC_ELDV2;
            }
        } else if (aot == kAotLd) {
            rxCodec = channels < kSurroundChannels ? CODEC_AAC_LD : CODEC_AAC_LD_SURR;
        }
    }
    if (rate != 0 && ps) {
        TraceL(TRACE_DEBUG, "switch to AAC_HEV2");
        rxCodec = CODEC_AAC_HEV2;
    }
    // A channel count or rate outside the supported range is ignored and the previous value stays,
    // so the engine is given the last usable format.
    if (channels > 0 && channels <= AAC_DEC_MAX_CHANNELS) rxChannels = channels;
    if (rate >= SRC_MIN_RATE && rate <= SRC_MAX_RATE) rxRate = rate;
    engine->returnRate = rxRate;
    engine->returnChannels = rxChannels;
    engine->returnCodec = rxCodec;
}

int64_t liveudp::MeasureAACBitrate(int64_t bitrate) {
    if (packetRate == 0) return 0;
    // The minimum of 4 keeps the divisor d >> 2 at 1 or more; a packetRate of 1 to 3 would
    // otherwise divide by zero.
    const int64_t d = packetRate > kMinBitrateWindow ? packetRate : kMinBitrateWindow;
    // Running average with d >> 3 added for rounding. With packetRate 50, an average of 64000 and
    // a new value of 70000, the step is (6 + 6000) / 12 = 500, giving 64500.
    aacAvgBitrate += ((d >> 3) + bitrate - aacAvgBitrate) / (d >> 2);
    // The result is rounded to the nearest step, coarser at higher rates, so that small swings do
    // not show: 64500 uses the 8000 step and is reported as 64000.
    const int64_t step = aacAvgBitrate > kBitrateHigh ? kBitrateStepHigh
                         : aacAvgBitrate > kBitrateMid ? kBitrateStepMid
                                                       : kBitrateStepLow;
    return (aacAvgBitrate + step / 2) / step * step;
}

// Opens the AAC decoder of a kind; for LOAS outside SIP the first packet is
// decoded once to learn the stream's channels and rate.
void liveudp::openAac(int kind, int length, const uint8_t* data, int& channels) {
    // Cleared here so that the flag has to be earned again by packets from the newly opened
    // decoder.
    __atomic_and_fetch(&engine->receiverStatus, ~RECEIVER_NEW_STREAM, __ATOMIC_RELAXED);
    const char* config = sipAgent ? sipAgent->localMedia.configText : nullptr;
    AacDecInst& aac = decoders.aac;
    if (kind == CODEC_AAC_HE || kind == CODEC_AAC_HEV2 || kind == CODEC_AAC_LC) {
        TraceL(TRACE_DEBUG, kind == CODEC_AAC_LC ? "AAC-LC dec init" : "AAC-HE dec init");
        if (isSip())
            FdkAACDecLibInit(&aac, AAC_DEC_TYPE_RAW, config);
        else
            FdkAACDecLibInit(&aac, AAC_DEC_TYPE_ADTS, nullptr);
        return;
    }
    if (isSip()) {
        TraceL(TRACE_DEBUG, "AAC-LD/ELD dec SIP init,ASC=%s", config ? config : "");
        // An existing handle is kept, so opening again does not discard the decoder's state.
        if (!aac.fdk_dec_handle) FdkAACDecLibInit(&aac, AAC_DEC_TYPE_RAW, config);
        return;
    }
    if (!aac.fdk_dec_handle) {
        const int r = FdkAACDecLibInit(&aac, AAC_DEC_TYPE_LOAS, nullptr);
        if (r != 0) {
            TraceL(TRACE_DEBUG, "AAC-LD/ELD dec init ERROR %d", r);
            return;
        }
    }
    if (length <= 0 || !data) return;
    // This decode serves to read the stream's format; its samples stay in the scratch block and
    // are not played.
    const int got = FdkAACDecLibDec(&aac, decoders.scratch, data, length, AAC_DECODE_NORMAL);
    if (got <= 0) {
        TraceL(TRACE_DEBUG, "FDK nothing decoded");
        return;
    }
    int c = 0, rate = 0, aot = 0, flags = 0, bitrate = 0;
    FdkAACDecGetInfo(&aac, &c, &rate, &aot, &flags, &bitrate);
    TraceL(TRACE_DEBUG, "FDK stream init info,chns:%d,Fs:%d,Aot:%d,flags:0x%x,bitrate:%d", c, rate, aot, flags, bitrate);
    if (c > 0 && c <= AAC_DEC_MAX_CHANNELS) rxChannels = c;
    if (rate >= SRC_MIN_RATE && rate <= SRC_MAX_RATE) rxRate = rate;
    // Rounded to the nearest kbit/s: 47600 becomes 48.
    rxBitrateKbps = (bitrate + kKbpsRound) / kBitsPerKbit;
    if (aot == kAotEld)
        rxCodec = rxChannels < kSurroundChannels ? CODEC_AAC_ELD : CODEC_AAC_ELD_SURR;
    else if (aot == kAotLd)
        rxCodec = rxChannels < kSurroundChannels ? CODEC_AAC_LD : CODEC_AAC_LD_SURR;
    else
        TraceL(TRACE_DEBUG, "FDK unknown aot: %d", aot);
    // Reached only after a successful trial decode; on each earlier return the caller's value is
    // left unchanged.
    channels = rxChannels;
}
