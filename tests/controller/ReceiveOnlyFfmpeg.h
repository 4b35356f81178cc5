// ffmpeg as an independent, receive-only decoder of a station's stream: it
// listens on a free UDP port (and the next for RTCP) for the one static
// payload type an SDP file names, writes what it decodes as raw 32-bit
// samples to "out.raw" in the test's folder and sends nothing back.
#pragma once

#include <string>

#include "PeerProcess.h"
#include "WaveFiles.h"

namespace ctltest {

// Starts ffmpeg; the port it listens on, 0 when it could not be started. A
// port taken meanwhile makes it end at once: it starts again on another.
inline int StartReceiveOnlyFfmpeg(vexatest::PeerProcess& ffmpeg, const vexatest::ScratchDir& dir, int payloadType,
                                  int rate, int channels) {
    constexpr int kPortAttempts = 5;
    constexpr int kStartTimeoutMs = 30000;  // ffmpeg starts slowly on a loaded machine
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        const int candidate = vexatest::freePort(vexatest::Proto::Udp);
        const std::string sdp = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=vexa\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
                                std::to_string(candidate) + " RTP/AVP " + std::to_string(payloadType) + "\r\n";
        vexatest::writeFile(dir.file("stream.sdp"), sdp);
        if (!ffmpeg.start({"ffmpeg", "-v", "warning", "-nostdin", "-y", "-protocol_whitelist", "file,udp,rtp",
                           "-reorder_queue_size", "0", "-i", dir.file("stream.sdp"), "-f", "s32le", "-ar",
                           std::to_string(rate), "-ac", std::to_string(channels), dir.file("out.raw")},
                          dir.file("ffmpeg.log")))
            return 0;
        if (ffmpeg.waitUntilHolding(candidate, vexatest::Proto::Udp, kStartTimeoutMs)) return candidate;
        ffmpeg.stop();
    }
    return 0;
}

}  // namespace ctltest
