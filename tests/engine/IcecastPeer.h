// A real icecast2 on 127.0.0.1 for streaming tests: started on a free port
// with its own configuration folder (as "nobody" when the tests run as
// root, because icecast2 refuses root), stopped by PID.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PeerProcess.h"

namespace shouttest {

struct IcecastOptions {
    // icecast2's own default: a source that sends nothing this long is ended.
    static constexpr int kDefaultSourceTimeoutSeconds = 10;
    std::string sourcePassword = "srcpass";
    int burstSize = 65535;
    int sourceTimeoutSeconds = kDefaultSourceTimeoutSeconds;
    // When set, icecast2 also takes Shoutcast sources on port + 1 for this mount.
    std::string shoutcastMount;
};

class IcecastPeer {
public:
    explicit IcecastPeer(IcecastOptions options = IcecastOptions());
    ~IcecastPeer();
    // Starts icecast2 and waits until its status page answers.
    bool start();
    void stop();
    // Ends icecast2 at once (SIGKILL), as a crashing server would.
    void kill();
    // Stops icecast2 where it is (SIGSTOP), as a hanging server would, and
    // lets it go on (SIGCONT).
    void freeze();
    void thaw();
    int port() const { return port_; }
    std::string url(const std::string& mount) const;
    // status-json.xsl, or an empty text when it cannot be read.
    std::string statusJson() const;
    std::string log() const { return process.log(); }
    // The warnings and errors of icecast2's error log, but for the notice
    // it gives every MPEG audio source ("Unsupported or legacy stream
    // type"): what a client's requests or silences made it complain of.
    std::vector<std::string> complaints() const;
    // How often a source logged in at the mount.
    int sourceLogins(const std::string& mount) const;
    // What a listener of the mount hears for `seconds`, decoded by ffmpeg to
    // interleaved 32-bit samples at `rate` with `channels`; empty when
    // nothing could be pulled.
    std::vector<int32_t> pullAudio(const std::string& mount, double seconds, int channels = 2,
                                   int rate = 48000) const;
    const std::string& folder() const { return dir; }

private:
    // Writes icecast.xml for port_ into the folder.
    bool writeConfig(const std::string& logDir) const;

    IcecastOptions options;
    std::string dir;
    int port_ = -1;
    vexatest::PeerProcess process;
};

// What a listener of a mount hears over the last second of `seconds`
// pulled (stereo, 48 kHz): the amplitude of `frequency` and the loudest
// sample, as fractions of full scale; `heard` is false when less than that
// second came.
struct Heard {
    bool heard = false;
    double tone = 0;
    double peak = 0;
};
Heard listenTo(const IcecastPeer& icecast, const std::string& mount, double seconds, double frequency);

// Runs a command with a time-out in seconds; its exit code and output.
int runWithTimeout(const std::string& command, int seconds, std::string* output = nullptr);

}  // namespace shouttest
