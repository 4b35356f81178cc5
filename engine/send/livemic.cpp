#include "livemic.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "CodecId.h"
#include "CompatibilityBlocks.h"
#include "ConnectionQuality.h"
#include "Crc32.h"
#include "LibOption.h"
#include "MpegTS.h"
#include "RtpPayloadFormat.h"
#include "StationProtocol.h"
#include "StreamToken.h"
#include "TraceL.h"
#include "ZEZOZ.h"
#include "shoutlib.h"

namespace {

constexpr int kKeepAliveStart = 100000;  // the first block after Init sends
constexpr int kKeepAliveEvery = 10;      // blocks between keep-alive packets
constexpr int kKeepAliveBytes = 4;
constexpr int kStatsPeerReported = 2;
constexpr int32_t kJitterTenths = 10;
constexpr int32_t kJitterMax = 1000;
constexpr int kResampleMargin = 16;
constexpr unsigned kByteMask = 0xFF;

// Protocols whose SSRC comes from the stream password.
bool ssrcFromPassword(int protocol) {
    switch (protocol) {
        case PROTOCOL_RTP:
        case PROTOCOL_MULTICAST_RECEIVER:
        case PROTOCOL_MULTICAST_SOURCE:
        case PROTOCOL_SC_RTP:
        case PROTOCOL_AV_RTP:
        case PROTOCOL_SC_AV_RTP:
            return true;
        default:
            return false;
    }
}

bool isSet(const char* text) { return text && text[0]; }

uint32_t passwordCrc32(const char* password) {
    return crc(reinterpret_cast<const uint8_t*>(password), static_cast<int>(std::strlen(password)));
}

// The processor clock with every zero byte replaced by a random non-zero one.
uint32_t randomSsrc() {
    uint32_t value = static_cast<uint32_t>(std::clock());
    for (int i = 0; i < 4; ++i) {
        uint32_t mask = kByteMask << (8 * i);
        if ((value & mask) == 0) value |= static_cast<uint32_t>(std::rand() % kByteMask + 1) << (8 * i);
    }
    return value;
}

// Writes one MPEG-TS frame into a packet for the packetiser.
struct TransportFrame {
    MpegTS* ts;
    const uint8_t* frame;
    int length;
    static int write(void* context, RTPPacket* packet) {
        TransportFrame* f = static_cast<TransportFrame*>(context);
        return f->ts->getPayload(packet, f->frame, f->length);
    }
};

}  // namespace

livemic::livemic()
    : resampler(new srcconvinst()), resampled(new int32_t[SEND_BLOCK_SAMPLES]()) {
    rtp.SetTokenScramblers(&tokenScramblerEK, &tokenScramblerLK);
    rtp.SetReceiverReport({readReceiverReport, this});
}

livemic::~livemic() {
    Exit();
    delete resampler;
    delete[] resampled;
}

void livemic::setOption(int option, int value) {
    switch (option) {
        case OPTION_ENCODER_FLAGS:
            opusFlags = value;
            break;
        case OPTION_STATS_EXTENSION:
            statsMode = value;
            rtp.SetStatsMode(value);
            break;
        case OPTION_DUPLICATE_DELAY:
            dupDelayMs = value;
            rtp.SetDuplicateDelay(value);
            break;
        case OPTION_LP_FLAG:
            lpFlag = value;
            rtp.SetLpFlag(value);
            break;
        case OPTION_MPEG_TS:
            tsMode = value;
            break;
        default:
            break;
    }
}

void livemic::MakeNewSSRC() {
    ssrc = 0;
    passwordCrc = 0;
    const char* password = engine ? engine->password : nullptr;
    if (engine && (engine->streamKeyA || engine->streamKeyB)) {
        if (isSet(password)) passwordCrc = passwordCrc32(password);
    } else if (ssrcFromPassword(protocol) && isSet(password)) {
        ssrc = passwordCrc32(password);
    }
    if (ssrc == 0) ssrc = randomSsrc();
    rtp.SetSsrc(ssrc, passwordCrc);
}

void livemic::initMayah() {
    if (!engine) return;
    BuildCompBlockA(compBlockA, engine->compCodec, engine->compBitrate);
    BuildCompBlockB(compBlockB, compBlockA, engine->codec, engine->bitrate, engine->channels);
    rtp.SetCompatibilityBlocks(compBlockA, compBlockB);
}

long livemic::Init(initlive* r) { return open(r, false); }

long livemic::Follow(initlive* r) { return open(r, true); }

long livemic::open(initlive* r, bool goesOn) {
    Exit();
    if (!r) return 0;
    // The token scramblers get their keys, and their result buffers now, so
    // that no token allocates on the encoding thread.
    KeyStreamTokenScrambler(tokenScramblerLK, isSet(r->streamKeyB) ? r->streamKeyB : nullptr);
    KeyStreamTokenScrambler(tokenScramblerEK, isSet(r->streamKeyA) ? r->streamKeyA : nullptr);
    const uint8_t zeros[STREAM_TOKEN_LONG_PLAIN] = {};
    tokenScramblerLK.encrypt(zeros, STREAM_TOKEN_LONG_PLAIN);
    tokenScramblerEK.encrypt(zeros, STREAM_TOKEN_SHORT_PLAIN);

    engine = r;
    compOn = r->compMode == 1 ? 1 : 0;
    protocol = r->protocol;
    channels = r->channels < 1 ? 1 : r->channels;
    inputRate = r->inputRate;
    if (!goesOn) MakeNewSSRC();
    if (compOn) initMayah();

    // Without a network rate the stream runs at the capture rate; taken
    // before the codec is set up, so that its block length and indices
    // follow the real rate.
    if (r->networkRate <= 0) r->networkRate = inputRate;
    SendCodecPlan plan = PlanSendCodec(*r, tsMode.load(), opusFlags);
    if (plan.forceNetworkRate) r->networkRate = SEND_DEFAULT_NETWORK_RATE;
    encoders.Open(plan, *r, r->codecConfigText, CODEC_CONFIG_TEXT);
    r->blockFrames = plan.blockFrames;
    if (plan.mpegTs) mpegTs = new MpegTS(r);
    keepAliveCount = kKeepAliveStart;

    blockFrames = r->blockFrames;
    srcOn = false;
    if (r->networkRate != inputRate && inputRate > 0 && r->networkRate > 0) {
        srcOn = true;
        InitSRCUni(resampler, inputRate, r->networkRate);
        int lookAhead = SRCLookAhead(resampler);
        int margin = lookAhead > kResampleMargin ? lookAhead : kResampleMargin;
        estimateFrames = static_cast<int32_t>(static_cast<int64_t>(inputRate) * blockFrames / r->networkRate + 1 + margin);
    }
    packetRate = blockFrames > 0 ? r->networkRate / blockFrames : 0;
    if (goesOn)
        rtp.Follow(r, r->codec, compOn != 0, blockFrames);
    else
        rtp.Start(r, r->codec, compOn != 0, blockFrames);
    srcFill = 0;
    codecId = r->codec;
    return 0;
}

long livemic::Exit() {
    delete mpegTs;
    mpegTs = nullptr;
    if (!engine) return 0;
    rtp.Stop();
    encoders.Close();
    engine = nullptr;
    codecId = CODEC_NO_ENCODING;
    return 0;
}

int livemic::EncodeBlock(void* sender, int32_t* block) { return static_cast<livemic*>(sender)->ReceiveAudio(block); }

int livemic::ReceiveAudio(int32_t* block) {
    // A receive-only station encodes nothing: its blocks are not even
    // converted to the network rate.
    if (!engine || codecId == CODEC_NO_ENCODING) return 0;
    if (!srcOn) return Convert(block);

    int32_t* input = resampler->input;
    int capacityFrames = SRC_INPUT_SAMPLES / channels;
    if (srcFill + blockFrames > capacityFrames) srcFill = 0;  // cannot happen with the block lengths in use
    std::memcpy(input + static_cast<int64_t>(srcFill) * channels, block,
                sizeof(int32_t) * static_cast<size_t>(blockFrames) * channels);
    int total = srcFill + blockFrames;
    int p = 0;
    int o = 0;
    uint8_t* out = reinterpret_cast<uint8_t*>(block);
    while (p + estimateFrames < total) {
        const int32_t* from = input + static_cast<int64_t>(p) * channels;
        int k;
        if (channels > 2)
            k = DoSRCUniMChn(from, resampled, blockFrames, resampler, channels);
        else if (channels == 2)
            k = DoSRCUnis(from, resampled, blockFrames, resampler);
        else
            k = DoSRCUni(from, resampled, blockFrames, resampler);
        int n = Convert(resampled);
        if (n > 0 && o + n <= SEND_BLOCK_BYTES) {
            std::memcpy(out + o, resampled, static_cast<size_t>(n));
            o += n;
        }
        p += k;
    }
    std::memmove(input, input + static_cast<int64_t>(p) * channels,
                 sizeof(int32_t) * static_cast<size_t>(total - p) * channels);
    srcFill = total - p;
    return o;
}

int livemic::keepAlive(int32_t* block, uint32_t* measure) {
    int before = keepAliveCount++;
    if (before < kKeepAliveEvery) return 0;
    keepAliveCount = 0;
    std::memset(block, 0, kKeepAliveBytes);
    *measure = static_cast<uint32_t>(blockFrames);
    return kKeepAliveBytes;
}

int livemic::Convert(int32_t* block) {
    if (!engine) return 0;
    EncodedBlock encoded{0, static_cast<uint32_t>(blockFrames)};
    if (codecId == CODEC_KEEP_ALIVE)
        encoded.bytes = keepAlive(block, &encoded.measure);
    else
        encoded = encoders.Encode(block);
    if (encoded.bytes > 0) handOn(block, encoded.bytes, encoded.measure);
    return encoded.bytes;
}

void livemic::handOn(int32_t* block, int bytes, uint32_t measure) {
    uint8_t* data = reinterpret_cast<uint8_t*>(block);
    if (StationProtocolIsPlainRtp(protocol)) {
        if (tsMode.load(std::memory_order_relaxed) && mpegTs)
            SendTSAudioMsg(data, bytes, static_cast<int>(measure));
        else
            SendRTPAudioMsg(data, bytes, static_cast<int>(measure), RTP_PT_CHOOSE);
    } else if (StationProtocolIsSip(protocol)) {
        SendRTPAudioMsg(data, bytes, static_cast<int>(measure), negotiatedPayloadType());
    } else if (StationProtocolFeedsServer(protocol)) {
        if (streamClient) streamClient->ShoutSend(data, bytes);
    }
}

// The number the call's SDP gave the payload the agent sends.
int livemic::negotiatedPayloadType() const {
    if (!sipAgent) return RTP_PT_CHOOSE;
    const int32_t type = __atomic_load_n(&sipAgent->sendMedia.payloadType, __ATOMIC_RELAXED);
    return type >= 0 ? type : RTP_PT_CHOOSE;
}

void livemic::SendUDPAudioMsg(uint8_t* data, int length) {
    if (engine && engine->sendCallback && data && length > 0) (void)engine->sendCallback(data, length);
}

void livemic::SendRTPAudioMsg(uint8_t* payload, int length, int samples, int payloadType) {
    rtp.Send(payload, length, static_cast<uint32_t>(samples), payloadType);
}

int livemic::SendRTPStopMsg() {
    rtp.SendStop();
    return 0;
}

void livemic::SendTSAudioMsg(uint8_t* frame, int length, int samples) {
    if (!mpegTs) return;
    TransportFrame f{mpegTs, frame, length};
    rtp.SendTransport(static_cast<uint32_t>(samples), {TransportFrame::write, &f});
}

bool livemic::readReceiverReport(const void* self, int mode, int32_t* lost, int32_t* jitter) {
    const livemic* m = static_cast<const livemic*>(self);
    const ReceiveStatistics* stats = m->receiverStats;
    if (!stats || !m->engine) return false;
    if (mode == kStatsPeerReported && stats->peerJitter < 0) return false;
    if (!lost && !jitter) return true;
    ConnectionQuality remote{}, local{};
    FillConnectionQuality(stats, m->engine->receiveStatus, m->codecId, &remote, &local);
    // "No data" (-1) is reported as 0; the figure is capped at 1000.
    int32_t figure = local.jitterPercent < 0 ? 0 : local.jitterPercent * kJitterTenths;
    if (figure > kJitterMax) figure = kJitterMax;
    if (lost) *lost = local.lostPackets;
    if (jitter) *jitter = figure;
    return true;
}
