// Play-out pacing: prebuffering to the latency target, decoding ahead,
// handing decoded buffers to the output side, drift correction and
// resynchronisation.
#include <cstdlib>

#include "TraceL.h"
#include "liveudp.h"

namespace {

constexpr int kLatencyToleranceShift = 6;
constexpr int kLatencyTolerance = 2;

}  // namespace

void liveudp::WomDoneMsg() {
    if (prebuffering) {
        int n = slots.Occupied();
        if (n < latencyPackets) {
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
    if (statusLatched && nowMs() - statusSetMs < RECEIVE_STATUS_HOLD_MS) {
        TraceL(TRACE_DEBUG, "diff=%d", nowMs() - statusSetMs);
    } else {
        setStatusWord(RECEIVE_FLOWING);
        statusLatched = false;
        gapSinceMs = 0;
    }
    readyCount = pool.ReadyCount();
    int n = slots.Occupied();
    TraceL(TRACE_DEBUG, "rbiu=%d", n);
    // While the jitter buffer fills, the arriving packets decide when play
    // starts (WomDoneMsg): nothing is decoded ahead or corrected here.
    const bool waiting = prebuffering;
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
            const int d = n - latencyPackets;
            if (d > 0) {
                latencyCounter = 0;
                TraceL(TRACE_DEBUG, "Skp buffs : %d", d);
                for (int k = 0; k < d; ++k) RecMsg(nullptr);
            } else if (d < 0) {
                latencyCounter = 0;
                TraceL(TRACE_DEBUG, "add dummy buffs: %d", -d);
                slots.InsertDummies(-d);
            }
        } else if (std::abs(n - latencyPackets) < (packetRate >> kLatencyToleranceShift) + kLatencyTolerance) {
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
