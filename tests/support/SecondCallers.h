// tests/support/second_callers.py as a peer: callers who each INVITE a SIP
// agent with an INVITE of their own and CANCEL it after a delay, started a
// little apart; and what they report, read back. Stopped by PID.
#pragma once

#include <string>
#include <vector>

#include "PeerProcess.h"

namespace vexatest {

class SecondCallers {
public:
    SecondCallers();
    // One caller per delay (ms from its INVITE to its CANCEL) to host:port,
    // each started spacingMs after the one before.
    bool start(const std::string& host, int port, const std::vector<int>& delaysMs, int spacingMs = 50);
    // The exit code once they are all done (0: every INVITE had 486 or 487
    // and every CANCEL 200), -1 while they run after waitMs.
    int wait(int waitMs) { return process_.wait(waitMs); }
    std::string report() const { return process_.log(); }
    // The times of the answers in the report, in ms from each caller's
    // INVITE: its INVITE's final answer and its CANCEL's answer, one pair a
    // caller; -1 for an answer that never came.
    std::vector<double> answerTimesMs() const;

private:
    std::string dir_;
    PeerProcess process_;
};

}  // namespace vexatest
