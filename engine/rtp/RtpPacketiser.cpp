#include "RtpPacketiser.h"

#include <cstring>

#include "CodecId.h"
#include "CompatibilityBlocks.h"
#include "RtpPayloadFormat.h"
#include "StationProtocol.h"
#include "StreamToken.h"
#include "TraceL.h"

namespace {

constexpr uint64_t kMpegClockNum = 90;
constexpr uint64_t kMpegClockDen = 48;
constexpr int kStopDatagramBytes = RTP_HEADER_BYTES + COMP_BLOCK_BYTES + 4;
constexpr uint8_t kCompStopVersionByte = RTP_VERSION_BYTE | RTP_EXTENSION_BIT;
constexpr int kStatsModePeerReported = 2;

bool isExternal(int protocol) { return protocol == PROTOCOL_SRT_TX || protocol == PROTOCOL_SRT_RX; }

// Plain RTP protocols that send a stop packet.
bool sendsStopPacket(int protocol) {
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

void putBigEndian16(uint8_t* out, int value) {
    out[0] = static_cast<uint8_t>(value >> 8);
    out[1] = static_cast<uint8_t>(value);
}

}  // namespace

void RtpPacketiser::Start(const initlive* r, int codecId, bool comp, int frames_) {
    std::lock_guard<std::mutex> guard(lock);
    takeFormat(r, codecId, comp, frames_);
    seq = 0;
    timestamp = 0;
}

void RtpPacketiser::Follow(const initlive* r, int codecId, bool comp, int frames_) {
    std::lock_guard<std::mutex> guard(lock);
    takeFormat(r, codecId, comp, frames_);
}

void RtpPacketiser::takeFormat(const initlive* r, int codecId, bool comp, int frames_) {
    record = r;
    codec = codecId;
    protocol = r->protocol;
    networkRate = r->networkRate;
    channels = r->channels;
    bitrate = r->bitrate;
    frames = r->frames;
    blockFrames = frames_;
    compOn = comp;
    aggCount = 0;
    aggBytes = 0;
    aggSamples = 0;
    aggAuForm = false;
    ring.Reset(DuplicateDelayPackets(dupDelayMs, networkRate, blockFrames));
}

void RtpPacketiser::Stop() {
    std::lock_guard<std::mutex> guard(lock);
    record = nullptr;
}

void RtpPacketiser::SetSsrc(uint32_t newSsrc, uint32_t newPasswordCrc) {
    ssrc = newSsrc;
    passwordCrc = newPasswordCrc;
}

void RtpPacketiser::SetTokenScramblers(cryptXOR* ek, cryptXOR* lk) {
    tokenEK = ek;
    tokenLK = lk;
}

void RtpPacketiser::SetDuplicateDelay(int ms) {
    std::lock_guard<std::mutex> guard(lock);
    dupDelayMs = ms < 0 ? 0 : ms;
    ring.Reset(DuplicateDelayPackets(dupDelayMs, networkRate, blockFrames));
}

void RtpPacketiser::SetCompatibilityBlocks(const uint8_t* a, const uint8_t* b) {
    std::memcpy(compBlockA, a, COMP_BLOCK_BYTES);
    std::memcpy(compBlockB, b, COMP_BLOCK_BYTES);
}

void RtpPacketiser::Send(const uint8_t* payload, int length, uint32_t samples, int payloadType) {
    std::unique_lock<std::mutex> guard(lock, std::try_to_lock);
    if (!guard.owns_lock()) {
        ++dropped;
        return;
    }
    if (!record || !payload || length < 0) return;
    bool aggregate = frames >= 2 && codec != CODEC_VUZU;
    if (!aggregate) {
        sendLocked(payload, length, samples, payloadType, false);
        return;
    }
    if (!collect(payload, length, samples)) {
        // The collected frames and this one do not fit one packet: send what
        // is collected first.
        flushAggregate(payloadType);
        if (!collect(payload, length, samples)) {
            ++dropped;
            return;
        }
    }
    if (aggCount >= frames) flushAggregate(payloadType);
}

// Appends one frame to the aggregate; false when it does not fit.
bool RtpPacketiser::collect(const uint8_t* payload, int length, uint32_t samples) {
    bool auForm = RtpCarriesAuHeaders(codec, protocol) && length >= RTP_AU_SECTION_BYTES;
    const uint8_t* data = auForm ? payload + RTP_AU_SECTION_BYTES : payload;
    int dataLength = auForm ? length - RTP_AU_SECTION_BYTES : length;
    if (aggCount > 0 && auForm != aggAuForm) return false;
    int sectionBytes = auForm ? RTP_AU_HEADER_BYTES + RTP_AU_HEADER_BYTES * (aggCount + 1) : 0;
    if (aggCount >= RTP_AGG_MAX_FRAMES || aggBytes + dataLength + sectionBytes > RTP_PAYLOAD_MAX)
        return false;
    if (auForm) auHeaders[aggCount] = static_cast<uint16_t>((payload[2] << 8) | payload[3]);
    std::memcpy(aggBuffer + aggBytes, data, static_cast<size_t>(dataLength));
    aggAuForm = auForm;
    aggBytes += dataLength;
    aggSamples += samples;
    ++aggCount;
    return true;
}

void RtpPacketiser::flushAggregate(int payloadType) {
    if (aggCount == 0) return;
    const uint8_t* payload = aggBuffer;
    int length = aggBytes;
    if (aggAuForm) {
        int o = 0;
        putBigEndian16(aggAssembly, RTP_AU_HEADER_BITS * aggCount);
        o += RTP_AU_HEADER_BYTES;
        for (int i = 0; i < aggCount; ++i, o += RTP_AU_HEADER_BYTES) putBigEndian16(aggAssembly + o, auHeaders[i]);
        std::memcpy(aggAssembly + o, aggBuffer, static_cast<size_t>(aggBytes));
        payload = aggAssembly;
        length = o + aggBytes;
    }
    uint32_t samples = aggSamples;
    aggCount = 0;
    aggBytes = 0;
    aggSamples = 0;
    aggAuForm = false;
    sendLocked(payload, length, samples, payloadType, false);
}

// "LS" needs a receiver and a statistics mode that allows it: mode 2 only
// once the peer has reported, the other modes only while the peer is of
// this system's kind.
bool RtpPacketiser::statsAllowed(int mode) const {
    if (!receiverReport.read || mode == 0) return false;
    if (!receiverReport.read(receiverReport.source, mode, nullptr, nullptr)) return false;
    return mode == kStatsModePeerReported || (record->receiverStatus & RECEIVER_FOREIGN_PEER) == 0;
}

int RtpPacketiser::writeExtension(uint8_t* out) {
    int mode = statsMode.load(std::memory_order_relaxed);
    RtpExtensionInputs in{seq,
                          compOn,
                          record->streamKeyA,
                          record->streamKeyB,
                          record->deviceName,
                          record->remoteFlags[0],
                          statsAllowed(mode)};
    uint8_t token[STREAM_TOKEN_LONG];
    int tokenLength = 0;
    switch (ScheduleRtpExtension(in)) {
        case RTP_EXT_COMP_A:
            std::memcpy(out, compBlockA, COMP_BLOCK_BYTES);
            return COMP_BLOCK_BYTES;
        case RTP_EXT_COMP_B:
            std::memcpy(out, compBlockB, COMP_BLOCK_BYTES);
            return COMP_BLOCK_BYTES;
        case RTP_EXT_EK:
            if (tokenEK) tokenLength = BuildStreamToken(*tokenEK, ssrc, timestamp, nullptr, token, sizeof(token));
            return tokenLength ? WriteRtpTokenExtension(out, 'E', 'K', token, tokenLength) : 0;
        case RTP_EXT_LK:
            if (tokenLK) tokenLength = BuildStreamToken(*tokenLK, ssrc, timestamp, &passwordCrc, token, sizeof(token));
            return tokenLength ? WriteRtpTokenExtension(out, 'L', 'K', token, tokenLength) : 0;
        case RTP_EXT_LN:
            return WriteRtpNameExtension(out, record->deviceName);
        case RTP_EXT_LP:
            return WriteRtpLpExtension(out, lpFlag.load(std::memory_order_relaxed));
        case RTP_EXT_LF:
            return WriteRtpLfExtension(out, record->remoteFlags);
        case RTP_EXT_LS: {
            int32_t lost = 0, jitter = 0;
            if (!receiverReport.read(receiverReport.source, mode, &lost, &jitter)) return 0;
            return WriteRtpLsExtension(out, lost, jitter);
        }
        default:
            return 0;
    }
}

void RtpPacketiser::sendLocked(const uint8_t* payload, int length, uint32_t samples, int payloadType, bool stop) {
    if (length > RTP_PAYLOAD_MAX) {
        TraceL(TRACE_INFO, "RTP payload too long:%d", length);
        ++dropped;
        return;
    }
    RtpPayloadChoice choice =
        ChooseRtpPayload(codec, protocol, networkRate, channels, compOn, payloadType, samples);
    if (stop) choice.step = 0;
    int o = writeExtension(packet.data);
    bool extension = o > 0;
    o += WriteRtpPayloadHeader(packet.data + o, choice.payloadType, codec, networkRate, channels, bitrate);
    if (length > 0) std::memcpy(packet.data + o, payload, static_cast<size_t>(length));
    packet.length = o + length;
    WriteRtpHeader(packet.header, extension, RtpMarkerSet(seq, codec, protocol), choice.payloadType, seq,
                   timestamp, ssrc);
    // The number counts the packets sent (RFC 3550 5.1): one that did not go
    // out (a peer holding the call) leaves it to the next. The timestamp
    // follows the clock, so the receiver sees how long nothing came.
    if (handOutPacket(packet)) ++seq;
    timestamp += choice.step;
}

bool RtpPacketiser::handOut(const uint8_t* datagram, int length) const {
    if (!record || !record->sendCallback) return false;
    // An external transport carries the stream itself: the packet counts
    // as sent.
    if (isExternal(protocol)) return true;
    return record->sendCallback(const_cast<uint8_t*>(datagram), length);
}

// The header and data are contiguous in the packet record. A packet that
// did not go out is not kept for its duplicate either.
bool RtpPacketiser::handOutPacket(RTPPacket& p) {
    if (ring.delayPackets() == 0) return handOut(p.header, RTP_HEADER_BYTES + p.length);
    p.header[RTP_TIMESTAMP_OFFSET] = DuplicateMarkByte(dupDelayMs);
    const bool sent = handOut(p.header, RTP_HEADER_BYTES + p.length);
    const RTPPacket* due = ring.Due();
    if (due) handOut(due->header, RTP_HEADER_BYTES + due->length);
    if (sent) ring.Store(p);
    return sent;
}

void RtpPacketiser::SendStop() {
    std::lock_guard<std::mutex> guard(lock);
    if (!record) return;
    if (compOn) {
        sendCompatibilityStop();
        return;
    }
    if (!sendsStopPacket(protocol)) return;
    sendLocked(nullptr, 0, 0, RTP_STOP_PAYLOAD_TYPE, true);
}

// Two datagrams carrying the compatibility blocks with the stop mode word;
// the counters do not advance.
void RtpPacketiser::sendCompatibilityStop() {
    uint8_t* blocks[2] = {compBlockA, compBlockB};
    for (uint8_t* block : blocks) {
        uint8_t datagram[kStopDatagramBytes] = {};
        WriteRtpHeader(datagram, true, false, RTP_PT_MPA, seq, timestamp, ssrc);
        datagram[0] = kCompStopVersionByte;
        SetCompBlockMode(block, COMP_MODE_STOP);
        std::memcpy(datagram + RTP_HEADER_BYTES, block, COMP_BLOCK_BYTES);
        handOut(datagram, kStopDatagramBytes);
    }
}

void RtpPacketiser::SendTransport(uint32_t samples, RtpPayloadWriter writer) {
    std::unique_lock<std::mutex> guard(lock, std::try_to_lock);
    if (!guard.owns_lock()) {
        ++dropped;
        return;
    }
    if (!record) return;
    std::memset(packet.data, 0, RTP_TRANSPORT_CLEAR_BYTES);
    WriteRtpHeader(packet.header, false, seq == 1, RTP_PT_MP2T, seq, timestamp, ssrc);
    timestamp += static_cast<uint32_t>(samples * kMpegClockNum / kMpegClockDen);
    int n = writer.write ? writer.write(writer.context, &packet) : 0;
    if (n <= 0) return;
    packet.length = n;
    if (handOut(packet.header, RTP_HEADER_BYTES + n)) ++seq;
}
