// The engine body: owns the parts of one connection (receive path, send
// path, file source, streaming client, SIP agent, encoder worker) and the
// mixing, monitoring, metering and tone state of the capture and play-out
// entries. Driven through the livelib facade.
#pragma once

#include <cstddef>
#include <cstdint>

#include <atomic>

#include "AuxInput.h"
#include "BlockEncoder.h"
#include "ConnectionQuality.h"
#include "DelayLine.h"
#include "DtmfTones.h"
#include "EncoderFeed.h"
#include "EngineGate.h"
#include "EngineMeters.h"
#include "LibOption.h"
#include "MixLevels.h"
#include "PreProcessor.h"
#include "ProcessingTypes.h"
#include "SendPathHold.h"
#include "Threads.h"
#include "WavBuf.h"
#include "initlive.h"
#include "initplay.h"

class liveudp;
class livemic;
class liveplay;
class shoutlib;
class ZEZOZ;
struct SIPMessage;
struct presence;
struct WavBuf;

enum : int {
    WORK_BUFFER_SAMPLES = 131072,
    MONITOR_RING_FRAMES = 16384,
    // The sent-side recording of one capture call: room for the largest
    // device block the controller passes (131072 samples of a one-channel
    // device) at up to 16 recorded channels.
    RECORD_BUFFER_SAMPLES = WORK_BUFFER_SAMPLES * 16,
    AUX_DELAY_FRAMES = 9600,
    PLAY_QUEUE_ENTRIES = 128,
    RECEIVED_RING_FRAMES = 16384,
};

class zuze2lib final : private SendPathHold {
public:
    zuze2lib();
    ~zuze2lib();
    zuze2lib(const zuze2lib&) = delete;
    zuze2lib& operator=(const zuze2lib&) = delete;

    int Init(initlive* record);
    int ReInit();
    int RestartEncoder();
    void RestartDecoder();
    int Exit();

    void setOption(int option, int value);
    int storedOption(int option) const;
    int GetCurrentJitterBuffer() const;
    // True when the receive path takes this RTP payload type (in a SIP call
    // only the negotiated ones); false without a receive path.
    bool TakesPayloadType(int payloadType) const;

    RecordBlock* ASIOAudioIn(int32_t* block, int frames, bool send);
    void ASIOAuxAudioIn(int16_t* block, int frames);
    int32_t* ASIOAudioOut(int32_t* block, int frames);
    // Resets the capture and play-out state (rings, delay lines, queues).
    void InitAsio();

    // Capture entry steps (input device thread).
    void SetInputRouting(const int32_t* table);
    void ArrangeAudioInputChannels(int32_t* source, int32_t* destination, int sourceChannels, int frames);
    void RouteInputToStream(int frames);
    void AddToPFL(int32_t* source, int frames, int kind);
    void GetAuxAudio(int32_t* destination, int frames);
    int GetAuxAudioMix(int32_t* block, int frames);
    // Delay lines: any delayconf, and the send delay of option 15.
    void StdDelayAudio(int32_t* block, int frames, delayconf* d);
    void DelayAudio(int32_t* block, int frames);

    // Tones: a DTMF key sent and heard locally; the local alert beep; the
    // running tone added to a block (mode 0 sent, 1 local).
    void StartDTMFTone(int key, int ms);
    void AlertTone(int cycleMs, int silentMs);
    void AddDTMF(int32_t* block, int frames, int mode, int channels, int left, int right);
    const DtmfTones& toneState() const { return tones; }

    int ReceiveUDP(uint8_t* datagram, int length);
    int ReceiveUDPV(uint8_t* datagram, int length);
    void CheckUDPioRecv();
    // Play-out side of the receive path: the decoded buffers the receive
    // path has ready (at most `limit`), and their move into the play queue.
    int SendMeAudio(WavBuf** out, int limit);
    int ASIOGetAudio();

    // Connection control and SIP forwarding.
    int ConnectOn();
    int ConnectOff();
    int Register();
    void CallOff();
    void CallDecline();
    // One poll of the SIP agent; each text may be null, its size is its
    // capacity.
    int GetStatus(char* displayName, size_t displayNameSize, char* eventText, size_t eventTextSize,
                  char* remoteUser, size_t remoteUserSize);
    int TakeCall();
    // A null-terminated list of watched users and the number of extra
    // entries for subscribers.
    void SetSubscriptionNames(const char* const* names, int count);
    int getPresence(presence** table);
    SIPMessage* GetSIPMesssage();
    int SipCallableAddress(char* host, size_t size);
    int SendSIPMesssage(SIPMessage* message);

    // File playback.
    void PlayInit(initplay request);
    void PlayRun(bool run);
    void PlayAddBuf(WavBuf* buffer);
    int PlayCheck(bool force);
    initplay* PlayStatus();
    // The file source (null before the first PlayInit); the capture and
    // play-out entries read it with their cursors while playRunning().
    liveplay* filePlayer() const { return player; }
    bool playRunning() const { return playRun; }

    // Encoder blocks: collects processed capture frames and dispatches each
    // full block to the worker or inline to the send path.
    int ReceiveAudio(int32_t* samples, int frames);
    int ReceiveAudioInThread(int32_t* block);

    // Input processing of the send path (runs on the input device thread).
    void PreProcess(int32_t* source, int frames, int32_t* destination);
    void ChannelProcess(int32_t* source, int frames, int32_t* destination);

    // Levels and processing, set on the controller's thread.
    void SetInputGain(double left, double right);
    void InitProcessing(InputEQ eq, double left, double right, OutputProcessing p);
    void SetPFLs(const int32_t* list, double dB);
    void SetCUELevel(double dB);
    void SetHPLevel(double left, double right);
    void SetRecordLevel(double left, double right);
    void SetPlayLevel(double left, double right, PLAYFILE_HPMODE mode);
    void SetTalkback(int talkback);

    // Metering (peaks may be null; 8 entries each) and connection quality.
    void SetmicLevelTCs();
    void SetudpLevelTCs();
    void resetmiclevels();
    void resetudplevels();
    void CalcUDPLevel(const int32_t* samples, int frames);
    void GetExtMicLevel(int32_t* peaks, int32_t* levels);
    void GetExtAuxLevel(int32_t* peaks, int32_t* levels);
    void GetExtNetOutLevel(int32_t* peaks, int32_t* levels);
    void GetExtUDPLevel(int32_t* peaks, int32_t* levels);
    void GetConnectionQuality(ConnectionQuality* remote, ConnectionQuality* local);

    // The streaming client for protocols 0 and 2 (null otherwise) and its
    // state as shoutlib::ShoutStatus reports it (idle without a client).
    shoutlib* streamClient() const { return streamer; }
    // The SIP agent for protocols 34, 39 and 44 (null otherwise).
    ZEZOZ* sipAgent() const { return sip; }
    int StreamStatus() const;
    // The streaming client's state after a look at its connection
    // (shoutlib::ShoutWatch); controller's thread.
    int WatchStream();

    initlive* record() const { return rec; }
    // The send path (null before Init and after Exit).
    livemic* sendPath() const { return sender; }
    int monitorLatencyFrames() const { return monitorLatency; }
    // The receive path (null before Init and after Exit).
    liveudp* receivePath() const { return receiver; }
    int playQueueLength() const;
    const Threads& encoderWorker() const { return worker; }
    const EncoderFeed& encoderFeed() const { return feed; }
    const MixLevels& mixLevels() const { return levels; }
    MixLevels& mixLevels() { return levels; }
    EngineMeters& engineMeters() { return meters; }
    const PreProcessor& inputProcessing() const { return processing; }
    int32_t talkbackFrames() const { return talkbackCount.load(std::memory_order_relaxed); }
    int32_t talkbackLimit() const { return talkbackLength.load(std::memory_order_relaxed); }
    int32_t noAudioFrames() const { return noAudioCount; }
    int32_t alertFrames() const { return alertCount; }

private:
    // The SIP agent's hold of the send path while an offer within the call
    // changes the send format (controller's thread): the capture entry
    // waits outside and the worker is parked; at the release the encoder
    // opens for the record's format and the stream goes on.
    void hold() override;
    void release() override;

    void freeBlockBuffer();
    void copyStationFields();
    void applyRecordDefaults();
    void resetLevels();
    void startInputProcessing();
    void armWorker();
    void resetMeters();
    void deleteStreamer();
    void createStreamerForProtocol();
    void reuseSender();
    void startSender(bool goesOn = false);
    void forwardToSender(int option, int value);
    void deleteSipAgent();
    void deletePlayer();
    void createSipAgentForProtocol();
    void replaceReceiver();
    void deleteReceiver();
    void forwardToReceiver(int option, int value);
    void emptyPlayQueue();
    void resetReceivedRing();
    int playQueueRoom() const;
    void releasePlayed();
    // The gains of one play-out block: the monitor's and the received audio's.
    struct PlayoutGains {
        int32_t monitor[2];
        int32_t received[2];
    };
    void playReceived(int32_t* block, int at, WavBuf* buffer, int frames, int channels, const PlayoutGains& g);
    void mixPlayout(int32_t* block, const int32_t* received, int frames, int channels, const PlayoutGains& g);
    void mixPlayoutFile(int32_t* block, int frames, int channels);
    void keepReceived(const WavBuf* buffer, int channels);
    int outputChannels() const;
    int32_t receivedRingFrames() const;
    int32_t receivedDistance() const;

    void clearSentSideBuffers();

    // Capture entry.
    int streamChannels() const;
    int captureChunkFrames() const;
    int recordChannels() const;
    void runWatchdogs(int frames, bool send);
    void reportNoAudio();
    void captureChunk(int32_t* device, int frames, bool send, int at);
    void buildStream(int32_t* device, int frames);
    void buildStreamWithAux(int32_t* device, int frames);
    int32_t monitorRingFrames() const;
    int32_t monitorDistance(int32_t ringFrames) const;
    void writeMonitor(const int32_t* source, int frames);
    void mixCaptureFile(int frames);
    void fillRecord(const int32_t* device, int frames, int at);
    bool readReceived(int32_t* destination, int channels, int frames);

    // Play-out entry: the monitor of the processed input, the gains of the
    // monitor and of the received audio, cross-talk compensation.
    void readMonitor(int32_t* block, int frames, int outputChannels);
    void readMonitorPart(int32_t* block, int frames, int outputChannels);
    void monitorGains(int32_t gains[2]) const;
    void receivedGains(int frames, int32_t gains[2]);
    void compensateCrossTalk(int32_t* block, int frames, int outputChannels) const;

    initlive* rec = nullptr;
    liveudp* receiver = nullptr;
    livemic* sender = nullptr;
    liveplay* player = nullptr;
    shoutlib* streamer = nullptr;
    ZEZOZ* sip = nullptr;

    // Keeps the capture entry out while the send format changes; what the
    // send path had when the hold began, to tell what the release changes.
    EngineGate sendGate;
    int32_t heldChannels = 0;

    // The encoder worker comes first: the feed refers to it.
    Threads worker;
    EncoderFeed feed{worker};
    // The send path's encoding entry; empty while there is no send path.
    BlockEncoder encoder{nullptr, nullptr};

    PreProcessor processing;
    MixLevels levels;
    EngineMeters meters;
    // Talk-back: the received audio is heard while the two are equal.
    std::atomic<int32_t> talkbackCount{-1};
    std::atomic<int32_t> talkbackLength{-1};

    int32_t options[OPTION_COUNT] = {};
    std::atomic<bool> sendFlag{false};  // the capture entry's last `send`, read by the play-out entry
    bool playRun = false;
    int32_t noAudioCount = 0;
    int32_t alertCount = 0;
    int32_t monitorLatency = 0;
    DtmfTones tones;

    // Working buffers of the capture and play-out entries.
    int32_t* monitorRing = nullptr;
    int32_t* receivedRing = nullptr;
    int32_t* recordBuffer = nullptr;
    int32_t* playoutCopy = nullptr;
    int32_t* fileScratchA = nullptr;
    int32_t* fileScratchB = nullptr;
    int32_t* sendDelayRing = nullptr;
    int32_t sendDelayWrite = 0;

    // Capture entry state: the device block of the current call, the stream
    // being built, the PFL sum, the routing table (the caller's), the
    // auxiliary input with its buffers and the delay that lines the device
    // input up with it.
    int32_t* currentInput = nullptr;
    int32_t* streamBuffer = nullptr;
    int32_t* pflBuffer = nullptr;
    int32_t* receivedScratch = nullptr;
    std::atomic<const int32_t*> inputRouting{nullptr};
    AuxInput aux;
    int32_t* auxBuffer = nullptr;
    int32_t* auxMixBuffer = nullptr;
    int32_t* auxDelayRing = nullptr;
    delayconf auxDelay{};
    // The headphone monitor: frames of the processed input written here,
    // read by the play-out entry; each side writes only its own position.
    std::atomic<int32_t> monitorWrite{-1};
    std::atomic<int32_t> monitorRead{0};
    // The play-out queue: decoded buffers taken from the receive path,
    // oldest at playRead; playOffset samples of it are played already.
    WavBuf* playQueue[PLAY_QUEUE_ENTRIES] = {};
    int32_t playRead = 0;
    int32_t playWrite = 0;
    int32_t playOffset = 0;
    // The received audio for recording (RECEIVED_RING_FRAMES frames of the
    // output device's channels), filled as buffers are taken.
    // The output thread writes receivedWrite, the input thread receivedRead.
    std::atomic<int32_t> receivedWrite{-1};
    std::atomic<int32_t> receivedRead{0};
    int32_t receivedSync = 0;

    RecordBlock recordBlock = {};
    char codecConfigText[CODEC_CONFIG_TEXT] = {};
};
