// The receive path's life cycle, options, receive status and statistics.
#include "liveudp.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "LibOption.h"
#include "StationProfile.h"
#include "StreamToken.h"
#include "TraceL.h"

namespace {

constexpr int32_t kStatusMask = 7;
constexpr int32_t kLongGapMs = 501;
constexpr int32_t kFixedMask = 0xFFFF;
constexpr int kMaxShift = 16;
constexpr int32_t kVideoWindowMs = 1000;
constexpr int64_t kBitsPerByte = 8;  // bits per ms are kbit/s
constexpr int kVideoTimestampOffset = 4;
constexpr int kMinRtpBytes = 12;

uint64_t monotonicUs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

liveudp::liveudp(initlive* record) : engine(record) {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    startUs = monotonicUs();
    lastBlockFrames = 1024;
    protocol = record->protocol;
    outputChannels = record->outputDeviceChannels > 0 ? record->outputDeviceChannels : 1;
    outputRate = record->outputRate;
    takeJitterSetting(record->jitterBuffer);
    dynLatencyUs = 0;
    keyTokenDecoder();
    demux.Reset();
    slots.Reset();
    std::memset(playedSeq, 0, sizeof(playedSeq));
    statusSetMs = nowMs();
    statusLatched = false;
    if ((statusWord()) != RECEIVE_NO_AUDIO) {
        setStatusWord(RECEIVE_RESET);
        gapSinceMs = 0;
    }
    // The record's returnRate keeps the station's requested rate until a
    // stream is received.
    __atomic_and_fetch(&engine->receiverStatus, ~RECEIVER_NEW_STREAM, __ATOMIC_RELAXED);
    publishStatistics();
}

liveudp::~liveudp() {
    std::lock_guard<std::mutex> lock(slotMutex);
    AllMPDecExit();
    tokenDecoder.clear();
}

// The record's jitter word: fixed ms in the low 16 bits (unsigned),
// maximum of the dynamic part in the high 16 bits (with sign).
void liveudp::takeJitterSetting(int32_t value) {
    fixedJitterMs = value & kFixedMask;
    maxJitterMs = static_cast<int16_t>(static_cast<uint32_t>(value) >> kMaxShift);
}

int liveudp::jitterSetting() const {
    return static_cast<int>((static_cast<uint32_t>(maxJitterMs) << kMaxShift) | (static_cast<uint32_t>(fixedJitterMs) & kFixedMask));
}

// The token key comes from the station's web code, derived exactly as the
// send path derives its keys from a stream key, so both ends agree. The
// filter is on when the station asks for it.
void liveudp::keyTokenDecoder() {
    char key[WEBCODE_KEY_CHARS + 1] = {};
    if (engine->webcode) std::strncpy(key, engine->webcode, WEBCODE_KEY_CHARS);
    KeyStreamTokenScrambler(tokenDecoder, key[0] ? key : nullptr);
    filterOnToken = engine->station && engine->station->filterOnPassword;
    tokenSeen = false;
    tokenSsrc = 0;
}

void liveudp::setOption(int option, int value) {
    switch (option) {
        case OPTION_NO_AUDIO_TIMEOUT:
            noAudioTimeout = value;
            break;
        case OPTION_SSRC_FILTER:
            ssrcFilter = value;
            break;
        case OPTION_JITTER_BUFFER: {
            std::lock_guard<std::mutex> lock(slotMutex);
            latencyCounter = 2 * packetRate;
            const int newFixed = value & kFixedMask;
            if (decoderKind >= 0 && newFixed > fixedJitterMs) {
                int n = static_cast<int>(static_cast<int64_t>(newFixed - fixedJitterMs) * packetRate / 1000);
                if (n >= 1) slots.InsertDummies(n);
            }
            takeJitterSetting(value);
            publishStatistics();
            break;
        }
        default:
            break;
    }
}

int liveudp::ResetReceiver(int reason) {
    TraceL(TRACE_DEBUG, "ResetReceiver :%d", reason);
    slots.Reset();
    std::memset(playedSeq, 0, sizeof(playedSeq));
    return 0;
}

void liveudp::ReInitPayload() {
    std::lock_guard<std::mutex> lock(slotMutex);
    AllMPDecExit();
    adtsCrc = false;
    ssrcFilter = 0;
    jitter.seqErrors = 0;
    lostPackets = 0;
    peerStatB = -1;
    peerStatA = 0;
    jitter.lastArrivalUs = 0;
    dupCount = dupCountdown = dupLastWindow = 0;
    dupWatch = -1;
    newStream = prebuffering = true;
    decodeRequest = playStarting = false;
    decodeAhead = latencyPackets = 3;
    readyCount = latencyCounter = 0;
    packetRate = 20;
    pseudoSeq = 0;
    avgFrames = 1024;
    rxChannels = 1;
    decodedFlag = 0;
    keyTokenDecoder();
    takeJitterSetting(engine->jitterBuffer);
    outputRate = engine->outputRate;
    dynLatencyUs = 0;
    srcPending = 0;
    transportStream = false;
    demux.Reset();
    ResetReceiver(1);
    statusSetMs = nowMs();
    statusLatched = false;
    engine->expectedSsrc = 0;
    __atomic_store_n(&engine->receiveStatus, 0, __ATOMIC_RELAXED);
    __atomic_and_fetch(&engine->receiverStatus, ~RECEIVER_NEW_STREAM, __ATOMIC_RELAXED);
    setStatusWord(RECEIVE_RESET);
    gapSinceMs = 0;
    std::memset(lastBlock, 0, sizeof(lastBlock));
    pool.InitWavBuf();
    publishStatistics();
}

uint64_t liveudp::nowUs() {
    uint64_t now = monotonicUs();
    if (now < startUs) startUs = now;
    return now - startUs;
}

int liveudp::nowMs() const {
    uint64_t now = monotonicUs();
    return now < startUs ? 0 : static_cast<int>((now - startUs) / 1000);
}

int liveudp::statusWord() const { return __atomic_load_n(&engine->receiveStatus, __ATOMIC_RELAXED) & kStatusMask; }

void liveudp::setStatusWord(int status) {
    int32_t old = __atomic_load_n(&engine->receiveStatus, __ATOMIC_RELAXED);
    int32_t word;
    do {
        word = (old & ~kStatusMask) | (status & kStatusMask);
    } while (!__atomic_compare_exchange_n(&engine->receiveStatus, &old, word, true, __ATOMIC_RELAXED,
                                          __ATOMIC_RELAXED));
}

void liveudp::SetError(int status) {
    const int current = statusWord();
    const int now = nowMs();
    if (status == RECEIVE_RESET && current == RECEIVE_NO_AUDIO) return;
    if (status == RECEIVE_FLOWING && statusLatched) {
        int diff = now - statusSetMs;
        if (diff < RECEIVE_STATUS_HOLD_MS) {
            TraceL(TRACE_DEBUG, "diff=%d", diff);
            return;
        }
        setStatusWord(RECEIVE_FLOWING);
        statusLatched = false;
        gapSinceMs = 0;
        return;
    }
    if (status == RECEIVE_DECODE_GAP && statusLatched) {
        if (gapSinceMs == 0) gapSinceMs = now > 0 ? now : 1;
        setStatusWord(now - gapSinceMs >= kLongGapMs ? RECEIVE_LONG_GAP : RECEIVE_DECODE_GAP);
        statusSetMs = now;
        statusLatched = true;
        return;
    }
    setStatusWord(status);
    const bool latched = status == RECEIVE_DECODE_GAP || status == RECEIVE_BUFFERING || status == RECEIVE_LONG_GAP;
    if (latched) statusSetMs = now;
    statusLatched = latched;
    if (status != RECEIVE_DECODE_GAP && status != RECEIVE_LONG_GAP) gapSinceMs = 0;
}

int liveudp::ReceiveUDPV(uint8_t* data, int length) {
    if (!data || length < kMinRtpBytes) return 0;
    videoTimestamp = (static_cast<uint32_t>(data[kVideoTimestampOffset]) << 24) |
                     (static_cast<uint32_t>(data[kVideoTimestampOffset + 1]) << 16) |
                     (static_cast<uint32_t>(data[kVideoTimestampOffset + 2]) << 8) | data[kVideoTimestampOffset + 3];
    const int64_t now = nowMs();
    // The first datagram starts the clock. A window holds what arrived after
    // its start, and closes with the first datagram a second or more later;
    // its bytes are divided by its own length, so a sparse stream, whose
    // window runs well past the second, is not overstated.
    if (!videoClockRunning) {
        videoClockRunning = true;
        videoClockMark = now;
        return length;
    }
    videoBytes += length;
    const int64_t elapsedMs = now - videoClockMark;
    if (elapsedMs >= kVideoWindowMs) {
        engine->receivedKbps = static_cast<int32_t>(static_cast<int64_t>(videoBytes) * kBitsPerByte / elapsedMs);
        videoBytes = 0;
        videoClockMark = now;
    }
    return length;
}

// Figures for the console, the "LS" report and the driver, copied while
// the slot lock is held and read without it.
void liveudp::publishStatistics() {
    stats.peakJitterUs = static_cast<int32_t>(jitter.peakJitterUs);
    stats.seqErrors = jitter.seqErrors;
    stats.latencyMs = latencyMs;
    stats.dupLastWindow = dupLastWindow;
    stats.packetRate = packetRate;
    stats.bufferedTotal = bufferedTotal;
    stats.lostPackets = lostPackets;
    stats.dynLatencyUs = dynLatencyUs;
    stats.fixedJitterMs = fixedJitterMs;
    stats.peerByte = peerByte;
    stats.peerJitter = peerStatB;
    stats.peerLost = peerStatA;
    stats.latencyPackets = latencyPackets;
    occupiedPublished.store(slots.Occupied(), std::memory_order_relaxed);
}
