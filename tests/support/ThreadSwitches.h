// The threads of a process as /proc shows them: each one's name and how
// often it was scheduled (voluntary and forced context switches; a
// sleeping thread's count stands still). Linux names threads after their
// QThread objectName, at most 15 characters.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace vexatest {

struct ThreadSwitches {
    std::string name;
    long long switches = 0;
};

// The threads of process `pid` (0: this process); empty when it is gone.
std::vector<ThreadSwitches> ProcessThreadSwitches(pid_t pid = 0);

}  // namespace vexatest
