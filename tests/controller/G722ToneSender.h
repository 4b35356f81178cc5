// A peer's RTP stream for the receive tests: G.722 packets of 20 ms (the
// static payload type 9) carrying a sine, one packet per call with the
// next sequence number and timestamp; and the level of a tone in windows of
// the played output.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "ControllerFixture.h"
#include "G722Codec.h"
#include "ToneAnalysis.h"

namespace ctltest {

constexpr int kG722PayloadType = 9;
constexpr int kG722OctetsPerPacket = 160;  // 20 ms at 16 kHz
constexpr int kG722TicksPerPacket = 320;
constexpr int kPacketMs = 20;
// The sine's amplitude as coded, and as the engine plays it: the decoder
// gives 15-bit samples, which the engine scales by 2^17 to 32 bits.
constexpr double kG722ToneAmplitude = 12000.0;
constexpr double kG722PlayedAmplitude = kG722ToneAmplitude * (1 << 17);

class G722ToneSender {
public:
    G722ToneSender(double hz, uint32_t ssrc, uint16_t firstSequence = 0)
        : hz_(hz), ssrc_(ssrc), sequence_(firstSequence) {
        g722EncoderReset(&encoder_);
    }
    // The next packet of the stream.
    std::vector<uint8_t> next() {
        std::vector<uint8_t> p = rtpPacket(12 + kG722OctetsPerPacket, sequence_, ssrc_, timestamp_);
        p[1] = kG722PayloadType;
        for (int i = 0; i < kG722OctetsPerPacket; ++i) {
            const int32_t a = sample();
            const int32_t b = sample();
            p[static_cast<size_t>(12 + i)] = g722EncodePair(&encoder_, a, b);
        }
        ++sequence_;
        timestamp_ += kG722TicksPerPacket;
        return p;
    }
    // The same packet numbers, as a forger of this stream would send them.
    uint16_t sequence() const { return sequence_; }

private:
    int32_t sample() {
        const double v = kG722ToneAmplitude * std::sin(2.0 * M_PI * hz_ * static_cast<double>(n_++) / 16000.0);
        return static_cast<int32_t>(std::lround(v));
    }
    double hz_;
    uint32_t ssrc_;
    uint16_t sequence_;
    uint32_t timestamp_ = 0;
    long n_ = 0;
    g722_enc_t encoder_{};
};

// The amplitude of `hz` in each window of `window` frames of the first
// channel of interleaved 48 kHz output.
inline std::vector<double> ToneInWindows(const std::vector<int32_t>& out, int channels, double hz, size_t window) {
    std::vector<double> levels;
    const size_t frames = out.size() / static_cast<size_t>(channels);
    for (size_t start = 0; start + window <= frames; start += window) {
        std::vector<double> left;
        left.reserve(window);
        for (size_t f = start; f < start + window; ++f) left.push_back(out[f * static_cast<size_t>(channels)]);
        levels.push_back(vexatest::fitSine(left, 48000, hz).amplitude);
    }
    return levels;
}

}  // namespace ctltest
