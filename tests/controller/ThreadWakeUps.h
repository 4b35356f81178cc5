// How often the threads of this process with a given name were scheduled
// (voluntary and forced context switches from /proc): a sleeping thread's
// count stands still. Linux names threads after their QThread objectName
// (at most 15 characters).
#pragma once

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <string>

namespace ctltest {

// The sum over all threads named `name`; -1 when there is none.
inline long long ThreadWakeUps(const std::string& name) {
    long long total = -1;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return total;
    while (dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        const std::string dir = std::string("/proc/self/task/") + e->d_name;
        std::string comm;
        std::getline(std::ifstream(dir + "/comm"), comm);
        if (comm != name.substr(0, 15)) continue;
        std::ifstream status(dir + "/status");
        std::string line;
        long long switches = 0;
        while (std::getline(status, line)) {
            std::istringstream words(line);
            std::string key;
            long long value = 0;
            if (words >> key >> value && (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:"))
                switches += value;
        }
        total = (total < 0 ? 0 : total) + switches;
    }
    closedir(tasks);
    return total;
}

}  // namespace ctltest
