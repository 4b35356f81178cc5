// baresip on 127.0.0.1 as the far end of a SIP call, with G.722: a sine as
// its source, and what it sends and receives dumped into WAVE files (one
// pair per call, 16 kHz mono). It answers every call at once, or dials a
// SIP address as soon as it runs. Its SIP trace goes to its log. Stopped by
// PID.
#pragma once

#include <string>

#include "PeerProcess.h"

namespace vexatest {

class BaresipPeer {
public:
    explicit BaresipPeer(double toneHz = 440.0);
    ~BaresipPeer();
    BaresipPeer(const BaresipPeer&) = delete;
    BaresipPeer& operator=(const BaresipPeer&) = delete;

    // Starts it answering calls to bob at its port; true once it listens.
    bool startAnswering();
    // Starts it calling uri (a SIP address) as bob.
    bool startDialling(const std::string& uri);
    void stop();
    int port() const { return port_; }
    // Its process (and process group) while it runs.
    pid_t pid() const { return process_.pid(); }
    // The ports its calls' media come to, as a capture filter: it takes an
    // even port of its range for RTP (rounded down, so the one below an odd
    // start too) and the next one for RTCP.
    std::string mediaFilter() const {
        return "udp dst portrange " + std::to_string(rtpPort_ & ~1) + "-" + std::to_string(lastRtpPort());
    }
    std::string log() const { return process_.log(); }
    // The dumps of the last call: what it sent, what it received; empty
    // when there was no call.
    std::string sentDump() const { return dump("enc"); }
    std::string receivedDump() const { return dump("dec"); }

    static constexpr int kDumpRate = 16000;

private:
    static constexpr int kRtpPortSpan = 20;
    bool start(bool answering, const std::string& uri);
    int lastRtpPort() const { return rtpPort_ + kRtpPortSpan; }
    std::string dump(const char* kind) const;

    std::string dir_;
    int port_;
    int rtpPort_;  // the first of its media ports
    double toneHz_;
    PeerProcess process_;
};

}  // namespace vexatest
