// A peer's RTP stream of a sine in G.722, as the tests that play a call's
// far end send it: packets of 20 ms (the static payload type 9), one per
// call with the next sequence number and timestamp, its pitch changed at
// will (music on hold), and its format too, from one packet to the next
// (G.711 A-law or u-law, as a peer that changes or alternates formats
// sends them; the sine runs on). Header only (the coders come from the
// program's codecs, which every suite that sends a call's stream links).
// One thread uses a stream at a time.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "G711Law.h"
#include "G722Codec.h"
#include "RtpAudio.h"
#include "RtpWire.h"

namespace vexatest {

constexpr int kG722OctetsPerPacket = 160;  // 20 ms at 16 kHz
constexpr int kG722TicksPerPacket = 320;
constexpr int kPcmaPayloadType = 8;
constexpr int kPcmuPayloadType = 0;
constexpr int kG711OctetsPerPacket = 160;  // 20 ms at 8 kHz
constexpr int kG711TicksPerPacket = 160;
constexpr int kPacketMs = 20;
// The sine's amplitude as coded (the coder takes 15-bit samples).
constexpr double kG722ToneAmplitude = 12000.0;

class G722ToneSender {
public:
    G722ToneSender(double hz, uint32_t ssrc, uint16_t firstSequence = 0)
        : hz_(hz), header_{kG722PayloadType, ssrc, firstSequence} {
        g722EncoderReset(&encoder_);
    }
    // The next packet of the stream.
    std::vector<uint8_t> next() {
        const bool g722 = header_.payloadType == kG722PayloadType;
        std::vector<uint8_t> p = g722 ? header_.next(kG722OctetsPerPacket, kG722TicksPerPacket)
                                      : header_.next(kG711OctetsPerPacket, kG711TicksPerPacket);
        if (g722) {
            for (int i = 0; i < kG722OctetsPerPacket; ++i) {
                const int32_t a = sample(kCodedRate);
                const int32_t b = sample(kCodedRate);
                p[kRtpHeaderBytes + static_cast<size_t>(i)] = g722EncodePair(&encoder_, a, b);
            }
        } else {
            // The laws take 16-bit samples (the sine's 15-bit ones doubled).
            for (int i = 0; i < kG711OctetsPerPacket; ++i) {
                const int32_t v = 2 * sample(kG711Rate);
                p[kRtpHeaderBytes + static_cast<size_t>(i)] =
                    header_.payloadType == kPcmaPayloadType ? G711ALawCompress(v) : G711MuLawCompress(v);
            }
        }
        return p;
    }
    // The sine's pitch from the next packet on: a peer that plays its music
    // on hold in the stream of the call.
    void setHz(double hz) { hz_ = hz; }
    // The format from the next packet on: kG722PayloadType,
    // kPcmaPayloadType or kPcmuPayloadType.
    void setPayloadType(int payloadType) { header_.payloadType = payloadType; }
    int payloadType() const { return header_.payloadType; }
    // The same packet numbers, as a forger of this stream would send them.
    uint16_t sequence() const { return header_.sequence; }

private:
    static constexpr double kCodedRate = 16000.0;
    static constexpr double kG711Rate = 8000.0;

    // The sine's next sample at the coder's rate; its phase runs on across
    // a change of rate or pitch.
    int32_t sample(double rate) {
        const double v = kG722ToneAmplitude * std::sin(phase_);
        phase_ = std::fmod(phase_ + 2.0 * M_PI * hz_ / rate, 2.0 * M_PI);
        return static_cast<int32_t>(std::lround(v));
    }
    double hz_;
    double phase_ = 0;
    RtpStreamHeader header_;
    g722_enc_t encoder_{};
};

}  // namespace vexatest
