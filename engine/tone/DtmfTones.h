// The engine's tones: DTMF keys, sent in the stream and heard locally at
// the same time, and the local alert beep. Each frequency is an integer
// oscillator of the magic-circle kind: a value and a position word updated
// with a 16.16 coefficient, no table and no floating point per sample.
//
// Starting a tone runs on the controller's thread (DTMF) or the input thread
// (alert); the sent tone is added on the input thread and the local tone on
// the output thread. No lock: a tone started while a block is being
// processed may begin with a partly updated oscillator, but its start is
// never lost.
#pragma once

#include <atomic>
#include <cstdint>

enum : int32_t {
    DTMF_KEYS = 12,              // 1..9, 10 "*", 11 "0", 12 "#"
    TONE_START_WORD = 8000,      // oscillator value and position at a start
    TONE_COEF_SHIFT = 16,        // coefficients are 16.16
    TONE_SENT_SHIFT = 16,        // sent tone: oscillator sum x 65536
    TONE_LEVEL_UNITY = 65536,    // local tone levels, 16.16
    ALERT_TONE_HZ = 480,
    TONE_MODE_SENT = 0,
    TONE_MODE_LOCAL = 1,
};

// The oscillator coefficient of a frequency: 2 pi f 65536 / rate, truncated;
// 0 for a rate of 0 or less.
int32_t ToneCoefficient(double hz, int rate);

class DtmfTones {
public:
    DtmfTones();

    // Silence: no tone, coefficients 0.
    void Reset();

    // A DTMF tone of `ms` milliseconds, sent and local, at `rate` Hz. Keys 1
    // to 12 choose the pair; any other key repeats the previous pair.
    void StartDTMFTone(int key, int ms, int rate);
    // One local cycle of the 480 Hz alert: `cycleMs` long, of which the last
    // `silentMs` are silent. Ends a sent tone.
    void AlertTone(int cycleMs, int silentMs, int rate);

    // Adds the running tone to an interleaved block: mode 0 the sent tone to
    // every channel, mode 1 the local tone to the first two channels at the
    // levels (16.16, at most unity); other modes do nothing.
    void AddDTMF(int32_t* block, int frames, int mode, int channels, int left, int right);

    int32_t sentFrames() const { return sendCount.load(std::memory_order_relaxed); }
    int32_t localFrames() const { return localCount.load(std::memory_order_relaxed); }
    bool localSounding() const { return localFrames() > 0; }
    int32_t rowCoefficient() const { return rowCoef.load(std::memory_order_relaxed); }
    int32_t columnCoefficient() const { return colCoef.load(std::memory_order_relaxed); }

private:
    struct Oscillator {
        std::atomic<int32_t> value{0};
        std::atomic<int32_t> position{0};
    };
    struct Pair {
        Oscillator row;
        Oscillator column;
    };

    void addSent(int32_t* block, int frames, int channels);
    void addLocal(int32_t* block, int frames, int channels, int left, int right);

    std::atomic<int32_t> sendCount{0};
    std::atomic<int32_t> localCount{0};
    std::atomic<int32_t> localGap{0};
    std::atomic<int32_t> rowCoef{0};
    std::atomic<int32_t> colCoef{0};
    Pair sent;
    Pair local;
};
