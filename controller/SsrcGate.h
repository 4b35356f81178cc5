// Keeps the stream of one source whole: the packets of the running SSRC
// pass, and another SSRC from the same source takes over only once the
// running one has stopped (nothing for longer than the jitter buffer) or
// after a probation of in-sequence packets during which the running one
// sent nothing for longer than a packet's time. While the running SSRC
// still sends, no other disturbs it, however its packets are bunched.
// Threads: the receive thread, under the socket lock. No allocation.
#pragma once

#include <cstdint>

#include "RtpSourceFields.h"

class SsrcGate {
public:
    // In-sequence packets of a new SSRC, with the running one silent, after
    // which the new one takes over.
    static constexpr int kProbationPackets = 3;
    // How long the running SSRC must have been silent before a probation
    // can end: longer than any packet's time, so that a burst of another
    // SSRC between two packets of a running stream never takes it over.
    static constexpr int kProbationSilenceMs = 100;

    // Forgets the running SSRC: the next media packet starts a stream.
    void reset();
    // True when the packet belongs to the stream (or takes it over); false
    // for a packet of another SSRC. Packets that are no media pass.
    bool accept(const RtpSourceFields& packet, int64_t nowMs, int stoppedAfterMs);
    bool running() const { return m_running; }
    uint32_t ssrc() const { return m_ssrc; }

private:
    void takeOver(uint32_t ssrc, int64_t nowMs);

    bool m_running = false;
    uint32_t m_ssrc = 0;
    int64_t m_lastHeardMs = 0;
    // The SSRC on probation: its last sequence number and packets in a row.
    bool m_candidate = false;
    uint32_t m_candidateSsrc = 0;
    uint16_t m_candidateSequence = 0;
    int m_candidatePackets = 0;
};
