#include "TransportStreamDemux.h"

#include <cstring>

#include "StreamFormat.h"

namespace {

constexpr uint8_t kSyncByte = 0x47;
constexpr int kTsHeaderBytes = 4;
constexpr int kPidHigh = 0x1F;
constexpr uint8_t kUnitStart = 0x40;
constexpr uint8_t kTransportError = 0x80;
constexpr int kAdaptationPresent = 2;
constexpr int kPayloadPresent = 1;
constexpr int kContinuityMask = 0x0F;
constexpr int kPesFixedBytes = 9;          // start code, id, length, flags, header length
constexpr int kPesLengthCounted = 6;       // bytes before the counted PES length
constexpr uint8_t kAudioStreamFirst = 0xC0;
constexpr uint8_t kAudioStreamLast = 0xDF;

bool pesStart(const uint8_t* p, int n) {
    return n >= kPesFixedBytes && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] >= kAudioStreamFirst &&
           p[3] <= kAudioStreamLast;
}

}  // namespace

void TransportStreamDemux::Reset() {
    pid = -1;
    continuity = -1;
    Discontinuity();
}

void TransportStreamDemux::Discontinuity() {
    inPes = false;
    pesRemaining = -1;
    esFill = 0;
}

int TransportStreamDemux::Feed(const uint8_t* ts, int length, uint8_t* out, int room) {
    if (!ts || length <= 0) return 0;
    for (int at = 0; at + TS_PACKET_BYTES <= length; at += TS_PACKET_BYTES)
        if (ts[at] == kSyncByte) readPacket(ts + at);
    return emitFrames(out, room);
}

void TransportStreamDemux::readPacket(const uint8_t* p) {
    if (p[1] & kTransportError) return;
    const int packetPid = ((p[1] & kPidHigh) << 8) | p[2];
    const bool unitStart = (p[1] & kUnitStart) != 0;
    const int control = (p[3] >> 4) & 3;
    const int counter = p[3] & kContinuityMask;
    if (!(control & kPayloadPresent)) return;
    int at = kTsHeaderBytes;
    if (control & kAdaptationPresent) at += 1 + p[kTsHeaderBytes];
    if (at >= TS_PACKET_BYTES) return;
    const uint8_t* payload = p + at;
    const int n = TS_PACKET_BYTES - at;

    if (pid < 0) {
        if (!unitStart || !pesStart(payload, n)) return;
        pid = packetPid;
    }
    if (packetPid != pid) return;
    if (continuity >= 0 && counter == continuity) return;  // a repeated packet
    if (continuity >= 0 && counter != ((continuity + 1) & kContinuityMask)) Discontinuity();
    continuity = counter;

    if (unitStart) {
        if (!pesStart(payload, n)) {
            Discontinuity();
            return;
        }
        const int headerData = payload[8];
        const int esAt = kPesFixedBytes + headerData;
        if (esAt > n) {
            Discontinuity();
            return;
        }
        const int pesLength = (payload[4] << 8) | payload[5];
        inPes = true;
        pesRemaining = pesLength ? pesLength + kPesLengthCounted - esAt : -1;
        takeEs(payload + esAt, n - esAt);
    } else if (inPes) {
        takeEs(payload, n);
    }
}

// PES bytes beyond the announced length are stuffing and are dropped.
void TransportStreamDemux::takeEs(const uint8_t* data, int length) {
    if (pesRemaining >= 0) {
        if (length > pesRemaining) length = pesRemaining;
        pesRemaining -= length;
    }
    if (length <= 0) return;
    if (esFill + length > TS_ES_BYTES) {
        // Nothing in the collected bytes made a frame: start afresh.
        esFill = 0;
        if (length > TS_ES_BYTES) return;
    }
    std::memcpy(es + esFill, data, static_cast<size_t>(length));
    esFill += length;
}

int TransportStreamDemux::emitFrames(uint8_t* out, int room) {
    int at = 0;
    int written = 0;
    while (at < esFill) {
        int frame = AudioFrameLengthAt(es + at, esFill - at);
        if (frame < 0) {
            ++at;  // not a frame start: look for the next one
            continue;
        }
        if (frame == 0 || at + frame > esFill || !out || written + frame > room) break;
        std::memcpy(out + written, es + at, static_cast<size_t>(frame));
        written += frame;
        at += frame;
    }
    if (at > 0) {
        std::memmove(es, es + at, static_cast<size_t>(esFill - at));
        esFill -= at;
    }
    return written;
}
