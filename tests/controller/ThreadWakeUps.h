// How often the threads of this process with a given name were scheduled
// (voluntary and forced context switches from /proc): a sleeping thread's
// count stands still. Linux names threads after their QThread objectName
// (at most 15 characters).
#pragma once

#include <string>

#include "ThreadSwitches.h"

namespace ctltest {

// The sum over all threads named `name`; -1 when there is none.
inline long long ThreadWakeUps(const std::string& name) {
    long long total = -1;
    for (const vexatest::ThreadSwitches& t : vexatest::ProcessThreadSwitches())
        if (t.name == name.substr(0, 15)) total = (total < 0 ? 0 : total) + t.switches;
    return total;
}

}  // namespace ctltest
