// A peer's RTP stream of a sine in G.722, as the tests that play a call's
// far end send it: packets of 20 ms (the static payload type 9), one per
// call with the next sequence number and timestamp, its pitch changed at
// will (music on hold). Header only (the G.722 coder comes from the program's
// codecs, which every suite that sends a call's stream links). One thread
// uses a stream at a time.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "G722Codec.h"
#include "RtpAudio.h"
#include "RtpWire.h"

namespace vexatest {

constexpr int kG722OctetsPerPacket = 160;  // 20 ms at 16 kHz
constexpr int kG722TicksPerPacket = 320;
constexpr int kPacketMs = 20;
// The sine's amplitude as coded (the coder takes 15-bit samples).
constexpr double kG722ToneAmplitude = 12000.0;

class G722ToneSender {
public:
    G722ToneSender(double hz, uint32_t ssrc, uint16_t firstSequence = 0)
        : hz_(hz), ssrc_(ssrc), sequence_(firstSequence) {
        g722EncoderReset(&encoder_);
    }
    // The next packet of the stream.
    std::vector<uint8_t> next() {
        std::vector<uint8_t> p(kRtpHeaderBytes + kG722OctetsPerPacket, 0);
        p[0] = kRtpVersion2;
        p[1] = kG722PayloadType;
        p[2] = static_cast<uint8_t>(sequence_ >> 8);
        p[3] = static_cast<uint8_t>(sequence_);
        for (int i = 0; i < 4; ++i) p[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(timestamp_ >> (24 - 8 * i));
        for (int i = 0; i < 4; ++i) p[static_cast<size_t>(8 + i)] = static_cast<uint8_t>(ssrc_ >> (24 - 8 * i));
        for (int i = 0; i < kG722OctetsPerPacket; ++i) {
            const int32_t a = sample();
            const int32_t b = sample();
            p[kRtpHeaderBytes + static_cast<size_t>(i)] = g722EncodePair(&encoder_, a, b);
        }
        ++sequence_;
        timestamp_ += kG722TicksPerPacket;
        return p;
    }
    // The sine's pitch from the next packet on: a peer that plays its music
    // on hold in the stream of the call.
    void setHz(double hz) { hz_ = hz; }
    // The same packet numbers, as a forger of this stream would send them.
    uint16_t sequence() const { return sequence_; }

private:
    static constexpr uint8_t kRtpVersion2 = 0x80;
    static constexpr double kCodedRate = 16000.0;

    int32_t sample() {
        const double v = kG722ToneAmplitude * std::sin(2.0 * M_PI * hz_ * static_cast<double>(n_++) / kCodedRate);
        return static_cast<int32_t>(std::lround(v));
    }
    double hz_;
    uint32_t ssrc_;
    uint16_t sequence_;
    uint32_t timestamp_ = 0;
    long n_ = 0;
    g722_enc_t encoder_{};
};

}  // namespace vexatest
