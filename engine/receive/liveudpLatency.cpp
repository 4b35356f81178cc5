// The jitter estimate and the latency targets derived from it.
#include "CodecId.h"
#include "TraceL.h"
#include "liveudp.h"

namespace {

constexpr int32_t kSequenceMask = 0xFFFF;
constexpr uint64_t kMaxDeltaUs = 20000000;
constexpr uint64_t kHoldUs = 1000001;
constexpr uint64_t kMaxDeltaMs = 20000;
constexpr uint64_t kHoldMs = 1001;
constexpr uint64_t kJitterFall = 20;   // the jitter falls by 1/20 of the difference per packet
constexpr int kDecayShift = 8;         // the dynamic latency decays by 1/256 per second
constexpr int64_t kUsPerMs = 1000;
constexpr int kMinDecodeAhead = 4;
constexpr int kLowDecodeAhead = 3;
constexpr int kMaxDecodeAhead = 64;
constexpr int kVuzuDecodeAhead = 4;
constexpr int kVuzuAggregatedFrames = 3;
constexpr int kMaxLatencyPackets = 507;
constexpr int kDefaultPacketRate = 20;
constexpr int kAverageShift = 3;

uint64_t absDiff(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

// The smoothed jitter rises at once and falls by a twentieth of the gap.
uint64_t smooth(uint64_t jitter, uint64_t j) { return jitter > j ? jitter - (jitter - j) / kJitterFall : j; }

// The steps both estimators share: the start on the first packet, a
// repeated packet, a sequence break, and the jitter with its held peak.
// Returns true when the dynamic latency is to follow the peak.
bool trackArrival(JitterState& e, int32_t state, bool consecutive, uint64_t t, uint64_t maxDelta, uint64_t hold) {
    if (e.lastArrivalUs == 0) {
        e.lastArrivalUs = e.peakTimeUs = e.decayTimeUs = t;
        e.peakJitterUs = e.jitterUs = e.lastDeltaUs = 0;
        e.seqErrors = 0;
        e.lastState = state;
        return false;
    }
    if (state == e.lastState) return false;
    if (!consecutive) {
        ++e.seqErrors;
        TraceL(TRACE_DEBUG, "sequence error,new:%d - old:%d", state, e.lastState);
        e.lastState = state;
        e.peakTimeUs = t;
        e.lastArrivalUs = t;
        return false;
    }
    e.lastState = state;
    uint64_t delta = t < e.lastArrivalUs ? e.jitterUs : t - e.lastArrivalUs;
    if (delta > maxDelta) delta = maxDelta;
    const uint64_t j = absDiff(delta, e.lastDeltaUs);
    e.lastDeltaUs = delta;
    e.jitterUs = smooth(e.jitterUs, j);
    if (e.jitterUs > e.peakJitterUs) {
        e.peakJitterUs = e.jitterUs;
        e.peakTimeUs = t;
    } else if (t - e.peakTimeUs >= hold) {
        e.peakJitterUs = e.jitterUs;
    }
    return true;
}

}  // namespace

void liveudp::CheckJitterOnly(int index) {
    const int32_t s = slots[index].state;
    const uint64_t t = slots[index].arrivalUs;
    JitterState& e = jitter;
    const bool consecutive = ((s - 1) & kSequenceMask) == (e.lastState & kSequenceMask);
    if (!trackArrival(e, s, consecutive, t, kMaxDeltaUs, kHoldUs)) return;
    const int32_t before = dynLatencyUs;
    const int32_t candidate = static_cast<int32_t>(e.peakJitterUs) - fixedJitterMs * static_cast<int32_t>(kUsPerMs);
    if (candidate > dynLatencyUs) {
        dynLatencyUs = candidate;
    } else if (t - e.decayTimeUs >= kHoldUs) {
        dynLatencyUs += (-dynLatencyUs) >> kDecayShift;
        e.decayTimeUs = t;
    }
    const int64_t bound = static_cast<int64_t>(maxJitterMs) * kUsPerMs;
    if (dynLatencyUs > bound) dynLatencyUs = static_cast<int32_t>(bound);
    if (dynLatencyUs != before) TraceL(TRACE_DEBUG, "New dyn latency:%d", static_cast<int>(dynLatencyUs / kUsPerMs));
    e.lastArrivalUs = t;
}

// The same estimator on the last received sequence number and the current
// time in milliseconds; the dynamic part is kept in 1/256 ms.
void liveudp::CheckJitter() {
    const uint64_t t = nowUs() / kUsPerMs;
    const int32_t s = lastSeq;
    JitterState& e = jitter;
    const bool consecutive = (s & kSequenceMask) == ((e.lastState + 1) & kSequenceMask);
    if (!trackArrival(e, s, consecutive, t, kMaxDeltaMs, kHoldMs)) return;
    const int32_t candidate = (static_cast<int32_t>(e.peakJitterUs) - fixedJitterMs) << kDecayShift;
    if (candidate > dynLatencyUs) {
        dynLatencyUs = candidate;
    } else if (t - e.decayTimeUs >= kHoldMs) {
        dynLatencyUs += (-dynLatencyUs) >> kDecayShift;
        e.decayTimeUs = t;
    }
    if ((dynLatencyUs >> kDecayShift) > maxJitterMs) dynLatencyUs = maxJitterMs << kDecayShift;
    e.lastArrivalUs = t;
}

void liveudp::CheckLatency(int frames) {
    if (frames < 1) return;
    avgFrames = avgFrames == 0 ? frames : avgFrames + ((frames - avgFrames) >> kAverageShift);
    if (avgFrames < 1) avgFrames = 1;
    const int64_t rate = outputRate;
    const int64_t lead = engine->decodeAheadMs;
    int64_t ahead = rate * lead / (static_cast<int64_t>(avgFrames) * kUsPerMs);
    if (ahead < kMinDecodeAhead) ahead = kLowDecodeAhead;
    if (ahead > kMaxDecodeAhead) ahead = kMaxDecodeAhead;
    decodeAhead = static_cast<int32_t>(ahead);
    if (engine->codec == CODEC_VUZU && engine->frames >= kVuzuAggregatedFrames) decodeAhead = kVuzuDecodeAhead;
    packetRate = avgFrames ? static_cast<int32_t>(rate / avgFrames) : kDefaultPacketRate;
    int64_t packets = (fixedJitterMs + dynLatencyUs / kUsPerMs) * rate / (static_cast<int64_t>(avgFrames) * kUsPerMs);
    if (packets > kMaxLatencyPackets) packets = kMaxLatencyPackets;
    latencyPackets = static_cast<int32_t>(packets);
    TraceL(TRACE_DEBUG, "iLatency=%d,AverageScnt=%d,buflatency=%d,womlatency=%d", latencyPackets, avgFrames,
           fixedJitterMs, decodeAhead);
    latencyMs = static_cast<int32_t>((latencyPackets + decodeAhead) * static_cast<int64_t>(avgFrames) * kUsPerMs / rate);
}
