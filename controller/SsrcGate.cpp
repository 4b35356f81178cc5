#include "SsrcGate.h"

void SsrcGate::reset() {
    m_running = false;
    m_candidate = false;
}

void SsrcGate::takeOver(uint32_t ssrc, int64_t nowMs) {
    m_running = true;
    m_ssrc = ssrc;
    m_lastHeardMs = nowMs;
    m_candidate = false;
}

bool SsrcGate::accept(const RtpSourceFields& packet, int64_t nowMs, int stoppedAfterMs) {
    if (!packet.media) return true;
    if (!m_running || packet.ssrc == m_ssrc) {
        // The running SSRC sends: a probation starts over.
        takeOver(packet.ssrc, nowMs);
        return true;
    }
    if (nowMs - m_lastHeardMs > stoppedAfterMs) {
        takeOver(packet.ssrc, nowMs);
        return true;
    }
    const bool next = m_candidate && packet.ssrc == m_candidateSsrc &&
                      packet.sequence == static_cast<uint16_t>(m_candidateSequence + 1);
    m_candidatePackets = next ? m_candidatePackets + 1 : 1;
    m_candidate = true;
    m_candidateSsrc = packet.ssrc;
    m_candidateSequence = packet.sequence;
    if (m_candidatePackets < kProbationPackets || nowMs - m_lastHeardMs < kProbationSilenceMs) return false;
    takeOver(packet.ssrc, nowMs);
    return true;
}
