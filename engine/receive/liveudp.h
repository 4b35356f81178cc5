// The receive half of one connection. Every datagram the controller reads
// is stored in one of 512 packet slots (ReceiveUDP, on the receive thread);
// packets are handed out again in sequence order (RecMsg) with gap and
// late-packet handling, the stream is identified from its first packet and
// its decoder opened, each payload is decoded (a missing one concealed),
// converted to the output rate and channels, and kept in the buffer pool
// until the play-out side takes it (SendAudio, on the output thread). The
// latency follows a fixed jitter buffer plus a dynamic part from the
// measured jitter. One mutex guards the slots and the play-out state, a
// second the decoders (always taken inside the first). No allocation after
// construction; no socket of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "ConnectionQuality.h"
#include "PacketSlots.h"
#include "ReceiveDecoders.h"
#include "StreamFormat.h"
#include "TransportStreamDemux.h"
#include "WavBufPool.h"
#include "cryptXOR.h"
#include "initlive.h"
#include "sipmedia.h"
#include "srcconv.h"

class ZEZOZ;

enum : int {
    RECEIVE_MAX_DATAGRAM = SLOT_BYTES - 1,  // 16383
    RECEIVE_BLOCK_SAMPLES = 16384,          // srcInput and lastBlock
    PLAYED_SEQUENCES = 5,
    WEBCODE_KEY_CHARS = 24,
    RECEIVE_STATUS_HOLD_MS = 500,  // a gap or buffering status shows at least this long
    // A call's media description whose payload type is learnt from the
    // first packet received.
    RECEIVE_LEARN_PAYLOAD_TYPE = -2,
};

// Results of ReceiveUDP.
enum : int {
    UDP_RESULT_SHORT = -1,      // under 12 bytes: nothing stored, no lock taken
    UDP_RESULT_STORED = 0,
    UDP_RESULT_BAD = 1,         // RTP version not 2, or an empty payload
    UDP_RESULT_TRUNCATED = 2,   // shorter than its own header
    UDP_RESULT_TOO_LONG = 3,    // over 16383 bytes
    UDP_RESULT_FILTERED = 5,    // refused by the SSRC filter or the stream token check
    UDP_RESULT_FOREIGN_PAYLOAD = 6,  // a call's datagram of a payload type it did not negotiate
};
// Results 1 to 3 and 6 drop the datagram and leave the stream as it was.

// Results of RecMsg besides a byte count.
enum : int {
    RECMSG_MISSING = -1,
    RECMSG_DUMMY = -2,
};

// The jitter estimator's state (microseconds since startUs; the
// millisecond variant keeps milliseconds in the same fields).
struct JitterState {
    uint64_t lastArrivalUs = 0;  // 0 = not started
    uint64_t peakJitterUs = 0;
    uint64_t jitterUs = 0;
    uint64_t lastDeltaUs = 0;
    uint64_t peakTimeUs = 0;
    uint64_t decayTimeUs = 0;
    int32_t seqErrors = 0;
    int32_t lastState = 0;
};

class liveudp {
public:
    explicit liveudp(initlive* record);
    ~liveudp();
    liveudp(const liveudp&) = delete;
    liveudp& operator=(const liveudp&) = delete;

    // Options 3 (no-audio time-out), 14 (SSRC filter) and 16 (jitter
    // buffer); others are ignored.
    void setOption(int option, int value);
    int ResetReceiver(int reason);
    void ReInitPayload();
    void setSipAgent(ZEZOZ* agent) { sipAgent = agent; }

    int ReceiveUDP(uint8_t* data, int length);
    int ReceiveUDPV(uint8_t* data, int length);
    void CheckUDPioRecv() {}
    int GetFreeBufferLocation(uint8_t* data, int length);
    int CheckNewRTP(int slot);
    int GetOldestMsg();
    int RecMsg(uint8_t* destination);
    void SetError(int status);
    int CheckEncryption(const uint8_t* rtpHeader, const uint8_t* token, int words, uint32_t* value);

    // Play-out: the decoded buffers queued since the last call, at most
    // `limit`, in play order.
    int SendAudio(WavBuf** out, int limit);
    void WomDoneMsg();

    // Decoding one packet into one pool buffer.
    int WavLoadUdp(WavBuf* buffer);
    int AllMPDecInit(int kind, int channels, int length, const uint8_t* data);
    void AllMPDecExit();
    int AllDoMPDec(int32_t* output, int length, const uint8_t* data, int room);
    void CheckDynamicPayload();
    void SetDecoderInfo();
    int64_t MeasureAACBitrate(int64_t bitrate);

    // Jitter and latency.
    void CheckJitterOnly(int slot);
    void CheckJitter();
    void CheckLatency(int frames);

    // Read without the lock by the send path, the engine body and tools.
    const ReceiveStatistics& statistics() const { return stats; }
    int noAudioTimeoutSeconds() const { return noAudioTimeout.load(std::memory_order_relaxed); }
    // Fixed ms in the low 16 bits, maximum ms in the high 16 bits.
    int jitterSetting() const;
    // True when the receive path takes this payload type: in a call one
    // that the call negotiated, otherwise any.
    bool takesPayloadType(int payloadType) const { return negotiatedPayloadType(payloadType); }
    // Set to 1 after each decoding pass; the play-out side takes it.
    bool takeDecodedFlag() { return decodedFlag.exchange(0) != 0; }
    void markDecoded() { decodedFlag = 1; }
    int occupiedSlots() const { return occupiedPublished.load(std::memory_order_relaxed); }
    // Datagrams dropped for failing the RTP checks (results 1 to 3, an
    // empty payload aside) and, in a call, for a payload type it did not
    // negotiate (result 6).
    long long malformedCount() const { return malformedDatagrams.load(std::memory_order_relaxed); }
    long long foreignPayloadCount() const { return foreignPayloads.load(std::memory_order_relaxed); }

    // Read-only views for tests and tools.
    int latencyPacketCount() const { return latencyPackets; }
    int decodeAheadCount() const { return decodeAhead; }
    int latencyMilliseconds() const { return latencyMs; }
    int packetsPerSecond() const { return packetRate; }
    int averageFrames() const { return avgFrames; }
    int dynamicLatencyUs() const { return dynLatencyUs; }
    int streamCodec() const { return rxCodec; }
    int streamChannels() const { return rxChannels; }
    int streamRate() const { return rxRate; }
    int streamBitrateKbps() const { return rxBitrateKbps; }
    int openDecoder() const { return decoderKind; }
    int lostPacketCount() const { return lostPackets; }
    const JitterState& jitterState() const { return jitter; }
    bool isPrebuffering() const { return prebuffering; }
    const PacketSlots& packetSlots() const { return slots; }
    WavBufPool& bufferPool() { return pool; }
    std::mutex& slotLock() { return slotMutex; }

private:
    // Reception.
    int screenDatagram(const uint8_t* data, int length);
    bool negotiatedPayloadType(int payloadType) const;
    int storeDatagram(const uint8_t* data, int length);
    int parseRtp(PacketSlot& slot);
    bool tokenAccepted(const uint8_t* datagram, const struct RtpReceivedExtension& extension, uint32_t ssrcWord);
    void takeExtension(const struct RtpReceivedExtension& extension);
    void countDuplicate(int sequence, bool duplicate);
    int takeSlot(int index, uint8_t* destination);
    bool lateRun(int32_t expected, int index) const;

    // Play-out pacing.
    int latencyBand() const;
    bool outputAsking() const;
    void trimBeforeFirstBlock();

    // Status and statistics.
    int nowMs() const;
    uint64_t nowUs();
    void setStatusWord(int status);
    int statusWord() const;
    void publishStatistics();
    void keyTokenDecoder();
    void takeJitterSetting(int32_t value);

    // Stream set-up and decoding.
    bool identifyStream(int length);
    bool setUpStream(int length);
    bool followPayloadFormat(int length);
    int packetType() const;
    int decodeToBuffer(WavBuf* buffer, int length);
    int decodeByKind(int32_t* output, int length, const uint8_t* data, int room);
    int decodeMpeg(int32_t* output, int length, const uint8_t* data, int room);
    int decodeAac(int32_t* output, int length, const uint8_t* data, int room);
    int decodeAacSip(int32_t* output, int length, const uint8_t* data, int room);
    int decodeAacFrames(int32_t* output, int length, const uint8_t* data, int room, bool adts);
    int decodeAacUnit(int32_t* output, int written, const uint8_t* unit, int size, int room);
    void followAacFormat();
    int decodeVuzu24(int32_t* output, int length, const uint8_t* data, int room);
    int decodeVuzuSurround(int32_t* output, int length, const uint8_t* data, int room);
    int conceal(int32_t* output, int room);
    void crossfade(int32_t* output, int frames);
    void keepLastBlock(const int32_t* output, int frames);
    void markNewStream();
    void openAac(int kind, int length, const uint8_t* data, int& channels);
    bool isSip() const;
    bool isRtpWithoutSip() const;

    std::mutex slotMutex;
    std::mutex decoderMutex;
    PacketSlots slots;

    int32_t protocol = 0;
    uint32_t rxSsrc = 0;
    int32_t rxPayloadType = 0;
    // The payload type of the packet being decoded (-1: not an RTP packet).
    int32_t packetPayloadType = -1;
    // The payload type the stream was identified by: its packets keep their
    // layout after a datagram of another type (the peer's stop packet),
    // except in a call, where a packet of another agreed format changes
    // the stream to it.
    int32_t streamPayloadType = 0;
    // In a call, the agreed description of the stream's payload type (its
    // payload type -1 when the call gave none).
    sipmedia streamFormat = NoSipMedia();
    int32_t rxCodec = -1;
    int32_t rxBitrateKbps = 0;
    int32_t rxChannels = 1;
    int32_t rxSampleBits = 16;
    int32_t rxRate = 48000;
    int32_t outputRate = 48000;
    int32_t srcInput[RECEIVE_BLOCK_SAMPLES] = {};
    int32_t lastBlock[RECEIVE_BLOCK_SAMPLES] = {};
    std::atomic<int32_t> ssrcFilter{0};
    int32_t srcPending = 0;
    int32_t srcChannels = 0;
    srcconvinst resampler{};
    int32_t outputChannels = 2;
    int32_t fixedJitterMs = 0;
    int32_t maxJitterMs = 0;
    int32_t dynLatencyUs = 0;
    uint32_t videoTimestamp = 0;
    int32_t packetRate = 20;
    int32_t pseudoSeq = 0;
    bool prebuffering = true;
    bool decodeRequest = false;
    bool newStream = true;
    // Set when prebuffering hands over to an output side that was not
    // asking; its first request clears it.
    bool playStarting = false;
    int32_t lastRequestMs = -1;  // the output side's last request, -1 before any
    int32_t missCount = 0;
    int32_t decodeAhead = 3;
    int32_t latencyPackets = 3;
    int32_t readyCount = 0;
    int32_t latencyCounter = 0;
    int32_t latencyMs = 50;
    int32_t bufferedTotal = 0;
    int32_t playedSeq[PLAYED_SEQUENCES] = {};
    uint8_t payload[SLOT_BYTES] = {};
    initlive* engine;
    int32_t avgFrames = 1024;
    int32_t decoderKind = -1;
    ReceiveDecoders decoders;
    int64_t aacAvgBitrate = 64000;
    int32_t aacDecodes = 0;
    WavBufPool pool;
    int32_t concealPending = 0;
    std::atomic<bool> statusLatched{false};
    std::atomic<int32_t> statusSetMs{0};
    bool adtsCrc = false;
    int32_t peerStatB = -1;
    int32_t peerStatA = 0;
    int32_t peerByte = 0;
    JitterState jitter;
    int32_t lostPackets = 0;
    int32_t lastSeq = -1;
    uint64_t startUs = 0;
    std::atomic<int32_t> noAudioTimeout{0};
    int32_t dupCount = 0;
    int32_t dupCountdown = 0;
    int32_t dupLastWindow = 0;
    int32_t dupWatch = -1;
    std::atomic<int32_t> gapSinceMs{0};
    int32_t lastBlockFrames = 1024;
    int64_t videoClockMark = 0;
    int32_t videoBytes = 0;
    bool videoClockRunning = false;
    ZEZOZ* sipAgent = nullptr;
    std::atomic<int32_t> decodedFlag{0};
    cryptXOR tokenDecoder;

    // Beyond the record: the stream-token filter, the transport-stream
    // reader and what is published for readers without the lock.
    int32_t parsedLength = 0;  // payload bytes of the datagram being stored
    bool filterOnToken = false;
    bool tokenSeen = false;
    uint32_t tokenSsrc = 0;
    bool transportStream = false;
    TransportStreamDemux demux;
    uint8_t transportPayload[SLOT_BYTES] = {};
    ReceiveStatistics stats{};
    std::atomic<int32_t> occupiedPublished{0};
    std::atomic<long long> malformedDatagrams{0};
    std::atomic<long long> foreignPayloads{0};
};
