#include "DtmfTones.h"

#include <cmath>
#include <initializer_list>

namespace {

constexpr int kMsPerSecond = 1000;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kCoefScale = 65536.0;
constexpr int64_t kSentScale = int64_t{1} << TONE_SENT_SHIFT;

// The DTMF pairs, row and column Hz, of keys 1 to 12.
constexpr int kDtmfPairs[DTMF_KEYS][2] = {
    {697, 1209}, {697, 1336}, {697, 1477},  // 1 2 3
    {770, 1209}, {770, 1336}, {770, 1477},  // 4 5 6
    {852, 1209}, {852, 1336}, {852, 1477},  // 7 8 9
    {941, 1209}, {941, 1336}, {941, 1477},  // * 0 #
};

int32_t framesOf(int ms, int rate) {
    if (ms <= 0 || rate <= 0) return 0;
    int64_t frames = static_cast<int64_t>(ms) * rate / kMsPerSecond;
    return frames > INT32_MAX ? INT32_MAX : static_cast<int32_t>(frames);
}

int32_t saturate(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}

// One oscillator's words while a block is worked on.
struct Words {
    int32_t value;
    int32_t position;
};

Words load(const std::atomic<int32_t>& value, const std::atomic<int32_t>& position) {
    return Words{value.load(std::memory_order_relaxed), position.load(std::memory_order_relaxed)};
}

void store(std::atomic<int32_t>& value, std::atomic<int32_t>& position, const Words& w) {
    value.store(w.value, std::memory_order_relaxed);
    position.store(w.position, std::memory_order_relaxed);
}

// The sent oscillator swings around the position 8000.
inline void stepSent(Words& w, int32_t k) {
    w.value += ((TONE_START_WORD - w.position) * k) >> TONE_COEF_SHIFT;
    w.position += (k * w.value) >> TONE_COEF_SHIFT;
}

// The local oscillator swings around 0.
inline void stepLocal(Words& w, int32_t k) {
    w.value += (-(w.position * k)) >> TONE_COEF_SHIFT;
    w.position += (k * w.value) >> TONE_COEF_SHIFT;
}

}  // namespace

int32_t ToneCoefficient(double hz, int rate) {
    if (rate <= 0) return 0;
    return static_cast<int32_t>(kTwoPi * hz * kCoefScale / rate);
}

DtmfTones::DtmfTones() { Reset(); }

void DtmfTones::Reset() {
    sendCount.store(0);
    localCount.store(0);
    localGap.store(0);
    rowCoef.store(0);
    colCoef.store(0);
    for (Pair* p : {&sent, &local})
        for (Oscillator* o : {&p->row, &p->column}) {
            o->value.store(0);
            o->position.store(0);
        }
}

void DtmfTones::StartDTMFTone(int key, int ms, int rate) {
    const int32_t frames = framesOf(ms, rate);
    if (key >= 1 && key <= DTMF_KEYS) {
        rowCoef.store(ToneCoefficient(kDtmfPairs[key - 1][0], rate), std::memory_order_relaxed);
        colCoef.store(ToneCoefficient(kDtmfPairs[key - 1][1], rate), std::memory_order_relaxed);
    }
    const bool row = rowCoef.load(std::memory_order_relaxed) != 0;
    const bool column = colCoef.load(std::memory_order_relaxed) != 0;
    // An oscillator without a frequency stays at 0 in both tones, so it adds
    // no offset to the audio.
    const Words rowStart{row ? TONE_START_WORD : 0, TONE_START_WORD};
    const Words columnStart{column ? TONE_START_WORD : 0, TONE_START_WORD};
    for (Pair* p : {&sent, &local}) {
        store(p->row.value, p->row.position, rowStart);
        store(p->column.value, p->column.position, columnStart);
    }
    localGap.store(0, std::memory_order_relaxed);
    // The counts last: they switch the tones on.
    sendCount.store(frames, std::memory_order_release);
    localCount.store(frames, std::memory_order_release);
}

void DtmfTones::AlertTone(int cycleMs, int silentMs, int rate) {
    rowCoef.store(ToneCoefficient(ALERT_TONE_HZ, rate), std::memory_order_relaxed);
    colCoef.store(0, std::memory_order_relaxed);
    local.row.value.store(TONE_START_WORD, std::memory_order_relaxed);
    local.row.position.store(TONE_START_WORD, std::memory_order_relaxed);
    local.column.value.store(0, std::memory_order_relaxed);
    sendCount.store(0, std::memory_order_release);
    localGap.store(framesOf(silentMs, rate), std::memory_order_relaxed);
    localCount.store(framesOf(cycleMs, rate), std::memory_order_release);
}

void DtmfTones::AddDTMF(int32_t* block, int frames, int mode, int channels, int left, int right) {
    if (!block || frames <= 0 || channels <= 0) return;
    if (mode == TONE_MODE_SENT)
        addSent(block, frames, channels);
    else if (mode == TONE_MODE_LOCAL)
        addLocal(block, frames, channels, left, right);
}

void DtmfTones::addSent(int32_t* block, int frames, int channels) {
    const int32_t count = sendCount.load(std::memory_order_acquire);
    if (count <= 0) return;
    const int32_t kRow = rowCoef.load(std::memory_order_relaxed);
    const int32_t kColumn = colCoef.load(std::memory_order_relaxed);
    Words row = load(sent.row.value, sent.row.position);
    Words column = load(sent.column.value, sent.column.position);
    const int n = count < frames ? count : frames;
    for (int f = 0; f < n; ++f) {
        stepSent(row, kRow);
        stepSent(column, kColumn);
        const int64_t tone = static_cast<int64_t>(row.value + column.value) * kSentScale;
        int32_t* frame = block + static_cast<int64_t>(f) * channels;
        for (int c = 0; c < channels; ++c) frame[c] = saturate((frame[c] >> 1) + tone);
    }
    // A tone started meanwhile keeps its own count and oscillators.
    int32_t expected = count;
    if (sendCount.compare_exchange_strong(expected, count - n, std::memory_order_acq_rel)) {
        store(sent.row.value, sent.row.position, row);
        store(sent.column.value, sent.column.position, column);
    }
}

void DtmfTones::addLocal(int32_t* block, int frames, int channels, int left, int right) {
    const int32_t count = localCount.load(std::memory_order_acquire);
    if (count <= 0) return;
    const int32_t gap = localGap.load(std::memory_order_relaxed);
    const int32_t kRow = rowCoef.load(std::memory_order_relaxed);
    const int32_t kColumn = colCoef.load(std::memory_order_relaxed);
    const int64_t levelLeft = left < TONE_LEVEL_UNITY ? left : TONE_LEVEL_UNITY;
    const int64_t levelRight = right < TONE_LEVEL_UNITY ? right : TONE_LEVEL_UNITY;
    Words row = load(local.row.value, local.row.position);
    Words column = load(local.column.value, local.column.position);
    const int n = count < frames ? count : frames;
    for (int f = 0; f < n; ++f) {
        if (count - f <= gap) continue;  // the silent tail of the cycle
        stepLocal(row, kRow);
        stepLocal(column, kColumn);
        const int64_t tone = row.value + column.value;
        int32_t* frame = block + static_cast<int64_t>(f) * channels;
        frame[0] = saturate((frame[0] >> 1) + levelLeft * tone);
        if (channels >= 2) frame[1] = saturate((frame[1] >> 1) + levelRight * tone);
    }
    int32_t expected = count;
    if (localCount.compare_exchange_strong(expected, count - n, std::memory_order_acq_rel)) {
        store(local.row.value, local.row.position, row);
        store(local.column.value, local.column.position, column);
    }
}
