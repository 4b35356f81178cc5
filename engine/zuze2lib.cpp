/*
 * Runs one engine body around a single initlive record and routes each outside call to the part
 * that handles it: send path, receive path, encoder worker, file player, streaming client or SIP
 * agent. Init stores the record pointer and builds these parts, and later calls work through that
 * pointer, so the record must outlive its use here. Captured audio goes through the feed to the
 * worker or is encoded inline, both through the same encoder pair that startSender sets. Restarts
 * follow one order: stop the worker, close or replace the paths, start the sender, then arm the
 * worker. Methods that need a missing part do nothing or return a fixed value.
 */
#include "zuze2lib.h"

#include <cstring>

#include "CodecId.h"
#include "Limiter.h"
#include "StationProfile.h"
#include "StationProtocol.h"
#include "TraceL.h"
#include "ZEZOZ.h"
#include "ZeroedPages.h"
#include "eXosip2.h"
#include "livemic.h"
#include "liveplay.h"
#include "liveudp.h"
#include "shoutlib.h"

namespace {

// Stands in for a networkRate below 1 in applyRecordDefaults.
constexpr int32_t kDefaultNetworkRate = 48000;
constexpr int32_t kDefaultBitrate = 64000;
// The option store's defaults: SIP DNS cache, SIP re-INVITE and the "LS"
// statistics extension are on, everything else off.
constexpr int kOptionsOnByDefault[] = {OPTION_SIP_DNS_CACHE, OPTION_SIP_REINVITE,
                                       OPTION_STATS_EXTENSION};
// Until the engine knows its input device, option 9 converts at this rate.
constexpr int32_t kFallbackInputRate = 48000;
// Talk-back: the received audio stays muted for the fixed jitter buffer plus
// this long after the microphone closes, so the station's delayed return of
// the user's own voice is not heard.
constexpr int32_t kTalkbackTailMs = 250;
// SetTalkback takes only the low 16 bits of the record's jitterBuffer as milliseconds; a value of
// 0x10064 therefore counts as 100 ms.
constexpr int32_t kFixedJitterMask = 0xFFFF;
constexpr int32_t kMsPerSecond = 1000;

// These sizes are in bytes and must match between allocation, clearing and freeing, because
// FreeZeroedPages and ClearZeroedPages are told the size by the caller.
constexpr size_t kWorkBufferBytes = sizeof(int32_t) * WORK_BUFFER_SAMPLES;
constexpr size_t kRecordBufferBytes = sizeof(int32_t) * RECORD_BUFFER_SAMPLES;
constexpr size_t kAuxBufferBytes = sizeof(int32_t) * AUX_BUFFER_SAMPLES;
constexpr size_t kDelayRingBytes = sizeof(int32_t) * DELAY_RING_SAMPLES;

int32_t* newBuffer(size_t bytes) { return static_cast<int32_t*>(AllocateZeroedPages(bytes)); }
int32_t* newWorkBuffer() { return newBuffer(kWorkBufferBytes); }
void freeWorkBuffer(int32_t* buffer) { FreeZeroedPages(buffer, kWorkBufferBytes); }

// Decides whether setOption writes to the options array. The listed options are handed on but not
// kept, and the range test keeps the index inside the array: OPTION_COUNT itself is already
// refused.
bool isStoredOption(int option) {
    switch (option) {
        case OPTION_ANSWER_FORMAT:
        case OPTION_UNUSED:
        case OPTION_SSRC_FILTER:
        case OPTION_JITTER_BUFFER:
        case OPTION_SIP_USE_PEER:
            return false;
        default:
            return option >= 0 && option < OPTION_COUNT;
    }
}

// Options the SIP agent keeps; those it takes when it is created, in order.
bool isSipAgentOption(int option) {
    // OPTION_ANSWER_FORMAT and OPTION_SIP_USE_PEER are in this list but are not stored, so they
    // reach only an agent that exists when they are given.
    switch (option) {
        case OPTION_SIP_TRANSPORT:
        case OPTION_SIP_IPV6:
        case OPTION_SIP_RESERVED:
        case OPTION_ANSWER_FORMAT:
        case OPTION_SIP_DSCP:
        case OPTION_SIP_NAPTR_SRV:
        case OPTION_SIP_SESSION_TIMER:
        case OPTION_SIP_DNS_CACHE:
        case OPTION_SIP_REINVITE:
        case OPTION_SIP_CLEAR_MODE:
        case OPTION_SIP_USE_PEER:
            return true;
        default:
            return false;
    }
}

// Replayed from the options array to every new agent. The answer format is missing here because
// createSipAgentForProtocol derives it from the station instead.
constexpr int kSipAgentStartOptions[] = {
    OPTION_SIP_TRANSPORT, OPTION_SIP_IPV6,      OPTION_SIP_RESERVED, OPTION_SIP_DSCP,      OPTION_SIP_NAPTR_SRV,
    OPTION_SIP_SESSION_TIMER, OPTION_SIP_DNS_CACHE, OPTION_SIP_REINVITE, OPTION_SIP_CLEAR_MODE};

// Option 4 for a new agent: answer in the caller's format unless the
// station forces its own.
constexpr int kAnswerInCallersFormat = SIP_CODEC_MODE_FOLLOW;
constexpr int kAnswerInStationFormat = SIP_CODEC_MODE_OWN_FORMAT;

// For these protocols ConnectOn returns 0 and ConnectOff returns the protocol number, both without
// touching a stream client, agent or sender.
bool isExternalProtocol(int protocol) { return protocol == PROTOCOL_SRT_TX || protocol == PROTOCOL_SRT_RX; }

// Selects the event half of the status word that GetStatus splits.
constexpr uint32_t kLowHalf = 0xFFFF;

}  // namespace

// The audio buffers are allocated once here and live as long as the object; restarts only clear
// them. auxDelay.ring and recordBlock.data are second pointers to auxDelayRing and recordBuffer,
// so the destructor frees that memory once, through the latter two.
zuze2lib::zuze2lib() {
    for (int option : kOptionsOnByDefault) options[option] = 1;
    InitLimiter();
    monitorRing = newWorkBuffer();
    receivedRing = newWorkBuffer();
    recordBuffer = newBuffer(kRecordBufferBytes);
    playoutCopy = newWorkBuffer();
    fileScratchA = newWorkBuffer();
    fileScratchB = newWorkBuffer();
    sendDelayRing = newBuffer(kDelayRingBytes);
    streamBuffer = newWorkBuffer();
    pflBuffer = newWorkBuffer();
    receivedScratch = newWorkBuffer();
    auxBuffer = newBuffer(kAuxBufferBytes);
    auxMixBuffer = newWorkBuffer();
    auxDelayRing = newBuffer(kDelayRingBytes);
    auxDelay.ring = auxDelayRing;
    recordBlock.data = recordBuffer;
}

zuze2lib::~zuze2lib() {
    // Exit parks the worker and deletes the paths and the player before the buffers below are
    // released.
    Exit();
    freeWorkBuffer(monitorRing);
    freeWorkBuffer(receivedRing);
    FreeZeroedPages(recordBuffer, kRecordBufferBytes);
    freeWorkBuffer(playoutCopy);
    freeWorkBuffer(fileScratchA);
    freeWorkBuffer(fileScratchB);
    FreeZeroedPages(sendDelayRing, kDelayRingBytes);
    freeWorkBuffer(streamBuffer);
    freeWorkBuffer(pflBuffer);
    freeWorkBuffer(receivedScratch);
    FreeZeroedPages(auxBuffer, kAuxBufferBytes);
    freeWorkBuffer(auxMixBuffer);
    FreeZeroedPages(auxDelayRing, kDelayRingBytes);
}

// What an encoder restart clears: the monitor, both recording blocks, the
// file-playback scratch buffers and the send delay.
void zuze2lib::clearSentSideBuffers() {
    ClearZeroedPages(monitorRing, kWorkBufferBytes);
    ClearZeroedPages(recordBuffer, kRecordBufferBytes);
    ClearZeroedPages(playoutCopy, kWorkBufferBytes);
    ClearZeroedPages(fileScratchA, kWorkBufferBytes);
    ClearZeroedPages(fileScratchB, kWorkBufferBytes);
    ClearZeroedPages(sendDelayRing, kDelayRingBytes);
    // The write position goes back together with the ring, so the delay starts from silence at
    // slot 0.
    sendDelayWrite = 0;
}

// Brings the rings, delays and play queue to their starting state; Init and ReInit call it while
// the worker is stopped.
void zuze2lib::InitAsio() {
    clearSentSideBuffers();
    ClearZeroedPages(receivedRing, kWorkBufferBytes);
    ClearZeroedPages(auxDelayRing, kDelayRingBytes);
    aux.Reset();
    auxDelay.channels = rec ? rec->inputDeviceChannels : 0;
    auxDelay.delayFrames = AUX_DELAY_FRAMES;
    auxDelay.writePos = 0;
    monitorRead.store(0, std::memory_order_relaxed);
    // The release store comes after the read position is reset, so a thread that acquires the -1
    // also sees the read position at 0.
    monitorWrite.store(-1, std::memory_order_release);
    resetReceivedRing();
    emptyPlayQueue();
}

// Needs a station in the record, which Init checks. Values are taken over as they are, zeros
// included; applyRecordDefaults runs afterwards and replaces the ones that cannot be used.
void zuze2lib::copyStationFields() {
    StationProfile* s = rec->station;
    rec->qos = s->qos;
    rec->frames = s->frames;
    rec->returnChannels = s->reqChannels;
    rec->returnBitrate = s->reqBitrate;
    rec->returnRate = s->reqSampleRate;
    rec->protocol = s->protocol;
    rec->server = s->server;
    rec->codec = s->encoder;
    rec->bitrate = s->bitrate;
    // A negative channel count becomes mono here, while 0 passes through and becomes 1 in
    // applyRecordDefaults.
    rec->channels = s->channels < 0 ? 1 : s->channels;
    rec->ptime = s->ptime;
    rec->opusCbr = s->opusCbr;
    rec->networkRate = s->sampleRate;
    // When the station has its own user, the record's SIP server is emptied and its display name
    // dropped, so the default account's values are not mixed with the station's login.
    if (!StationUsesDefaultUser(*s)) {
        rec->user = s->user;
        rec->password = s->password;
        if (rec->sipServer) rec->sipServer[0] = 0;
        rec->displayName = nullptr;
    }
    rec->mount = s->mount;
    rec->description = s->description;
    // An empty stream title falls back to the station name.
    rec->streamTitle = s->streamTitle[0] ? s->streamTitle : s->name;
    rec->jitterBuffer = static_cast<int32_t>(s->jitterBuffer);
    rec->compBitrate = s->compBitrate;
    rec->compCodec = s->compCodec;
    rec->compMode = s->compMode;
    rec->stunServer = s->stunServer;
    rec->sdpAttributes = s->sdpAttributes;
    rec->webcode = s->webcode;
}

// Runs after the station copy so that it catches unusable values from either source. The return
// codec is reset in any case, not only when it is out of range.
void zuze2lib::applyRecordDefaults() {
    rec->returnCodec = kNoReturnCodec;
    if (rec->networkRate < 1) rec->networkRate = kDefaultNetworkRate;
    if (rec->channels < 1) rec->channels = 1;
    if (rec->bitrate < 1) rec->bitrate = kDefaultBitrate;
}

void zuze2lib::freeBlockBuffer() { feed.Free(); }

// The input processing belongs to the send path and is set up with it: no
// filters, 0 dB, clip indicators cleared.
void zuze2lib::startInputProcessing() { processing.Start(rec); }

// Starts or re-arms the worker for the record's codec, then gives the feed
// a fresh block buffer and the choice of worker or inline encoding. A send
// path that encodes nothing ("No encoding") is handed no blocks: the feed
// collects nothing for it.
void zuze2lib::armWorker() {
    // worker.init copies the encoder pair, and blockFrames is set by the send path, so startSender
    // has to run before this.
    bool useWorker = worker.init(encoder, rec) == 1;
    // The product is formed in 64 bits so that the range test below sees the true value: 1152
    // frames of 2 channels give 2304 samples, while a result above INT32_MAX is passed on as 0.
    int64_t samples = rec->codec == CODEC_NO_ENCODING ? 0 : static_cast<int64_t>(rec->blockFrames) * rec->channels;
    feed.Arm(encoder, useWorker, samples > 0 && samples <= INT32_MAX ? static_cast<int>(samples) : 0);
}

void zuze2lib::resetMeters() {
    SetmicLevelTCs();
    SetudpLevelTCs();
    resetmiclevels();
    resetudplevels();
}

// Unity gains, play mode 1, empty PFL list, talk-back off, limiters cleared.
void zuze2lib::resetLevels() {
    levels.Reset();
    // -1 in both counters is the same state that SetTalkback leaves for a negative argument.
    talkbackLength.store(-1, std::memory_order_relaxed);
    talkbackCount.store(-1, std::memory_order_relaxed);
}

void zuze2lib::deleteStreamer() {
    if (!streamer) return;
    // The send path is detached first, so it holds no pointer to the client while that is stopped
    // and deleted.
    if (sender) sender->setStreamClient(nullptr);
    streamer->ShoutStop();
    delete streamer;
    streamer = nullptr;
}

void zuze2lib::deletePlayer() {
    delete player;
    player = nullptr;
    // Cleared with the player, so a player created later does not start out as running.
    playRun = false;
}

// The receive path is given the agent too, but Init and Exit replace or delete that path before
// they call this.
void zuze2lib::deleteSipAgent() {
    if (sender) sender->setSipAgent(nullptr);
    delete sip;
    sip = nullptr;
}

// An existing agent is kept. Since an agent hears of option changes only while it exists, a new
// one is brought up to date from the stored options before the send path learns of it.
void zuze2lib::createSipAgentForProtocol() {
    if (!StationProtocolIsSip(rec->protocol) || sip) return;
    sip = new ZEZOZ(rec);
    sip->sendPath = this;
    for (int option : kSipAgentStartOptions) sip->setOption(option, options[option]);
    const bool stationFormat = rec->station && rec->station->answerMode == STATION_ANSWER_FORCE_FORMAT;
    sip->setOption(OPTION_ANSWER_FORMAT, stationFormat ? kAnswerInStationFormat : kAnswerInCallersFormat);
    if (sender) sender->setSipAgent(sip);
}

void zuze2lib::createStreamerForProtocol() {
    if (StationProtocolFeedsServer(rec->protocol) && !streamer) streamer = new shoutlib(rec);
    // Called even when there is no client, so the send path then gets null rather than keeping an
    // earlier pointer.
    if (sender) sender->setStreamClient(streamer);
}

// The send path is kept over restarts: closed here, created on first use.
// The worker is stopped first, so no queued block is encoded meanwhile.
void zuze2lib::reuseSender() {
    worker.stop();
    if (sender)
        sender->Exit();
    else
        sender = new livemic();
    // The send path keeps reading these statistics, so a replaced receiver has to be in place
    // before this call; Init therefore runs replaceReceiver first.
    sender->setReceiver(receiver ? &receiver->statistics() : nullptr);
}

// The stored send-path options (option 17 as 0 while SIP clear mode is
// set), then the send path's Init (or, for a stream that goes on in
// another format, its Follow), which sets the record's blockFrames; the
// worker and the block feed then encode through it.
void zuze2lib::startSender(bool goesOn) {
    sender->setOption(OPTION_LP_FLAG, options[OPTION_LP_FLAG]);
    sender->setOption(OPTION_ENCODER_FLAGS, options[OPTION_ENCODER_FLAGS]);
    sender->setOption(OPTION_STATS_EXTENSION, options[OPTION_SIP_CLEAR_MODE] ? 0 : options[OPTION_STATS_EXTENSION]);
    sender->setOption(OPTION_DUPLICATE_DELAY, options[OPTION_DUPLICATE_DELAY]);
    if (goesOn)
        sender->Follow(rec);
    else
        sender->Init(rec);
    // The callback and its sender travel as one pair; armWorker hands the same pair to the worker
    // and the feed, so both ways of encoding end in the same send path.
    encoder = BlockEncoder{livemic::EncodeBlock, sender};
}

// Options the send path owns go to it as soon as they are given.
void zuze2lib::forwardToSender(int option, int value) {
    if (!sender) return;
    switch (option) {
        case OPTION_ENCODER_FLAGS:
        case OPTION_DUPLICATE_DELAY:
        case OPTION_LP_FLAG:
        case OPTION_MPEG_TS:
            sender->setOption(option, value);
            break;
        case OPTION_STATS_EXTENSION:
            sender->setOption(option, options[OPTION_SIP_CLEAR_MODE] ? 0 : value);
            break;
        case OPTION_SIP_CLEAR_MODE:
            // Turning clear mode on switches the extension off at once. The stored value of the
            // extension is left alone, and startSender weighs both options again.
            if (value) sender->setOption(OPTION_STATS_EXTENSION, 0);
            break;
        default:
            break;
    }
}

int zuze2lib::StreamStatus() const { return streamer ? streamer->ShoutStatus() : SHOUTLIB_IDLE; }

int zuze2lib::WatchStream() { return streamer ? streamer->ShoutWatch() : SHOUTLIB_IDLE; }

// Sets the engine up for a record, which must not be null. Stored options survive from earlier
// calls and are applied to the new parts.
int zuze2lib::Init(initlive* record) {
    rec = record;
    sendFlag.store(false, std::memory_order_relaxed);
    rec->receiveStatus = RECEIVE_RESET;
    rec->codecConfigText = codecConfigText;
    codecConfigText[0] = 0;

    if (rec->station) copyStationFields();
    applyRecordDefaults();

    // The receive path is replaced, the send path reused, and the file
    // source, streaming client and SIP agent are dropped before the sender
    // is initialised; the worker follows the sender. The worker stops
    // first: the send path reads the receive path's statistics.
    worker.stop();
    replaceReceiver();
    reuseSender();
    deletePlayer();
    deleteStreamer();
    deleteSipAgent();
    // Zeroed so that the block size armWorker reads comes from this sender start and not from an
    // earlier use of the record.
    rec->blockFrames = 0;
    startSender();
    startInputProcessing();
    armWorker();

    InitAsio();
    // Dividing the rate by 200 gives 5 ms worth of samples per channel: 240 at 48000. Without
    // decode-ahead the latency is 0.
    monitorLatency = rec->decodeAheadMs != 0 ? rec->inputRate / 200 : 0;

    resetMeters();
    resetLevels();
    playRun = false;
    createStreamerForProtocol();
    createSipAgentForProtocol();
    if (receiver) receiver->setSipAgent(sip);

    rec->receiveStatus = RECEIVE_RESET;
    noAudioCount = 0;
    return 0;
}

// Restarts with the same record. Unlike Init it keeps the receive path, the SIP agent and the
// levels, and the receive path only restarts its payload handling. The result is the agent's, or 0
// without one.
int zuze2lib::ReInit() {
    if (!rec) return 0;
    worker.stop();
    deletePlayer();
    deleteStreamer();
    reuseSender();
    startInputProcessing();
    InitAsio();
    rec->receiveStatus = RECEIVE_RESET;
    noAudioCount = 0;
    startSender();
    armWorker();
    createStreamerForProtocol();
    resetMeters();
    if (receiver) receiver->ReInitPayload();
    return sip ? sip->initCallUserData() : 0;
}

// Restarts the sent side only: the streaming client, file player and received audio stay. With an
// agent the result is the agent's; otherwise 1 means the worker encodes and 0 means inline
// encoding.
int zuze2lib::RestartEncoder() {
    if (!rec) return feed.workerUsed() ? 1 : 0;
    worker.stop();
    clearSentSideBuffers();
    reuseSender();
    startSender();
    startInputProcessing();
    noAudioCount = 0;
    resetmiclevels();
    armWorker();
    if (sip) return sip->initCallUserData();
    return feed.workerUsed() ? 1 : 0;
}

// First half of a pair with release. The gate closes before the worker is parked, and the channel
// count is remembered so that release can tell whether the layout changed in between.
void zuze2lib::hold() {
    sendGate.close();
    worker.stop();
    heldChannels = rec ? rec->channels : 0;
}

// The stream's channels decide the capture's layout: when they change, the
// sent side's buffers start empty and the input processing takes the new
// count (its gains kept).
void zuze2lib::release() {
    if (rec && sender) {
        if (rec->channels != heldChannels) {
            clearSentSideBuffers();
            processing.Follow(rec);
        }
        startSender(true);
        armWorker();
    }
    // Opened last, once the sender and worker are set for the new format; it also opens when there
    // is no record or sender, so a hold is always undone.
    sendGate.open();
}

// The received-side counterpart of RestartEncoder; the sender and worker keep running.
void zuze2lib::RestartDecoder() {
    if (rec) rec->receiveStatus = RECEIVE_RESET;
    if (receiver) receiver->ReInitPayload();
    resetudplevels();
    noAudioCount = 0;
    emptyPlayQueue();
}

// The worker is stopped (its thread joined) before the send path goes.
int zuze2lib::Exit() {
    freeBlockBuffer();
    deletePlayer();
    // stop parks the thread and returns once it has left the send path, which makes the delete
    // below possible. The thread itself ends with the worker's destructor.
    worker.stop();
    // The send path was given a pointer to this path's statistics, so the worker must be parked
    // before the receiver goes.
    deleteReceiver();
    encoder = BlockEncoder{nullptr, nullptr};
    delete sender;
    sender = nullptr;
    deleteStreamer();
    deleteSipAgent();
    return 0;
}

// An option goes to the live agent and receive path first, whether or not it is stored. Options
// that are not stored end here and never reach the send path.
void zuze2lib::setOption(int option, int value) {
    if (sip && isSipAgentOption(option)) sip->setOption(option, value);
    forwardToReceiver(option, value);
    if (!isStoredOption(option)) return;
    switch (option) {
        case OPTION_MONITOR_LATENCY: {
            // Turns milliseconds into samples at the input rate, in 64 bits to avoid overflow: 20
            // ms at 48000 gives 960. The stored number is the converted one, so a later change of
            // rate does not alter it.
            int64_t rate = rec ? rec->inputRate : kFallbackInputRate;
            options[option] = static_cast<int32_t>(static_cast<int64_t>(value) * rate / 1000);
            monitorLatency = options[option] > 0 ? options[option] : 0;
            break;
        }
        case OPTION_SEND_DELAY:
            // Values outside 1 to SEND_DELAY_LIMIT - 1 are stored as 0.
            options[option] = (value >= 1 && value < SEND_DELAY_LIMIT) ? value : 0;
            break;
        default:
            options[option] = value;
            break;
    }
    // Comes after storing, though the sender gets the value as given, not the stored form.
    forwardToSender(option, value);
}

void zuze2lib::forwardToReceiver(int option, int value) {
    if (!receiver) return;
    // The SSRC filter and jitter buffer are not stored, so without a receive path these two are
    // dropped.
    if (option == OPTION_NO_AUDIO_TIMEOUT || option == OPTION_SSRC_FILTER || option == OPTION_JITTER_BUFFER)
        receiver->setOption(option, value);
}

int zuze2lib::storedOption(int option) const {
    return option >= 0 && option < OPTION_COUNT ? options[option] : 0;
}

int zuze2lib::GetCurrentJitterBuffer() const {
    // The receive path's own setting wins, since setOption can change it without touching the
    // record.
    if (receiver) return receiver->jitterSetting();
    return rec ? rec->jitterBuffer : 0;
}

bool zuze2lib::TakesPayloadType(int payloadType) const {
    return receiver && receiver->takesPayloadType(payloadType);
}

int zuze2lib::ReceiveUDP(uint8_t* datagram, int length) {
    // Without a receive path this returns -1, whereas ReceiveUDPV returns 0.
    return receiver ? receiver->ReceiveUDP(datagram, length) : -1;
}

int zuze2lib::ReceiveUDPV(uint8_t* datagram, int length) {
    return receiver ? receiver->ReceiveUDPV(datagram, length) : 0;
}

void zuze2lib::CheckUDPioRecv() {
    if (receiver) receiver->CheckUDPioRecv();
}

// Starts the connection in the way the protocol needs. A negative result from the agent is passed
// on; SIP without an agent gives -1.
int zuze2lib::ConnectOn() {
    if (!rec) return 0;
    if (StationProtocolIsSip(rec->protocol)) {
        if (!sip) return -1;
        const int result = sip->Connect();
        if (result < 0) return result;
        // Port 0 stays until GetStatus or TakeCall copies a negotiated call into the record.
        rec->call.stream[0].port = 0;
        TraceL(TRACE_INFO, "ZEZOZ connect on,sendaddress=%s,sendport=%d", rec->call.stream[0].address,
               rec->call.stream[0].port);
        return 0;
    }
    if (isExternalProtocol(rec->protocol)) return 0;
    // Protocols that are neither SIP nor external begin with -1 for stream 0 and 0 for stream 1.
    rec->call.stream[0].port = -1;
    rec->call.stream[1].port = 0;
    if (StationProtocolFeedsServer(rec->protocol)) return streamer ? streamer->ShoutStart() : SHOUTLIB_SETUP_FAILED;
    return 0;
}

int zuze2lib::ConnectOff() {
    if (!rec) return 0;
    TraceL(TRACE_INFO, "Connect Off, protocol=%d", rec->protocol);
    // The result depends on the branch: the agent's, the client's or the sender's, or the protocol
    // number when SIP has no agent.
    if (StationProtocolIsSip(rec->protocol)) return sip ? sip->ConnectOff() : rec->protocol;
    if (isExternalProtocol(rec->protocol)) return rec->protocol;
    if (streamer) return streamer->ShoutStop();
    TraceL(TRACE_INFO, "Sending rtp stop");
    return sender ? sender->SendRTPStopMsg() : 0;
}

int zuze2lib::Register() { return sip ? sip->Register() : -1; }

void zuze2lib::CallOff() {
    if (sip) sip->CallOff();
}

void zuze2lib::CallDecline() {
    if (sip) sip->CallDecline();
}

int zuze2lib::GetStatus(char* displayName, size_t displayNameSize, char* eventText, size_t eventTextSize,
                        char* remoteUser, size_t remoteUserSize) {
    // The texts are emptied before the first return, so a caller that gets -1 reads empty strings.
    // A null pointer or zero size is skipped.
    if (displayName && displayNameSize) displayName[0] = 0;
    if (eventText && eventTextSize) eventText[0] = 0;
    if (remoteUser && remoteUserSize) remoteUser[0] = 0;
    if (!rec || !StationProtocolIsSip(rec->protocol) || !sip) return -1;
    const int word = sip->GetStatus(displayName, displayNameSize, eventText, eventTextSize, remoteUser,
                                    remoteUserSize);
    // The event is the low 16 bits read as signed: a word of 0x00030005 gives 5, and 0x0003FFFF
    // gives -1. The caller still receives the whole word.
    const int event = static_cast<int16_t>(word & kLowHalf);
    // Only these three events bring a new negotiated call into the record; others leave its
    // addresses and ports alone.
    if (event == EXOSIP_CALL_INVITE || event == EXOSIP_CALL_REINVITE || event == EXOSIP_CALL_ANSWERED)
        rec->call = sip->negotiatedCall;
    return word;
}

int zuze2lib::TakeCall() {
    if (!sip || !rec) return -1;
    const sipcall* call = sip->TakeCall();
    // A null call or a negative port for stream 0 counts as no call, and the record keeps what it
    // had.
    if (!call || call->stream[0].port < 0) return -1;
    rec->call = *call;
    TraceL(TRACE_INFO, "ZEZOZ take call,sendaddress=%s,sendport=%d", rec->call.stream[0].address,
           rec->call.stream[0].port);
    return 0;
}

void zuze2lib::SetSubscriptionNames(const char* const* names, int count) {
    if (sip) sip->SetSubscriptionNames(names, count);
}

int zuze2lib::getPresence(presence** table) {
    // Set to null first, so the caller has a defined pointer when there is no agent.
    if (table) *table = nullptr;
    return sip ? sip->getPresence(table) : 0;
}

// The pointer leads into the agent, so it is valid only until Init or Exit deletes that agent.
SIPMessage* zuze2lib::GetSIPMesssage() { return sip ? &sip->lastMessage : nullptr; }

int zuze2lib::SipCallableAddress(char* host, size_t size) {
    if (host != nullptr && size > 0) host[0] = '\0';
    return sip ? sip->CallableAddress(host, size) : 0;
}

int zuze2lib::SendSIPMesssage(SIPMessage* message) {
    if (!sip || !sip->messenger || !message) return 0;
    return sip->SendSIPMesssage(*message);
}

// Reuses an existing player and leaves it stopped; PlayRun has to follow to start it.
void zuze2lib::PlayInit(initplay request) {
    playRun = false;
    if (!player) player = new liveplay();
    player->Init(request, rec);
}

void zuze2lib::PlayRun(bool run) {
    playRun = run;
    if (player) player->SetRunning(run);
}

void zuze2lib::PlayAddBuf(WavBuf* buffer) {
    // Buffers handed over before PlayInit has created a player are ignored.
    if (player && buffer) player->AddBuffer(buffer);
}

int zuze2lib::PlayCheck(bool peek) { return player ? player->CheckBuffers(peek) : 0; }

initplay* zuze2lib::PlayStatus() { return player ? player->Status() : nullptr; }

int zuze2lib::ReceiveAudio(int32_t* samples, int frames) {
    if (!rec) return 0;
    // The channel count comes from the record on each call, so the feed follows a format change
    // made between hold and release.
    return feed.ReceiveAudio(samples, frames, rec->channels);
}

int zuze2lib::ReceiveAudioInThread(int32_t* block) { return feed.ReceiveAudioInThread(block); }

void zuze2lib::PreProcess(int32_t* source, int frames, int32_t* destination) {
    processing.PreProcess(source, frames, destination);
}

void zuze2lib::ChannelProcess(int32_t* source, int frames, int32_t* destination) {
    processing.StereoToMono(source, frames, destination);
}

void zuze2lib::SetInputGain(double left, double right) { processing.SetInputGain(left, right); }

void zuze2lib::InitProcessing(InputEQ eq, double left, double right, OutputProcessing p) {
    // The same input setting goes to two places: the levels take it for cross-talk, the input
    // processing for its filters.
    levels.SetXtalk(eq);
    processing.InitPreProcessing(eq, left, right, p);
}

void zuze2lib::SetPFLs(const int32_t* list, double dB) { levels.SetPFLs(list, dB); }
void zuze2lib::SetCUELevel(double dB) { levels.SetCUELevel(dB); }
void zuze2lib::SetHPLevel(double left, double right) { levels.SetHPLevel(left, right); }
void zuze2lib::SetRecordLevel(double left, double right) { levels.SetRecordLevel(left, right); }

void zuze2lib::SetPlayLevel(double left, double right, PLAYFILE_HPMODE mode) {
    levels.SetPlayLevel(left, right, mode);
}

// The output thread counts talkbackCount up to talkbackLength; the length
// is set first, so that it never sees the new count against the old length.
void zuze2lib::SetTalkback(int talkback) {
    // An open microphone sets count 0 against length 1. Closing it starts a tail at count 1: with
    // 100 ms of fixed jitter buffer at 48000, the length is (100 + 250) * 48000 / 1000 = 16800.
    // Without a record the rate is 0 and so is the length.
    processing.SetTalkback(talkback);
    int32_t count = -1;
    int32_t length = -1;
    if (talkback > 0) {
        count = 0;
        length = 1;
    } else if (talkback == 0) {
        int64_t fixedMs = rec ? (rec->jitterBuffer & kFixedJitterMask) : 0;
        int64_t rate = rec ? rec->outputRate : 0;
        count = 1;
        length = static_cast<int32_t>((fixedMs + kTalkbackTailMs) * rate / kMsPerSecond);
    }
    talkbackLength.store(length, std::memory_order_relaxed);
    // The release store publishes the length written just before to a thread that acquires this
    // count.
    talkbackCount.store(count, std::memory_order_release);
}

void zuze2lib::SetmicLevelTCs() {
    if (rec) meters.SetmicLevelTCs(rec->inputRate, rec->levelTc1Ms, rec->levelTc2Ms);
}

void zuze2lib::SetudpLevelTCs() {
    if (rec)
        meters.SetudpLevelTCs(rec->outputRate, rec->outputDeviceChannels, rec->levelTc1Ms,
                              rec->levelTc2Ms);
}

void zuze2lib::resetmiclevels() { meters.resetmiclevels(); }
void zuze2lib::resetudplevels() { meters.resetudplevels(); }

void zuze2lib::CalcUDPLevel(const int32_t* samples, int frames) {
    if (rec) meters.CalcUDPLevel(samples, rec->outputDeviceChannels, frames);
}

void zuze2lib::GetExtMicLevel(int32_t* peaks, int32_t* levels) { meters.GetExtMicLevel(peaks, levels); }
void zuze2lib::GetExtAuxLevel(int32_t* peaks, int32_t* levels) { meters.GetExtAuxLevel(peaks, levels); }

void zuze2lib::GetExtNetOutLevel(int32_t* peaks, int32_t* levels) {
    int32_t clipIndicator[METER_CHANNELS];
    // Clip indicators are kept by the input processing, not by the meters, so they are collected
    // per channel and passed along.
    for (int c = 0; c < METER_CHANNELS; ++c) clipIndicator[c] = processing.clipHold(c);
    meters.GetExtNetOutLevel(peaks, levels, clipIndicator);
}

void zuze2lib::GetExtUDPLevel(int32_t* peaks, int32_t* levels) { meters.GetExtUDPLevel(peaks, levels); }

void zuze2lib::GetConnectionQuality(ConnectionQuality* remote, ConnectionQuality* local) {
    // Works without a receive path or record too: the fill then gets null statistics, the reset
    // state and codec 0.
    const ReceiveStatistics* stats = receiver ? &receiver->statistics() : nullptr;
    FillConnectionQuality(stats, rec ? rec->receiveStatus : RECEIVE_RESET, rec ? rec->codec : 0,
                          remote, local);
}
