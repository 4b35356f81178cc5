// Reception: storing and parsing datagrams, and handing packets out again
// in sequence order.
#include <cstring>

#include "RtpReceiveHeader.h"
#include "StationProtocol.h"
#include "StreamToken.h"
#include "TraceL.h"
#include "ZEZOZ.h"
#include "liveudp.h"

namespace {

constexpr int kRtpMinBytes = 12;
constexpr int kSsrcOffset = 8;
constexpr int32_t kSequenceMask = 0xFFFF;
constexpr int32_t kPseudoSequenceModulo = 65535;
constexpr int32_t kDummySequence = -3;
constexpr int32_t kHalfRange = 32768;
constexpr int kMaxTokenWords = 64;

// The expected packet has not arrived yet when the chosen one lies ahead of
// it in sequence order; otherwise the chosen one is late.
bool expectedStillAhead(int32_t sequence, int32_t expected) {
    int32_t d = sequence - expected;
    return (d >= 1 && d <= kHalfRange) || d < -(kHalfRange - 1);
}

}  // namespace

int liveudp::ReceiveUDP(uint8_t* data, int length) {
    if (!data || length < kRtpMinBytes) return UDP_RESULT_SHORT;
    if (ssrcFilter.load(std::memory_order_relaxed)) {
        int32_t word;
        std::memcpy(&word, data + kSsrcOffset, sizeof(word));
        if (word != __atomic_load_n(&engine->expectedSsrc, __ATOMIC_RELAXED)) return UDP_RESULT_FILTERED;
    }
    std::lock_guard<std::mutex> lock(slotMutex);
    int result = storeDatagram(data, length);
    publishStatistics();
    return result;
}

// Anyone can send to the media port: a datagram that is not a packet of the
// running stream is counted and dropped before it takes a slot, so that it
// can neither push out a stored packet nor empty the jitter buffer.
int liveudp::screenDatagram(const uint8_t* data, int length) {
    if (length > RECEIVE_MAX_DATAGRAM) {
        TraceL(TRACE_DEBUG, "Error, recsize=%d", length);
        malformedDatagrams.fetch_add(1, std::memory_order_relaxed);
        return UDP_RESULT_TOO_LONG;
    }
    if (!StationProtocolCarriesRtp(protocol)) return UDP_RESULT_STORED;
    RtpReceivedHeader h;
    const int parsed = ParseRtpReceivedHeader(data, length, h);
    if (parsed != RTP_PARSE_OK) {
        malformedDatagrams.fetch_add(1, std::memory_order_relaxed);
        return parsed == RTP_PARSE_BAD_VERSION ? UDP_RESULT_BAD : UDP_RESULT_TRUNCATED;
    }
    // A header without payload (a stop message, or a forger's packet of
    // another SSRC) carries nothing to play: kept, it would hold a sequence
    // number of the running stream and have its real packet dropped as a
    // copy.
    if (h.length == h.headerLength) return UDP_RESULT_BAD;
    if (StationProtocolIsSip(protocol) && !negotiatedPayloadType(h.payloadType)) {
        TraceL(TRACE_DEBUG, "payload type %d was not negotiated", h.payloadType);
        foreignPayloads.fetch_add(1, std::memory_order_relaxed);
        return UDP_RESULT_FOREIGN_PAYLOAD;
    }
    if (StationProtocolIsSip(protocol) && sipAgent) sipAgent->receivedFormats.arrived(h.payloadType);
    return UDP_RESULT_STORED;
}

// A call receives the formats its SDP exchange agreed on: those of the
// agent's answer on a call it answered, each of the peer's answer (that the
// agent's offer named) on a call it placed. A type the peer offered but
// the answer left out is not taken. Until a call has named one nothing
// passes; a media description still waiting to learn the type (payload
// type -2) lets the first one through.
bool liveudp::negotiatedPayloadType(int payloadType) const {
    if (!sipAgent) return true;
    const int32_t local = __atomic_load_n(&sipAgent->localMedia.payloadType, __ATOMIC_RELAXED);
    if (local == RECEIVE_LEARN_PAYLOAD_TYPE) return true;
    return sipAgent->receivedFormats.takes(payloadType);
}

int liveudp::storeDatagram(const uint8_t* data, int length) {
    const int screened = screenDatagram(data, length);
    if (screened != UDP_RESULT_STORED) return screened;
    const int index = slots.ChooseForStore();
    PacketSlot& slot = slots[index];
    slot.state = SLOT_FREE;
    slot.payloadType = -1;
    slot.length = length;
    std::memcpy(slot.data, data, static_cast<size_t>(length));

    const int result = CheckNewRTP(index);
    if (result != UDP_RESULT_STORED) {
        // A refused token: nothing kept, nothing reset.
        TraceL(TRACE_DEBUG, "CheckNewRTP error:%d", result);
        slot.length = 0;
        return result;
    }
    if (StationProtocolIsSip(protocol)) {
        const int32_t expected = engine->expectedSsrc;
        if (expected != 0 && expected != static_cast<int32_t>(rxSsrc)) ResetReceiver(2);
    }
    __atomic_store_n(&engine->expectedSsrc, static_cast<int32_t>(rxSsrc), __ATOMIC_RELAXED);
    return UDP_RESULT_STORED;
}

int liveudp::GetFreeBufferLocation(uint8_t* data, int length) {
    const int index = slots.ChooseForStore();
    PacketSlot& slot = slots[index];
    slot.state = SLOT_FREE;
    slot.payloadType = -1;
    slot.length = length;
    if (data && length > 0 && length < SLOT_BYTES) std::memcpy(slot.data, data, static_cast<size_t>(length));
    return index;
}

int liveudp::CheckNewRTP(int index) {
    PacketSlot& slot = slots[index];
    slot.arrivalUs = nowUs();
    if (slot.length > RECEIVE_MAX_DATAGRAM) {
        TraceL(TRACE_DEBUG, "Error, recsize=%d,n=%d", slot.length, index);
        return UDP_RESULT_TOO_LONG;
    }
    parsedLength = slot.length;
    if (!StationProtocolCarriesRtp(protocol)) {
        slot.state = pseudoSeq + 1;
        pseudoSeq = (pseudoSeq + 1) % kPseudoSequenceModulo;
        lastSeq = slot.state - 1;
    } else {
        const int result = parseRtp(slot);
        if (result != UDP_RESULT_STORED) return result;
    }
    if (prebuffering) WomDoneMsg();
    if (decodeRequest && !prebuffering) WomDoneMsg();
    return UDP_RESULT_STORED;
}

int liveudp::parseRtp(PacketSlot& slot) {
    RtpReceivedHeader h;
    const int parsed = ParseRtpReceivedHeader(slot.data, slot.length, h);
    rxSsrc = h.ssrcWord;
    if (parsed == RTP_PARSE_BAD_VERSION) return UDP_RESULT_BAD;
    rxPayloadType = h.payloadType;
    slot.payloadType = h.payloadType;
    takeExtension(h.extension);
    if (parsed != RTP_PARSE_OK) return UDP_RESULT_TRUNCATED;
    if (filterOnToken && !tokenAccepted(slot.data, h.extension, h.ssrcWord)) return UDP_RESULT_FILTERED;

    const int payloadBytes = h.length - h.headerLength;
    std::memmove(slot.data, slot.data + h.headerLength, static_cast<size_t>(payloadBytes));
    slot.length = payloadBytes;
    parsedLength = payloadBytes;

    lastSeq = h.sequence;
    const bool duplicate = slots.Holds(h.sequence + 1);
    countDuplicate(h.sequence, duplicate);
    if (duplicate)
        lastSeq = -1;
    else
        slot.state = h.sequence + 1;
    return UDP_RESULT_STORED;
}

void liveudp::takeExtension(const RtpReceivedExtension& x) {
    if (x.hasStats) {
        peerStatA = x.statA;
        peerStatB = x.statB;
    }
    if (x.flagCount > 0) std::memcpy(engine->receivedRemoteFlags, x.flags, static_cast<size_t>(x.flagCount));
    if (x.hasPeerByte) peerByte = x.peerByte;
}

// With the station's filter on, a packet passes when its token opens with
// the key and names its own SSRC and timestamp. Tokens do not come on every
// packet ("LK" only on every eighth), so a packet without one passes when
// its SSRC is the one a valid token last named.
bool liveudp::tokenAccepted(const uint8_t* datagram, const RtpReceivedExtension& x, uint32_t ssrcWord) {
    if (x.token) {
        uint32_t value = 0;
        if (CheckEncryption(datagram, x.token, x.tokenWords, &value) != 0) return false;
        tokenSeen = true;
        tokenSsrc = ssrcWord;
        return true;
    }
    return tokenSeen && ssrcWord == tokenSsrc;
}

int liveudp::CheckEncryption(const uint8_t* rtpHeader, const uint8_t* token, int words, uint32_t* value) {
    if (words < 0 || words > kMaxTokenWords) return -1;
    return CheckStreamToken(tokenDecoder, rtpHeader, token, 4 * words, value);
}

// Duplicates are counted for one watched packet per window; a window lasts
// twice as many seconds' worth of packets as copies the last one saw.
void liveudp::countDuplicate(int sequence, bool duplicate) {
    if (duplicate) {
        if (sequence + 1 == dupWatch) ++dupCount;
        return;
    }
    const int before = dupCountdown--;
    if (before <= 1) {
        dupLastWindow = dupCount;
        dupWatch = sequence + 1;
        dupCount = 0;
        dupCountdown = 2 * dupLastWindow * packetRate;
    }
}

int liveudp::GetOldestMsg() {
    int index = slots.FirstDummy();
    return index >= 0 ? index : slots.Oldest();
}

int liveudp::RecMsg(uint8_t* destination) {
    int index = slots.FirstDummy();
    if (index >= 0) {
        slots[index].state = SLOT_FREE;
        slots[index].length = 0;
        return RECMSG_DUMMY;
    }
    index = slots.Oldest();
    if (index < 0) return 0;

    const int32_t dropped = playedSeq[0];
    std::memmove(playedSeq, playedSeq + 1, sizeof(int32_t) * (PLAYED_SEQUENCES - 1));
    bool steady = true;
    for (int k = 0; k < PLAYED_SEQUENCES - 1; ++k)
        steady = steady && playedSeq[k] == ((dropped + k + 1) & kSequenceMask);
    const int32_t expected = (dropped + PLAYED_SEQUENCES) & kSequenceMask;
    if (steady && slots[index].state - 1 != expected) {
        playedSeq[PLAYED_SEQUENCES - 1] = expected;
        for (;;) {
            const int32_t state = slots[index].state;
            const int32_t sequence = state < SLOT_FREE ? kDummySequence : state - 1;
            if (sequence == expected) break;
            if (expectedStillAhead(sequence, expected)) return RECMSG_MISSING;
            TraceL(TRACE_DEBUG, "late packet %d dropped", sequence);
            slots[index].state = SLOT_FREE;
            slots[index].length = 0;
            index = GetOldestMsg();
            if (index < 0) return RECMSG_MISSING;
        }
    }
    return takeSlot(index, destination);
}

int liveudp::takeSlot(int index, uint8_t* destination) {
    PacketSlot& slot = slots[index];
    playedSeq[PLAYED_SEQUENCES - 1] = slot.state - 1;
    packetPayloadType = slot.payloadType;
    int n = slot.length;
    if (n > SLOT_BYTES) {
        TraceL(TRACE_DEBUG, "Error, RecMsg size=%d", n);
        n = SLOT_BYTES;
    }
    if (n < 0) n = 0;
    if (destination && n > 0) std::memcpy(destination, slot.data, static_cast<size_t>(n));
    CheckJitterOnly(index);
    slot.state = SLOT_FREE;
    slot.length = 0;
    return n;
}
