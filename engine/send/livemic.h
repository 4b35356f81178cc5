// The send half of one connection: turns blocks of captured audio into
// encoded packets. The engine body owns one, gives it the engine record and
// its options and calls Init whenever a connection starts or the encoder is
// restarted; the same object is reused after Exit.
//
// Set-up (Init, Exit, setOption) runs on the controller's thread while the
// encoder worker is stopped; ReceiveAudio and Convert run on one encoding
// thread at a time (the worker, or the input device thread for the codecs
// encoded inline). The stop packet may be sent from the controller's thread
// while encoding runs: the packetiser's lock keeps the two apart without
// ever making the encoding thread wait.
#pragma once

#include <atomic>
#include <cstdint>

#include "RtpPacketiser.h"
#include "SendCodecPlan.h"
#include "SendEncoders.h"
#include "cryptXOR.h"
#include "initlive.h"
#include "srcconv.h"

class MpegTS;
class shoutlib;
class ZEZOZ;
struct ReceiveStatistics;

class livemic {
public:
    livemic();
    ~livemic();
    livemic(const livemic&) = delete;
    livemic& operator=(const livemic&) = delete;

    long Init(initlive* record);
    // The stream goes on in the record's (new) format: the encoder is
    // opened anew as by Init, but the SSRC stays and the sequence numbers
    // and timestamps run on.
    long Follow(initlive* record);
    long Exit();
    void setOption(int option, int value);
    void initMayah();
    void MakeNewSSRC();

    // Resamples when the capture rate differs from the network rate,
    // encodes and sends; the encoded bytes of all network blocks produced
    // are left at the start of block (which holds 16384 bytes). 0 when not
    // initialised.
    int ReceiveAudio(int32_t* block);
    // Encodes one network block in place and hands it on by protocol.
    int Convert(int32_t* block);
    void SendUDPAudioMsg(uint8_t* data, int length);
    void SendRTPAudioMsg(uint8_t* payload, int length, int samples, int payloadType);
    int SendRTPStopMsg();
    void SendTSAudioMsg(uint8_t* frame, int length, int samples);

    // Set by the engine body (each may be null).
    void setStreamClient(shoutlib* client) { streamClient = client; }
    // The SIP agent, whose negotiated payload type the SIP transports send
    // (read at every packet; without an agent or before a payload was
    // negotiated, the codec's own type).
    void setSipAgent(ZEZOZ* agent) { sipAgent = agent; }
    // The local receiver's statistics for the "LS" extension.
    void setReceiver(const ReceiveStatistics* statistics) { receiverStats = statistics; }

    // The encoding entry for the engine's worker and block feed.
    static int EncodeBlock(void* sender, int32_t* block);

    int codec() const { return codecId; }
    int blockFramesValue() const { return blockFrames; }
    bool resampling() const { return srcOn; }
    int estimateFramesValue() const { return estimateFrames; }
    uint32_t ssrcValue() const { return ssrc; }
    uint32_t passwordCrcValue() const { return passwordCrc; }
    int statsModeValue() const { return statsMode.load(); }
    int opusFlagsValue() const { return opusFlags; }
    int lpFlagValue() const { return lpFlag.load(); }
    int tsModeValue() const { return tsMode.load(); }
    int duplicateDelayMs() const { return dupDelayMs; }
    int duplicateDelayPackets() const { return rtp.duplicateDelayPackets(); }
    const RtpPacketiser& packetiser() const { return rtp; }

private:
    long open(initlive* record, bool goesOn);
    static bool readReceiverReport(const void* self, int statsMode, int32_t* lost, int32_t* jitter);
    void handOn(int32_t* block, int bytes, uint32_t measure);
    int keepAlive(int32_t* block, uint32_t* measure);
    int negotiatedPayloadType() const;

    cryptXOR tokenScramblerLK;
    cryptXOR tokenScramblerEK;
    SendEncoders encoders;
    MpegTS* mpegTs = nullptr;
    int32_t keepAliveCount = 0;
    bool srcOn = false;
    srcconvinst* resampler = nullptr;
    int32_t* resampled = nullptr;
    int32_t srcFill = 0;
    int32_t channels = 1;
    int32_t inputRate = 0;
    int32_t codecId = 33;
    int32_t blockFrames = 0;
    int32_t estimateFrames = 0;
    int32_t packetRate = 0;
    // Options; 17, 21 and 23 may change while encoding runs.
    std::atomic<int32_t> statsMode{1};
    int32_t dupDelayMs = 0;
    int32_t compOn = 0;
    int32_t opusFlags = 0;
    std::atomic<int32_t> tsMode{0};
    std::atomic<int32_t> lpFlag{0};
    uint8_t compBlockA[40] = {};
    uint8_t compBlockB[40] = {};
    uint32_t ssrc = 0;
    uint32_t passwordCrc = 0;
    int32_t protocol = 0;
    initlive* engine = nullptr;
    RtpPacketiser rtp;
    shoutlib* streamClient = nullptr;
    ZEZOZ* sipAgent = nullptr;
    const ReceiveStatistics* receiverStats = nullptr;
};
