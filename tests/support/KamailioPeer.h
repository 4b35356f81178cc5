// kamailio on a free port of 127.0.0.1, from a configuration template whose
// @PORT@ and @CTL@ are filled in, with any further settings of a test's own
// (global parameters and modparams) put in front of its routing; its
// control socket lives in a scratch folder. Stopped by PID.
#pragma once

#include <string>

#include "PeerProcess.h"

namespace vexatest {

class KamailioPeer {
public:
    explicit KamailioPeer(const std::string& configTemplate, const std::string& settings = {});
    ~KamailioPeer();
    KamailioPeer(const KamailioPeer&) = delete;
    KamailioPeer& operator=(const KamailioPeer&) = delete;

    bool start();
    int port() const { return port_; }
    // Its process (and process group) while it runs.
    pid_t pid() const { return process_.pid(); }
    // The registered contacts (kamcmd ul.dump).
    std::string contacts();
    // Waits until the contacts do (or do not) mention needle.
    bool waitForContact(const std::string& needle, bool present, int timeoutMs = 5000);
    std::string log() const;

private:
    std::string template_;
    std::string settings_;
    std::string dir_;
    PeerProcess process_;
    int port_ = 0;
};

}  // namespace vexatest
