// sipp as a test peer on 127.0.0.1 with a free port, stopped by PID; every
// message it sends or receives is kept in its message file.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "PeerProcess.h"
#include "WaitUntil.h"

namespace vexatest {

// One SIP message as sipp traced it.
struct SippMessage {
    bool received;     // false: sipp sent it
    std::string text;  // start line, headers, blank line and body
    // When sipp traced it, in seconds of its day; negative when the trace
    // line gave no time.
    double at = -1;
    std::string startLine() const;
    // The value of the first header of that name (case does not matter),
    // empty when absent.
    std::string header(const std::string& name) const;
    std::string body() const;
};

class SippPeer {
public:
    SippPeer();
    ~SippPeer();
    SippPeer(const SippPeer&) = delete;
    SippPeer& operator=(const SippPeer&) = delete;

    // A scenario file (path) or a built-in one ("sn:uas"); remote is
    // "host:port" for client scenarios, empty for servers; extra arguments
    // go last. One call (-m 1) unless extra says otherwise.
    bool start(const std::string& scenario, const std::string& remote, const std::vector<std::string>& extra = {},
               bool tcp = false);
    int port() const { return port_; }
    // Exit code of sipp (0: every call passed), -1 on time-out.
    int wait(int timeoutMs = 30000);
    bool running() const { return process_.running(); }
    std::string log() const;
    // The messages traced so far, in order. sipp traces a message only some
    // time after it went over the wire: to look for one that is due, wait
    // for it with waitForMessages.
    std::vector<SippMessage> messages() const;
    // The traced messages that match, once at least `count` of them are
    // there; fewer when timeoutMs pass first.
    std::vector<SippMessage> waitForMessages(const std::function<bool(const SippMessage&)>& match, size_t count = 1,
                                             int timeoutMs = kPeerWaitMs) const;
    // Path of a file in the peer's scratch folder (for -log_file and such).
    std::string file(const std::string& name) const { return dir_ + "/" + name; }
    // A scenario made from a template with each @NAME@ replaced by its
    // value (for what sipp checks before it replaces keywords, such as
    // status codes); the path of the scenario, empty when it cannot be made.
    std::string instantiate(const std::string& templatePath,
                            const std::vector<std::pair<std::string, std::string>>& values) const;

private:
    PeerProcess process_;
    std::string dir_;
    int port_ = 0;
};

}  // namespace vexatest
