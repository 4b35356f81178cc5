// One packet into one pool buffer: take it in sequence order, identify a
// new stream and open its decoder, decode, convert to the output rate and
// map the channels to the output device.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "CodecId.h"
#include "SampleBlock.h"
#include "StationProtocol.h"
#include "TraceL.h"
#include "ZEZOZ.h"
#include "liveudp.h"

namespace {

constexpr int kMinMissRate = 20;
constexpr int kMissRunDivisor = 4;
constexpr int kRateG711 = 8000;
constexpr int kRateG722 = 16000;
constexpr int kOpusRate = 48000;
constexpr int kOpusKbpsPerUnit = 4;
constexpr int kMaxMpaBitrate = 384000;
constexpr int kDefaultMpaBitrate = 64000;
constexpr int kMpegHeaderBytes = 4;
constexpr int kMpegFrameSamples = 1152;
constexpr int kBitsPerKbit = 1000;
constexpr int kVuzuSpeechRate = 9600;
constexpr int kMaxResampledChannels = SRC_MAX_CHANNELS;

bool isAacKind(int kind) { return (kind >= CODEC_AAC_HE && kind <= CODEC_AAC_HEV2) || (kind >= CODEC_AAC_LC && kind <= CODEC_AAC_ELDV2); }

}  // namespace

bool liveudp::isSip() const { return StationProtocolIsSip(protocol); }

bool liveudp::isRtpWithoutSip() const {
    return StationProtocolIsPlainRtp(protocol);
}

// Clearing newStream is left to setUpStream, so packets with data keep going through
// identification until one opens a decoder. The demultiplexer is emptied too, since the next
// stream may not be a transport stream.
void liveudp::markNewStream() {
    newStream = true;
    prebuffering = true;
    transportStream = false;
    demux.Reset();
}

// Returns the frames per channel written at the output rate, or 0 when the buffer holds nothing to
// play; buffer->channels is then left untouched.
int liveudp::WavLoadUdp(WavBuf* buffer) {
    int n = RecMsg(payload);
    if (n == RECMSG_MISSING) {
        ++lostPackets;
        ++missCount;
        // A run of a quarter second's worth of misses counts as the end of the stream. At 50
        // packets per second that is 50 / 4 = 12 misses; the floor of 20 keeps it at 5 or more
        // when packetRate is low or zero.
        const int rate = packetRate > kMinMissRate ? packetRate : kMinMissRate;
        if (missCount >= rate / kMissRunDivisor) {
            missCount = 0;
            markNewStream();
            ResetReceiver(3);
        }
        // A lost datagram leaves a gap in the transport stream, so the demultiplexer is told
        // before it is fed again. After a restart of the stream the flag is already cleared.
        if (transportStream) demux.Discontinuity();
    } else {
        missCount = 0;
        // In a call the peer may send any format the call agreed on, and
        // change between them from one packet to the next: the stream
        // follows a packet of another type at once.
        if (n > 0 && !newStream && isSip() && !transportStream && packetPayloadType >= 0 &&
            packetPayloadType != streamPayloadType && !followPayloadFormat(n))
            return 0;
        // A stream's packets are read by the type it was identified by.
        const int type = newStream ? packetType() : streamPayloadType;
        if (n > 0 && (transportStream || type == RTP_PT_MP2T)) {
            // The transport stream's audio frames take the payload's place.
            transportStream = true;
            // Feed writes the audio into payload, so its input has to be moved out first. takeSlot
            // has already limited n to SLOT_BYTES.
            std::memcpy(transportPayload, payload, static_cast<size_t>(n));
            // From here on n is what Feed returned and no longer the datagram's size. When that is
            // 0, identification waits for a later datagram.
            n = demux.Feed(transportPayload, n, payload, SLOT_BYTES);
        }
        if (n > 0 && newStream) {
            // On failure newStream stays set, so the next packet with data is tried in turn.
            if (!identifyStream(n) || !setUpStream(n)) return 0;
        }
    }
    // This payload type puts one bitrate byte ahead of the Opus packet, which the decoder must not
    // see. A packet of that byte alone leaves n at 0.
    if (streamPayloadType == RTP_PT_OPUS && n > 0 && !transportStream) {
        std::memmove(payload, payload + 1, static_cast<size_t>(n - 1));
        --n;
    }
    // This runs without a packet as well: a miss passes RECMSG_MISSING on as the length, and
    // frames still pending from earlier packets can be converted.
    const int frames = decodeToBuffer(buffer, n);
    if (frames <= 0) return 0;
    TraceL(TRACE_DEBUG, "Decoded samples: %d", frames);
    CheckLatency(frames);
    buffer->channels = outputChannels;
    // Source and destination are the same buffer. That fits because decodeToBuffer limited the
    // frames by the wider of the two layouts.
    CopyAudio(buffer->data, outputChannels, buffer->data, rxChannels, frames);
    return frames;
}

// The type of the packet being decoded; for a datagram that is not an RTP
// packet, the last one parsed.
int liveudp::packetType() const { return packetPayloadType >= 0 ? packetPayloadType : rxPayloadType; }

// A packet of another format the call agreed on: the stream is identified
// anew from it and its decoder opened, without starting the stream over
// (no new buffering; the latency and, at the same rate, the converter
// kept). False when the format cannot be opened: the packet is not played.
bool liveudp::followPayloadFormat(int length) {
    TraceL(TRACE_DEBUG, "payload %d follows %d", packetPayloadType, streamPayloadType);
    // identifyStream zeroes avgFrames, so the value is carried across the change of format.
    const int32_t frames = avgFrames;
    const bool opened = identifyStream(length) && setUpStream(length);
    avgFrames = frames;
    return opened;
}

// Step 4: from the payload type, the payload header, the frame header or
// the SIP negotiation. False when the stream stays unknown.
bool liveudp::identifyStream(int length) {
    // A codec of -1 marks an unknown stream; setUpStream refuses it later.
    rxCodec = -1;
    rxRate = 48000;
    avgFrames = 0;
    const int type = packetType();
    TraceL(TRACE_DEBUG, "Checking new payload:%d", type);
    StreamFormat f;
    // Audio taken out of a transport stream is identified by its frame header, whatever the RTP
    // type says. streamPayloadType still keeps the packets' own type.
    const int pt = transportStream ? RTP_PT_MPA : type;
    streamPayloadType = type;
    if (isSip() && sipAgent) {
        const bool agreed = sipAgent->receivedFormats.find(pt, &streamFormat);
        // Without an agreed format the description is emptied, so that CheckDynamicPayload cannot
        // read values left from an earlier stream.
        if (!agreed) streamFormat = NoSipMedia();
        if (pt >= RTP_PT_DYNAMIC_FIRST) {
            CheckDynamicPayload();
        } else if (!agreed) {
            TraceL(TRACE_DEBUG, "wrong incoming payload:%d , SIP says:%d", pt, sipAgent->localMedia.payloadType);
        }
    }
    // Without SIP no negotiation gives a dynamic type its meaning, so the frame header in the
    // payload has to tell the format.
    if (pt == RTP_PT_MPA || (pt == RTP_PT_DYNAMIC && !isSip())) {
        if (IdentifyFrameHeader(payload, length, f)) {
            adtsCrc = f.adtsCrc;
            if (f.mpegBitrate > 0) {
                decoders.mpeg.mp2bitratehz = f.mpegBitrate;
                decoders.mpeg.mp2BitRate = f.mpegBitrateIndex;
                decoders.mpeg.mp2framenrbyte = f.mpegFrameBytes;
            }
        }
    } else if (pt == RTP_PT_OWN) {
        IdentifyOwnPayloadHeader(payload[0], f);
        rxSampleBits = f.sampleBits;
    } else if (pt == RTP_PT_OPUS) {
        rxCodec = CODEC_OPUS_AUDIO;
        rxRate = kOpusRate;
        // The leading byte counts in units of 4 kbit/s: 16 means 64 kbit/s.
        rxBitrateKbps = kOpusKbpsPerUnit * payload[0];
        // The decoder is opened here because it tells the channel count; setUpStream therefore
        // skips opening it for this type. Codec, rate and bitrate are set before the call because
        // AllMPDecInit publishes them.
        rxChannels = AllMPDecInit(CODEC_OPUS_AUDIO, -1, 0, length > 1 ? payload + 1 : payload);
        TraceL(TRACE_DEBUG, "detected opus, %d channels, %d bitrate", rxChannels, rxBitrateKbps);
        return rxChannels > 0;
    } else {
        IdentifyStaticPayloadType(pt, f);
    }
    // Only a recognised format is copied, so whatever CheckDynamicPayload chose survives when f
    // names no codec.
    if (f.codec >= 0) {
        rxCodec = f.codec;
        rxChannels = f.channels;
        rxRate = f.rate;
        rxBitrateKbps = f.bitrateKbps;
    }
    // True does not yet mean recognised: with rxCodec still -1, setUpStream returns false.
    return true;
}

// Step 5: open the decoder and the converter to the output rate (a stream
// that goes on in another format keeps a converter of its rate and
// channels, so nothing it holds is lost).
bool liveudp::setUpStream(int length) {
    if (rxCodec >= 0) {
        TraceL(TRACE_DEBUG, "init decoder: %d", rxCodec);
        if (streamPayloadType != RTP_PT_OPUS || transportStream) {
            if (AllMPDecInit(rxCodec, rxChannels, length, payload) == 0) return false;
        }
        // Channels and rate are checked before newStream is cleared and the converter set up, so a
        // refused stream stays marked as new.
        if (rxChannels < 1 || rxChannels > kMaxResampledChannels) return false;
        if (rxRate < SRC_MIN_RATE || rxRate > SRC_MAX_RATE) return false;
        // A call that switches from PCMA to PCMU, both 8000 Hz mono, keeps converter and pending
        // frames; a switch to G722 at 16000 Hz gets a new converter. A new stream gets one in
        // either case.
        const bool sameConverter = !newStream && resampler.inRate == rxRate && resampler.outRate == outputRate &&
                                   srcChannels == rxChannels;
        newStream = false;
        if (!sameConverter) {
            srcPending = 0;
            srcChannels = rxChannels;
            InitSRCDown(&resampler, rxRate, outputRate);
        }
    }
    if (isRtpWithoutSip()) SetDecoderInfo();
    return rxCodec >= 0;
}

void liveudp::SetDecoderInfo() { engine->returnChannels = rxChannels; }

// Step 7: decode straight into the buffer at the output rate, else through
// the converter. Each packet is bounded by what the buffer can hold after
// the channels are mapped to the output device.
int liveudp::decodeToBuffer(WavBuf* buffer, int length) {
    const int channelsBefore = rxChannels > 0 ? rxChannels : 1;
    // CopyAudio later widens the frames in place, so the wider layout sets the limit. A mono
    // stream on a stereo output may fill only WAVBUF_SAMPLES / 2 frames, although the decoder
    // writes one sample for each.
    const int widest = channelsBefore > outputChannels ? channelsBefore : outputChannels;
    const int maxOutFrames = WAVBUF_SAMPLES / widest;
    if (rxRate == outputRate) {
        int frames = AllDoMPDec(buffer->data, length, payload, maxOutFrames * channelsBefore);
        // The decoder may have told another channel count meanwhile.
        const int wideNow = rxChannels > outputChannels ? rxChannels : outputChannels;
        // The limit given to the decoder used the old channel count, so the frames are capped
        // again for the new one.
        if (wideNow > 0 && frames > WAVBUF_SAMPLES / wideNow) frames = WAVBUF_SAMPLES / wideNow;
        return frames;
    }
    if (rxChannels < 1 || rxChannels > kMaxResampledChannels || rxRate < SRC_MIN_RATE || rxRate > SRC_MAX_RATE) return 0;
    // The decoder may have changed the rate or the channels since setUpStream, and pending frames
    // of another layout cannot be continued.
    if (resampler.inRate != rxRate || resampler.outRate != outputRate || srcChannels != rxChannels) {
        InitSRCDown(&resampler, rxRate, outputRate);
        srcPending = 0;
        srcChannels = rxChannels;
    }
    const int c = rxChannels;
    // Dividing by c first keeps room to whole frames. The decoder's limit is in samples, while
    // srcPending and got count frames.
    const int room = (RECEIVE_BLOCK_SAMPLES / c - srcPending) * c;
    int got = room > 0 ? AllDoMPDec(srcInput + static_cast<size_t>(srcPending) * c, length, payload, room) : 0;
    if (rxChannels != c) {
        // The decoder told another channel count: the frames still pending
        // belong to the old layout and are dropped.
        std::memmove(srcInput, srcInput + static_cast<size_t>(srcPending) * c,
                     sizeof(int32_t) * static_cast<size_t>(got > 0 ? got : 0) * rxChannels);
        // The new frames now start at the front of srcInput, and got is added to this zero below.
        srcPending = 0;
        srcChannels = rxChannels;
        if (rxChannels < 1 || rxChannels > kMaxResampledChannels) return 0;
        if (resampler.inRate != rxRate) InitSRCDown(&resampler, rxRate, outputRate);
    }
    // A negative result adds nothing, and the frames already pending are still converted.
    if (got > 0) srcPending += got;
    const int channels = rxChannels;
    const int wide = channels > outputChannels ? channels : outputChannels;
    const int outLimit = WAVBUF_SAMPLES / wide;
    // This is the most input whose output still fits, with one frame kept back for rounding. For
    // outLimit 961 from 8000 to 48000 Hz it is 960 * 8000 / 48000 = 160 frames.
    int inLimit = static_cast<int>(static_cast<int64_t>(outLimit - 1) * resampler.inRate / resampler.outRate);
    if (inLimit > srcPending) inLimit = srcPending;
    int frames = 0;
    int consumed;
    if (channels == 1)
        consumed = DoSRCDownr(srcInput, buffer->data, inLimit, &frames, &resampler);
    else if (channels == 2)
        consumed = DoSRCDownrs(srcInput, buffer->data, inLimit, &frames, &resampler);
    else
        consumed = DoSRCDownrMchn(srcInput, buffer->data, inLimit, &frames, &resampler, channels);
    // Input the converter did not use moves to the front and is continued with the next packet, so
    // no samples are lost at packet borders.
    if (consumed > 0) {
        std::memmove(srcInput, srcInput + static_cast<size_t>(consumed) * channels,
                     sizeof(int32_t) * static_cast<size_t>(srcPending - consumed) * channels);
        srcPending -= consumed;
    }
    return frames;
}

// Sets codec, channels and rate for a dynamic type: first from the engine's record for clearmode
// or a type still to be learnt, otherwise from the SDP encoding name. An unknown name leaves
// rxCodec at -1.
void liveudp::CheckDynamicPayload() {
    ZEZOZ* agent = sipAgent;
    if (!agent) return;
    const sipmedia& m = streamFormat;
    const auto fromRecord = [&] {
        rxCodec = engine->codec;
        rxBitrateKbps = engine->bitrate / kBitsPerKbit;
        rxChannels = engine->channels;
        rxRate = engine->networkRate;
    };
    if (agent->clearmodeOption) {
        fromRecord();
        // These codecs run at a fixed rate, so the record's network rate is overridden.
        if (rxCodec == CODEC_G711_A || rxCodec == CODEC_G711_U) rxRate = kRateG711;
        if (rxCodec == CODEC_G722) rxRate = kRateG722;
        return;
    }
    if (agent->localMedia.payloadType == RECEIVE_LEARN_PAYLOAD_TYPE) {
        fromRecord();
        // The first packet's type replaces the learn mark; from then on negotiatedPayloadType no
        // longer lets every type through.
        agent->localMedia.payloadType = packetType();
        return;
    }
    const char* name = m.encodingName;
    const bool ordered = m.channelOrder[0] != 0;
    const auto fromMedia = [&] {
        // SDP may leave the channel count out for mono, so zero is read as one.
        rxChannels = m.mediaChannels > 0 ? m.mediaChannels : 1;
        rxRate = m.clockRate;
    };
    if (!strcasecmp(name, "mpeg4-generic")) {
        const char* d = m.frameDuration;
        const int channels = m.mediaChannels > 0 ? m.mediaChannels : 1;
        // One encoding name covers several AAC variants, and the frame duration tells them apart.
        // Any other duration leaves the codec unknown.
        if (!std::strcmp(d, "2048")) {
            rxCodec = CODEC_AAC_HE;
        } else if (!std::strcmp(d, "512") || !std::strcmp(d, "480")) {
            const bool eld = m.configText[0] == 'F' && m.configText[1] == '8';
            // With a config text starting "F8", two channels give CODEC_AAC_ELD and six give
            // CODEC_AAC_ELD_SURR.
            rxCodec = channels < 3 ? (eld ? CODEC_AAC_ELD : CODEC_AAC_LD) : (eld ? CODEC_AAC_ELD_SURR : CODEC_AAC_LD_SURR);
        } else if (!std::strcmp(d, "1024")) {
            rxCodec = CODEC_AAC_LC;
        }
        fromMedia();
    } else if (!strcasecmp(name, "MPA")) {
        rxCodec = CODEC_MP2;
        fromMedia();
        const long bitrate = std::strtol(m.bitrateText, nullptr, 10);
        // A text that is no number yields 0 and, like a value above the maximum, falls back to
        // 64000.
        const int hz = bitrate >= 1 && bitrate <= kMaxMpaBitrate ? static_cast<int>(bitrate) : kDefaultMpaBitrate;
        decoders.mpeg.mp2bitratehz = hz;
        // Bytes per frame of 1152 samples: 64000 * 1152 / 48000 / 8 = 192. A missing clock rate
        // would divide by zero.
        if (rxRate > 0) decoders.mpeg.mp2framenrbyte = static_cast<int32_t>(static_cast<int64_t>(hz) * kMpegFrameSamples / rxRate / 8);
        rxBitrateKbps = hz / kBitsPerKbit;
    } else if (!strcasecmp(name, "OPUS")) {
        rxCodec = CODEC_OPUS_AUDIO;
        // The channel count is taken from the packet, not from SDP. setUpStream opens the decoder
        // once more afterwards.
        rxChannels = AllMPDecInit(CODEC_OPUS_AUDIO, -1, 0, payload);
        rxRate = m.clockRate;
    } else if (!strcasecmp(name, "L16")) {
        rxCodec = ordered ? CODEC_L16_SURR : CODEC_L16;
        fromMedia();
    } else if (!strcasecmp(name, "L24")) {
        rxCodec = ordered ? CODEC_L24_SURR : CODEC_L24;
        fromMedia();
    } else if (!strcasecmp(name, "VUZU")) {
        rxCodec = CODEC_VUZU;
        fromMedia();
    } else if (!strcasecmp(name, "ULCCS")) {
        rxCodec = CODEC_VUZU_SPEECH;
        rxChannels = 1;
        rxRate = kVuzuSpeechRate;
    } else if (!strcasecmp(name, "VUZU24")) {
        rxCodec = ordered ? CODEC_VUZU24_SURR : CODEC_VUZU24;
        fromMedia();
    } else if (!strcasecmp(name, "G722")) {
        rxCodec = CODEC_G722;
        rxChannels = 1;
        // SDP gives G.722 a clock rate of 8000 for historical reasons while the audio is sampled
        // at 16000 Hz, so m.clockRate is not used.
        rxRate = kRateG722;
    } else if (!strcasecmp(name, "PCMA")) {
        rxCodec = CODEC_G711_A;
        rxChannels = 1;
        rxRate = kRateG711;
    } else if (!strcasecmp(name, "PCMU")) {
        rxCodec = CODEC_G711_U;
        rxChannels = 1;
        rxRate = kRateG711;
    }
}

// Returns the channel count, or 0 when the decoder could not be opened.
int liveudp::AllMPDecInit(int kind, int channels, int length, const uint8_t* data) {
    // This must come before the lock: AllMPDecExit takes decoderMutex itself, and a std::mutex
    // cannot be locked twice by one thread.
    if (kind != decoderKind) AllMPDecExit();
    std::lock_guard<std::mutex> lock(decoderMutex);
    concealPending = 0;
    aacAvgBitrate = 64000;
    aacDecodes = 0;
    ReceiveDecoders& d = decoders;
    switch (kind) {
        case CODEC_MP2:
        case CODEC_MP2_DUAL_MONO: {
            TraceL(TRACE_DEBUG, "MP2 dec init, chns:%d", channels);
            const uint8_t* first = data;
            // An MPEG frame starts with a sync byte of 0xFF, so a leading zero means the four-byte
            // RTP header for MPEG audio stands before it.
            if (first && length > kMpegHeaderBytes && first[0] == 0) first += kMpegHeaderBytes;
            // A new stream starts the decoder afresh: its output channels
            // follow the first header.
            MPDecExit(&d.mpeg);
            if (first) MPDecInit(&d.mpeg, first);
            TraceL(TRACE_DEBUG, "mp2framenrbyte=%d", d.mpeg.mp2framenrbyte);
            if (!d.mpeg.mpdecisinit) channels = 0;
            break;
        }
        case CODEC_G711_A:
        case CODEC_G711_U:
            engine->returnBitrate = 64000;
            break;
        case CODEC_G722:
            engine->returnBitrate = 64000;
            G722DecInit(&d.g722);
            break;
        case CODEC_VUZU:
            if (channels > 2) channels = 0;  // the 16-bit format codes one or two channels
            else d.vuzu[0] = VUZUDecInit(channels, 16);
            break;
        case CODEC_VUZU24:
            if (channels <= 2) {
                d.vuzu[0] = VUZUDecInit(channels, VUZU_BITS_24);
            } else {
                for (int c = 0; c < channels && VUZU_CHANNEL_DECODERS + c < VUZU_DECODER_SLOTS; ++c)
                    d.vuzu[VUZU_CHANNEL_DECODERS + c] = VUZUDecInit(1, VUZU_BITS_24);
            }
            break;
        case CODEC_VUZU24_SURR:
            // Six channels are coded as 2 + 1 + 2 + 1 in slots 0, 1, 3 and 4; eight add a pair in
            // slot 2.
            if (channels == 6 || channels == 8) {
                d.vuzu[0] = VUZUDecInit(2, VUZU_BITS_24);
                d.vuzu[1] = VUZUDecInit(1, VUZU_BITS_24);
                if (channels == 8) d.vuzu[2] = VUZUDecInit(2, VUZU_BITS_24);
                d.vuzu[3] = VUZUDecInit(2, VUZU_BITS_24);
                d.vuzu[4] = VUZUDecInit(1, VUZU_BITS_24);
            }
            break;
        case CODEC_VUZU_SPEECH:
            d.vuzu[0] = VUZUSpchDecInit();
            channels = 1;
            break;
        case CODEC_OPUS_LOW_DELAY:
        case CODEC_OPUS_VOICE:
        case CODEC_OPUS_AUDIO:
            channels = data ? OpusDecInit(&d.opus, data) : 0;
            break;
        default:
            // A kind that is not AAC opens nothing here, and its channel count is returned as
            // given.
            if (isAacKind(kind)) openAac(kind, length, data, channels);
            break;
    }
    // Set even when opening failed, so that the next AllMPDecExit cleans up what was begun.
    decoderKind = kind;
    if (isRtpWithoutSip()) {
        engine->returnChannels = channels;
        engine->returnCodec = rxCodec;
        engine->returnRate = rxRate;
        engine->returnBitrate = rxBitrateKbps * kBitsPerKbit;
    }
    return channels;
}

void liveudp::AllMPDecExit() {
    __atomic_and_fetch(&engine->receiverStatus, ~RECEIVER_NEW_STREAM, __ATOMIC_RELAXED);
    if (decoderKind < 0) return;
    TraceL(TRACE_DEBUG, "Decoder close:%d", decoderKind);
    std::lock_guard<std::mutex> lock(decoderMutex);
    ReceiveDecoders& d = decoders;
    const int kind = decoderKind;
    if (kind == CODEC_MP2 || kind == CODEC_MP2_DUAL_MONO) MPDecExit(&d.mpeg);
    if ((kind >= CODEC_AAC_OLD && kind <= CODEC_AAC_HEV2) || (kind >= CODEC_AAC_LC && kind <= CODEC_AAC_ELDV2))
        FdkAACDecLibExit(&d.aac);
    if ((kind >= CODEC_VUZU && kind <= CODEC_VUZU24_SURR) || kind == CODEC_VUZU_SPEECH) {
        // Which slots are filled depends on the kind and the channel count, so the whole array is
        // closed and cleared.
        for (ulccdecoder*& v : d.vuzu) {
            VUZUDecExit(v);
            v = nullptr;
        }
    }
    if (kind >= CODEC_OPUS_LOW_DELAY && kind <= CODEC_OPUS_AUDIO) OpusDecExit(&d.opus);
    decoderKind = -1;
}
