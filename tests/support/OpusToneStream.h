// A peer's RTP stream of a sine in Opus, as the tests that play a call's
// far end send it beside the G.722 and G.711 ones (G722ToneStream.h):
// packets of 20 ms (960 ticks of the 48 kHz clock), mono, one per call
// with the next sequence number and timestamp, under the dynamic payload
// type the call agreed on, which may change from one packet to the next
// (a peer that moves the call to another number; the sine runs on).
// Header only (the coder is the program's own Opus wrapper, which every
// suite that sends a call's stream links). One thread uses a stream at a
// time.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "G722ToneStream.h"
#include "OpusWrapper.h"
#include "RtpWire.h"

namespace vexatest {

constexpr int kOpusSamplesPerPacket = 960;  // 20 ms at 48 kHz
constexpr int kOpusTicksPerPacket = 960;
constexpr int kOpusBitrate = 64000;

class OpusToneSender {
public:
    OpusToneSender(double hz, uint32_t ssrc, int payloadType, uint16_t firstSequence = 0)
        : hz_(hz), header_{payloadType, ssrc, firstSequence}, coder_(new OpusEncInst{}) {
        OpusInit(coder_.get(), kRate, kOpusBitrate, 1, kApplicationAudio);
    }
    ~OpusToneSender() { OpusExit(coder_.get()); }
    OpusToneSender(const OpusToneSender&) = delete;
    OpusToneSender& operator=(const OpusToneSender&) = delete;

    // The next packet of the stream (its header alone should the coder
    // fail, which the receiver drops).
    std::vector<uint8_t> next() {
        // The coder takes the engine's 32-bit samples, full scale in the
        // upper bits: the sine at the level of the G.722 and G.711 streams.
        std::vector<int> samples(kOpusSamplesPerPacket);
        for (int& s : samples) {
            s = static_cast<int>(std::lround(kG722ToneAmplitude * 2 * std::sin(phase_))) * (1 << 16);
            phase_ = std::fmod(phase_ + 2.0 * M_PI * hz_ / kRate, 2.0 * M_PI);
        }
        const int coded = OpusEncode(coder_.get(), samples.data(), kOpusSamplesPerPacket, 1);
        std::vector<uint8_t> p = header_.next(static_cast<size_t>(coded > 0 ? coded : 0), kOpusTicksPerPacket);
        if (coded > 0) std::memcpy(p.data() + kRtpHeaderBytes, samples.data(), static_cast<size_t>(coded));
        return p;
    }
    // The payload type from the next packet on.
    void setPayloadType(int payloadType) { header_.payloadType = payloadType; }
    int payloadType() const { return header_.payloadType; }
    uint16_t sequence() const { return header_.sequence; }

private:
    static constexpr int kRate = 48000;
    static constexpr int kApplicationAudio = 2;  // OpusInit's flags: music, no DTX

    double hz_;
    double phase_ = 0;
    RtpStreamHeader header_;
    std::unique_ptr<OpusEncInst> coder_;
};

}  // namespace vexatest
