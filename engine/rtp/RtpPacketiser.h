// Builds the RTP datagrams of the send path and hands them to the engine's
// send callback: fixed header with the payload-type, marker and timestamp
// rules, one scheduled header extension, the payload header, aggregation of
// several codec frames per packet, the time-diversity duplicate stream and
// the stop packets.
//
// Runs on the encoding thread; the stop packets and the duplicate delay are
// set from the controller's thread. Those take the packet lock; the
// encoding thread only tries it and drops the packet while it is held, so it
// never waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "DuplicateRing.h"
#include "RTPPacket.h"
#include "RtpExtensions.h"
#include "cryptXOR.h"
#include "initlive.h"

enum : int {
    RTP_AGG_MAX_FRAMES = 256,
    // Payload room that leaves space for the longest extension and payload header.
    RTP_PAYLOAD_MAX = RTP_DATA_BYTES - RTP_EXT_MAX_BYTES - 4,
    RTP_AU_HEADER_BYTES = 2,
    RTP_AU_SECTION_BYTES = 4,     // AU-headers-length and one AU header
    RTP_AU_HEADER_BITS = 16,
    RTP_STOP_PAYLOAD_TYPE = 0,
    RTP_TRANSPORT_CLEAR_BYTES = 2000,
};

// The local receiver's report for "LS": read returns false when there is no
// receiver or, for statsMode 2, when the peer has not reported yet;
// otherwise true, with the lost-packet count and the jitter figure (tenths
// of a percent of the receive latency, 0..1000) where the pointers are set.
struct RtpReceiverReport {
    bool (*read)(const void* source, int statsMode, int32_t* lost, int32_t* jitter);
    const void* source;
};

// Fills the data area of a packet whose header is written; returns the bytes.
struct RtpPayloadWriter {
    int (*write)(void* context, RTPPacket* packet);
    void* context;
};

class RtpPacketiser {
public:
    RtpPacketiser() = default;
    RtpPacketiser(const RtpPacketiser&) = delete;
    RtpPacketiser& operator=(const RtpPacketiser&) = delete;

    // Starts a stream: counters 0, aggregation cleared, the format taken
    // from the record (codec, protocol, rate, channels, bitrate, frames per
    // packet); the duplicate ring is re-armed for the current delay.
    void Start(const initlive* record, int codec, bool compOn, int blockFrames);
    // The stream goes on in another format: as Start, but the sequence
    // number and the timestamp run on from where they are (the timestamp
    // then steps by the new format's clock).
    void Follow(const initlive* record, int codec, bool compOn, int blockFrames);
    // Stops handing anything out until the next Start.
    void Stop();

    void SetSsrc(uint32_t newSsrc, uint32_t newPasswordCrc);
    void SetTokenScramblers(cryptXOR* ek, cryptXOR* lk);
    void SetReceiverReport(RtpReceiverReport report) { receiverReport = report; }
    void SetStatsMode(int mode) { statsMode.store(mode, std::memory_order_relaxed); }
    void SetLpFlag(int flag) { lpFlag.store(flag, std::memory_order_relaxed); }
    // Option 18: recomputes the delay in packets and empties the ring.
    void SetDuplicateDelay(int ms);
    // Compatibility blocks A and B (40 bytes each), sent on packets 2 and 3.
    void SetCompatibilityBlocks(const uint8_t* a, const uint8_t* b);

    // One encoded block: collected for aggregation, or sent. payloadType -1
    // chooses by codec; 0 or more is used as given.
    void Send(const uint8_t* payload, int length, uint32_t samples, int payloadType);
    // The stop packets of the end of a connection.
    void SendStop();
    // A packet of the MPEG-TS mode: payload type 33, no extension, no
    // payload header, no aggregation and no duplicate. The header takes the
    // current counters; the timestamp then advances by the 90 kHz step of
    // `samples` 48 kHz frames, the sequence number by one when the packet
    // went out. The writer fills the data area and returns its byte count
    // (0: nothing is sent).
    void SendTransport(uint32_t samples, RtpPayloadWriter writer);

    uint32_t sequence() const { return seq; }
    uint32_t rtpTimestamp() const { return timestamp; }
    uint32_t ssrcValue() const { return ssrc; }
    int duplicateDelayPackets() const { return ring.delayPackets(); }
    int aggregatedFrames() const { return aggCount; }
    // Packets dropped because they did not fit or the lock was held.
    int droppedPackets() const { return dropped; }

private:
    void takeFormat(const initlive* record, int codec, bool compOn, int blockFrames);
    void sendLocked(const uint8_t* payload, int length, uint32_t samples, int payloadType, bool stop);
    bool collect(const uint8_t* payload, int length, uint32_t samples);
    void flushAggregate(int payloadType);
    int writeExtension(uint8_t* out);
    bool statsAllowed(int mode) const;
    // Whether the datagram went out (see SendCallback).
    bool handOut(const uint8_t* datagram, int length) const;
    bool handOutPacket(RTPPacket& p);
    void sendCompatibilityStop();

    std::mutex lock;
    const initlive* record = nullptr;
    int codec = 0;
    int protocol = 0;
    int networkRate = 0;
    int channels = 0;
    int bitrate = 0;
    int frames = 0;
    int blockFrames = 0;
    bool compOn = false;

    uint32_t seq = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    uint32_t passwordCrc = 0;

    // Set from the controller's thread while packets are built.
    std::atomic<int32_t> statsMode{1};
    std::atomic<int32_t> lpFlag{0};
    int dupDelayMs = 0;
    RtpReceiverReport receiverReport{nullptr, nullptr};
    cryptXOR* tokenEK = nullptr;
    cryptXOR* tokenLK = nullptr;
    uint8_t compBlockA[40] = {};
    uint8_t compBlockB[40] = {};

    int aggCount = 0;
    int aggBytes = 0;
    uint32_t aggSamples = 0;
    bool aggAuForm = false;
    uint16_t auHeaders[RTP_AGG_MAX_FRAMES] = {};
    uint8_t aggBuffer[RTP_DATA_BYTES] = {};
    uint8_t aggAssembly[RTP_DATA_BYTES] = {};

    RTPPacket packet{};
    DuplicateRing ring;
    int dropped = 0;
};
