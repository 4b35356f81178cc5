// linphonec (Debian's linphone-cli 5.1) on 127.0.0.1 as the far end of a
// SIP call: a softphone nobody here wrote. It runs in a home of its own,
// on IPv4 only, with its sound card replaced by files: it plays a WAVE
// file into every call and records what it hears into another. It is
// driven by its console commands, written into a FIFO that it reads as its
// input; what it prints (call states among them) goes to its log. It
// answers every call at once, or calls when told to, and holds ("pause")
// and takes back ("resume") the call on command.
// Threads: the test's. Lifetime: stopped by PID (its process group with
// it) when stopped or destroyed, also when a test fails or times out; its
// folder goes with it.
#pragma once

#include <string>
#include <vector>

#include "PeerProcess.h"
#include "WaitUntil.h"

namespace vexatest {

class LinphonePeer {
public:
    struct Setup {
        bool answers = true;                 // takes every call at once (-a)
        std::vector<std::string> codecsOn;   // codec names turned on (any rate), "G722" say
        std::vector<std::string> codecsOff;  // codec names turned off
        std::string playFile;                // a WAVE file played into every call
    };

    LinphonePeer();
    ~LinphonePeer();
    LinphonePeer(const LinphonePeer&) = delete;
    LinphonePeer& operator=(const LinphonePeer&) = delete;

    // Starts it; true once it listens and has taken the set-up (files
    // instead of the sound card, its codecs).
    bool start(const Setup& setup);
    void stop();

    // One console command; true once written.
    bool command(const std::string& line);
    // True once every command written so far was carried out.
    bool sync(int timeoutMs = kPeerWaitMs);
    // How often the log holds text, and the wait until it holds it `count`
    // times (a test that polls the program meanwhile counts by itself).
    int count(const std::string& text) const;
    bool waitFor(const std::string& text, int count, int timeoutMs = kPeerWaitMs) const;

    // The call commands, and the texts it prints when a call is up with its
    // media (again after each resume), held by it, and ended.
    bool call(const std::string& uri) { return command("call " + uri); }
    bool pause() { return command("pause"); }
    bool resume() { return command("resume"); }
    bool hangUp() { return command("terminate"); }
    static constexpr const char* kMediaUp = "Media streams established";
    static constexpr const char* kPaused = "is now paused";
    static constexpr const char* kEnded = "ended (";

    // Where it takes calls, as a SIP address of `user`.
    std::string uri(const std::string& user = "linphone") const;
    int port() const { return port_; }
    int rtpPort() const { return rtpPort_; }
    // What it heard in its call (the recording, once the call ended), mono
    // at `rate`; empty without a recording.
    std::vector<double> heard(int rate) const;
    std::string log() const { return process_.log(); }

private:
    bool chooseCodecs(const Setup& setup);

    std::string dir_;
    int port_;
    int rtpPort_;
    int syncs_ = 0;
    PeerProcess process_;
};

}  // namespace vexatest
