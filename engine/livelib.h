// The engine facade: the one object through which the controller drives a
// connection. Every operation forwards to the engine body.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ConnectionQuality.h"
#include "LibOption.h"
#include "ProcessingTypes.h"
#include "initlive.h"
#include "initplay.h"

class zuze2lib;
struct SIPMessage;
struct presence;
struct WavBuf;

class livelib {
public:
    livelib();
    ~livelib();
    livelib(const livelib&) = delete;
    livelib& operator=(const livelib&) = delete;

    int Init(initlive* record);
    int ReInit();
    int RestartEncoder();
    void RestartDecoder();
    int Exit();
    static const char* version();

    void setOption(LibOption option, int value);
    int GetCurrentJitterBuffer();
    // True when the receive path takes this RTP payload type (in a SIP call
    // only the negotiated ones).
    bool TakesPayloadType(int payloadType);

    RecordBlock* ASIOAudioIn(int32_t* block, int frames, bool send);
    void ASIOAuxAudioIn(int16_t* block, int frames);
    int32_t* ASIOAudioOut(int32_t* block, int frames);
    int ReceiveUDP(uint8_t* datagram, int length);
    int ReceiveUDPV(uint8_t* datagram, int length);
    int readDatagram(uint8_t* buffer, int* length, char* host);

    int Connect();
    int ConnectOff();
    int Register();
    void CallOff();
    void CallDecline();
    int GetStatus(char* displayName, size_t displayNameSize, char* eventText, size_t eventTextSize,
                  char* remoteUser, size_t remoteUserSize);
    int TakeCall();
    void SetSubscriptionNames(const char* const* names, int count);
    int getPresence(presence** table);
    SIPMessage* GetSIPMesssage();
    // Where a caller reaches the SIP agent: its port, with its address in
    // host (size bytes); 0 and an empty host while it does not listen.
    int SipCallableAddress(char* host, size_t size);
    int SendSIPMesssage(SIPMessage* message);
    void setPresence(int status);
    // The streaming client's state (shoutlib::ShoutStatus): 0 streaming, 1
    // idle, negative when the stream broke.
    int StreamStatus();
    // The same after a look at the stream's connection: a server that
    // closed it, or a connection that failed, shows at once, also while
    // nothing is sent. The controller's poll calls it.
    int WatchStream();

    // Feeds processed capture frames to the encoder.
    int ReceiveAudio(int32_t* samples, int frames);

    // Levels and processing (dB), applied on the next block.
    void SetInputGain(double left, double right);
    void SetProcessing(InputEQ eq, double left, double right, OutputProcessing p);
    // The caller's routing table (kept by pointer, ends with 0); null = the
    // fixed channel arrangement.
    void SetInputRouting(const int32_t* table);
    void SetPFLs(const int32_t* list, double dB);
    void SetCUELevel(double dB);
    void SetHPLevel(double left, double right);
    void SetRecordLevel(double left, double right);
    void SetPlayLevel(double left, double right, PLAYFILE_HPMODE mode);
    void SetTalkback(int talkback);
    // A DTMF key (1-9, 10 "*", 11 "0", 12 "#") of `ms` milliseconds, sent in
    // the stream and heard locally.
    void StartDTMFTone(int key, int ms);

    // Meter positions, 8 entries per array: peaks (bit 16 marks a clip on
    // the send side) and the bars since the last reading.
    void GetNetOutLevel(int32_t* peaks, int32_t* levels);
    void GetMicLevel(int32_t* peaks, int32_t* levels);
    void GetAuxLevel(int32_t* peaks, int32_t* levels);
    void GetNetLevel(int32_t* peaks, int32_t* levels);
    void GetConnectionQuality(ConnectionQuality* remote, ConnectionQuality* local);

    // File playback: a new playback (stopped), its status (null when
    // nothing is loaded), on and off, a filled block for the queue, and the
    // refill from the controller's timer (0 once the end was reported).
    void PlayInit(initplay request);
    initplay* PlayStatus();
    void PlayRun(bool run);
    void PlayAddBuf(WavBuf* buffer);
    int PlayCheck(bool force);

    zuze2lib* body() { return engine; }

private:
    zuze2lib* engine;
};
