// Play-out pacing: prebuffering to the latency target, decoding ahead,
// handing decoded buffers to the output side, drift correction and
// resynchronisation.
#include <cstdlib>

#include "TraceL.h"
#include "liveudp.h"

namespace {

constexpr int kLatencyToleranceShift = 6;
constexpr int kLatencyTolerance = 2;
// An output side that has not asked for this long is not playing.
constexpr int kOutputIdleMs = 100;

}  // namespace

void liveudp::WomDoneMsg() {
    if (prebuffering) {
        // The level is what the slots hold besides the decoded buffers, as
        // the latency control judges it in SendAudio: a packet is decoded
        // ahead only while the slots still hold the target after it, so play
        // starts with latencyPackets waiting and decodeAhead decoded, the
        // latency reported in latencyMs.
        int n = slots.Occupied();
        if (n <= latencyPackets) {
            SetError(RECEIVE_BUFFERING);
            TraceL(TRACE_DEBUG, "Bufferlatency not met yet,have %d UDP buffers available for decoding", n);
            return;
        }
        TraceL(TRACE_DEBUG, "have %d UDP buffers available for decoding", n);
        if (decodeAhead > 0 && n > 0) {
            const int limit = decodeAhead < WAVBUF_POOL_SIZE ? decodeAhead : WAVBUF_POOL_SIZE;
            for (int i = 0; i < limit; ++i) {
                if (WavBufIsReady(pool.entry(i))) continue;
                const int before = latencyPackets;
                TraceL(TRACE_DEBUG, "Decoding WomDoneMsg.LoadUdp=%d", i);
                pool.LoadUdp(i, this);
                if (latencyPackets < before) {
                    // The packet size is known now and the target fell:
                    // start over with the packets the new target needs.
                    pool.EmptyWaiting();
                    n = slots.Occupied();
                    while (n > latencyPackets) {
                        SetError(RECEIVE_BUFFERING);
                        RecMsg(nullptr);
                        --n;
                    }
                }
                break;
            }
        }
        if (pool.ReadyCount() < decodeAhead) return;
        pool.QueueWaiting();
        newStream = prebuffering = decodeRequest = false;
        playStarting = !outputAsking();
        decodedFlag = 1;
        return;
    }
    if (decodeRequest) {
        int decoded = 0;
        for (int i = 0; i < WAVBUF_POOL_SIZE && decoded < decodeAhead; ++i) {
            if (slots.Occupied() == 0) break;
            if (WavBufIsReady(pool.entry(i))) continue;
            pool.PlayUdp(i, this);
            ++decoded;
        }
        decodeRequest = false;
        decodedFlag = 1;
    }
}

int liveudp::SendAudio(WavBuf** out, int limit) {
    std::lock_guard<std::mutex> lock(slotMutex);
    lastRequestMs = nowMs();
    if (statusLatched && nowMs() - statusSetMs < RECEIVE_STATUS_HOLD_MS) {
        TraceL(TRACE_DEBUG, "diff=%d", nowMs() - statusSetMs);
    } else {
        setStatusWord(RECEIVE_FLOWING);
        statusLatched = false;
        gapSinceMs = 0;
    }
    // While the jitter buffer fills, the arriving packets decide when play
    // starts (WomDoneMsg): nothing is decoded ahead or corrected here.
    const bool waiting = prebuffering;
    if (playStarting && !waiting) {
        playStarting = false;
        trimBeforeFirstBlock();
    }
    readyCount = pool.ReadyCount();
    int n = slots.Occupied();
    TraceL(TRACE_DEBUG, "rbiu=%d", n);
    // The level the latency control judges is the one the play-out found:
    // the packets waiting before this request's decoding ahead replaces the
    // buffers the last block used up. Measured after it, a block that takes
    // several small packets at once would read as a jitter buffer running
    // low by that many packets, and be "corrected" two seconds into play.
    // With the decoded buffers the block found, this level is the audio
    // held as the block began, which is what sets the output's delay;
    // prebuffering ends at the same level (WomDoneMsg).
    const int level = n;
    for (int i = 0; i < WAVBUF_POOL_SIZE && !waiting && readyCount < decodeAhead && n > 0; ++i) {
        if (WavBufIsReady(pool.entry(i))) continue;
        pool.PlayUdp(i, this);
        ++readyCount;
        n = slots.Occupied();
    }
    bufferedTotal = readyCount + n;
    const int count = pool.GetWavBuf(out, limit);

    if (!newStream && !waiting) {
        if (latencyCounter > 2 * packetRate) {
            SetError(RECEIVE_BUFFERING);
            const int d = level - latencyPackets;
            if (d > 0) {
                latencyCounter = 0;
                TraceL(TRACE_DEBUG, "Skp buffs : %d", d);
                for (int k = 0; k < d; ++k) RecMsg(nullptr);
            } else if (d < 0) {
                latencyCounter = 0;
                TraceL(TRACE_DEBUG, "add dummy buffs: %d", -d);
                slots.InsertDummies(-d);
            }
        } else if (std::abs(level - latencyPackets) < latencyBand()) {
            latencyCounter = 0;
        } else {
            latencyCounter += count;
            TraceL(TRACE_DEBUG, "Latency counter: %d", latencyCounter);
        }
        if (readyCount == 1) {
            TraceL(TRACE_DEBUG, "warn resync");
            decodeRequest = true;
        }
        if (readyCount == 0) {
            TraceL(TRACE_DEBUG, "Resync");
            ResetReceiver(4);
            prebuffering = true;
        }
    }
    publishStatistics();
    return count;
}

// A deviation from the target smaller than this many packets is left alone.
int liveudp::latencyBand() const { return (packetRate >> kLatencyToleranceShift) + kLatencyTolerance; }

// True while the output side asks for audio block by block.
bool liveudp::outputAsking() const {
    return lastRequestMs >= 0 && nowMs() - lastRequestMs <= kOutputIdleMs;
}

// Play begins when the output side takes the first buffers. When it was
// not asking as the jitter buffer met its latency (an output that starts
// only now, or that was held while the engine restarted), the packets that
// arrived meanwhile would hold the latency above its target, and the
// latency control would cut them two seconds into play, audibly. Before
// anything is heard the oldest audio goes instead: first the decoded
// buffers waiting for play (their packets are already through the
// decoder, so it stays in step), then packets from the slots, until the
// slots hold the target. An excess within the band stays, as it would.
void liveudp::trimBeforeFirstBlock() {
    int excess = slots.Occupied() - latencyPackets;
    if (excess < latencyBand()) return;
    TraceL(TRACE_DEBUG, "Start trimmed by %d packets", excess);
    WavBuf* oldest[WAVBUF_POOL_SIZE];
    const int taken = pool.GetWavBuf(oldest, excess);
    for (int k = 0; k < taken; ++k) WavBufSetReady(oldest[k], 0);
    for (excess -= taken; excess > 0; --excess) RecMsg(nullptr);
}
